#pragma once

// The player's media controls as the desktop sees them on the session bus,
// read through gdbus.

#include "support/TestCommand.h"

#include <juce_core/juce_core.h>

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tavro::test
{

// One call on the session bus through gdbus; its printed reply, empty when
// the call failed.
inline juce::String busCall (const juce::StringArray& arguments)
{
    juce::StringArray command { "gdbus", "call", "--session" };
    command.addArray (arguments);

    const auto call = runInTest (command, { 40000 });
    return call.succeeded() ? juce::String (call.text).trim() : juce::String();
}

// The bus name of the player with that process id: the plain name, or the
// per-process one when another player on the bus holds the plain name.
inline juce::String mediaPlayerBusName (pid_t pid)
{
    const juce::String plain = "org.mpris.MediaPlayer2.VavivAzuzoz";

    for (const auto& name : { plain, plain + ".instance" + juce::String ((int) pid) })
    {
        const auto owner = busCall ({ "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                      "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name });

        if (owner == "(uint32 " + juce::String ((int) pid) + ",)")
            return name;
    }

    return {};
}

// The printed value of one of the player's properties ("PlaybackStatus",
// "Metadata", "Position"); empty when the call failed.
inline juce::String playerProperty (const juce::String& busName, const juce::String& property)
{
    return busCall ({ "--dest", busName, "--object-path", "/org/mpris/MediaPlayer2",
                      "--method", "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", property });
}

inline bool waitForPlaybackStatus (const juce::String& busName, const juce::String& status)
{
    for (int i = 0; i < 200; ++i)
    {
        if (playerProperty (busName, "PlaybackStatus").contains ("'" + status + "'"))
            return true;

        juce::Thread::sleep (50);
    }

    return false;
}

// Sends messages to a player on one connection of its own, so that they arrive
// in the order sent: commands as calls flagged no-reply (as key bindings may
// send them), or as signals addressed to the player (what dbus-send sends
// unless told to call), with an int64 argument when one is given.
class MediaBusSender
{
public:
    enum class As { callWithoutReply, signalToIt };

    MediaBusSender()
    {
        const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
        bus = address != nullptr ? dbus_connection_open_private (address, nullptr) : nullptr;
        if (bus != nullptr && ! dbus_bus_register (bus, nullptr))
        {
            dbus_connection_close (bus);
            dbus_connection_unref (bus);
            bus = nullptr;
        }
        if (bus != nullptr)
            dbus_connection_set_exit_on_disconnect (bus, FALSE);
    }

    ~MediaBusSender()
    {
        if (bus == nullptr)
            return;
        dbus_connection_flush (bus);
        dbus_connection_close (bus);
        dbus_connection_unref (bus);
    }

    MediaBusSender (const MediaBusSender&) = delete;
    MediaBusSender& operator= (const MediaBusSender&) = delete;

    // True once the message has left for the bus.
    bool send (As how, const std::string& destination, const char* interface, const char* member,
               std::optional<std::int64_t> number = std::nullopt)
    {
        if (bus == nullptr)
            return false;
        constexpr const char* path = "/org/mpris/MediaPlayer2";
        DBusMessage* message = how == As::callWithoutReply ? dbus_message_new_method_call (destination.c_str(), path, interface, member)
                                                           : dbus_message_new_signal (path, interface, member);
        if (message == nullptr)
            return false;
        dbus_message_set_no_reply (message, TRUE);
        bool ready = dbus_message_set_destination (message, destination.c_str());
        if (number)
        {
            dbus_int64_t value = *number;
            ready = ready && dbus_message_append_args (message, DBUS_TYPE_INT64, &value, DBUS_TYPE_INVALID);
        }
        const bool sent = ready && dbus_connection_send (bus, message, nullptr);
        dbus_connection_flush (bus);
        dbus_message_unref (message);
        return sent;
    }

private:
    DBusConnection* bus = nullptr;
};

// One change signal of a media player, as a follower of the bus (a panel,
// playerctl -F) receives it.
struct MediaBusEvent
{
    enum class Kind { propertiesChanged, seeked } kind = Kind::propertiesChanged;
    std::vector<std::string> changed;     // the names of the changed properties
    std::optional<std::string> status;    // PlaybackStatus, when it changed
    std::optional<std::string> title;     // xesam:title, when the metadata changed and hold one
    std::optional<std::string> trackId;   // mpris:trackid, likewise
    std::optional<bool> canSeek;          // CanSeek, when it changed
    std::int64_t seekedTo = 0;            // Seeked: the position in microseconds

    bool changes (const std::string& property) const
    {
        for (const auto& name : changed)
            if (name == property)
                return true;
        return false;
    }
};

// Follows the PropertiesChanged and Seeked signals of one player's object on a
// connection of its own. The match is in place when the constructor returns.
class MediaBusFollower
{
public:
    explicit MediaBusFollower (const std::string& sender)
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
        for (const auto* rule : { "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',",
                                  "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'," })
        {
            DBusError error;
            dbus_error_init (&error);
            const auto full = std::string (rule) + "path='/org/mpris/MediaPlayer2',sender='" + sender + "'";
            dbus_bus_add_match (bus, full.c_str(), &error);
            dbus_error_free (&error);
        }
    }

    ~MediaBusFollower()
    {
        if (bus != nullptr)
        {
            dbus_connection_close (bus);
            dbus_connection_unref (bus);
        }
    }

    MediaBusFollower (const MediaBusFollower&) = delete;
    MediaBusFollower& operator= (const MediaBusFollower&) = delete;

    bool isFollowing() const { return bus != nullptr; }

    // The next signal, or nothing when none arrives in time.
    std::optional<MediaBusEvent> next (int timeoutMs = 20000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (bus != nullptr)
        {
            while (DBusMessage* message = dbus_connection_pop_message (bus))
            {
                auto event = eventOf (message);
                dbus_message_unref (message);
                if (event)
                    return event;
            }
            if (juce::Time::getMillisecondCounter() >= deadline)
                break;
            dbus_connection_read_write (bus, 50);
        }
        return std::nullopt;
    }

    // Every signal up to and including the first that meets the condition; the
    // last one meets it unless the time ran out first.
    template <typename Condition>
    std::vector<MediaBusEvent> until (Condition&& condition, int timeoutMs = 20000)
    {
        std::vector<MediaBusEvent> events;
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            auto event = next (static_cast<int> (deadline - juce::Time::getMillisecondCounter()));
            if (! event)
                break;
            events.push_back (std::move (*event));
            if (condition (events.back()))
                break;
        }
        return events;
    }

