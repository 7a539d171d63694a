// The loader that reads the library off the message thread for the pages, with reads the test
// supplies: each counts itself, and a gate holds one until the test lets it go, so what runs
// when follows from the order of events, never from the clock.

#include "ui/library/LibraryReadLoader.h"
#include "ui/theme/WidgetTestSupport.h"
#include "support/Awaited.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using tavro::app::ui::LibraryReadLoader;
using tavro::test::pumpMessages;
using tavro::test::pumpUntil;

namespace
{
// Holds a read on the loader's thread until opened; the test waits for the read to reach it.
class Gate
{
public:
    void passThrough()
    {
        std::unique_lock<std::mutex> lock (mutex);
        reached = true;
        changed.notify_all();
        (void) tavro::test::awaited (changed, lock, [this] { return opened; }, "the test to open the gate of the held read");
    }

    [[nodiscard]] bool waitUntilReached()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::minutes (2), [this] { return reached; });
    }

    void open()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        opened = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, opened = false;
};
} // namespace

// A scan changes the library with every batch it stores: what is asked while a read runs comes to
// one more read after it, which sees the last change.
TEST (LibraryReadLoader, RequestsMadeWhileAReadRunsComeToOneReadAfterItThatSeesTheLastState)
{
    std::atomic<int> state { 0 }, reads { 0 };
    Gate firstRead;
    std::vector<int> delivered;

    // No pause between reads: the count below owes nothing to how fast the requests come.
    LibraryReadLoader<int> loader ([&] {
        if (reads++ == 0)
            firstRead.passThrough();
        return state.load();
    }, [&] (int& seen) { delivered.push_back (seen); }, 0);

    loader.requestAsync();
    ASSERT_TRUE (firstRead.waitUntilReached());
    constexpr int changes = 40;
    for (int i = 0; i < changes; ++i)
    {
        ++state;
        loader.requestAsync();
    }
    firstRead.open();

    ASSERT_TRUE (pumpUntil ([&] { return ! delivered.empty() && delivered.back() == changes; }, 120000));
    EXPECT_EQ (reads.load(), 2);
}

// A page that has just read its list itself discards what a read begun before would bring: that
// read, though it ran to its end, is never handed over, and the next one is.
TEST (LibraryReadLoader, AReadRunningWhenItsRequestIsDiscardedIsNeverDelivered)
{
    Gate staleRead, laterRead;
    std::vector<std::string> delivered;
    LibraryReadLoader<std::string> loader (nullptr, [&] (std::string& seen) { delivered.push_back (seen); }, 0);

    loader.requestAsync ([&] { staleRead.passThrough(); return std::string ("stale"); });
    ASSERT_TRUE (staleRead.waitUntilReached());
    loader.discardPending();
    staleRead.open();

    // The loader has finished with the stale read once it starts the next, and anything it
    // handed over is delivered by the messages pumped then.
    loader.requestAsync ([&] { laterRead.passThrough(); return std::string ("later"); });
    ASSERT_TRUE (laterRead.waitUntilReached());
    pumpMessages();
    EXPECT_TRUE (delivered.empty()) << delivered.front();

    laterRead.open();
    ASSERT_TRUE (pumpUntil ([&] { return ! delivered.empty(); }, 120000));
    EXPECT_EQ (delivered, std::vector<std::string> { "later" });
}
