#pragma once

#include "core/playback/EngagementGateway.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavro::app
{

class LibraryStore;

/** The player's engagement gateway: keeps the newest listening events in memory,
    grouped into listening sessions, stores resonance marks in the library, and
    is never connected to a service. Events are lost at shutdown.

    Message thread only; no lock. The store must outlive the gateway.
*/
class LocalEngagementGateway : public EngagementGateway
{
public:
    static constexpr size_t maximumEvents = 200;

    explicit LocalEngagementGateway (LibraryStore& store);

    LocalEngagementGateway (const LocalEngagementGateway&) = delete;
    LocalEngagementGateway& operator= (const LocalEngagementGateway&) = delete;

    /** Opens a new listening session; detail "enter_the_tavro" when modeName is
        exactly "tavro", else "my_tavro".
    */
    void playStarted (const std::string& trackId, const std::string& modeName) override;
    void playQualified (const std::string& trackId) override;
    void trackCompleted (const std::string& trackId) override;
    void trackSkipped (const std::string& trackId) override;
    /** The library store's result; nothing is recorded. */
    bool setResonates (const std::string& trackId, bool resonates) override;
    /** Always false. */
    bool isConnected() override;

    /** The recorded events, oldest first, for diagnostics. */
    const std::vector<PlaybackEvent>& recordedEvents() const noexcept { return events; }

private:
    void record (int kind, const std::string& trackId, const std::string& detail);

    LibraryStore& store;
    std::string sessionId;
    std::string lastTrackId;
    std::vector<PlaybackEvent> events;
};

} // namespace tavro::app
