#pragma once

// A program a test starts (the player, an X server, its window manager) must not outlive the
// test. A test process can end without its destructors running, on a crash or when CTest
// kills it at its time-out, and a player or X server left behind runs on, holding CTest's
// output open. So such a program runs under setpriv, which has the kernel send it a signal
// when the thread that started it ends; tests start them from their main thread.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavro::test
{

// The program as the test's own PATH finds it. setpriv looks a bare name up on the PATH the
// program is given, which a test may have changed (a player started with no helper programs).
inline std::string foundOnTestsPath (const std::string& program)
{
    const char* path = std::getenv ("PATH");
    if (program.find ('/') != std::string::npos || path == nullptr)
        return program;

    const std::string folders (path);
    for (size_t start = 0; start <= folders.size();)
    {
        const auto end = std::min (folders.find (':', start), folders.size());
        const auto candidate = (end > start ? folders.substr (start, end - start) : std::string (".")) + "/" + program;
        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return program;
}

// The command as it runs ended with the test: `signal` as setpriv names it ("TERM" lets an X
// server remove its socket and lock files, "KILL" stops a player whatever it is doing).
inline std::vector<std::string> endingWithTheTest (std::vector<std::string> command, const std::string& signal = "KILL")
{
    if (! command.empty())
        command.front() = foundOnTestsPath (command.front());
    command.insert (command.begin(), { "setpriv", "--pdeathsig", signal, "--" });
    return command;
}

} // namespace tavro::test
