/*
 * Exercises the desktop media controls from outside, the way another program on the session bus
 * would. Properties are read and methods called by running gdbus as a child process, while a
 * follower collects the signals the player sends, and expectations are matched against the text or
 * events that come back. The fixture gives each test its own application id and an integration
 * whose clock moves only by hand, and initialise() succeeds only while a window exists. Commands
 * from the bus are posted to the message thread, so a test sees them only after it pumps the
 * message loop. The later tests point the bus address at a dead path, a mute socket or a private
 * daemon, to check that waits stay short and failures leave the integration unavailable.
 */
#include "core/infra/Logger.h"
#include "core/platform/LinuxIntegration.h"
#include "core/platform/MprisService.h"
#include "support/LogLines.h"
#include "support/ScopedEnvironment.h"
#include "support/TestCommand.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <dbus/dbus.h>

#include "app/MediaBus.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this. It is handed to posix_spawnp so that the private
// bus daemon inherits the test's environment.
extern char** environ;

using namespace tavro::app;
using tavro::test::MediaBusEvent;
using tavro::test::MediaBusFollower;
using tavro::test::MediaBusSender;
using tavro::test::ScopedEnvironment;

namespace
{
// Both the general and the player interface are read from this one object; only the interface name
// tells them apart.
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

struct CommandResult
{
    int exitCode = -1;
    std::string output;
};

// Returns once the command has ended, so a bus call made through it has been answered or refused
// by then. What the call triggers on the message thread may still be pending.
CommandResult runCommand (const juce::StringArray& arguments)
{
    const auto run = tavro::test::runInTest (arguments, { 60000, {}, true });
    return { run.exitCode, run.text };
}

// Arguments are GVariant text, one word each, such as "int64 5000000" or "objectpath '/a/b'". A
// call the player refuses shows as a non-zero exit code. The --session option follows
// DBUS_SESSION_BUS_ADDRESS as it is at the moment of the call, so a test that changes the variable
// also changes which bus is asked.
CommandResult busCall (const std::string& destination, const std::string& path, const std::string& method,
                       const juce::StringArray& arguments = {})
{
    juce::StringArray command { "gdbus", "call", "--session", "--dest", destination, "--object-path", path, "--method", method };
    command.addArray (arguments);
    return runCommand (command);
}

// Asks the bus daemon itself, so it works when nobody owns the name. A failed call returns false
// too, but also fails the test, so an unreachable bus cannot pass for a free name.
bool nameHasOwner (const std::string& name)
{
    const auto result = busCall ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", { name });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return result.output.find ("(true,)") != std::string::npos;
}

// Gives back the reply as gdbus prints it, for example (<'Stopped'>,). Callers search for the
// value together with its angle brackets, which makes the match exact: <int64 12000000> is not
// found in a longer number.
std::string readProperty (const std::string& busName, const std::string& interface, const std::string& property)
{
    const auto result = busCall (busName, objectPath, "org.freedesktop.DBus.Properties.Get", { interface, property });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return result.output;
}

bool contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

size_t countLogLines (const std::string& category, const std::string& messageStart)
{
    return tavro::test::countLogged (category, messageStart);
}

// Runs the message loop in slices of 10 ms on the calling thread until the condition holds. The
// condition is tested before the first slice, so one that already holds returns at once. Callbacks
// delivered by the loop run on this same thread, which is why conditions may read the lists they
// fill without a lock.
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = 20000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

/** The framework looks up a window manager's atoms without creating them and
    then uses them unchecked; on a display with no window manager they do not
    exist and the first window ends the process with BadAtom. Interning them
    once (the test display keeps atoms for its whole life) stands in for the
    window manager a listener's desktop always has.
*/
void internWindowManagerAtoms()
{
    // A static initialiser runs once per process, so later tests reuse the result. A failure is
    // kept as well and not tried again.
    static const bool done = []
    {
        // Loaded by name at run time. Where the library or a display is missing, the lambda
        // returns false and the tests go on, since the result is discarded.
        void* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using CloseDisplay = int (*) (void*);
        auto openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (::dlsym (x11, "XInternAtom"));
        auto closeDisplay = reinterpret_cast<CloseDisplay> (::dlsym (x11, "XCloseDisplay"));
        void* display = openDisplay != nullptr ? openDisplay (nullptr) : nullptr;
        if (display != nullptr && internAtom != nullptr && closeDisplay != nullptr)
        {
            // The last argument of XInternAtom is only_if_exists; 0 makes the server create a
            // missing atom, where 1 would give back None.
            for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                      "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                                      "_NET_WM_STATE_HIDDEN", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS" })
                internAtom (display, name, 0);
            closeDisplay (display);
        }
        ::dlclose (x11);
        return display != nullptr;
    }();
    (void) done;
}

/** A window on the desktop, as the player's main window is when the
    integration starts.
*/
struct TestWindow : juce::DocumentWindow
{
    // The 0 asks for no title bar buttons. The true puts the window on the desktop during
    // construction, so the window has a native peer before its bounds are set.
    TestWindow() : juce::DocumentWindow ("desktop integration test", juce::Colours::black, 0, true)
    {
        setBounds (40, 40, 320, 200);
        setVisible (true);
    }
};

/** Every test process takes its own bus name, so suites running side by side
    on one session bus never meet.
*/
std::string uniqueApplicationId()
{
    // The process id separates test programs and the serial separates fixtures inside one program:
    // process 4242 makes names ending in 4242_1, then 4242_2.
    static int serial = 0;
    return "VavivAzuzozTest" + std::to_string (static_cast<long> (::getpid())) + "_" + std::to_string (++serial);
}

