#pragma once

// Runs a program to its end, or to a deadline, whatever the program does meanwhile. A test
// must never wait on a child without a limit: a program that waits for a person (xwininfo
// without a window waits for a click) or writes nothing and never ends would otherwise hold
// the whole test command. The output is read through poll() with what is left of the time,
// never by a read that blocks; at the deadline the program and everything it started in
// its process group are killed and reaped, and the call fails naming the command.

#include "support/EndsWithTest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavro::test
{

struct CommandOutput
{
    int exitCode = -1;   // -1 when it did not start, died of a signal or was killed at the deadline
    std::string text;    // standard output (and standard error, when asked for)
    std::string failure; // empty when the program ran to its end; else why it did not, naming it
    bool timedOut = false; // killed at the deadline

    bool succeeded() const { return failure.empty() && exitCode == 0; }
};

struct ChildOptions
{
    int timeoutMs = 30000;
    // Variables set for the program; an empty value removes the variable.
    std::map<std::string, std::string> environment;
    bool withErrorOutput = false; // standard error into the text too (else it is discarded)
};

// Waits at most timeoutMs for the child to end and reaps it; true when it ended.
inline bool reapChild (pid_t pid, int timeoutMs, int* status = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        int ended = 0;
        const auto result = ::waitpid (pid, &ended, WNOHANG);
        if (result == pid)
        {
            if (status != nullptr)
                *status = ended;
            return true;
        }
        if ((result < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

// Ends a child that a test started: `signal` first (SIGTERM lets an X server remove its files),
// SIGKILL once graceMs has passed without an end, and reaps it. A child that ignores the first
// signal, or is stopped, cannot hold the test.
inline void endChild (pid_t pid, int signal = SIGTERM, int graceMs = 10000)
{
    if (pid <= 0)
        return;

    ::kill (pid, signal);
    if (! reapChild (pid, graceMs))
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
}

// The command as a person would type it, for messages.
inline std::string commandText (const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments)
    {
        if (! text.empty())
            text += ' ';
        text += argument.find_first_of (" \t'\"") == std::string::npos ? argument : "'" + argument + "'";
    }
    return text;
}

// Runs the program (found on PATH; no shell) with standard input empty, and returns once it
// has ended or once timeoutMs has passed, whichever comes first. The program ends with the
// test (setpriv, support/EndsWithTest.h) and leads a process group of its own, which the
// deadline kills whole: a child it left behind holding the output open cannot hold the call.
inline CommandOutput runChildProgram (const std::vector<std::string>& arguments, const ChildOptions& options = {})
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (0, options.timeoutMs));
    const auto leftMs = [&deadline]
    {
        return (int) std::max<long long> (0, std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count());
    };

    CommandOutput output;
    const auto named = "`" + commandText (arguments) + "`";
    if (arguments.empty())
    {
        output.failure = "no program was given";
        return output;
    }

    auto texts = endingWithTheTest (arguments, "KILL");
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (options.environment.count (text.substr (0, text.find ('='))) == 0)
            environment.push_back (text);
    }
    for (const auto& [name, value] : options.environment)
        if (! value.empty())
            environment.push_back (name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back (entry.data());
    envp.push_back (nullptr);

    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        output.failure = named + " could not start: no pipe";
        return output;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    if (options.withErrorOutput)
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);

    pid_t pid = -1;
    const auto spawned = ::posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    if (spawned != 0)
    {
        ::close (pipeEnds[0]);
        output.failure = named + " could not start";
        return output;
    }

    // Output until the program closes it (or the deadline).
    for (int fd = pipeEnds[0]; fd >= 0;)
    {
        const auto left = leftMs();
        if (left == 0)
            break;

        pollfd entry { fd, POLLIN, 0 };
        const auto ready = ::poll (&entry, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue; // the loop ends at the deadline

        char buffer[4096];
        const auto count = ::read (fd, buffer, sizeof (buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            ::close (fd);
            fd = -1;
            pipeEnds[0] = -1;
            break;
        }
        output.text.append (buffer, (size_t) count);
    }

    // The end of the program, which may come after it closed its output.
    // A program that ended while something it started holds the output open counts as
    // running: its output is not whole.
    int status = 0;
    if (pipeEnds[0] >= 0 || ! reapChild (pid, leftMs(), &status))
    {
        // Its process group too: whatever it started may hold the output open.
        ::kill (-pid, SIGKILL);
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        output.timedOut = true;
        output.failure = named + " was still running after " + std::to_string (options.timeoutMs) + " ms and was killed";
    }
    else if (WIFEXITED (status))
        output.exitCode = WEXITSTATUS (status);
    else
        output.failure = named + " ended by signal " + std::to_string (WTERMSIG (status));

    if (pipeEnds[0] >= 0)
        ::close (pipeEnds[0]);
    return output;
}

} // namespace tavro::test
