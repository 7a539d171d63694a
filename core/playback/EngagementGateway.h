#pragma once

#include <cstdint>
#include <string>

namespace tavro::app
{

/** The kinds of listening event; the texts are what an engagement service receives. */
enum class PlaybackEventKind : int32_t
{
    playStarted = 0,
    playQualified = 1,
    trackCompleted = 2,
    trackSkipped = 3
};

/** "play_started", "play_qualified", "track_completed" or "track_skipped"; any
    value other than 1, 2 and 3 reads "play_started".
*/
[[nodiscard]] std::string engagementEventName (int32_t kind);

/** One recorded listening event. */
struct PlaybackEvent
{
    int32_t kind = 0;      // a PlaybackEventKind
    std::string key;       // the track id the event is about
    std::string sessionId; // the listening session, a dashed UUID text
    std::string detail;    // for a play start "enter_the_tavro" or "my_tavro"; else empty
    int64_t timeMs = 0;    // wall-clock time of recording, milliseconds since 1970 UTC

    bool operator== (const PlaybackEvent&) const = default;
};

/** Where playback reports listening events and resonance marks. Called on the
    message thread only.
*/
class EngagementGateway
{
public:
    virtual ~EngagementGateway() = default;

    /** modeName is the playback mode's name ("single", "ordered" or "tavro"). */
    virtual void playStarted (const std::string& trackId, const std::string& modeName) = 0;
    virtual void playQualified (const std::string& trackId) = 0;
    virtual void trackCompleted (const std::string& trackId) = 0;
    virtual void trackSkipped (const std::string& trackId) = 0;
    /** False when the mark could not be stored. */
    virtual bool setResonates (const std::string& trackId, bool resonates) = 0;
    virtual bool isConnected() = 0;
};

} // namespace tavro::app