// googletest builds a new fixture for each test, so none inherits a connection, a callback or a
// moved clock from the one before. The integration is constructed here but not initialised; each
// test does that when its window and environment are ready.
class MediaControls : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so without a display or a
        // bus there is one clear message instead of a chain of failed calls.
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs a display: run through scripts/test.sh";
        ASSERT_NE (std::getenv ("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs a session bus: run through scripts/test.sh";
        // Has to come before the first TestWindow, which the test bodies create.
        internWindowManagerAtoms();
    }

    const std::string applicationId = uniqueApplicationId();
    // Derived from applicationId, so it must stay declared after it. It is the name expected while
    // no other player holds it; a second player with the same id gets a longer one.
    const std::string busName = MprisService::busNameFor (applicationId);
    // The controls' clock, in microseconds: it stands still unless a test moves it.
    std::atomic<std::int64_t> clockMicroseconds { 1'000'000'000 };
    // Declared last on purpose of order: members are built from top to bottom and destroyed in
    // reverse, so the id and the clock that the lambda reads exist for the integration's whole
    // life. The clock is atomic because the lambda may be called on another thread than the one
    // that moves it.
    LinuxIntegration integration { applicationId, [this] { return clockMicroseconds.load(); } };
};

/** The object path of the track the player shows, read from its metadata. */
std::string currentTrackPath (const std::string& busName)
{
    const auto metadata = readProperty (busName, playerInterface, "Metadata");
    // The key includes the opening quote, so the path starts right behind it and runs to the next
    // quote, which an object path cannot contain. With no track shown the key is not found and the
    // result is empty.
    const std::string key = "'mpris:trackid': <objectpath '";
    const auto start = metadata.find (key);
    if (start == std::string::npos)
        return {};
    const auto from = start + key.size();
    return metadata.substr (from, metadata.find ('\'', from) - from);
}

/** What reached the integration's two callbacks, in order: "seek <seconds>" or a command's name. */
struct Received
{
    std::vector<std::string> items;

    // Both callbacks write into one list, which makes the order between seeks and commands
    // visible. They keep a pointer to this object, so it must still exist whenever the message
    // loop can deliver something.
    void listenTo (LinuxIntegration& integration)
    {
        integration.onSeek = [this] (double seconds)
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            // Six decimals keep whole microseconds, the unit of the bus, so positions can be
            // compared as text: 15 s becomes "seek 15.000000".
            items.push_back ("seek " + juce::String (seconds, 6).toStdString());
        };
        integration.onTransportCommand = [this] (TransportCommand command)
        {
            static const std::map<TransportCommand, std::string> names {
                { TransportCommand::play, "play" }, { TransportCommand::pause, "pause" },
                { TransportCommand::togglePlayPause, "toggle" }, { TransportCommand::next, "next" },
                { TransportCommand::previous, "previous" }, { TransportCommand::stop, "stop" },
            };
            // at() throws for a command that the table lacks, so a new command cannot be recorded
            // under an empty name.
            items.push_back (names.at (command));
        };
    }
};
} // namespace

TEST_F (MediaControls, stays_off_the_bus_without_a_window_and_logs_nothing)
{
    // The log is shared by the whole process; clearing it leaves only the lines this test causes
    // to be counted.
    Logger::instance().clear();

    EXPECT_FALSE (integration.initialise());
    EXPECT_FALSE (integration.isConnected());
    EXPECT_EQ (integration.statusText(), "desktop media controls unavailable");
    // A missing window is an expected state at startup and is not logged, unlike a bus that cannot
    // be reached.
    EXPECT_EQ (countLogLines ("platform", ""), 0u);
    EXPECT_FALSE (nameHasOwner (busName));

    // Updates while not connected do nothing.
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 1.0, 2.0, true });
    integration.clearNowPlaying();
    integration.shutdown();
}

TEST_F (MediaControls, takes_its_bus_name_once_a_window_exists_and_answers_as_a_media_player)
{
    // The failed attempt must leave the object usable: the same integration connects below once
    // the window is there.
    ASSERT_FALSE (integration.initialise());
    EXPECT_FALSE (nameHasOwner (busName));

    // Cleared after the failed attempt, so the single line counted below belongs to the successful
    // one.
    Logger::instance().clear();
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    EXPECT_TRUE (integration.isConnected());
    EXPECT_EQ (integration.statusText(), "desktop media controls and media keys connected");
    EXPECT_EQ (countLogLines ("platform", "system media transport controls connected"), 1u);
    EXPECT_EQ (integration.busName(), busName);
    EXPECT_TRUE (nameHasOwner (busName));

    EXPECT_TRUE (contains (readProperty (busName, "org.mpris.MediaPlayer2", "Identity"), "<'Vaviv Azuzoz'>"));
    EXPECT_TRUE (contains (readProperty (busName, "org.mpris.MediaPlayer2", "CanRaise"), "<true>"));
    EXPECT_TRUE (contains (readProperty (busName, "org.mpris.MediaPlayer2", "CanQuit"), "<true>"));
    // No track has been published yet, and seeking is offered only for a track with a known
    // length.
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "CanSeek"), "<false>"));
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "CanControl"), "<true>"));
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "PlaybackStatus"), "<'Stopped'>"));

    const auto all = busCall (busName, objectPath, "org.freedesktop.DBus.Properties.GetAll", { playerInterface });
    EXPECT_EQ (all.exitCode, 0) << all.output;
    for (const char* name : { "'PlaybackStatus'", "'Metadata'", "'Position'", "'Rate'", "'CanGoNext'", "'CanPause'" })
        EXPECT_TRUE (contains (all.output, name)) << name << " missing from " << all.output;

    const auto introspection = busCall (busName, objectPath, "org.freedesktop.DBus.Introspectable.Introspect");
    EXPECT_TRUE (contains (introspection.output, "org.mpris.MediaPlayer2.Player")) << introspection.output;

    // Unknown members and read-only properties are refused, not ignored.
    EXPECT_NE (busCall (busName, objectPath, "org.mpris.MediaPlayer2.Player.Explode").exitCode, 0);
    // The angle brackets wrap the new value in a variant, the type Properties.Set takes. The call
    // is thus well formed, and its refusal is about the property rather than the arguments.
    EXPECT_NE (busCall (busName, objectPath, "org.freedesktop.DBus.Properties.Set",
                        { playerInterface, "PlaybackStatus", "<'Playing'>" }).exitCode, 0);
}

