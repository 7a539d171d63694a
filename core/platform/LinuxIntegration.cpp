/*
 * Connects the player to the session bus through MprisService and to log-in start through
 * XdgAutostart. Outgoing state gathers in one MprisState, which each update changes and hands
 * whole to the service. Incoming requests are posted to the message thread, mapped in deliver()
 * and passed to the owner's callbacks. Updates take effect only between a successful initialise()
 * and shutdown(), while the autostart calls work at any time. Cover pictures travel as files in
 * the cache folder, of which the newest is kept until the track is cleared or the connection ends.
 */
#include "core/platform/LinuxIntegration.h"

#include "core/infra/Logger.h"
#include "core/platform/MprisService.h"
#include "core/platform/XdgAutostart.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace tavro::app
{

namespace
{
constexpr const char* productName = "Vaviv Azuzoz";

/** Seconds to whole microseconds, truncated to whole milliseconds first as the
    player's positions are. Negative, non-finite and absurd values give 0.
*/
std::int64_t toMicroseconds (double seconds)
{
    // At this limit the result is 1.0e18 microseconds, below the int64 maximum of about 9.2e18.
    constexpr double longestSeconds = 1.0e12;   // keeps the product inside an int64
    if (! std::isfinite (seconds) || seconds <= 0.0 || seconds > longestSeconds)
        return 0;
    // The cast drops the part below a millisecond: 1.2345 s becomes 1234 ms, then 1234000
    // microseconds.
    return static_cast<std::int64_t> (seconds * 1000.0) * 1000;
}

/** The per-user cache folder of the base-directory rules. */
juce::File cacheFolder (const std::string& applicationId)
{
    // Only an absolute path is accepted; an unset, empty or relative value falls back to .cache in
    // the home directory.
    const char* cacheHome = std::getenv ("XDG_CACHE_HOME");
    juce::File base;
    if (cacheHome != nullptr && cacheHome[0] == '/')
        base = juce::File (juce::String::fromUTF8 (cacheHome));
    else
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return base.getChildFile (juce::String (applicationId));
}

/** A file:// URI for an absolute path, every byte outside the unreserved set
    and '/' percent-encoded.
*/
std::string fileUri (const juce::File& file)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string path = file.getFullPathName().toStdString();
    std::string uri = "file://";
    for (const char c : path)
    {
        // Unsigned, because isalnum is undefined for negative values and the shift below must give
        // an index from 0 to 15. A space (0x20) becomes %20, and a two-byte UTF-8 letter becomes
        // two escapes, such as %C3%A9.
        const auto byte = static_cast<unsigned char> (c);
        if (std::isalnum (byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
        {
            uri += c;
        }
        else
        {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        }
    }
    return uri;
}
} // namespace

// Holds the connection and what was last published. connected, mpris and delivery are set and
// cleared together, on the message thread; code that uses mpris relies on connected being true.
struct LinuxIntegration::Impl
{
    Impl (LinuxIntegration& integration, std::string id, MprisService::Clock clockToUse)
        : owner (integration),
          applicationId (std::move (id)),
          clock (std::move (clockToUse)),
          autostart (applicationId, productName)
    {
    }

    ~Impl()
    {
        removeArtworkFile();
    }

    // Posted presses find their way back through this token; shutting down
    // drops it, so nothing already in flight reaches the callback afterwards.
    struct Delivery
    {
        Impl* impl;
    };

    bool initialise()
    {
        if (connected)
            return true;

        // A window with a native handle is required. Without one this returns false and changes
        // nothing, so the call can be repeated once a window is open.
        if (juce::TopLevelWindow::getNumTopLevelWindows() == 0)
            return false;
        auto* window = juce::TopLevelWindow::getTopLevelWindow (0);
        if (window == nullptr || window->getWindowHandle() == nullptr)
            return false;

        // Created before the service, whose callback keeps only a weak reference: a queued request
        // therefore neither keeps the token alive nor touches an Impl that has gone.
        delivery = std::make_shared<Delivery> (Delivery { this });
        std::weak_ptr<Delivery> target = delivery;

        mpris = std::make_unique<MprisService> (applicationId, productName, [target] (MprisService::Request request)
        {
            // The callback arrives on the bus thread, so it only copies the request into a
            // message. The token is checked when that message runs, on the same thread that calls
            // shutdown().
            juce::MessageManager::callAsync ([target, request]
            {
                if (auto live = target.lock())
                    live->impl->deliver (request);
            });
        }, clock);

        // Starts blank, so a reconnection does not show the track, position or picture of the
        // previous one. The service receives this state before it starts.
        published = MprisState {};
        mpris->update (published);

        if (! mpris->start())
        {
            // The error text is read before the service that holds it is destroyed. Resetting both
            // pointers afterwards lets a later initialise() start afresh.
            Logger::instance().warning ("platform", "system media transport controls unavailable: " + mpris->lastError());
            mpris.reset();
            delivery.reset();
            connected = false;
            return false;
        }

        connected = true;
        Logger::instance().info ("platform", "system media transport controls connected");
        return true;
    }

    void shutdown()
    {
        if (! connected)
            return;

        // The token goes before the service, so a request posted while the service is being taken
        // down finds no target.
        delivery.reset();
        mpris.reset();
        removeArtworkFile();
        connected = false;
    }

    void deliver (const MprisService::Request& request)
    {
        jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

        // A seek meant for a track that has given way since the call came is stale.
        if (request.forTrack && (mpris == nullptr || ! mpris->isCurrentTrack (*request.forTrack)))
            return;

        using Command = MprisService::Command;
        // Raise and quit are handled here and never reach the owner's callbacks; the others go to
        // onTransportCommand or, for a seek, onSeek.
        switch (request.command)
        {
            case Command::raise: raiseWindow(); return;
            case Command::quit: quitApplication(); return;
            case Command::play: send (TransportCommand::play); return;
            case Command::pause: send (TransportCommand::pause); return;
            // Media keys on these desktops send play-pause, never play or pause.
            case Command::playPause: send (TransportCommand::togglePlayPause); return;
            case Command::next: send (TransportCommand::next); return;
            case Command::previous: send (TransportCommand::previous); return;
            case Command::stop: send (TransportCommand::stop); return;
            // The bus counts in microseconds and onSeek in seconds: 2500000 arrives as 2.5.
            case Command::seek:
                if (owner.onSeek)
                    owner.onSeek (static_cast<double> (request.positionMicroseconds) / 1.0e6);
                return;
        }
    }

    void send (TransportCommand command)
    {
        if (owner.onTransportCommand)
            owner.onTransportCommand (command);
    }

    static void raiseWindow()
    {
        if (juce::TopLevelWindow::getNumTopLevelWindows() == 0)
            return;
        auto* window = juce::TopLevelWindow::getTopLevelWindow (0);
        if (window == nullptr)
            return;
        // Restored first, since bringing a minimised window to the front need not make it visible.
        if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (window); resizable != nullptr && resizable->isMinimised())
            resizable->setMinimised (false);
        window->toFront (true);
    }

    static void quitApplication()
    {
        // Asks the application to quit instead of ending the process, so its own quit handling
        // still runs.
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
    }

    void updateNowPlaying (const NowPlayingInfo& info)
    {
        // Counted while off the bus too: a jump from before the controls were
        // attached is no news to a client that reads the state on attaching.
        const bool jumped = info.positionJumps != positionJumps;
        positionJumps = info.positionJumps;
        if (! connected)
            return;

        // artUrl is left as it is: a picture set earlier stays published through position and
        // state updates, and also through a change of track, until setArtwork() or
        // clearNowPlaying() replaces it.
        published.playbackStatus = info.isPlaying ? "Playing" : "Paused";
        published.hasTrack = true;
        published.title = info.title;
        published.artist = info.artist;
        published.album = info.album;
        published.lengthMicroseconds = toMicroseconds (info.durationSeconds);
        published.positionMicroseconds = toMicroseconds (info.positionSeconds);
        mpris->update (published);
        // Signalled after the update, so the service already holds the new position when it
        // announces the jump. A count going from 4 to 5 signals once; 5 given again does not.
        if (jumped)
            mpris->signalSeeked();
    }

    void clearNowPlaying()
    {
        if (! connected)
            return;

        // The position stays as it was; only the status and the track go.
        published.playbackStatus = "Stopped";
        published.hasTrack = false;
        published.title.clear();
        published.artist.clear();
        published.album.clear();
        published.lengthMicroseconds = 0;
        published.artUrl.clear();
        mpris->update (published);
        // The file goes only after the state without its address has been handed over.
        removeArtworkFile();
    }

    void setArtwork (const juce::Image& image)
    {
        if (! connected || ! image.isValid())
            return;

        // Encoded in memory first, so a failure here leaves the previous picture and its address
        // in place.
        juce::MemoryOutputStream png (256);
        juce::PNGImageFormat format;
        if (! format.writeImageToStream (image, png))
            return;

        // A new name for every picture: clients cache by address.
        const auto folder = cacheFolder (applicationId);
        if (! folder.createDirectory())
            return;
        // The process id keeps two running players from writing the same file, and the serial
        // gives names such as now-playing-4321-1.png, then now-playing-4321-2.png.
        const auto file = folder.getChildFile ("now-playing-" + juce::String (static_cast<int> (::getpid())) + "-"
                                               + juce::String (++artworkSerial) + ".png");
        if (! file.replaceWithData (png.getData(), png.getDataSize()))
            return;

        // The order matters: the new file is written and its address published before the old file
        // is deleted, so the published address does not name a file already removed here.
        const auto previous = artworkFile;
        artworkFile = file;
        published.artUrl = fileUri (file);
        mpris->update (published);
        if (previous != juce::File())
            previous.deleteFile();
    }

    void removeArtworkFile()
    {
        if (artworkFile != juce::File())
            artworkFile.deleteFile();
        // An empty File means no picture, which makes a second call harmless, as when the
        // destructor follows shutdown().
        artworkFile = juce::File();
    }

    LinuxIntegration& owner;
    // Must stay declared before autostart, whose constructor reads it; members are initialised in
    // declaration order.
    const std::string applicationId;
    const MprisService::Clock clock;           // empty: the service's own
    XdgAutostart autostart;
    std::unique_ptr<MprisService> mpris;       // exists while connected
    std::shared_ptr<Delivery> delivery;        // exists while connected
    MprisState published;
    juce::File artworkFile;                    // the picture the controls show, if any
    int artworkSerial = 0;
    std::uint64_t positionJumps = 0;           // the count last given
    bool connected = false;
};

LinuxIntegration::LinuxIntegration()
    : LinuxIntegration (defaultApplicationId)
{
}

LinuxIntegration::LinuxIntegration (std::string applicationId, std::function<std::int64_t()> clockMicroseconds)
    : impl (std::make_unique<Impl> (*this, std::move (applicationId), std::move (clockMicroseconds)))
{
}

LinuxIntegration::~LinuxIntegration()
{
    // Disconnects while impl is still whole; does nothing if shutdown() has already run.
    shutdown();
    impl.reset();
}

bool LinuxIntegration::initialise()
{
    return impl->initialise();
}

void LinuxIntegration::shutdown()
{
    impl->shutdown();
}

bool LinuxIntegration::isConnected() const
{
    return impl->connected;
}

void LinuxIntegration::updateNowPlaying (const NowPlayingInfo& info)
{
    impl->updateNowPlaying (info);
}

void LinuxIntegration::setArtwork (const juce::Image& image)
{
    impl->setArtwork (image);
}

void LinuxIntegration::clearNowPlaying()
{
    impl->clearNowPlaying();
}

std::string LinuxIntegration::statusText() const
{
    return impl->connected ? "desktop media controls and media keys connected" : "desktop media controls unavailable";
}

bool LinuxIntegration::isLaunchAtStartupEnabled() const
{
    // Asks the autostart entry directly, so the answer does not depend on being connected to the
    // bus.
    return impl->autostart.isEnabled();
}

void LinuxIntegration::setLaunchAtStartup (bool enabled)
{
    auto& log = Logger::instance();
    if (enabled)
    {
        // The entry is given the path of the executable running now. Success or failure is only
        // logged, so a caller has to read the state back.
        const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        if (impl->autostart.enable (executable.toStdString()))
            log.info ("startup", "launch at startup enabled");
        else
            log.warning ("startup", "launch at startup could not be enabled: " + impl->autostart.lastError());
    }
    else
    {
        if (impl->autostart.disable())
            log.info ("startup", "launch at startup disabled");
        else
            log.warning ("startup", "launch at startup could not be disabled: " + impl->autostart.lastError());
    }
}

std::string LinuxIntegration::busName() const
{
    // Also empty after a failed initialise(), which releases the service again.
    return impl->mpris != nullptr ? impl->mpris->busName() : std::string();
}

std::unique_ptr<DesktopIntegration> createDesktopIntegration()
{
    // Uses the default application id and the service's own clock; the caller owns the result and
    // still has to call initialise().
    return std::make_unique<LinuxIntegration>();
}

} // namespace tavro::app
