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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tavro::app;
using tavro::test::ScopedEnvironment;

namespace
{
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

struct CommandResult
{
    int exitCode = -1;
    std::string output;
};

CommandResult runCommand (const juce::StringArray& arguments)
{
    const auto run = tavro::test::runInTest (arguments, { 60000, {}, true });
    return { run.exitCode, run.text };
}

CommandResult busCall (const std::string& destination, const std::string& path, const std::string& method,
                       const juce::StringArray& arguments = {})
{
    juce::StringArray command { "gdbus", "call", "--session", "--dest", destination, "--object-path", path, "--method", method };
    command.addArray (arguments);
    return runCommand (command);
}

bool nameHasOwner (const std::string& name)
{
    const auto result = busCall ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", { name });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    return result.output.find ("(true,)") != std::string::npos;
}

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
    static const bool done = []
    {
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
    static int serial = 0;
    return "VavivAzuzozTest" + std::to_string (static_cast<long> (::getpid())) + "_" + std::to_string (++serial);
}

class MediaControls : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs a display: run through scripts/test.sh";
        ASSERT_NE (std::getenv ("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs a session bus: run through scripts/test.sh";
        internWindowManagerAtoms();
    }

    const std::string applicationId = uniqueApplicationId();
    const std::string busName = MprisService::busNameFor (applicationId);
    // The controls' clock, in microseconds: it stands still unless a test moves it.
    std::atomic<std::int64_t> clockMicroseconds { 1'000'000'000 };
    LinuxIntegration integration { applicationId, [this] { return clockMicroseconds.load(); } };
};

/** Sends a method call flagged as wanting no reply, as key bindings and other
    clients may; true once the bus has taken it.
*/
enum class Sent { callWithoutReply, signalToIt };

/** Sends a command as a call flagged no-reply, or as a signal addressed to
    the player, as dbus-send does unless told to call.
*/
bool sendCommand (Sent how, const std::string& destination, const char* interface, const char* member)
{
    const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
    DBusConnection* bus = address != nullptr ? dbus_connection_open_private (address, nullptr) : nullptr;
    if (bus == nullptr)
        return false;
    bool sent = false;
    if (dbus_bus_register (bus, nullptr))
    {
        dbus_connection_set_exit_on_disconnect (bus, FALSE);
        DBusMessage* message = how == Sent::callWithoutReply
                                   ? dbus_message_new_method_call (destination.c_str(), objectPath, interface, member)
                                   : dbus_message_new_signal (objectPath, interface, member);
        if (message != nullptr)
        {
            dbus_message_set_no_reply (message, TRUE);
            sent = dbus_message_set_destination (message, destination.c_str()) && dbus_connection_send (bus, message, nullptr);
            dbus_connection_flush (bus);
            dbus_message_unref (message);
        }
    }
    dbus_connection_close (bus);
    dbus_connection_unref (bus);
    return sent;
}

/** Collects PropertiesChanged signals of one player's object on a connection
    of its own. The match is in place when the constructor returns.
*/
class PropertiesChangedWatcher
{
public:
    explicit PropertiesChangedWatcher (const std::string& sender)
    {
        // Opened by address and registered, as the player opens its own:
        // dbus_bus_get_private would register under libdbus's global lock, which
        // closing then takes in the other order.
        const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
        if (address == nullptr || (bus = dbus_connection_open_private (address, nullptr)) == nullptr)
            return;
        if (! dbus_bus_register (bus, nullptr))
        {
            dbus_connection_close (bus);
            dbus_connection_unref (bus);
            bus = nullptr;
            return;
        }
        dbus_connection_set_exit_on_disconnect (bus, FALSE);
        DBusError error;
        dbus_error_init (&error);
        const auto rule = "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                          "path='/org/mpris/MediaPlayer2',sender='" + sender + "'";
        dbus_bus_add_match (bus, rule.c_str(), &error);
        dbus_error_free (&error);
    }

    ~PropertiesChangedWatcher()
    {
        if (bus != nullptr)
        {
            dbus_connection_close (bus);
            dbus_connection_unref (bus);
        }
    }

    /** The names of the changed properties of the next signal, or nothing when
        none arrives in time.
    */
    std::optional<std::vector<std::string>> next (int timeoutMs = 20000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (bus != nullptr && juce::Time::getMillisecondCounter() < deadline)
        {
            dbus_connection_read_write (bus, 100);
            while (DBusMessage* message = dbus_connection_pop_message (bus))
            {
                std::optional<std::vector<std::string>> names;
                if (dbus_message_is_signal (message, "org.freedesktop.DBus.Properties", "PropertiesChanged"))
                    names = changedNames (message);
                dbus_message_unref (message);
                if (names)
                    return names;
            }
        }
        return std::nullopt;
    }

private:
    static std::vector<std::string> changedNames (DBusMessage* message)
    {
        std::vector<std::string> names;
        DBusMessageIter iter, dict, entry;
        if (! dbus_message_iter_init (message, &iter) || ! dbus_message_iter_next (&iter)
            || dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_ARRAY)
            return names;
        dbus_message_iter_recurse (&iter, &dict);
        while (dbus_message_iter_get_arg_type (&dict) == DBUS_TYPE_DICT_ENTRY)
        {
            dbus_message_iter_recurse (&dict, &entry);
            const char* name = nullptr;
            dbus_message_iter_get_basic (&entry, &name);
            names.emplace_back (name);
            dbus_message_iter_next (&dict);
        }
        return names;
    }

    DBusConnection* bus = nullptr;
};
} // namespace

TEST_F (MediaControls, stays_off_the_bus_without_a_window_and_logs_nothing)
{
    Logger::instance().clear();

    EXPECT_FALSE (integration.initialise());
    EXPECT_FALSE (integration.isConnected());
    EXPECT_EQ (integration.statusText(), "desktop media controls unavailable");
    EXPECT_EQ (countLogLines ("platform", ""), 0u);
    EXPECT_FALSE (nameHasOwner (busName));

    // Updates while not connected do nothing.
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 1.0, 2.0, true });
    integration.clearNowPlaying();
    integration.shutdown();
}