TEST_F (MediaControls, delivers_each_media_button_as_its_transport_command_on_the_message_thread)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    std::vector<TransportCommand> received;
    bool allOnMessageThread = true;
    // Runs from the message loop that the test itself pumps, so the plain vector and flag need no
    // lock. The flag is combined with &&, so one call on a wrong thread keeps it false to the end.
    integration.onTransportCommand = [&] (TransportCommand command)
    {
        allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        received.push_back (command);
    };

    const struct { const char* method; TransportCommand expected; } presses[] = {
        { "Next", TransportCommand::next },         { "Play", TransportCommand::play },
        { "Pause", TransportCommand::pause },       { "Stop", TransportCommand::stop },
        { "Previous", TransportCommand::previous }, { "PlayPause", TransportCommand::togglePlayPause },
    };

    // One press at a time, with the list emptied first, so the front entry can only come from the
    // press just made.
    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.method);
        received.clear();
        const auto call = busCall (busName, objectPath, std::string (playerInterface) + "." + press.method);
        ASSERT_EQ (call.exitCode, 0) << call.output;
        // The reply to the call does not mean the command has been delivered; that happens in the
        // message loop pumped here.
        ASSERT_TRUE (pumpUntil ([&] { return ! received.empty(); }));
        // Compared as int so that a mismatch prints plain numbers.
        EXPECT_EQ (static_cast<int> (received.front()), static_cast<int> (press.expected));
    }
    EXPECT_TRUE (allOnMessageThread);
}

TEST_F (MediaControls, drops_presses_without_a_callback_and_presses_still_in_flight_at_shutdown)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    // No callback: the press is answered and dropped.
    ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Next").exitCode, 0);
    // Gives the posted press time to arrive and be dropped before a callback is set. Without this
    // pause it could still be waiting, reach the callback installed next and be counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    int calls = 0;
    integration.onTransportCommand = [&] (TransportCommand) { ++calls; };

    // Answered on the bus thread and posted, but the message loop has not run
    // yet when the integration shuts down.
    ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Play").exitCode, 0);
    integration.shutdown();
    // That nothing happens cannot be waited for with a condition, so the loop runs for a fixed
    // time in which a surviving press would have been delivered.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (calls, 0);
}

TEST_F (MediaControls, publishes_what_updateNowPlaying_sets_and_clears_it)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    // Created before the first update, because signals sent before anyone listens are not
    // repeated.
    MediaBusFollower follower (busName);

    // The values are title, artist, album, position in seconds, length in seconds, and whether it
    // plays.
    integration.updateNowPlaying ({ "First Light", "Ana Vale", "Morning Songs", 12.3456, 245.5, true });

    const auto changed = follower.next();
    ASSERT_TRUE (changed.has_value());
    EXPECT_TRUE (changed->changes ("PlaybackStatus"));
    EXPECT_TRUE (changed->changes ("Metadata"));

    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "PlaybackStatus"), "<'Playing'>"));
    const auto metadata = readProperty (busName, playerInterface, "Metadata");
    EXPECT_TRUE (contains (metadata, "'xesam:title': <'First Light'>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'xesam:artist': <['Ana Vale']>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'xesam:album': <'Morning Songs'>")) << metadata;
    // The bus counts in microseconds: 245.5 s becomes 245,500,000.
    EXPECT_TRUE (contains (metadata, "'mpris:length': <int64 245500000>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'mpris:trackid': <objectpath '/")) << metadata;
    // 12.3456 s is 12,345 ms: truncated to whole milliseconds like every position.
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "Position"), "<int64 12345000>"));

    // Not playing is Paused, never Stopped.
    integration.updateNowPlaying ({ "First Light", "Ana Vale", "Morning Songs", 13.0, 245.5, false });
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "PlaybackStatus"), "<'Paused'>"));
    const auto pausedChange = follower.next();
    ASSERT_TRUE (pausedChange.has_value());
    // The position went from 12.3456 to 13.0 as well, yet only the status is announced. The track
    // is the same, so its metadata is not sent again.
    EXPECT_EQ (pausedChange->changed, std::vector<std::string> { "PlaybackStatus" });

    integration.clearNowPlaying();
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "PlaybackStatus"), "<'Stopped'>"));
    // gdbus prints an empty dictionary with its type in front, as in @a{sv} {}, so only the braces
    // are matched.
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "Metadata"), "{}")) << readProperty (busName, playerInterface, "Metadata");
}

