#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct DBusConnection;
struct DBusMessage;

namespace tavro::app
{

/** What the media player object on the bus reports. */
struct MprisState
{
    std::string playbackStatus = "Stopped";    // "Playing", "Paused" or "Stopped"
    bool hasTrack = false;                     // false: empty metadata
    std::string title;                         // UTF-8; invalid sequences are replaced when published
    std::string artist;
    std::string album;
    std::int64_t lengthMicroseconds = 0;       // 0: unknown, left out of the metadata
    std::string artUrl;                        // a file:// URI, or empty
    std::int64_t positionMicroseconds = 0;     // where playback was when the state was given
};

/** A media player object on the D-Bus session bus, as desktops expect of a
    music player: the bus name "org.mpris.MediaPlayer2.<application id>" and
    the object /org/mpris/MediaPlayer2 with the root and Player interfaces and
    their properties.

    start() and stop() and update() are called on one thread (the owner's);
    method calls from the bus are answered on the service's own bus thread,
    which hands each request to onRequest there. onRequest must only post the
    request elsewhere: it runs with the bus thread otherwise idle, and stop()
    waits for it. Only method calls are carried out, whether or not their
    sender waits for the reply; a signal addressed to the player changes nothing.

    Seeking is offered (CanSeek) while a track of known length is published:
    Seek moves relative to the position published, to 0 at the most, and
    past the track's end asks for the next track instead; SetPosition for
    another track than the current one, or outside 0 to the length, is
    ignored. Both are answered with an empty reply either way.
*/
class MprisService
{
public:
    enum class Command
    {
        play,
        pause,
        playPause,
        next,
        previous,
        stop,
        raise,
        quit,
        seek
    };

    /** One command from the bus. A seek, and a next that a seek past the end
        became, are meant for the track that was current when the call came:
        the owner checks isCurrentTrack (forTrack) before it carries them out.
    */
    struct Request
    {
        Command command = Command::play;
        std::int64_t positionMicroseconds = 0;      // seek: where to, inside the track's length
        std::optional<std::uint64_t> forTrack;      // the track a seek or its next was meant for

        bool operator== (const Request&) const = default;
    };

    /** The longest start() or stop() waits for each answer of the bus daemon;
        a bus that does not answer in time counts as no bus.
    */
    static constexpr int busCallTimeoutMs = 1000;

    /** A steady clock in microseconds, read on the owner's thread and on the bus thread. */
    using Clock = std::function<std::int64_t()>;

    /** applicationId becomes the last element of the bus name, so it must be a
        valid bus-name element (letters, digits and '_', not starting with a
        digit). identity is the name desktops show for the player. clock times
        the position between updates; empty means the system's steady clock.
    */
    MprisService (std::string applicationId, std::string identity, std::function<void (Request)> onRequest, Clock clock = {});

    /** Stops the service when it runs. */
    ~MprisService();

    MprisService (const MprisService&) = delete;
    MprisService& operator= (const MprisService&) = delete;

    /** Connects to the session bus (DBUS_SESSION_BUS_ADDRESS as it is now, else
        the per-user bus in XDG_RUNTIME_DIR, else one launched on demand),
        publishes the object, takes the bus name and starts the bus thread. When another process holds the name, takes
        "<name>.instance<pid>" instead, as the media player convention has it.
        On failure returns false, keeps the reason for lastError() and leaves
        nothing behind.
    */
    bool start();

    /** Releases the bus name, stops the bus thread and closes the connection,
        waiting for the bus no longer than the limit above. Does nothing when
        not running.
    */
    void stop();

    bool isRunning() const { return connection != nullptr; }

    /** The bus name held while running; empty otherwise. */
    std::string busName() const;

    std::string lastError() const { return lastErrorText; }

    /** Replaces the published state and, while running, signals whichever of
        PlaybackStatus, Metadata and CanSeek changed (a position that moves on
        is read by clients, never signalled). While the status is "Playing",
        the Position read later is the state's position plus the time since
        this call, never past a known length. The state is kept while not
        running too.
    */
    void update (const MprisState& newState);

    /** Tells clients, while running and a track is published, that the
        position jumped to the one last given: the Seeked signal.
    */
    void signalSeeked();

    MprisState state() const;

    /** Whether that track (a Request's forTrack) is still the one published. */
    bool isCurrentTrack (std::uint64_t track) const;

    /** "org.mpris.MediaPlayer2." followed by the application id. */
    static std::string busNameFor (const std::string& applicationId);

private:
    friend struct MprisDispatch;

    /** The state, when it was given and the number of its track, read together. */
    struct Published
    {
        MprisState state;
        std::int64_t givenAt = 0;
        std::uint64_t track = 0;
    };
    Published publishedNow() const;

    void handle (DBusConnection* bus, DBusMessage* message);
    static std::optional<Command> commandFor (const std::string& interface, const std::string& member);
    std::optional<Request> seekRequest (const std::string& member, DBusMessage* message, bool& argumentsValid) const;
    void runBusThread();
    void wakeBusThread();
    void emitPropertiesChanged (const MprisState& published, std::uint64_t track, const std::vector<std::string>& changedNames);

    const std::string applicationId;
    const std::string identity;
    const std::function<void (Request)> onRequest;
    const Clock clock;

    DBusConnection* connection = nullptr;     // owned; set only while running
    std::string heldBusName;
    std::string lastErrorText;
    std::thread busThread;
    std::atomic<bool> stopRequested { false };
    int wakeFd = -1;                          // eventfd that interrupts the bus thread's wait

    mutable std::mutex stateMutex;            // guards the two below against the bus thread
    MprisState current;
    std::int64_t currentGivenAt = 0;          // the clock when current was given
    std::uint64_t trackNumber = 0;            // names the current track in mpris:trackid
};

} // namespace tavro::app
