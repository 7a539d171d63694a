/*
 * Exercises the guard by letting two instances compete for one folder inside a single process. The
 * first acquire() on a folder becomes primary, and a later one passes its command line to the
 * primary's callback and reports handedOver. Received collects those lines so that a test can wait
 * for them. The remaining cases cover separate folders, release on destruction, leftover files, a
 * silent lock holder and very long paths.
 */
#include "app/SingleInstanceGuard.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

using tavro::app::SingleInstanceGuard;
using Outcome = SingleInstanceGuard::Outcome;

namespace
{
struct Received
{
    std::mutex mutex;
    std::condition_variable changed;
    juce::StringArray lines;

    SingleInstanceGuard::HandoverCallback callback()
    {
        // The lambda keeps a pointer to this object, so tests declare Received before the guard:
        // locals are destroyed in reverse order, and the guard goes first.
        return [this] (const juce::String& line)
        {
            const std::lock_guard lock (mutex);
            lines.add (line);
            changed.notify_all();
        };
    }

    // On timeout this returns whatever has arrived, possibly nothing. Indexing an empty
    // StringArray yields an empty string, so a missing line fails the comparison instead of
    // crashing.
    juce::StringArray waitFor (int count)
    {
        std::unique_lock lock (mutex);
        changed.wait_for (lock, std::chrono::seconds (20), [&] { return lines.size() >= count; });
        return lines;
    }
};

struct SingleInstanceGuardTest : ::testing::Test
{
    // Only reserves an unused name; the folder does not exist until acquire() or a test creates
    // it.
    juce::TemporaryFile scratch;
    juce::File folder = scratch.getFile();

    void TearDown() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F (SingleInstanceGuardTest, ALaterLaunchHandsItsCommandLineToTheFirst)
{
    Received received;
    SingleInstanceGuard first;
    ASSERT_EQ (first.acquire (folder, "first", received.callback()), Outcome::primary) << first.lastError();
    EXPECT_TRUE (folder.isDirectory());

    SingleInstanceGuard second;
    // The last two bytes are one UTF-8 character, so the comparison also catches a handover that
    // mangles non-ASCII text.
    const auto commandLine = juce::String::fromUTF8 ("--view=albums \xc3\xa9");
    EXPECT_EQ (second.acquire (folder, commandLine, {}), Outcome::handedOver);

    const auto lines = received.waitFor (1);
    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (lines[0], commandLine);
}

TEST_F (SingleInstanceGuardTest, OtherFoldersDoNotMeet)
{
    SingleInstanceGuard first, other;
    ASSERT_EQ (first.acquire (folder.getChildFile ("a"), "", {}), Outcome::primary);
    EXPECT_EQ (other.acquire (folder.getChildFile ("b"), "", {}), Outcome::primary);
}

TEST_F (SingleInstanceGuardTest, TheLockIsFreeAgainOnceTheFirstEnds)
{
    {
        SingleInstanceGuard first;
        ASSERT_EQ (first.acquire (folder, "", {}), Outcome::primary);
    }
    EXPECT_FALSE (juce::File (SingleInstanceGuard::socketPathFor (folder)).exists());

    SingleInstanceGuard next;
    EXPECT_EQ (next.acquire (folder, "", {}), Outcome::primary);
}

TEST_F (SingleInstanceGuardTest, ReplacesASocketFileLeftByACrashedInstance)
{
    ASSERT_TRUE (folder.createDirectory());
    // An ordinary file occupies the socket's name while nobody holds the lock.
    ASSERT_TRUE (folder.getChildFile ("tavro.sock").replaceWithText ("stale"));

    Received received;
    SingleInstanceGuard first;
    ASSERT_EQ (first.acquire (folder, "", received.callback()), Outcome::primary);
    EXPECT_TRUE (first.lastError().isEmpty()) << first.lastError();

    SingleInstanceGuard second;
    EXPECT_EQ (second.acquire (folder, "again", {}), Outcome::handedOver);
    EXPECT_EQ (received.waitFor (1)[0], juce::String ("again"));
}

TEST_F (SingleInstanceGuardTest, FailsWhenTheHolderNeverAnswers)
{
    ASSERT_TRUE (folder.createDirectory());
    const auto lockPath = folder.getChildFile ("tavro.lock").getFullPathName();
    const int fd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (fd, 0);
    // flock() locks belong to the open file description, so this descriptor blocks the guard even
    // within the same process. Nothing listens on the socket, so the handover gets no reply.
    ASSERT_EQ (::flock (fd, LOCK_EX | LOCK_NB), 0);

    SingleInstanceGuard second;
    EXPECT_EQ (second.acquire (folder, "", {}, 300), Outcome::failed);
    EXPECT_TRUE (second.lastError().contains ("did not answer")) << second.lastError();
    ::close (fd);
}

TEST_F (SingleInstanceGuardTest, UsesAShortSocketPathForDeepFolders)
{
    auto deep = folder;
    // Eight levels of 25 characters plus a separator add 208 bytes, too long for a Unix socket
    // address.
    for (int i = 0; i < 8; ++i)
        deep = deep.getChildFile ("a-rather-long-folder-name");

    const auto path = SingleInstanceGuard::socketPathFor (deep);
    // Linux allows 108 bytes including the terminating null, which this count leaves out, so 107
    // is the longest that fits.
    EXPECT_LT (path.getNumBytesAsUTF8(), 108u);
    EXPECT_EQ (path, SingleInstanceGuard::socketPathFor (deep));
    EXPECT_NE (path, SingleInstanceGuard::socketPathFor (deep.getChildFile ("x")));

    Received received;
    SingleInstanceGuard first, second;
    ASSERT_EQ (first.acquire (deep, "", received.callback()), Outcome::primary);
    EXPECT_EQ (second.acquire (deep, "deep", {}), Outcome::handedOver);
    EXPECT_EQ (received.waitFor (1)[0], juce::String ("deep"));
}