// Each read starts a child process and takes an unknown real time. Exact values can be expected
// only because the position is reckoned from the fixture's clock, which stands still in between.
TEST_F (MediaControls, a_playing_position_read_between_two_updates_has_moved_on_and_a_paused_one_has_not)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    const auto positionRead = [&] { return readProperty (busName, playerInterface, "Position"); };

    integration.updateNowPlaying ({ "Title", "Artist", "Album", 10.0, 245.5, true });
    // 10 s at the update plus 1.5 s on the clock gives 11,500,000 µs. The next step adds 0.25 s to
    // that, so time counts from the last update and a read does not restart it.
    clockMicroseconds += 1'500'000;
    EXPECT_TRUE (contains (positionRead(), "<int64 11500000>")) << positionRead();
    clockMicroseconds += 250'000;
    EXPECT_TRUE (contains (positionRead(), "<int64 11750000>")) << positionRead();

    integration.updateNowPlaying ({ "Title", "Artist", "Album", 12.0, 245.5, false });
    // Paused at 12 s, the two seconds on the clock add nothing.
    clockMicroseconds += 2'000'000;
    EXPECT_TRUE (contains (positionRead(), "<int64 12000000>")) << positionRead();

    // Never past the track's end.
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 245.0, 245.5, true });
    // 245 s plus 3 s would be 248 s; the answer is held at the length, 245.5 s.
    clockMicroseconds += 3'000'000;
    EXPECT_TRUE (contains (positionRead(), "<int64 245500000>")) << positionRead();
}

// Uses the bus object alone, without the integration, a window or a message loop, so the requests
// are seen exactly as the service hands them over.
TEST (MediaPlayerObject, carries_out_a_call_that_asks_for_no_reply_and_ignores_a_command_signalled_to_it)
{
    ASSERT_NE (std::getenv ("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs a session bus: run through scripts/test.sh";

    // The test sleeps on the condition variable while the requests come in, so the callback runs
    // on another thread and the list needs this lock.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<MprisService::Request> requests;
    // Declared after the mutex, the condition variable and the list, so it is destroyed before
    // them and its callback never touches one that is gone.
    MprisService service (uniqueApplicationId(), "Test", [&] (MprisService::Request request)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        requests.push_back (request);
        arrived.notify_all();
    });
    ASSERT_TRUE (service.start()) << service.lastError();

    // Sent on one connection, so they arrive in this order: had any signal been
    // carried out, it would be among the requests before the two calls.
    using As = MediaBusSender::As;
    MediaBusSender sender;
    ASSERT_TRUE (sender.send (As::signalToIt, service.busName(), playerInterface, "PlayPause"));
    ASSERT_TRUE (sender.send (As::signalToIt, service.busName(), "org.mpris.MediaPlayer2", "Quit"));
    ASSERT_TRUE (sender.send (As::signalToIt, service.busName(), "org.freedesktop.DBus.Properties", "Set"));
    ASSERT_TRUE (sender.send (As::signalToIt, service.busName(), playerInterface, "Next"));
    ASSERT_TRUE (sender.send (As::callWithoutReply, service.busName(), playerInterface, "Previous"));
    ASSERT_TRUE (sender.send (As::callWithoutReply, service.busName(), "org.mpris.MediaPlayer2", "Quit"));

    using Command = MprisService::Command;
    // Held from the wait through the comparison, so the list cannot change while it is read. It is
    // declared after the service and so released first, which keeps a callback from blocking while
    // the service is being destroyed.
    std::unique_lock<std::mutex> lock (mutex);
    // Waits for at least two, not exactly two: a signal wrongly carried out would be in the list
    // as well, and the comparison below would then show it.
    EXPECT_TRUE (arrived.wait_for (lock, std::chrono::seconds (20), [&] { return requests.size() >= 2; }))
        << requests.size() << " of the 2 calls carried out";
    EXPECT_EQ (requests, (std::vector<MprisService::Request> { { Command::previous, 0, std::nullopt },
                                                               { Command::quit, 0, std::nullopt } }));
}

TEST_F (MediaControls, seeks_within_the_current_track_as_the_media_player_interface_says)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());
    Received received;
    received.listenTo (integration);

    // Paused at 10 s of 245.5 s: the position the bus reports stands still.
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 10.0, 245.5, false });
    const auto track = currentTrackPath (busName);
    ASSERT_FALSE (track.empty());
    // One more digit keeps the path valid in form but makes it differ from the shown track's, as
    // the id of an earlier track would.
    const auto otherTrack = track + "0";

    // The first item is the method name and the rest are its arguments. The int64 prefix states
    // the type in GVariant text, and the value is a string so that both ends of the 64-bit range
    // can be written down.
    const auto seek = [] (const char* offset) { return juce::StringArray { "Seek", juce::String ("int64 ") + offset }; };
    const auto setPosition = [] (const std::string& path, const char* position)
    {
        return juce::StringArray { "SetPosition", "objectpath '" + juce::String (path) + "'", juce::String ("int64 ") + position };
    };

    // Each case starts from 10 s again, because the callback only records the seek and the
    // integration is not told of a new position. An offset of 235,500,000 µs lands on 245,500,000,
    // the end itself, and one more goes past it. The largest offset plus 10,000,000 does not fit
    // in 64 bits and must still count as past the end. Seek holds a target before the start at 0,
    // while SetPosition ignores one that is out of range.
    const struct
    {
        juce::StringArray call;
        std::vector<std::string> expected;
    } cases[] = {
        { seek ("5000000"), { "seek 15.000000" } },
        { seek ("-4000000"), { "seek 6.000000" } },
        { seek ("-20000000"), { "seek 0.000000" } },              // past the start: the start
        { seek ("-9223372036854775808"), { "seek 0.000000" } },
        { seek ("235500000"), { "seek 245.500000" } },           // to the end itself
        { seek ("235500001"), { "next" } },                      // past the end: the next track
        { seek ("9223372036854775807"), { "next" } },
        { setPosition (track, "30000000"), { "seek 30.000000" } },
        { setPosition (track, "0"), { "seek 0.000000" } },
        { setPosition (track, "245500000"), { "seek 245.500000" } },
        { setPosition (otherTrack, "30000000"), {} },            // a stale id
        { setPosition ("/org/mpris/MediaPlayer2/TrackList/NoTrack", "30000000"), {} },
        { setPosition (track, "-1"), {} },                       // out of range
        { setPosition (track, "245500001"), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call.joinIntoString (" ").toStdString());
        received.items.clear();
        // A copy, since the table is const and the method name is taken off the front before the
        // rest is passed on.
        juce::StringArray arguments (c.call);
        const auto method = std::string (playerInterface) + "." + arguments[0].toStdString();
        arguments.remove (0);
        const auto call = busCall (busName, objectPath, method, arguments);
        // Seeks that are ignored, such as one for a stale track, are still answered without an
        // error.
        ASSERT_EQ (call.exitCode, 0) << call.output;

        // Requests are carried out in the order they came: once Play is through, so is the call's.
        ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Play").exitCode, 0);
        ASSERT_TRUE (pumpUntil ([&] { return ! received.items.empty() && received.items.back() == "play"; }));
        auto expected = c.expected;
        expected.push_back ("play");
        EXPECT_EQ (received.items, expected);
    }

    // Arguments of the wrong kind are refused.
    EXPECT_NE (busCall (busName, objectPath, std::string (playerInterface) + ".Seek", { "'far'" }).exitCode, 0);

    // Playing, the position moves on between updates, and a seek starts from where it is now.
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 10.0, 245.5, true });
    // 10 s at the update, 2 s played since and an offset of 1 s make 13 s.
    clockMicroseconds += 2'000'000;
    received.items.clear();
    ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Seek", { "int64 1000000" }).exitCode, 0);
    ASSERT_TRUE (pumpUntil ([&] { return ! received.items.empty(); }));
    EXPECT_EQ (received.items, std::vector<std::string> { "seek 13.000000" });

    // A seek answered for a track that gave way before it was carried out is dropped,
    // and so is the next track a seek past the end asked for.
    received.items.clear();
    ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".SetPosition",
                        { "objectpath '" + juce::String (currentTrackPath (busName)) + "'", "int64 30000000" }).exitCode, 0);
    ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Seek", { "int64 999000000" }).exitCode, 0);
    // Both calls above have been answered, but what they asked for waits for the message loop,
    // which first runs in pumpUntil below. The track therefore changes between the answer and the
    // delivery.
    integration.updateNowPlaying ({ "Another", "Artist", "Album", 0.0, 100.0, true });
    // Pause belongs to no particular track, so it comes through and marks the end of the queue. A
    // stale seek or next still alive would stand in front of it.
    ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Pause").exitCode, 0);
    ASSERT_TRUE (pumpUntil ([&] { return ! received.items.empty(); }));
    EXPECT_EQ (received.items, std::vector<std::string> { "pause" });
}

