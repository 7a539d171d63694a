#pragma once

// The player's media controls as the desktop sees them on the session bus,
// read through gdbus.

#include "support/TestCommand.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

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

} // namespace tavro::test
