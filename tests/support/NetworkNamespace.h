#pragma once

#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace tavro::test
{
    /** Runs a command (found on PATH) and waits for it; true when it exits with 0. */
    inline bool runCommand (std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);

        pid_t pid = -1;
        if (::posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return false;

        int status = 0;
        return ::waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    /** Moves the calling thread into a new network namespace whose only
        interface is loopback, up, with multicast routed on it (as
        scripts/isolated.sh makes one). Threads and processes it starts
        afterwards live there too; other threads stay where they were.

        A test that builds the real link service calls this first: suites run
        side by side, and two services in one namespace would share ports and
        hear each other. False, with the reason, when no namespace can be made:
        such a test must fail rather than use a shared network. */
    inline bool enterOwnNetworkNamespace (std::string& error)
    {
        if (::unshare (CLONE_NEWNET) != 0)
        {
            error = "cannot make a network namespace (run the tests inside scripts/isolated.sh)";
            return false;
        }

        if (! runCommand ({ "ip", "link", "set", "lo", "up" })
            || ! runCommand ({ "ip", "route", "add", "224.0.0.0/4", "dev", "lo", "src", "127.0.0.1" }))
        {
            error = "cannot bring loopback up with a multicast route in the new namespace";
            return false;
        }

        return true;
    }
}