TEST_F (MediaControls, takes_its_bus_name_once_a_window_exists_and_answers_as_a_media_player)
{
    ASSERT_FALSE (integration.initialise());
    EXPECT_FALSE (nameHasOwner (busName));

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
    EXPECT_NE (busCall (busName, objectPath, "org.freedesktop.DBus.Properties.Set",
                        { playerInterface, "PlaybackStatus", "<'Playing'>" }).exitCode, 0);
}

TEST_F (MediaControls, delivers_each_media_button_as_its_transport_command_on_the_message_thread)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    std::vector<TransportCommand> received;
    bool allOnMessageThread = true;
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

    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.method);
        received.clear();
        const auto call = busCall (busName, objectPath, std::string (playerInterface) + "." + press.method);
        ASSERT_EQ (call.exitCode, 0) << call.output;
        ASSERT_TRUE (pumpUntil ([&] { return ! received.empty(); }));
        EXPECT_EQ (static_cast<int> (received.front()), static_cast<int> (press.expected));
    }
    EXPECT_TRUE (allOnMessageThread);

    // Seeking is not offered: the calls succeed and nothing reaches the player.
    received.clear();
    EXPECT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Seek", { "5000000" }).exitCode, 0);
    EXPECT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".SetPosition",
                        { "/any/track", "5000000" }).exitCode, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (received.empty());
}

TEST_F (MediaControls, drops_presses_without_a_callback_and_presses_still_in_flight_at_shutdown)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    // No callback: the press is answered and dropped.
    ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Next").exitCode, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    int calls = 0;
    integration.onTransportCommand = [&] (TransportCommand) { ++calls; };

    // Answered on the bus thread and posted, but the message loop has not run
    // yet when the integration shuts down.
    ASSERT_EQ (busCall (busName, objectPath, std::string (playerInterface) + ".Play").exitCode, 0);
    integration.shutdown();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_EQ (calls, 0);
}

TEST_F (MediaControls, publishes_what_updateNowPlaying_sets_and_clears_it)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    PropertiesChangedWatcher watcher (busName);

    integration.updateNowPlaying ({ "First Light", "Ana Vale", "Morning Songs", 12.3456, 245.5, true });

    const auto changed = watcher.next();
    ASSERT_TRUE (changed.has_value());
    EXPECT_NE (std::find (changed->begin(), changed->end(), "PlaybackStatus"), changed->end());
    EXPECT_NE (std::find (changed->begin(), changed->end(), "Metadata"), changed->end());

    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "PlaybackStatus"), "<'Playing'>"));
    const auto metadata = readProperty (busName, playerInterface, "Metadata");
    EXPECT_TRUE (contains (metadata, "'xesam:title': <'First Light'>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'xesam:artist': <['Ana Vale']>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'xesam:album': <'Morning Songs'>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'mpris:length': <int64 245500000>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'mpris:trackid': <objectpath '/")) << metadata;
    // 12.3456 s is 12,345 ms: truncated to whole milliseconds like every position.
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "Position"), "<int64 12345000>"));

    // Not playing is Paused, never Stopped.
    integration.updateNowPlaying ({ "First Light", "Ana Vale", "Morning Songs", 13.0, 245.5, false });
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "PlaybackStatus"), "<'Paused'>"));
    const auto pausedChange = watcher.next();
    ASSERT_TRUE (pausedChange.has_value());
    EXPECT_EQ (*pausedChange, std::vector<std::string> { "PlaybackStatus" });

    integration.clearNowPlaying();
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "PlaybackStatus"), "<'Stopped'>"));
    EXPECT_TRUE (contains (readProperty (busName, playerInterface, "Metadata"), "{}")) << readProperty (busName, playerInterface, "Metadata");
}

