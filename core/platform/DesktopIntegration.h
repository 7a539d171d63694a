#pragma once

#include "core/playback/TransportCommand.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace juce
{
class Image;
}

namespace tavro::app
{

/** What the desktop's media controls show about the current track. */
struct NowPlayingInfo
{
    std::string title;          // UTF-8
    std::string artist;         // UTF-8
    std::string album;          // UTF-8
    double positionSeconds = 0.0;
    double durationSeconds = 0.0;
    bool isPlaying = false;
    /** How often the position has jumped (a seek, a restart, a resumed journey)
        rather than moved on by playing; a track that starts at 0 is no jump.
        A count unlike the last one given tells the integration that the
        position jumped to this one.
    */
    std::uint64_t positionJumps = 0;
};

/** The player's connection to the desktop: media controls, media keys and
    starting at log-in.

    The integration never drives playback itself. Button presses come out
    through onTransportCommand; what the controls show goes in through
    updateNowPlaying and clearNowPlaying.

    Two states: not connected (initial) and connected. initialise() moves to
    connected when the desktop's media controls could be attached, shutdown()
    moves back. While not connected every update does nothing.

    Every member is called on the message thread, and the callbacks are called
    there too. Callers push another track, state or tag and a jump of the
    position at once, and a position that only moved on at most every 900 ms:
    in between, the controls move a playing position on by themselves.
*/
class DesktopIntegration
{
public:
    DesktopIntegration() = default;
    virtual ~DesktopIntegration() = default;

    DesktopIntegration (const DesktopIntegration&) = delete;
    DesktopIntegration& operator= (const DesktopIntegration&) = delete;

    /** Called on the message thread for each media button pressed; a press is
        dropped while this is empty.
    */
    std::function<void (TransportCommand)> onTransportCommand;

    /** A request to seek to a position in seconds, inside the current track, on
        the message thread; a request to seek past the track's end comes as
        the next command instead. Dropped while this is empty.
    */
    std::function<void (double)> onSeek;

    /** Attaches to the process's first top-level window and the desktop's media
        controls. False, without a log line, when no window is on the desktop;
        false with a warning when the media controls are unavailable.
    */
    virtual bool initialise() = 0;

    /** Detaches; no command is delivered afterwards. Does nothing when not connected. */
    virtual void shutdown() = 0;

    virtual bool isConnected() const = 0;

    /** Shows the track, its position and length and whether it plays. */
    virtual void updateNowPlaying (const NowPlayingInfo& info) = 0;

    /** Shows a picture for the current track; an invalid image does nothing. */
    virtual void setArtwork (const juce::Image& image) = 0;

    /** Shows that nothing plays and clears the track. */
    virtual void clearNowPlaying() = 0;

    /** One line for the about page's system information. */
    virtual std::string statusText() const = 0;

    /** Whether the player is registered to start when the listener logs in. */
    virtual bool isLaunchAtStartupEnabled() const { return false; }

    /** Registers or unregisters the running executable to start at log-in,
        logging in category "startup" that it did, or a warning saying what
        failed. The caller reads the outcome back with isLaunchAtStartupEnabled.
    */
    virtual void setLaunchAtStartup (bool enabled) { (void) enabled; }
};

/** The platform's integration, created but not started: it touches no window
    and no desktop service before initialise().
*/
std::unique_ptr<DesktopIntegration> createDesktopIntegration();

} // namespace tavro::app
