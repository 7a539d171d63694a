#include "core/platform/MprisService.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

/*  States: stopped (no connection, no thread) and running (connection open,
    object registered, bus name held, bus thread polling).

    start():  stopped -> running. Opens a private session-bus connection,
              registers the object, requests the name, then starts the thread.
              Any failure undoes what was done and stays stopped.
    stop():   running -> stopped. Wakes and joins the thread, releases the
              name (a blocking round trip, so the name is gone from the bus
              when stop() returns), then closes the connection.

    Every round trip to the bus daemon waits at most busCallTimeoutMs: start()
    and stop() run on the message thread, and a bus that accepts connections
    but never answers must not freeze the player's start or close.

    The bus thread alone reads from the connection and dispatches; the owner's
    thread only sends (signals), which libdbus allows from any thread. The
    owner wakes the thread through an eventfd after sending so that a message
    the kernel could not take at once is written without waiting for traffic.
*/

namespace tavro::app
{

namespace
{
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* introspectableInterface = "org.freedesktop.DBus.Introspectable";

constexpr const char* introspectionXml =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\"><arg name=\"xml\" type=\"s\" direction=\"out\"/></method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "    <method name=\"Ping\"/>\n"
    "    <method name=\"GetMachineId\"><arg name=\"id\" type=\"s\" direction=\"out\"/></method>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"property\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"out\"/></method>\n"
    "    <method name=\"GetAll\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/></method>\n"
    "    <method name=\"Set\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
    "<arg name=\"property\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"in\"/></method>\n"
    "    <signal name=\"PropertiesChanged\"><arg name=\"interface\" type=\"s\"/>"
    "<arg name=\"changed\" type=\"a{sv}\"/><arg name=\"invalidated\" type=\"as\"/></signal>\n"
    "  </interface>\n"
    "  <interface name=\"org.mpris.MediaPlayer2\">\n"
    "    <method name=\"Raise\"/>\n"
    "    <method name=\"Quit\"/>\n"
    "    <property name=\"CanQuit\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanRaise\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"HasTrackList\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"Identity\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"SupportedUriSchemes\" type=\"as\" access=\"read\"/>\n"
    "    <property name=\"SupportedMimeTypes\" type=\"as\" access=\"read\"/>\n"
    "  </interface>\n"
    "  <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
    "    <method name=\"Next\"/>\n"
    "    <method name=\"Previous\"/>\n"
    "    <method name=\"Pause\"/>\n"
    "    <method name=\"PlayPause\"/>\n"
    "    <method name=\"Stop\"/>\n"
    "    <method name=\"Play\"/>\n"
    "    <method name=\"Seek\"><arg name=\"Offset\" type=\"x\" direction=\"in\"/></method>\n"
    "    <method name=\"SetPosition\"><arg name=\"TrackId\" type=\"o\" direction=\"in\"/>"
    "<arg name=\"Position\" type=\"x\" direction=\"in\"/></method>\n"
    "    <method name=\"OpenUri\"><arg name=\"Uri\" type=\"s\" direction=\"in\"/></method>\n"
    "    <signal name=\"Seeked\"><arg name=\"Position\" type=\"x\"/></signal>\n"
    "    <property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>\n"
    "    <property name=\"Rate\" type=\"d\" access=\"readwrite\"/>\n"
    "    <property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/>\n"
    "    <property name=\"Volume\" type=\"d\" access=\"readwrite\"/>\n"
    "    <property name=\"Position\" type=\"x\" access=\"read\"/>\n"
    "    <property name=\"MinimumRate\" type=\"d\" access=\"read\"/>\n"
    "    <property name=\"MaximumRate\" type=\"d\" access=\"read\"/>\n"
    "    <property name=\"CanGoNext\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanPlay\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanPause\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanSeek\" type=\"b\" access=\"read\"/>\n"
    "    <property name=\"CanControl\" type=\"b\" access=\"read\"/>\n"
    "  </interface>\n"
    "</node>\n";

// The bus disconnects a client that sends a string that is not UTF-8, and tags
// read from strangers' files are not always UTF-8: every text is repaired
// before it is published, each bad byte becoming U+FFFD. NUL would cut the text
// short on the wire, so it is replaced too.
std::string toValidUtf8 (const std::string& text)
{
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve (text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
    const size_t size = text.size();
    size_t i = 0;

    while (i < size)
    {
        const unsigned char lead = bytes[i];

        if (lead != 0 && lead < 0x80)
        {
            out.push_back (static_cast<char> (lead));
            ++i;
            continue;
        }

        size_t length = 0;
        unsigned char secondLow = 0x80, secondHigh = 0xBF;

        if (lead >= 0xC2 && lead <= 0xDF)      length = 2;
        else if (lead == 0xE0)                 { length = 3; secondLow = 0xA0; }
        else if (lead == 0xED)                 { length = 3; secondHigh = 0x9F; }   // no surrogates
        else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
        else if (lead == 0xF0)                 { length = 4; secondLow = 0x90; }
        else if (lead == 0xF4)                 { length = 4; secondHigh = 0x8F; }   // nothing above U+10FFFF
        else if (lead >= 0xF1 && lead <= 0xF3) length = 4;

        bool valid = length > 0 && i + length <= size
                  && bytes[i + 1] >= secondLow && bytes[i + 1] <= secondHigh;

        for (size_t k = 2; valid && k < length; ++k)
            valid = bytes[i + k] >= 0x80 && bytes[i + k] <= 0xBF;

        if (valid)
        {
            out.append (text, i, length);
            i += length;
        }
        else
        {
            out.append (replacement);
            ++i;
        }
    }

    return out;
}

void appendString (DBusMessageIter* iter, int type, const std::string& text)
{
    const char* chars = text.c_str();
    dbus_message_iter_append_basic (iter, type, &chars);
}

void appendBool (DBusMessageIter* iter, bool value)
{
    dbus_bool_t flag = value ? TRUE : FALSE;
    dbus_message_iter_append_basic (iter, DBUS_TYPE_BOOLEAN, &flag);
}

void appendDouble (DBusMessageIter* iter, double value)
{
    dbus_message_iter_append_basic (iter, DBUS_TYPE_DOUBLE, &value);
}

void appendInt64 (DBusMessageIter* iter, std::int64_t value)
{
    dbus_int64_t number = value;
    dbus_message_iter_append_basic (iter, DBUS_TYPE_INT64, &number);
}

void appendStringArray (DBusMessageIter* iter, const std::vector<std::string>& texts)
{
    DBusMessageIter array;
    dbus_message_iter_open_container (iter, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
    for (const auto& text : texts)
        appendString (&array, DBUS_TYPE_STRING, text);
    dbus_message_iter_close_container (iter, &array);
}

template <typename WriteValue>
void appendVariant (DBusMessageIter* iter, const char* signature, WriteValue&& writeValue)
{
    DBusMessageIter variant;
    dbus_message_iter_open_container (iter, DBUS_TYPE_VARIANT, signature, &variant);
    writeValue (&variant);
    dbus_message_iter_close_container (iter, &variant);
}

template <typename WriteValue>
void appendDictEntry (DBusMessageIter* dict, const std::string& key, const char* signature, WriteValue&& writeValue)
{
    DBusMessageIter entry;
    dbus_message_iter_open_container (dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    appendString (&entry, DBUS_TYPE_STRING, key);
    appendVariant (&entry, signature, std::forward<WriteValue> (writeValue));
    dbus_message_iter_close_container (dict, &entry);
}

/** One readable property: its name, D-Bus signature and how to write its value. */
struct Property
{
    const char* name;
    const char* signature;
    std::function<void (DBusMessageIter*)> write;
};

void appendMetadata (DBusMessageIter* iter, const MprisState& state, const std::string& trackPath)
{
    DBusMessageIter dict;
    dbus_message_iter_open_container (iter, DBUS_TYPE_ARRAY, "{sv}", &dict);

    if (state.hasTrack)
    {
        appendDictEntry (&dict, "mpris:trackid", "o", [&] (DBusMessageIter* v) { appendString (v, DBUS_TYPE_OBJECT_PATH, trackPath); });
        appendDictEntry (&dict, "xesam:title", "s", [&] (DBusMessageIter* v) { appendString (v, DBUS_TYPE_STRING, state.title); });

        std::vector<std::string> artists;
        if (! state.artist.empty())
            artists.push_back (state.artist);
        appendDictEntry (&dict, "xesam:artist", "as", [&] (DBusMessageIter* v) { appendStringArray (v, artists); });

        appendDictEntry (&dict, "xesam:album", "s", [&] (DBusMessageIter* v) { appendString (v, DBUS_TYPE_STRING, state.album); });

        if (state.lengthMicroseconds > 0)
            appendDictEntry (&dict, "mpris:length", "x", [&] (DBusMessageIter* v) { appendInt64 (v, state.lengthMicroseconds); });

        if (! state.artUrl.empty())
            appendDictEntry (&dict, "mpris:artUrl", "s", [&] (DBusMessageIter* v) { appendString (v, DBUS_TYPE_STRING, state.artUrl); });
    }

    dbus_message_iter_close_container (iter, &dict);
}

std::vector<Property> rootProperties (const std::string& identity)
{
    return {
        { "CanQuit", "b", [] (DBusMessageIter* v) { appendBool (v, true); } },
        { "CanRaise", "b", [] (DBusMessageIter* v) { appendBool (v, true); } },
        { "HasTrackList", "b", [] (DBusMessageIter* v) { appendBool (v, false); } },
        { "Identity", "s", [identity] (DBusMessageIter* v) { appendString (v, DBUS_TYPE_STRING, identity); } },
        { "SupportedUriSchemes", "as", [] (DBusMessageIter* v) { appendStringArray (v, {}); } },
        { "SupportedMimeTypes", "as", [] (DBusMessageIter* v) { appendStringArray (v, {}); } },
    };
}

/** Where playback is now: a playing track moves on with the clock from where it
    was when its state was given, and stops at its end when its length is known.
*/
std::int64_t positionNow (const MprisState& state, std::int64_t givenAt, std::int64_t now)
{
    if (state.playbackStatus != "Playing" || now <= givenAt)
        return state.positionMicroseconds;

    const auto moved = state.positionMicroseconds + (now - givenAt);
    return state.lengthMicroseconds > 0 ? std::min (moved, std::max (state.lengthMicroseconds, state.positionMicroseconds))
                                        : moved;
}

/** Seeking needs a track and its length: a position past an unknown end could not be checked. */
bool canSeek (const MprisState& state)
{
    return state.hasTrack && state.lengthMicroseconds > 0;
}

std::int64_t steadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<Property> playerProperties (const MprisState& state, const std::string& trackPath, std::int64_t position)
{
    return {
        { "PlaybackStatus", "s", [state] (DBusMessageIter* v) { appendString (v, DBUS_TYPE_STRING, state.playbackStatus); } },
        { "Rate", "d", [] (DBusMessageIter* v) { appendDouble (v, 1.0); } },
        { "Metadata", "a{sv}", [state, trackPath] (DBusMessageIter* v) { appendMetadata (v, state, trackPath); } },
        { "Volume", "d", [] (DBusMessageIter* v) { appendDouble (v, 1.0); } },
        { "Position", "x", [position] (DBusMessageIter* v) { appendInt64 (v, position); } },
        { "MinimumRate", "d", [] (DBusMessageIter* v) { appendDouble (v, 1.0); } },
        { "MaximumRate", "d", [] (DBusMessageIter* v) { appendDouble (v, 1.0); } },
        { "CanGoNext", "b", [] (DBusMessageIter* v) { appendBool (v, true); } },
        { "CanGoPrevious", "b", [] (DBusMessageIter* v) { appendBool (v, true); } },
        { "CanPlay", "b", [] (DBusMessageIter* v) { appendBool (v, true); } },
        { "CanPause", "b", [] (DBusMessageIter* v) { appendBool (v, true); } },
        { "CanSeek", "b", [seekable = canSeek (state)] (DBusMessageIter* v) { appendBool (v, seekable); } },
        { "CanControl", "b", [] (DBusMessageIter* v) { appendBool (v, true); } },
    };
}

void appendPropertyDict (DBusMessageIter* iter, const std::vector<Property>& properties)
{
    DBusMessageIter dict;
    dbus_message_iter_open_container (iter, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const auto& property : properties)
        appendDictEntry (&dict, property.name, property.signature, property.write);
    dbus_message_iter_close_container (iter, &dict);
}

void sendAndRelease (DBusConnection* bus, DBusMessage* message)
{
    if (message == nullptr)
        return;
    dbus_connection_send (bus, message, nullptr);
    dbus_message_unref (message);
}

void setNoAnswerError (DBusError* error)
{
    dbus_set_error (error, DBUS_ERROR_NO_REPLY, "the session bus did not answer within %d ms", MprisService::busCallTimeoutMs);
}

/** Calls a method of the bus daemon with the given string arguments (and, when
    flags is given, a uint32 after them) and waits at most
    MprisService::busCallTimeoutMs for the reply, which the caller unrefs.
    libdbus's own helpers for these calls wait up to its default of 25 s.
    Null with the error set when no reply came in time or the call failed.
*/
DBusMessage* callBusDaemon (DBusConnection* bus, const char* method, std::initializer_list<const char*> arguments,
                            const dbus_uint32_t* flags, DBusError* error)
{
    DBusMessage* call = dbus_message_new_method_call ("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", method);
    if (call == nullptr)
    {
        dbus_set_error_const (error, DBUS_ERROR_NO_MEMORY, "no memory for a call to the session bus");
        return nullptr;
    }

    DBusMessageIter iter;
    dbus_message_iter_init_append (call, &iter);
    bool appended = true;
    for (const char* argument : arguments)
        appended = appended && dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &argument);
    if (flags != nullptr)
        appended = appended && dbus_message_iter_append_basic (&iter, DBUS_TYPE_UINT32, flags);
    if (! appended)
    {
        dbus_message_unref (call);
        dbus_set_error_const (error, DBUS_ERROR_NO_MEMORY, "no memory for a call to the session bus");
        return nullptr;
    }

    DBusMessage* reply = dbus_connection_send_with_reply_and_block (bus, call, MprisService::busCallTimeoutMs, error);
    dbus_message_unref (call);
    if (reply == nullptr && dbus_error_has_name (error, DBUS_ERROR_NO_REPLY))
    {
        dbus_error_free (error);
        setNoAnswerError (error);
    }
    return reply;
}

/** Waits at most MprisService::busCallTimeoutMs for the connection to be
    authenticated. Left to itself, libdbus authenticates inside the first call,
    whose message cannot leave before that, and it waits for the message to
    leave with no limit at all.
*/
bool authenticateWithin (DBusConnection* bus, DBusError* error)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (MprisService::busCallTimeoutMs);
    while (! dbus_connection_get_is_authenticated (bus))
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            setNoAnswerError (error);
            return false;
        }
        if (! dbus_connection_read_write (bus, static_cast<int> (left)))
        {
            dbus_set_error_const (error, DBUS_ERROR_DISCONNECTED, "the session bus closed the connection");
            return false;
        }
    }
    return true;
}

/** Authenticates, then says hello to the bus daemon, which every connection
    must before anything else, and records the unique name it gives (what
    dbus_bus_register does).
*/
bool registerWithBus (DBusConnection* bus, DBusError* error)
{
    if (! authenticateWithin (bus, error))
        return false;

    DBusMessage* reply = callBusDaemon (bus, "Hello", {}, nullptr, error);
    if (reply == nullptr)
        return false;

    const char* uniqueName = nullptr;
    const bool ok = dbus_message_get_args (reply, error, DBUS_TYPE_STRING, &uniqueName, DBUS_TYPE_INVALID)
                    && dbus_bus_set_unique_name (bus, uniqueName);
    dbus_message_unref (reply);
    return ok;
}

/** One of the DBUS_REQUEST_NAME_REPLY_ values, or -1 with the error set. */
int requestBusName (DBusConnection* bus, const std::string& name, DBusError* error)
{
    const dbus_uint32_t flags = DBUS_NAME_FLAG_DO_NOT_QUEUE;
    DBusMessage* reply = callBusDaemon (bus, "RequestName", { name.c_str() }, &flags, error);
    if (reply == nullptr)
        return -1;

    dbus_uint32_t result = 0;
    const bool ok = dbus_message_get_args (reply, error, DBUS_TYPE_UINT32, &result, DBUS_TYPE_INVALID);
    dbus_message_unref (reply);
    return ok ? static_cast<int> (result) : -1;
}

/** The session bus's address: the environment's as it is now (libdbus
    remembers what it saw first), else the per-user bus of the runtime folder,
    else libdbus's last resort of launching one.
*/
std::string sessionBusAddress()
{
    if (const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && address[0] != 0)
        return address;

    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    {
        const std::string socketPath = std::string (runtime) + "/bus";
        struct stat info {};
        if (::stat (socketPath.c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
        {
            if (char* escaped = dbus_address_escape_value (socketPath.c_str()))
            {
                std::string address = "unix:path=" + std::string (escaped);
                dbus_free (escaped);
                return address;
            }
        }
    }
    return "autolaunch:";
}

void replyError (DBusConnection* bus, DBusMessage* call, const char* name, const std::string& text)
{
    if (! dbus_message_get_no_reply (call))
        sendAndRelease (bus, dbus_message_new_error (call, name, text.c_str()));
}

std::string trackPathFor (const std::string& applicationId, std::uint64_t track)
{
    return "/" + applicationId + "/track/" + std::to_string (track);
}

bool sameTrack (const MprisState& a, const MprisState& b)
{
    return a.hasTrack == b.hasTrack && a.title == b.title && a.artist == b.artist && a.album == b.album
        && a.lengthMicroseconds == b.lengthMicroseconds;
}

bool sameMetadata (const MprisState& a, const MprisState& b)
{
    return sameTrack (a, b) && (! a.hasTrack || a.artUrl == b.artUrl);
}

/** Reads the first arguments of a call as strings; false when there are fewer
    or they are of another type.
*/
bool readStrings (DBusMessage* message, std::vector<std::string>& out, size_t count)
{
    DBusMessageIter iter;
    if (! dbus_message_iter_init (message, &iter))
        return count == 0;

    for (size_t i = 0; i < count; ++i)
    {
        if (dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_STRING)
            return false;
        const char* text = nullptr;
        dbus_message_iter_get_basic (&iter, &text);
        out.emplace_back (text != nullptr ? text : "");
        if (i + 1 < count && ! dbus_message_iter_next (&iter))
            return false;
    }
    return true;
}
} // namespace

/** The bridge from libdbus's C callback to the service. */
struct MprisDispatch
{
    static DBusHandlerResult handleMessage (DBusConnection* bus, DBusMessage* message, void* service)
    {
        // Commands are method calls; a signal, even one addressed to this player
        // and named like a command, asks nothing of it.
        if (dbus_message_get_type (message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

        static_cast<MprisService*> (service)->handle (bus, message);
        return DBUS_HANDLER_RESULT_HANDLED;
    }
};

MprisService::MprisService (std::string applicationIdToUse, std::string identityToShow, std::function<void (Request)> requestHandler,
                            Clock clockToUse)
    : applicationId (std::move (applicationIdToUse)),
      identity (toValidUtf8 (identityToShow)),
      onRequest (std::move (requestHandler)),
      clock (clockToUse ? std::move (clockToUse) : Clock (steadyMicroseconds))
{
}

MprisService::~MprisService()
{
    stop();
}

std::string MprisService::busNameFor (const std::string& id)
{
    return std::string (rootInterface) + "." + id;
}

std::string MprisService::busName() const
{
    return heldBusName;
}

bool MprisService::start()
{
    if (connection != nullptr)
        return true;

    lastErrorText.clear();
    dbus_threads_init_default();

    DBusError error;
    dbus_error_init (&error);

    auto fail = [this, &error] (DBusConnection* bus, const std::string& fallback)
    {
        lastErrorText = dbus_error_is_set (&error) ? std::string (error.message) : fallback;
        dbus_error_free (&error);
        if (bus != nullptr)
        {
            dbus_connection_close (bus);
            dbus_connection_unref (bus);
        }
        if (wakeFd >= 0)
        {
            ::close (wakeFd);
            wakeFd = -1;
        }
        heldBusName.clear();
        return false;
    };

    DBusConnection* bus = dbus_connection_open_private (sessionBusAddress().c_str(), &error);
    if (bus == nullptr)
        return fail (nullptr, "no session bus");
    if (! registerWithBus (bus, &error))
        return fail (bus, "the session bus refused the connection");

    // libdbus ends the whole process when a bus connection drops unless told
    // otherwise; a restarted desktop session must not take the player with it.
    dbus_connection_set_exit_on_disconnect (bus, FALSE);

    static const DBusObjectPathVTable table = { nullptr, &MprisDispatch::handleMessage, nullptr, nullptr, nullptr, nullptr };
    if (! dbus_connection_try_register_object_path (bus, objectPath, &table, this, &error))
        return fail (bus, "the media player object could not be registered");

    auto requestName = [&] (const std::string& name)
    {
        const int reply = requestBusName (bus, name, &error);
        return reply == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER || reply == DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER;
    };

    heldBusName = busNameFor (applicationId);
    if (! requestName (heldBusName))
    {
        if (dbus_error_is_set (&error))
            return fail (bus, {});

        // Another running player holds the plain name.
        heldBusName += ".instance" + std::to_string (static_cast<long> (::getpid()));
        if (! requestName (heldBusName))
            return fail (bus, "the bus name " + heldBusName + " is taken");
    }

    wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return fail (bus, "no event descriptor for the bus thread");

    connection = bus;
    stopRequested = false;
    busThread = std::thread ([this] { runBusThread(); });
    return true;
}

void MprisService::stop()
{
    if (connection == nullptr)
        return;

    stopRequested = true;
    wakeBusThread();
    if (busThread.joinable())
        busThread.join();

    // What is still queued (the last signals) goes out if the bus takes it in
    // time. libdbus sends a call only after everything queued before it and
    // waits for that without a limit, so a bus that stopped reading long ago,
    // with the queue grown past what the socket holds, gets no call at all:
    // closing the connection frees the name as well, just not at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (busCallTimeoutMs);
    while (dbus_connection_has_messages_to_send (connection))
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || ! dbus_connection_read_write (connection, static_cast<int> (left)))
            break;
    }

    if (! dbus_connection_has_messages_to_send (connection))
    {
        DBusError error;
        dbus_error_init (&error);
        if (DBusMessage* reply = callBusDaemon (connection, "ReleaseName", { heldBusName.c_str() }, nullptr, &error))
            dbus_message_unref (reply);
        dbus_error_free (&error);
    }

    dbus_connection_close (connection);
    dbus_connection_unref (connection);
    connection = nullptr;
    heldBusName.clear();

    ::close (wakeFd);
    wakeFd = -1;
}

void MprisService::wakeBusThread()
{
    if (wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    // A full counter already means a pending wake-up, so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof (one));
}

void MprisService::runBusThread()
{
    ::pthread_setname_np (::pthread_self(), "Tavro MPRIS bus");

    int busFd = -1;
    if (! dbus_connection_get_unix_fd (connection, &busFd))
        return;

    while (! stopRequested)
    {
        while (dbus_connection_dispatch (connection) == DBUS_DISPATCH_DATA_REMAINS)
        {
        }

        pollfd fds[2] {};
        fds[0].fd = busFd;
        fds[0].events = static_cast<short> (POLLIN | (dbus_connection_has_messages_to_send (connection) ? POLLOUT : 0));
        fds[1].fd = wakeFd;
        fds[1].events = POLLIN;

        if (::poll (fds, 2, -1) < 0 && errno != EINTR)
            break;

        if ((fds[1].revents & POLLIN) != 0)
        {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto readBytes = ::read (wakeFd, &count, sizeof (count));
        }

        if (stopRequested)
            break;

        // False once the bus has gone away; the object then simply stays silent.
        if (! dbus_connection_read_write (connection, 0))
            break;
    }
}

void MprisService::update (const MprisState& newState)
{
    MprisState repaired = newState;
    repaired.playbackStatus = toValidUtf8 (newState.playbackStatus);
    repaired.title = toValidUtf8 (newState.title);
    repaired.artist = toValidUtf8 (newState.artist);
    repaired.album = toValidUtf8 (newState.album);
    repaired.artUrl = toValidUtf8 (newState.artUrl);

    std::vector<std::string> changed;
    std::uint64_t track = 0;
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        if (repaired.playbackStatus != current.playbackStatus)
            changed.emplace_back ("PlaybackStatus");
        if (! sameMetadata (repaired, current))
            changed.emplace_back ("Metadata");
        if (canSeek (repaired) != canSeek (current))
            changed.emplace_back ("CanSeek");
        if (repaired.hasTrack && ! sameTrack (repaired, current))
            ++trackNumber;
        current = repaired;
        currentGivenAt = clock();
        track = trackNumber;
    }

    if (connection != nullptr && ! changed.empty())
        emitPropertiesChanged (repaired, track, changed);
}

void MprisService::signalSeeked()
{
    if (connection == nullptr)
        return;

    std::int64_t position = 0;
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        if (! current.hasTrack)
            return;
        position = current.positionMicroseconds;
    }

    DBusMessage* signal = dbus_message_new_signal (objectPath, playerInterface, "Seeked");
    if (signal == nullptr)
        return;
    DBusMessageIter iter;
    dbus_message_iter_init_append (signal, &iter);
    appendInt64 (&iter, position);
    sendAndRelease (connection, signal);
    wakeBusThread();
}

MprisService::Published MprisService::publishedNow() const
{
    std::lock_guard<std::mutex> lock (stateMutex);
    return { current, currentGivenAt, trackNumber };
}

bool MprisService::isCurrentTrack (std::uint64_t track) const
{
    std::lock_guard<std::mutex> lock (stateMutex);
    return current.hasTrack && trackNumber == track;
}

MprisState MprisService::state() const
{
    std::lock_guard<std::mutex> lock (stateMutex);
    return current;
}

void MprisService::emitPropertiesChanged (const MprisState& published, std::uint64_t track, const std::vector<std::string>& changedNames)
{
    DBusMessage* signal = dbus_message_new_signal (objectPath, propertiesInterface, "PropertiesChanged");
    if (signal == nullptr)
        return;

    std::vector<Property> changed;
    for (auto& property : playerProperties (published, trackPathFor (applicationId, track), published.positionMicroseconds))
    {
        if (std::find (changedNames.begin(), changedNames.end(), property.name) != changedNames.end())
            changed.push_back (std::move (property));
    }

    DBusMessageIter iter;
    dbus_message_iter_init_append (signal, &iter);
    appendString (&iter, DBUS_TYPE_STRING, playerInterface);
    appendPropertyDict (&iter, changed);
    appendStringArray (&iter, {});

    sendAndRelease (connection, signal);
    wakeBusThread();
}

std::optional<MprisService::Command> MprisService::commandFor (const std::string& interface, const std::string& member)
{
    // An interface may be left out of a call; the member names do not clash.
    const bool onPlayer = interface.empty() || interface == playerInterface;
    const bool onRoot = interface.empty() || interface == rootInterface;

    struct Named { const char* member; Command command; bool root; };
    static constexpr Named commands[] = {
        { "Play", Command::play, false },         { "Pause", Command::pause, false },
        { "PlayPause", Command::playPause, false }, { "Next", Command::next, false },
        { "Previous", Command::previous, false }, { "Stop", Command::stop, false },
        { "Raise", Command::raise, true },        { "Quit", Command::quit, true },
    };

    for (const auto& named : commands)
        if (member == named.member && (named.root ? onRoot : onPlayer))
            return named.command;
    return std::nullopt;
}

std::optional<MprisService::Request> MprisService::seekRequest (const std::string& member, DBusMessage* message,
                                                                bool& argumentsValid) const
{
    DBusError error;
    dbus_error_init (&error);
    dbus_int64_t number = 0;
    const char* trackPath = nullptr;
    argumentsValid = member == "Seek"
                         ? dbus_message_get_args (message, &error, DBUS_TYPE_INT64, &number, DBUS_TYPE_INVALID)
                         : dbus_message_get_args (message, &error, DBUS_TYPE_OBJECT_PATH, &trackPath, DBUS_TYPE_INT64, &number,
                                                  DBUS_TYPE_INVALID);
    dbus_error_free (&error);
    if (! argumentsValid)
        return std::nullopt;

    const auto [snapshot, givenAt, track] = publishedNow();
    if (! canSeek (snapshot))
        return std::nullopt;

    const std::int64_t length = snapshot.lengthMicroseconds;
    if (member == "SetPosition")
    {
        // A client that read another track's id is too late for this one.
        if (trackPath != trackPathFor (applicationId, track) || number < 0 || number > length)
            return std::nullopt;
        return Request { Command::seek, number, track };
    }

    // Compared before adding, so that an offset near the limits of int64 cannot overflow.
    const auto from = std::clamp<std::int64_t> (positionNow (snapshot, givenAt, clock()), 0, length);
    if (number > length - from)
        return Request { Command::next, 0, track };
    if (number < -from)
        return Request { Command::seek, 0, track };
    return Request { Command::seek, from + number, track };
}

void MprisService::handle (DBusConnection* bus, DBusMessage* message)
{
    const char* interfaceChars = dbus_message_get_interface (message);
    const char* memberChars = dbus_message_get_member (message);
    const std::string interface = interfaceChars != nullptr ? interfaceChars : "";
    const std::string member = memberChars != nullptr ? memberChars : "";

    auto replyEmpty = [&]
    {
        if (! dbus_message_get_no_reply (message))
            sendAndRelease (bus, dbus_message_new_method_return (message));
    };

    if (const auto command = commandFor (interface, member))
    {
        replyEmpty();
        if (onRequest)
            onRequest (Request { *command, 0, std::nullopt });
        return;
    }

    const bool onPlayer = interface.empty() || interface == playerInterface;
    if (onPlayer && (member == "Seek" || member == "SetPosition"))
    {
        bool argumentsValid = false;
        const auto request = seekRequest (member, message, argumentsValid);
        if (! argumentsValid)
        {
            replyError (bus, message, DBUS_ERROR_INVALID_ARGS, "wrong arguments for " + member);
            return;
        }
        replyEmpty();
        if (request && onRequest)
            onRequest (*request);
        return;
    }

    // No address can be opened.
    if (onPlayer && member == "OpenUri")
    {
        replyEmpty();
        return;
    }

    if (interface == introspectableInterface && member == "Introspect")
    {
        DBusMessage* reply = dbus_message_new_method_return (message);
        if (reply != nullptr)
        {
            DBusMessageIter iter;
            dbus_message_iter_init_append (reply, &iter);
            appendString (&iter, DBUS_TYPE_STRING, introspectionXml);
            sendAndRelease (bus, reply);
        }
        return;
    }

    if (interface == propertiesInterface && (member == "Get" || member == "GetAll" || member == "Set"))
    {
        std::vector<std::string> args;
        if (! readStrings (message, args, member == "GetAll" ? 1 : 2))
        {
            replyError (bus, message, DBUS_ERROR_INVALID_ARGS, "wrong arguments for " + member);
            return;
        }

        std::vector<Property> properties;
        if (args[0] == rootInterface)
        {
            properties = rootProperties (identity);
        }
        else if (args[0] == playerInterface)
        {
            const auto [snapshot, givenAt, track] = publishedNow();
            properties = playerProperties (snapshot, trackPathFor (applicationId, track), positionNow (snapshot, givenAt, clock()));
        }
        else
        {
            replyError (bus, message, DBUS_ERROR_UNKNOWN_INTERFACE, "no interface " + args[0]);
            return;
        }

        DBusMessage* reply = dbus_message_new_method_return (message);
        if (reply == nullptr)
            return;
        DBusMessageIter iter;
        dbus_message_iter_init_append (reply, &iter);

        if (member == "GetAll")
        {
            appendPropertyDict (&iter, properties);
            sendAndRelease (bus, reply);
            return;
        }

        for (const auto& property : properties)
        {
            if (args[1] != property.name)
                continue;

            if (member == "Get")
            {
                appendVariant (&iter, property.signature, property.write);
                sendAndRelease (bus, reply);
            }
            else
            {
                dbus_message_unref (reply);
                // Rate and Volume are writable by the media player convention;
                // the player keeps its own rate and volume, so a write has no effect.
                if (args[1] == "Rate" || args[1] == "Volume")
                    replyEmpty();
                else
                    replyError (bus, message, DBUS_ERROR_PROPERTY_READ_ONLY, args[1] + " is read-only");
            }
            return;
        }

        dbus_message_unref (reply);
        replyError (bus, message, DBUS_ERROR_UNKNOWN_PROPERTY, "no property " + args[1]);
        return;
    }

    replyError (bus, message, DBUS_ERROR_UNKNOWN_METHOD, "no method " + interface + "." + member);
}

} // namespace tavro::app