TEST_F (MediaControls, offers_seeking_only_while_a_track_of_known_length_is_shown_and_says_when_that_changes)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());
    Received received;
    received.listenTo (integration);
    MediaBusFollower follower (busName);
    const auto canSeek = [&] { return readProperty (busName, playerInterface, "CanSeek"); };

    EXPECT_TRUE (contains (canSeek(), "<false>"));

    // canSeekSaid is what the signal itself said about CanSeek, with nothing when the signal left
    // it out. The property is then read as well, so the signal and the stored value must agree.
    struct Step
    {
        std::function<void()> action;
        std::vector<std::string> changed;
        std::optional<bool> canSeekSaid;
    };
    // CanSeek is announced only when it flips. The lengths 200, 0 and 100 s turn it on, off and
    // on; going from 100 to 80 s leaves it on, so only the metadata is sent. The names are
    // compared in order, too.
    const Step steps[] = {
        { [&] { integration.updateNowPlaying ({ "One", "A", "B", 0.0, 200.0, true }); }, { "PlaybackStatus", "Metadata", "CanSeek" }, true },
        { [&] { integration.updateNowPlaying ({ "Two", "A", "B", 0.0, 0.0, true }); }, { "Metadata", "CanSeek" }, false },
        { [&] { integration.updateNowPlaying ({ "Three", "A", "B", 0.0, 100.0, true }); }, { "Metadata", "CanSeek" }, true },
        { [&] { integration.updateNowPlaying ({ "Four", "A", "B", 0.0, 80.0, true }); }, { "Metadata" }, std::nullopt },
        { [&] { integration.updateNowPlaying ({ "Four", "A", "B", 1.0, 80.0, false }); }, { "PlaybackStatus" }, std::nullopt },
        { [&] { integration.clearNowPlaying(); }, { "PlaybackStatus", "Metadata", "CanSeek" }, false },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE ("step " + std::to_string (i + 1));
        steps[i].action();
        // One signal is taken per step. A surplus one would be read in the next step and fail
        // there, because the neighbouring steps expect different contents.
        const auto event = follower.next();
        ASSERT_TRUE (event.has_value());
        EXPECT_EQ (event->changed, steps[i].changed);
        EXPECT_EQ (event->canSeek, steps[i].canSeekSaid);
        if (steps[i].canSeekSaid)
            EXPECT_TRUE (contains (canSeek(), *steps[i].canSeekSaid ? "<true>" : "<false>")) << canSeek();
    }

    // Without a track, or with one of unknown length, a seek does nothing.
    for (const bool withTrack : { false, true })
    {
        // The first round runs with no track, left over from clearNowPlaying() in the last step;
        // the second shows a track of length 0.
        if (withTrack)
            integration.updateNowPlaying ({ "Endless", "A", "B", 5.0, 0.0, false });
        received.items.clear();
        ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Seek", { "int64 1000000" }).exitCode, 0);
        ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Play").exitCode, 0);
        // Requests keep their order, so a seek that had been carried out would be the first item,
        // ahead of play.
        ASSERT_TRUE (pumpUntil ([&] { return ! received.items.empty(); }));
        EXPECT_EQ (received.items, std::vector<std::string> { "play" }) << withTrack;
    }
}

