// The tests' own way of running programs holds its deadline whatever the program does: a
// test that waits on a child must fail, naming it, and never hang the test command.

#include "support/ChildProgram.h"
#include "support/XDisplay.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace tavro::test;

namespace
{
// Gone, or a zombie waiting for its new parent to collect it: it runs no more.
bool runsNoMore (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    std::getline (stat, text);
    const auto state = text.find (") ");
    return text.empty() || (state != std::string::npos && text[state + 2] == 'Z');
}

pid_t firstNumber (const std::string& text)
{
    return (pid_t) std::strtol (text.c_str(), nullptr, 10);
}
} // namespace

TEST (ChildProgram, AProgramThatRunsOnPastItsDeadlineIsKilledAndTheCallFailsNamingIt)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> command;
    };
    // Each prints the id of the process that then holds the output open and never ends.
    const Case cases[] = {
        { "writes nothing more and sleeps", { "sh", "-c", "echo $$; exec sleep 1000" } },
        { "leaves a child holding its output and exits", { "sh", "-c", "sleep 1000 & echo $!" } },
        { "closes its output and sleeps", { "sh", "-c", "echo $$; exec sleep 1000 >/dev/null" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runChildProgram (c.command, { 1500 });

        EXPECT_TRUE (run.timedOut);
        EXPECT_FALSE (run.succeeded());
        EXPECT_EQ (run.exitCode, -1);
        EXPECT_NE (run.failure.find ("`sh -c '"), std::string::npos) << run.failure;
        EXPECT_NE (run.failure.find ("still running after 1500 ms and was killed"), std::string::npos) << run.failure;

        // What it wrote before the deadline is kept, and what held the call is gone.
        const auto holder = firstNumber (run.text);
        ASSERT_GT (holder, 1) << run.text;
        EXPECT_TRUE (waitUntil ([&] { return runsNoMore (holder); }, 20000)) << "process " << holder << " still runs";
    }
}

TEST (ChildProgram, AProgramThatEndsGivesItsOutputAndExitCode)
{
    const auto quiet = runChildProgram ({ "sh", "-c", "printf 'one\\ntwo'; echo lost >&2; exit 3" });
    EXPECT_TRUE (quiet.failure.empty()) << quiet.failure;
    EXPECT_FALSE (quiet.timedOut);
    EXPECT_EQ (quiet.exitCode, 3);
    EXPECT_EQ (quiet.text, "one\ntwo");

    const auto both = runChildProgram ({ "sh", "-c", "echo out; echo error >&2; echo \"$TAVRO_CHILD_TEST\"" },
                                       { 30000, { { "TAVRO_CHILD_TEST", "set for it" } }, true });
    EXPECT_TRUE (both.succeeded()) << both.failure;
    EXPECT_EQ (both.text, "out\nerror\nset for it\n");

    const auto missing = runChildProgram ({ "tavro-no-such-program" });
    EXPECT_FALSE (missing.succeeded());
    EXPECT_FALSE (missing.timedOut);
}

TEST (ChildProgram, AnXCallThatWaitsForAClickFailsTheTestAtItsDeadline)
{
    XDisplay display (XDisplay::Desktop::bare);
    ASSERT_TRUE (display.started());

    // xwininfo without a window waits for a person to click one.
    CommandOutput run;
    EXPECT_NONFATAL_FAILURE (run = display.run ({ "xwininfo" }, 2000), "`xwininfo` was still running after 2000 ms and was killed");
    EXPECT_TRUE (run.timedOut);

    // Window 0 is no window: the calls refuse it without asking the server.
    std::optional<WindowGeometry> geometry { WindowGeometry {} };
    EXPECT_NONFATAL_FAILURE (geometry = display.geometry (0), "window 0");
    EXPECT_FALSE (geometry.has_value());
    bool done = true;
    EXPECT_NONFATAL_FAILURE (done = display.focus (0), "window 0");
    EXPECT_FALSE (done);
    done = true;
    EXPECT_NONFATAL_FAILURE (done = display.resize (0, 100, 100), "window 0");
    EXPECT_FALSE (done);
}
