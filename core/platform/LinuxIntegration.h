#pragma once

#include "core/platform/DesktopIntegration.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavro::app
{

/** The desktop integration on Linux desktops: a media player object on the
    session bus (what desktop shells, applets and media-key daemons talk to)
    and an XDG autostart entry for starting at log-in.

    Button presses and seek requests arrive on the bus thread and are posted
    to the message thread, where they are mapped and passed to
    onTransportCommand or onSeek. A request still in flight when the
    integration shuts down or is deleted is dropped, and so is a seek meant
    for a track that has been replaced meanwhile.
*/
class LinuxIntegration final : public DesktopIntegration
{
public:
    /** The player's own id: the last element of its bus name and the name of
        its autostart entry.
    */
    static constexpr const char* defaultApplicationId = "VavivAzuzoz";

    LinuxIntegration();

    /** Uses another application id, which must be a valid bus-name element
        (letters, digits and '_', not starting with a digit), and, when given,
        another steady clock in microseconds to time the position that the
        controls read between two updates.
    */
    explicit LinuxIntegration (std::string applicationId, std::function<std::int64_t()> clockMicroseconds = {});

    /** Shuts down, then releases everything. */
    ~LinuxIntegration() override;

    bool initialise() override;
    void shutdown() override;
    bool isConnected() const override;
    void updateNowPlaying (const NowPlayingInfo& info) override;
    void setArtwork (const juce::Image& image) override;
    void clearNowPlaying() override;
    std::string statusText() const override;
    bool isLaunchAtStartupEnabled() const override;
    void setLaunchAtStartup (bool enabled) override;

    /** The bus name held while connected; empty otherwise. */
    std::string busName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace tavro::app