TEST_F (MediaControls, tells_followers_once_of_each_jump_of_the_position_and_of_nothing_else)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    NowPlayingInfo info { "One", "A", "B", 10.0, 200.0, true };
    info.positionJumps = 7; // counted before the controls were attached: no news
    // The first update fixes the starting point of the count: 7 is taken as it is, and only a
    // later change of the number is a jump.
    integration.updateNowPlaying (info);

    MediaBusFollower follower (busName);
    // Changes the one shared info, so the artist, album and length stay the same and only the
    // title can make it a new track.
    const auto push = [&] (const char* title, double position, std::uint64_t jumps, bool playing = true)
    {
        info.title = title;
        info.positionSeconds = position;
        info.positionJumps = jumps;
        info.isPlaying = playing;
        integration.updateNowPlaying (info);
    };

    // The number of jumps decides, not the position. From 10.0 to 10.9 with the count still at 7
    // is silent even though the test clock has not moved, while 42.5 with the count at 8 is
    // announced.
    push ("One", 10.9, 7);           // plays on: nothing
    push ("One", 42.5, 8);           // a seek
    push ("One", 42.6, 8);           // plays on again
    push ("Two", 0.0, 8);            // the next track starts at 0: a new track, no jump
    // The position is 0 before and after, so only the count, 8 to 9, can tell that the track was
    // restarted.
    push ("Two", 0.0, 9);            // restarted where it was
    push ("Two", 0.25, 9, false);    // a pause, to mark the end

    // The pause comes last and the bus keeps the order, so once it has arrived nothing sent before
    // it can be outstanding. Surplus signals would therefore show in the list.
    const auto events = follower.until ([] (const MediaBusEvent& event) { return event.status == "Paused"; });
    std::vector<std::string> seen;
    for (const auto& event : events)
    {
        // Seeked carries microseconds: 42.5 s is 42500000.
        if (event.kind == MediaBusEvent::Kind::seeked)
            seen.push_back ("Seeked " + std::to_string (event.seekedTo));
        else
            for (const auto& name : event.changed)
                seen.push_back (name);
    }
    EXPECT_EQ (seen, (std::vector<std::string> { "Seeked 42500000", "Metadata", "Seeked 0", "PlaybackStatus" }));
}

TEST_F (MediaControls, repairs_texts_that_are_not_utf8_instead_of_losing_the_bus)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    // The literal is split after \xFF because a hex escape takes all the hex digits that follow,
    // and B is one. The length 10 covers "Nul", the zero byte and "Artist"; without it the string
    // would end at the zero.
    integration.updateNowPlaying ({ std::string ("Bad\xFF" "Byte"), std::string ("Nul\0Artist", 10), "Caf\xC3\xA9", 1.0, 60.0, true });

    const auto metadata = readProperty (busName, playerInterface, "Metadata");
    // EF BF BD is U+FFFD, the replacement character, put in for the one bad byte. The zero byte
    // gets the same treatment, as a D-Bus string cannot contain one. The accented letter is valid
    // UTF-8 and stays.
    EXPECT_TRUE (contains (metadata, "'xesam:title': <'Bad\xEF\xBF\xBD" "Byte'>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'xesam:artist': <['Nul\xEF\xBF\xBD" "Artist']>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'xesam:album': <'Caf\xC3\xA9'>")) << metadata;
    // A bus daemon drops a client that sends a malformed message, and the client's name goes with
    // it. Still owning the name shows that the connection survived.
    EXPECT_TRUE (nameHasOwner (busName));
}

TEST_F (MediaControls, shows_artwork_through_a_file_in_the_cache_folder)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    // The space in the folder's name makes the file URL need escaping, which the check for %20
    // depends on.
    const tavro::test::ScratchFolder scratch ("cache home ");
    const auto& cacheHome = scratch.folder;
    ASSERT_TRUE (cacheHome.isDirectory());
    // Copied into a string before the variable is changed, because setenv may invalidate the
    // pointer getenv returned. The optional tells a variable that was not set from one that was
    // empty, so each can be put back as it was.
    const auto previous = std::getenv ("XDG_CACHE_HOME") != nullptr ? std::optional<std::string> (std::getenv ("XDG_CACHE_HOME")) : std::nullopt;
    ::setenv ("XDG_CACHE_HOME", cacheHome.getFullPathName().toRawUTF8(), 1);

    juce::Image picture (juce::Image::RGB, 8, 8, true);
    // Set before the update, so the metadata read afterwards must already name the picture.
    integration.setArtwork (picture);
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 0.0, 10.0, true });

    const auto metadata = readProperty (busName, playerInterface, "Metadata");
    const auto start = metadata.find ("'mpris:artUrl': <'file://");
    ASSERT_NE (start, std::string::npos) << metadata;
    const auto folderInUrl = cacheHome.getFileName().replace (" ", "%20").toStdString(); // mkdtemp's suffix is alphanumeric
    EXPECT_TRUE (contains (metadata, "/" + folderInUrl + "/" + applicationId + "/")) << metadata;

    auto pictures = cacheHome.getChildFile (applicationId).findChildFiles (juce::File::findFiles, false, "*.png");
    ASSERT_EQ (pictures.size(), 1);
    // Decoding it shows that a complete image was written, not just a file with the right ending.
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (pictures[0]).isValid());

    // Clearing drops the picture with the track.
    integration.clearNowPlaying();
    EXPECT_FALSE (pictures[0].exists());

    if (previous)
        ::setenv ("XDG_CACHE_HOME", previous->c_str(), 1);
    else
        ::unsetenv ("XDG_CACHE_HOME");
}

