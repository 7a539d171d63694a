#pragma once

// Runs the real player binary as a child process with its own HOME and
// environment, in a network namespace of its own, capturing what it writes to
// stderr.

#include "support/EndsWithTest.h"
#include "support/LinkIdentity.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavro::test
{

// The player built beside the test binaries (tests run in the build tree).
inline juce::File playerBinary()
{
    const auto artefacts = juce::File::getCurrentWorkingDirectory().getChildFile ("VavivAzuzoz_artefacts");

    for (const auto* config : { "Release", "RelWithDebInfo", "Debug", "MinSizeRel" })
    {
        const auto candidate = artefacts.getChildFile (config).getChildFile ("Vaviv Azuzoz");

        if (candidate.existsAsFile())
            return candidate;
    }

    return {};
}

// The player's data folder under a HOME, for a data suffix (none: empty).
inline juce::File playerDataFolder (const juce::File& home, const juce::String& suffix = {})
{
    return home.getChildFile (".local/share/RivividEdezi").getChildFile (suffix.isEmpty() ? "Tavro" : "Tavro-" + suffix);
}

// The "--data-suffix" the arguments give, as the player reads it.
inline juce::String dataSuffixOf (const juce::StringArray& arguments)
{
    juce::String suffix;

    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i].startsWith ("--data-suffix="))
            suffix = arguments[i].fromFirstOccurrenceOf ("=", false, false);
        else if (arguments[i] == "--data-suffix" && i + 1 < arguments.size())
            suffix = arguments[i + 1];
    }

    return suffix;
}

// What the profile holds before the player starts.
enum class ProfileSeed
{
    // A profile without a database gets one, migrated, holding the test
    // identity of the device link (tests/support/LinkIdentity.h): making a
    // key pair at the first start would cost seconds in every test. The
    // first start then applies no migration.
    linkIdentity,

    // Nothing is prepared: the player meets the profile as the test left it.
    none
};

struct PlayerRun
{
    int exitCode = -1;        // -1 when it had to be killed or did not start
    std::string errorOutput;  // stderr and stdout together
};

class PlayerProcess
{
public:
    // HOME is the given folder; XDG folders are unset so the data folder lands
    // under it. Variables in overrides replace or (with an empty value and
    // removeEmpty) remove inherited ones.
    // The player starts in workingDirectory when one is given, else in the
    // test's own. Another program (a test's own window) runs the same way
    // when its binary is given.
    //
    // The program runs in a network namespace of its own (loopback up, with
    // the multicast route of scripts/isolated.sh): parallel suites never share
    // the player's link ports or hear its announcements, and it reaches
    // nothing outside. A test joins it to others through that namespace (the
    // process id names it).
    PlayerProcess (const juce::File& home, const juce::StringArray& arguments,
                   std::map<std::string, std::string> overrides = {}, const juce::File& workingDirectory = {},
                   const juce::File& program = {}, ProfileSeed seed = ProfileSeed::linkIdentity)
    {
        if (seed == ProfileSeed::linkIdentity)
        {
            const auto folder = playerDataFolder (home, dataSuffixOf (arguments));

            if (! folder.getChildFile ("tavro-library.db").exists() && folder.createDirectory().wasOk())
                (void) seedNewProfileDatabase (folder.getChildFile ("tavro-library.db").getFullPathName().toStdString());
        }

        std::map<std::string, std::string> environment;

        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto equals = text.find ('=');

            if (equals != std::string::npos)
                environment[text.substr (0, equals)] = text.substr (equals + 1);
        }

        environment.erase ("XDG_DATA_HOME");
        environment.erase ("XDG_CONFIG_HOME");
        environment["HOME"] = home.getFullPathName().toStdString();

        for (const auto& [key, value] : overrides)
        {
            if (value.empty())
                environment.erase (key);
            else
                environment[key] = value;
        }

        std::vector<std::string> envTexts;
        for (const auto& [key, value] : environment)
            envTexts.push_back (key + "=" + value);

