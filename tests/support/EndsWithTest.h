#pragma once

// A program a test starts (the player, an X server, its window manager) must not outlive the
// test. A test process can end without its destructors running, on a crash or when CTest
// kills it at its time-out, and a player or X server left behind runs on, holding CTest's
// output open. So such a program runs under setpriv, which has the kernel send it a signal
// when the thread that started it ends; tests start them from their main thread.

#include <string>
#include <vector>

namespace tavro::test
{

// The command as it runs ended with the test: `signal` as setpriv names it ("TERM" lets an X
// server remove its socket and lock files, "KILL" stops a player whatever it is doing).
inline std::vector<std::string> endingWithTheTest (std::vector<std::string> command, const std::string& signal = "KILL")
{
    command.insert (command.begin(), { "setpriv", "--pdeathsig", signal, "--" });
    return command;
}

} // namespace tavro::test