TEST_F (MediaControls, shutdown_releases_the_name_and_a_second_shutdown_is_harmless)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());
    ASSERT_TRUE (nameHasOwner (busName));

    integration.shutdown();
    EXPECT_FALSE (integration.isConnected());
    // Asked straight after shutdown() with no waiting, so the name must already be free when the
    // call returns.
    EXPECT_FALSE (nameHasOwner (busName));
    EXPECT_EQ (integration.statusText(), "desktop media controls unavailable");

    integration.shutdown();
    // After a shutdown updates are ignored, as they are before the first connection, and they do
    // not connect again by themselves.
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 1.0, 2.0, true });
    integration.clearNowPlaying();
    EXPECT_FALSE (integration.isConnected());

    // It can attach again.
    ASSERT_TRUE (integration.initialise());
    // The plain name is taken again, not an instance name, so the first connection has left
    // nothing behind on the bus.
    EXPECT_TRUE (nameHasOwner (busName));
}

TEST_F (MediaControls, a_second_player_on_the_same_bus_takes_an_instance_name)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    // Has the fixture's id but no clock of its own, and asks for the name while the first
    // integration still holds it.
    LinuxIntegration second { applicationId };
    ASSERT_TRUE (second.initialise());
    // The process id is appended, the usual form for further instances of a media player; the
    // first one keeps the plain name.
    EXPECT_EQ (second.busName(), busName + ".instance" + std::to_string (static_cast<long> (::getpid())));
    EXPECT_TRUE (nameHasOwner (second.busName()));
    EXPECT_TRUE (nameHasOwner (busName));
}

TEST_F (MediaControls, without_a_session_bus_stays_unavailable_and_logs_why)
{
    TestWindow window;
    // A copy, because the variable is overwritten below and has to be put back afterwards.
    const std::string address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
    // Only picks a name that is not in use and creates nothing, so no socket can exist below it
    // and connecting fails at once.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("no-bus", "");
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.getFullPathName().toStdString() + "/bus").c_str(), 1);

    Logger::instance().clear();
    // The result is stored so that the real address can be restored before any expectation;
    // nameHasOwner at the end needs the test's own bus.
    const bool connected = integration.initialise();
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    EXPECT_FALSE (connected);
    EXPECT_FALSE (integration.isConnected());
    EXPECT_EQ (integration.statusText(), "desktop media controls unavailable");
    EXPECT_EQ (countLogLines ("platform", "system media transport controls unavailable: "), 1u);
    const auto entries = Logger::instance().recentEntries (1);
    ASSERT_EQ (entries.size(), 1u);
    // Longer than the fixed start, so a reason follows the colon.
    EXPECT_GT (entries[0].message.size(), std::string ("system media transport controls unavailable: ").size()) << entries[0].message;
    EXPECT_FALSE (nameHasOwner (busName));
}

namespace
{
/** The address of a local socket at that path; nothing when the path is too long for one. */
std::optional<sockaddr_un> localSocketAddress (const std::string& socketPath)
{
    // The braces zero the whole structure, which later serves as the terminator of the path.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // A path of exactly the array's size is refused as well, since one byte must stay for the
    // terminating zero: with the 108 bytes Linux has, 107 characters are the most.
    if (socketPath.size() >= sizeof (address.sun_path))
        return std::nullopt;
    // string::copy writes no terminator; the zeroed bytes behind the path provide it.
    socketPath.copy (address.sun_path, socketPath.size());
    return address;
}

/** A socket that accepts connections into its backlog and never reads or
    answers: a bus that has hung.
*/
class SilentSocket
{
public:
    // A path that is too long, or a failed bind or listen, leaves the descriptor at -1. Tests must
    // therefore check isListening() before they rely on the socket.
    explicit SilentSocket (const std::string& socketPath)
    {
        const auto address = localSocketAddress (socketPath);
        if (! address)
            return;
        // SOCK_CLOEXEC keeps the socket out of the child processes the tests start, so closing it
        // here really closes it.
        descriptor = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor >= 0
            && (::bind (descriptor, reinterpret_cast<const sockaddr*> (&*address), sizeof (*address)) != 0 || ::listen (descriptor, 8) != 0))
        {
            ::close (descriptor);
            descriptor = -1;
        }
    }

    ~SilentSocket()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool isListening() const { return descriptor >= 0; }

private:
    int descriptor = -1;
};