        const auto binary = (program == juce::File() ? playerBinary() : program).getFullPathName().toStdString();
        std::vector<std::string> argTexts { "unshare", "-n", "--", "/bin/sh", "-c",
                                            "ip link set lo up && ip route add 224.0.0.0/4 dev lo src 127.0.0.1 "
                                            "&& exec \"$0\" \"$@\"",
                                            binary };
        for (const auto& argument : arguments)
            argTexts.push_back (argument.toStdString());
        argTexts = endingWithTheTest (std::move (argTexts));

        std::vector<char*> argv, envp;
        for (auto& text : argTexts) argv.push_back (text.data());
        for (auto& text : envTexts) envp.push_back (text.data());
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        int pipeEnds[2];
        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);

        const auto directory = workingDirectory.getFullPathName().toStdString();
        if (! directory.empty())
            posix_spawn_file_actions_addchdir_np (&actions, directory.c_str());

        // setpriv, unshare and the shell each replace themselves, so the process
        // id ends up the player's.
        if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (pipeEnds[1]);
        outputFd = pipeEnds[0];
    }

    ~PlayerProcess()
    {
        if (pid > 0 && ! finished)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        if (outputFd >= 0)
            ::close (outputFd);
    }

    bool started() const { return pid > 0; }
    pid_t processId() const { return pid; }

    void signal (int number) { if (pid > 0 && ! finished) ::kill (pid, number); }

    // What the process has written so far (stdout and stderr), read without
    // waiting for more.
    std::string outputSoFar()
    {
        while (drain (0)) {}
        return run.errorOutput;
    }

    // Waits for the exit, reading output meanwhile; kills the player after
    // timeoutMs (generous: tests run on slow, loaded machines).
    PlayerRun wait (int timeoutMs = 120000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        int status = 0;

        while (pid > 0 && ! finished)
        {
            drain (100);

            const auto result = ::waitpid (pid, &status, WNOHANG);

            if (result == pid)
            {
                finished = true;
                run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                break;
            }

            if (juce::Time::getMillisecondCounter() > deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
                finished = true;
                run.exitCode = -1;
                run.errorOutput += "\n[killed after the time-out]";
                break;
            }
        }

        while (drain (0)) {}
        return run;
    }

private:
    bool drain (int waitMs)
    {
        if (outputFd < 0)
            return false;

        pollfd entry { outputFd, POLLIN, 0 };

        if (::poll (&entry, 1, waitMs) <= 0)
            return false;

        char buffer[4096];
        const auto count = ::read (outputFd, buffer, sizeof (buffer));

        if (count <= 0)
        {
            ::close (outputFd);
            outputFd = -1;
            return false;
        }

        run.errorOutput.append (buffer, (size_t) count);
        return true;
    }

    pid_t pid = -1;
    int outputFd = -1;
    bool finished = false;
    PlayerRun run;
};

inline PlayerRun runPlayer (const juce::File& home, const juce::StringArray& arguments,
                            std::map<std::string, std::string> overrides = {}, const juce::File& workingDirectory = {},
                            ProfileSeed seed = ProfileSeed::linkIdentity)
{
    PlayerProcess process (home, arguments, std::move (overrides), workingDirectory, {}, seed);
    return process.wait();
}

// Width and height from a PNG file's header; {0, 0} when it is not a PNG.
inline std::pair<int, int> pngSize (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes) || bytes.getSize() < 24)
        return { 0, 0 };

    const auto* data = static_cast<const unsigned char*> (bytes.getData());

    if (data[0] != 0x89 || data[1] != 'P' || data[2] != 'N' || data[3] != 'G')
        return { 0, 0 };

    const auto readBigEndian = [data] (int offset)
    {
        return (int) ((data[offset] << 24) | (data[offset + 1] << 16) | (data[offset + 2] << 8) | data[offset + 3]);
    };

    return { readBigEndian (16), readBigEndian (20) };
}

// The log lines without their time stamps ("[info] startup: ...").
inline juce::StringArray logLines (const juce::File& logFile)
{
    juce::StringArray lines;
    lines.addLines (logFile.loadFileAsString());
    lines.removeEmptyStrings();

    for (auto& line : lines)
        line = line.fromFirstOccurrenceOf (" ", false, false);

    return lines;
}

} // namespace tavro::test