TEST_F (MediaControls, a_playing_position_read_between_two_updates_has_moved_on_and_a_paused_one_has_not)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    const auto positionRead = [&] { return readProperty (busName, playerInterface, "Position"); };

    integration.updateNowPlaying ({ "Title", "Artist", "Album", 10.0, 245.5, true });
    clockMicroseconds += 1'500'000;
    EXPECT_TRUE (contains (positionRead(), "<int64 11500000>")) << positionRead();
    clockMicroseconds += 250'000;
    EXPECT_TRUE (contains (positionRead(), "<int64 11750000>")) << positionRead();

    integration.updateNowPlaying ({ "Title", "Artist", "Album", 12.0, 245.5, false });
    clockMicroseconds += 2'000'000;
    EXPECT_TRUE (contains (positionRead(), "<int64 12000000>")) << positionRead();

    // Never past the track's end.
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 245.0, 245.5, true });
    clockMicroseconds += 3'000'000;
    EXPECT_TRUE (contains (positionRead(), "<int64 245500000>")) << positionRead();
}

TEST (MediaPlayerObject, carries_out_a_call_that_asks_for_no_reply_and_a_command_signalled_to_it)
{
    ASSERT_NE (std::getenv ("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs a session bus: run through scripts/test.sh";

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<MprisService::Request> requests;
    MprisService service (uniqueApplicationId(), "Test", [&] (MprisService::Request request)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        requests.push_back (request);
        arrived.notify_all();
    });
    ASSERT_TRUE (service.start()) << service.lastError();

    using Request = MprisService::Request;
    ASSERT_TRUE (sendCommand (Sent::callWithoutReply, service.busName(), playerInterface, "Next"));
    ASSERT_TRUE (sendCommand (Sent::callWithoutReply, service.busName(), "org.mpris.MediaPlayer2", "Quit"));
    ASSERT_TRUE (sendCommand (Sent::signalToIt, service.busName(), playerInterface, "PlayPause"));
    ASSERT_TRUE (sendCommand (Sent::signalToIt, service.busName(), "org.mpris.MediaPlayer2", "Quit"));
    // Properties are read and written by calls only: a signal named like one changes nothing.
    ASSERT_TRUE (sendCommand (Sent::signalToIt, service.busName(), "org.freedesktop.DBus.Properties", "Set"));
    ASSERT_TRUE (sendCommand (Sent::signalToIt, service.busName(), playerInterface, "Previous"));

    std::unique_lock<std::mutex> lock (mutex);
    EXPECT_TRUE (arrived.wait_for (lock, std::chrono::seconds (20), [&] { return requests.size() >= 5; }))
        << requests.size() << " of the 5 commands carried out";
    EXPECT_EQ (requests, (std::vector<Request> { Request::next, Request::quit, Request::playPause, Request::quit, Request::previous }));
}

TEST_F (MediaControls, repairs_texts_that_are_not_utf8_instead_of_losing_the_bus)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    integration.updateNowPlaying ({ std::string ("Bad\xFF" "Byte"), std::string ("Nul\0Artist", 10), "Caf\xC3\xA9", 1.0, 60.0, true });

    const auto metadata = readProperty (busName, playerInterface, "Metadata");
    EXPECT_TRUE (contains (metadata, "'xesam:title': <'Bad\xEF\xBF\xBD" "Byte'>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'xesam:artist': <['Nul\xEF\xBF\xBD" "Artist']>")) << metadata;
    EXPECT_TRUE (contains (metadata, "'xesam:album': <'Caf\xC3\xA9'>")) << metadata;
    EXPECT_TRUE (nameHasOwner (busName));
}