private:
    static std::optional<MediaBusEvent> eventOf (DBusMessage* message)
    {
        MediaBusEvent event;
        DBusMessageIter iter;

        if (dbus_message_is_signal (message, "org.mpris.MediaPlayer2.Player", "Seeked"))
        {
            if (! dbus_message_iter_init (message, &iter) || dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_INT64)
                return std::nullopt;
            dbus_int64_t position = 0;
            dbus_message_iter_get_basic (&iter, &position);
            event.kind = MediaBusEvent::Kind::seeked;
            event.seekedTo = position;
            return event;
        }

        if (! dbus_message_is_signal (message, "org.freedesktop.DBus.Properties", "PropertiesChanged"))
            return std::nullopt;
        if (! dbus_message_iter_init (message, &iter) || ! dbus_message_iter_next (&iter)
            || dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_ARRAY)
            return std::nullopt;

        DBusMessageIter dict;
        dbus_message_iter_recurse (&iter, &dict);
        while (dbus_message_iter_get_arg_type (&dict) == DBUS_TYPE_DICT_ENTRY)
        {
            DBusMessageIter entry, value;
            dbus_message_iter_recurse (&dict, &entry);
            const std::string name = basicText (&entry).value_or ("");
            event.changed.push_back (name);
            dbus_message_iter_next (&entry);
            dbus_message_iter_recurse (&entry, &value);

            if (name == "PlaybackStatus")
                event.status = basicText (&value);
            else if (name == "CanSeek" && dbus_message_iter_get_arg_type (&value) == DBUS_TYPE_BOOLEAN)
            {
                dbus_bool_t flag = FALSE;
                dbus_message_iter_get_basic (&value, &flag);
                event.canSeek = flag != FALSE;
            }
            else if (name == "Metadata" && dbus_message_iter_get_arg_type (&value) == DBUS_TYPE_ARRAY)
            {
                DBusMessageIter metadata;
                dbus_message_iter_recurse (&value, &metadata);
                while (dbus_message_iter_get_arg_type (&metadata) == DBUS_TYPE_DICT_ENTRY)
                {
                    DBusMessageIter field, fieldValue;
                    dbus_message_iter_recurse (&metadata, &field);
                    const auto key = basicText (&field).value_or ("");
                    dbus_message_iter_next (&field);
                    dbus_message_iter_recurse (&field, &fieldValue);
                    if (key == "xesam:title")
                        event.title = basicText (&fieldValue);
                    else if (key == "mpris:trackid")
                        event.trackId = basicText (&fieldValue);
                    dbus_message_iter_next (&metadata);
                }
            }
            dbus_message_iter_next (&dict);
        }
        return event;
    }

    static std::optional<std::string> basicText (DBusMessageIter* iter)
    {
        const auto type = dbus_message_iter_get_arg_type (iter);
        if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH)
            return std::nullopt;
        const char* text = nullptr;
        dbus_message_iter_get_basic (iter, &text);
        return std::string (text != nullptr ? text : "");
    }

    DBusConnection* bus = nullptr;
};

} // namespace tavro::test
