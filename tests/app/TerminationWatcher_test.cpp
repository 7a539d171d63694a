#include "app/TerminationWatcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using tavro::app::TerminationWatcher;

namespace
{
bool pumpUntil (const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

int failingPipe (int[2], int)
{
    errno = EMFILE;
    return -1;
}

/** SIGTERM's action as it was before the test, put back after it. */
struct TerminationWatcherTest : ::testing::Test
{
    void SetUp() override { ASSERT_EQ (::sigaction (SIGTERM, nullptr, &before), 0); }
    void TearDown() override { ::sigaction (SIGTERM, &before, nullptr); }

    struct sigaction before {};
};
} // namespace

TEST_F (TerminationWatcherTest, aTerminationQuitsWhetherOrNotItsPipeCouldBeMade)
{
    for (const auto makePipe : { TerminationWatcher::PipeMaker (failingPipe), TerminationWatcher::PipeMaker (nullptr) })
    {
        SCOPED_TRACE (makePipe == nullptr ? "with its pipe" : "without a pipe");
        int quits = 0;
        {
            TerminationWatcher watcher ([&quits] { ++quits; }, makePipe);
            ASSERT_EQ (::raise (SIGTERM), 0);
            EXPECT_TRUE (pumpUntil ([&] { return quits == 1; }));

            ASSERT_EQ (::raise (SIGTERM), 0);
            EXPECT_TRUE (pumpUntil ([&] { return quits == 2; }));
        }

        // Gone, it leaves the quit under way alone: a further SIGTERM neither ends the process nor calls.
        ASSERT_EQ (::raise (SIGTERM), 0);
        EXPECT_EQ (quits, 2);
    }
}

TEST_F (TerminationWatcherTest, aHandlerStillRunningAfterTheWatcherWentWritesToNoOtherDescriptor)
{
    // The handler as a second thread may be running it while the watcher goes:
    // it has taken the descriptor and is about to write.
    struct sigaction installed {};
    {
        TerminationWatcher watcher ([] {});
        ASSERT_EQ (::sigaction (SIGTERM, nullptr, &installed), 0);
    }
    ASSERT_NE (installed.sa_handler, SIG_DFL);
    ASSERT_NE (installed.sa_handler, SIG_IGN);

    // Descriptors opened afterwards take the lowest free numbers.
    int other[2] = { -1, -1 };
    ASSERT_EQ (::pipe2 (other, O_CLOEXEC | O_NONBLOCK), 0);
    installed.sa_handler (SIGTERM);

    char byte = 0;
    EXPECT_EQ (::read (other[0], &byte, 1), -1) << "the handler wrote into a descriptor it does not own";
    ::close (other[0]);
    ::close (other[1]);
}