/** A session bus of its own, which the test can freeze (SIGSTOP) so that it
    stops answering while connections stay open.
*/
class PrivateBus
{
public:
    // Starts the daemon and then tries its socket every 50 ms, up to 400 times or about 20 s, so a
    // test can connect as soon as the constructor returns. If the program cannot be started, the
    // pid is -1 and the wait is skipped.
    explicit PrivateBus (const std::string& socketPath) : address ("unix:path=" + socketPath)
    {
        std::string listen = "--address=" + address;
        // With --nofork the daemon stays the process that was spawned, so the pid kept here is the
        // one to stop, kill and reap.
        std::vector<std::string> arguments { "dbus-daemon", "--session", "--nofork", "--nopidfile", listen };
        // posix_spawnp wants pointers to writable characters. They point into the strings of
        // arguments, which must not be changed until the call has been made.
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        // The argument list ends at a null pointer, not at a count.
        argv.push_back (nullptr);
        if (::posix_spawnp (&pid, "dbus-daemon", nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;

        // Ready once its socket takes connections.
        for (int i = 0; pid > 0 && i < 400 && ! acceptsConnections (socketPath); ++i)
            juce::Thread::sleep (50);
    }

    // SIGKILL also ends a process stopped by freeze(), where SIGTERM would stay pending until it
    // continued. waitpid then collects it so that no zombie is left. The check on pid matters
    // because kill with -1 would signal every process the user may reach.
    ~PrivateBus()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    // Tells whether the daemon was started. Whether its socket answers is what the constructor has
    // waited for.
    bool isRunning() const { return pid > 0; }
    // A stopped process keeps its sockets open, so clients see no disconnect and simply get no
    // answer. Needs a running daemon, so tests assert isRunning() first.
    void freeze() { ::kill (pid, SIGSTOP); }

    // Makes a real connection and closes it again. The socket's file can exist before the daemon
    // listens, and connecting fails until it does.
    static bool acceptsConnections (const std::string& socketPath)
    {
        const auto target = localSocketAddress (socketPath);
        if (! target)
            return false;
        const int probe = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = probe >= 0 && ::connect (probe, reinterpret_cast<const sockaddr*> (&*target), sizeof (*target)) == 0;
        if (probe >= 0)
            ::close (probe);
        return connected;
    }

    // Already in the form DBUS_SESSION_BUS_ADDRESS takes, so it can be put into the environment as
    // it is.
    const std::string address;

private:
    pid_t pid = -1;
};

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// libdbus waits 25 s for an answer unless told otherwise; a wait of that order
// would be a frozen window. The bound leaves a loaded machine ample room.
constexpr double longestAcceptableWaitSeconds = 12.0;
} // namespace

TEST_F (MediaControls, a_bus_that_never_answers_leaves_it_unavailable_after_a_short_wait)
{
    TestWindow window;
    tavro::test::ScratchFolder folder ("tavro-silent-bus-");
    // Connecting works, because the kernel completes it into the backlog without an accept. The
    // wait under test is therefore the one for the first answer, not the one for the connection.
    const SilentSocket silent (folder.path() + "/bus");
    ASSERT_TRUE (silent.isListening());

    // Stops short of the number, so the length of the wait can change without breaking the test.
    const std::string warning = "system media transport controls unavailable: the session bus did not answer within ";
    Logger::instance().clear();
    // Starts as true so that only the result of initialise() can satisfy the check below.
    bool connected = true;
    const auto start = std::chrono::steady_clock::now();
    {
        // Limited to this block: the integration reads the address while it connects, and the old
        // value is back before anything else runs.
        const ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.path() + "/bus");
        connected = integration.initialise();
    }
    // Timed together with the failed start, since shutting down an integration that never
    // connected must not wait either.
    integration.shutdown();
    EXPECT_LT (secondsSince (start), longestAcceptableWaitSeconds);

    EXPECT_FALSE (connected);
    EXPECT_FALSE (integration.isConnected());
    EXPECT_EQ (integration.statusText(), "desktop media controls unavailable");
    EXPECT_EQ (countLogLines ("platform", warning), 1u);
}

TEST_F (MediaControls, a_bus_that_stops_answering_lets_it_shut_down_after_a_short_wait)
{
    TestWindow window;
    tavro::test::ScratchFolder folder ("tavro-frozen-bus-");
    PrivateBus bus (folder.path() + "/bus");
    ASSERT_TRUE (bus.isRunning());

    const ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", bus.address);
    // Connects while the daemon still answers, so the freeze strikes a working connection with a
    // track on show.
    ASSERT_TRUE (integration.initialise());
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 1.0, 2.0, true });

    bus.freeze();
    const auto start = std::chrono::steady_clock::now();
    // Clearing and shutting down share one time limit, so waits in both calls add up and are
    // caught.
    integration.clearNowPlaying();
    integration.shutdown();
    EXPECT_LT (secondsSince (start), longestAcceptableWaitSeconds);
    EXPECT_FALSE (integration.isConnected());
    EXPECT_EQ (integration.statusText(), "desktop media controls unavailable");
}

TEST_F (MediaControls, finds_the_per_user_bus_in_the_runtime_folder_when_the_environment_names_none)
{
    TestWindow window;
    tavro::test::ScratchFolder runtime ("tavro-runtime-");
    // The file must be called bus: with no address set, the search looks for that name in the
    // runtime folder.
    PrivateBus bus (runtime.path() + "/bus");
    ASSERT_TRUE (bus.isRunning());

    {
        // The nullopt removes the variable altogether. Both changes end with the block, after
        // which gdbus talks to the test session again while the integration keeps its connection
        // to the private bus.
        const ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        const ScopedEnvironment runtimeFolder ("XDG_RUNTIME_DIR", runtime.path());
        ASSERT_TRUE (integration.initialise());
    }
    EXPECT_TRUE (integration.isConnected());
    EXPECT_FALSE (nameHasOwner (busName)) << "it is on its own bus, not the test session's";

    // Points gdbus at the private bus, where the name must be found. It stays so to the end, so
    // the last check sees the name released on the same bus.
    const ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", bus.address);
    EXPECT_TRUE (nameHasOwner (busName));
    integration.shutdown();
    EXPECT_FALSE (nameHasOwner (busName));
}
