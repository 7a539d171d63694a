#pragma once

// A sound server of one test's own, beside the test session's shared one: a test that kills
// and restarts its server, or that records what its sink's monitor hears, must not share
// either with the tests that run beside it.

#include "support/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <optional>
#include <thread>

namespace tavro::test
{

/** A PulseAudio server with the null sink "tavro_null" on a socket of its own, started on
    construction, that this process's clients (and the child processes it starts, parec
    among them) reach for as long as it lives: PULSE_SERVER names its socket.
*/
class PrivateSoundServer
{
public:
    PrivateSoundServer()
    {
        (void) folder.getChildFile ("runtime").createDirectory();
        folder.getChildFile ("home").createDirectory();
        started = start();
    }

    ~PrivateSoundServer()
    {
        kill();
        folder.deleteRecursively();
    }

    PrivateSoundServer (const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator= (const PrivateSoundServer&) = delete;

    /** Whether the server answered when it was constructed. */
    bool ready() const { return started; }

    /** Starts the server on the same socket as before; true once it answers, within limit. */
    bool start (std::chrono::milliseconds limit = std::chrono::seconds (30))
    {
        const auto runtime = folder.getChildFile ("runtime").getFullPathName();
        server = std::make_unique<juce::ChildProcess>();
        // Off the session bus: there the name the server takes is the test session's server's.
        if (! server->start (juce::StringArray { "env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "DISPLAY", "XDG_RUNTIME_DIR=" + runtime, "HOME=" + folder.getChildFile ("home").getFullPathName(),
                                                 "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
                                                 "--log-target=file:" + folder.getChildFile ("pulseaudio.log").getFullPathName(),
                                                 "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket(),
                                                 "-L", "module-null-sink sink_name=tavro_null", "-L", "module-always-sink" },
                             0))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline && server->isRunning())
        {
            juce::ChildProcess info;
            if (info.start (juce::StringArray { "pactl", "info" }, juce::ChildProcess::wantStdOut) && info.waitForProcessToFinish (10000)
                && info.getExitCode() == 0)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return false;
    }

    /** Kills the server at once, as a crash or a restart of the desktop's server does. */
    void kill()
    {
        if (server == nullptr)
            return;
        (void) server->kill();
        (void) server->waitForProcessToFinish (10000);
        server.reset();
    }

    /** Whether the test session runs sound servers at all (scripts/sound-server.sh). */
    static bool available()
    {
        return std::getenv ("TAVRO_SOUND_SERVER") != nullptr && juce::File ("/usr/bin/pulseaudio").existsAsFile()
            && juce::File ("/usr/bin/pactl").existsAsFile();
    }

private:
    juce::String socket() const { return folder.getChildFile ("runtime").getChildFile ("native").getFullPathName(); }

    juce::File folder { juce::File::createTempFile ("tavro-sound") };
    ScopedEnvironment serverName { "PULSE_SERVER", ("unix:" + socket()).toStdString() };
    std::unique_ptr<juce::ChildProcess> server;
    bool started = false;
};

} // namespace tavro::test