TEST_F (MediaControls, shows_artwork_through_a_file_in_the_cache_folder)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    const tavro::test::ScratchFolder scratch ("cache home ");
    const auto& cacheHome = scratch.folder;
    ASSERT_TRUE (cacheHome.isDirectory());
    const auto previous = std::getenv ("XDG_CACHE_HOME") != nullptr ? std::optional<std::string> (std::getenv ("XDG_CACHE_HOME")) : std::nullopt;
    ::setenv ("XDG_CACHE_HOME", cacheHome.getFullPathName().toRawUTF8(), 1);

    juce::Image picture (juce::Image::RGB, 8, 8, true);
    integration.setArtwork (picture);
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 0.0, 10.0, true });

    const auto metadata = readProperty (busName, playerInterface, "Metadata");
    const auto start = metadata.find ("'mpris:artUrl': <'file://");
    ASSERT_NE (start, std::string::npos) << metadata;
    const auto folderInUrl = cacheHome.getFileName().replace (" ", "%20").toStdString(); // mkdtemp's suffix is alphanumeric
    EXPECT_TRUE (contains (metadata, "/" + folderInUrl + "/" + applicationId + "/")) << metadata;

    auto pictures = cacheHome.getChildFile (applicationId).findChildFiles (juce::File::findFiles, false, "*.png");
    ASSERT_EQ (pictures.size(), 1);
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
    EXPECT_FALSE (nameHasOwner (busName));
    EXPECT_EQ (integration.statusText(), "desktop media controls unavailable");

    integration.shutdown();
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 1.0, 2.0, true });
    integration.clearNowPlaying();
    EXPECT_FALSE (integration.isConnected());

    // It can attach again.
    ASSERT_TRUE (integration.initialise());
    EXPECT_TRUE (nameHasOwner (busName));
}

TEST_F (MediaControls, a_second_player_on_the_same_bus_takes_an_instance_name)
{
    TestWindow window;
    ASSERT_TRUE (integration.initialise());

    LinuxIntegration second { applicationId };
    ASSERT_TRUE (second.initialise());
    EXPECT_EQ (second.busName(), busName + ".instance" + std::to_string (static_cast<long> (::getpid())));
    EXPECT_TRUE (nameHasOwner (second.busName()));
    EXPECT_TRUE (nameHasOwner (busName));
}

TEST_F (MediaControls, without_a_session_bus_stays_unavailable_and_logs_why)
{
    TestWindow window;
    const std::string address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("no-bus", "");
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.getFullPathName().toStdString() + "/bus").c_str(), 1);

    Logger::instance().clear();
    const bool connected = integration.initialise();
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    EXPECT_FALSE (connected);
    EXPECT_FALSE (integration.isConnected());
    EXPECT_EQ (integration.statusText(), "desktop media controls unavailable");
    EXPECT_EQ (countLogLines ("platform", "system media transport controls unavailable: "), 1u);
    const auto entries = Logger::instance().recentEntries (1);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_GT (entries[0].message.size(), std::string ("system media transport controls unavailable: ").size()) << entries[0].message;
    EXPECT_FALSE (nameHasOwner (busName));
}

namespace
{
/** The address of a local socket at that path; nothing when the path is too long for one. */
std::optional<sockaddr_un> localSocketAddress (const std::string& socketPath)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof (address.sun_path))
        return std::nullopt;
    socketPath.copy (address.sun_path, socketPath.size());
    return address;
}

/** A socket that accepts connections into its backlog and never reads or
    answers: a bus that has hung.
*/
class SilentSocket
{
public:
    explicit SilentSocket (const std::string& socketPath)
    {
        const auto address = localSocketAddress (socketPath);
        if (! address)
            return;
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
    explicit PrivateBus (const std::string& socketPath) : address ("unix:path=" + socketPath)
    {
        std::string listen = "--address=" + address;
        std::vector<std::string> arguments { "dbus-daemon", "--session", "--nofork", "--nopidfile", listen };
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        if (::posix_spawnp (&pid, "dbus-daemon", nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;

        // Ready once its socket takes connections.
        for (int i = 0; pid > 0 && i < 400 && ! acceptsConnections (socketPath); ++i)
            juce::Thread::sleep (50);
    }

    ~PrivateBus()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning() const { return pid > 0; }
    void freeze() { ::kill (pid, SIGSTOP); }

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
    const SilentSocket silent (folder.path() + "/bus");
    ASSERT_TRUE (silent.isListening());

    const std::string warning = "system media transport controls unavailable: the session bus did not answer within ";
    Logger::instance().clear();
    bool connected = true;
    const auto start = std::chrono::steady_clock::now();
    {
        const ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.path() + "/bus");
        connected = integration.initialise();
    }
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
    ASSERT_TRUE (integration.initialise());
    integration.updateNowPlaying ({ "Title", "Artist", "Album", 1.0, 2.0, true });

    bus.freeze();
    const auto start = std::chrono::steady_clock::now();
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
    PrivateBus bus (runtime.path() + "/bus");
    ASSERT_TRUE (bus.isRunning());

    {
        const ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        const ScopedEnvironment runtimeFolder ("XDG_RUNTIME_DIR", runtime.path());
        ASSERT_TRUE (integration.initialise());
    }
    EXPECT_TRUE (integration.isConnected());
    EXPECT_FALSE (nameHasOwner (busName)) << "it is on its own bus, not the test session's";

    const ScopedEnvironment address ("DBUS_SESSION_BUS_ADDRESS", bus.address);
    EXPECT_TRUE (nameHasOwner (busName));
    integration.shutdown();
    EXPECT_FALSE (nameHasOwner (busName));
}
