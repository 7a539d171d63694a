// The settings page's statistics reader: a read blocked in the "database" leaves the message
// thread free, many requests during a read come to one more read whose result arrives last,
// and a result that is no longer wanted (discarded, or its loader gone) reaches nobody.

#include "ui/settings/LibraryStatsLoader.h"

#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::pumpMessages;
using tavro::test::pumpUntil;

namespace
{
// A statistics read that each time reports how many reads came before it, and that the test
// can hold inside the read until it lets it go.
struct HeldReads
{
    juce::WaitableEvent entered, release { true }, left;
    std::atomic<int> reads { 0 };
    std::atomic<bool> heldTooLong { false };

    std::function<LibraryStats()> reader()
    {
        return [this]
        {
            LibraryStats stats;
            stats.trackCount = ++reads;
            entered.signal();
            if (! release.wait (20000))
                heldTooLong = true;
            left.signal();
            return stats;
        };
    }
};

} // namespace

TEST (LibraryStatsLoader, RequestsDuringAReadComeToOneMoreReadWhoseResultArrivesLast)
{
    HeldReads held;
    std::vector<int> loaded;
    LibraryStatsLoader loader (held.reader(), [&] (const LibraryStats& stats) { loaded.push_back (stats.trackCount); }, 0);

    loader.requestAsync();
    ASSERT_TRUE (held.entered.wait (20000));
    // The read is held in the database: every request still returns at once.
    for (int batch = 0; batch < 50; ++batch)
        loader.requestAsync();
    held.release.signal();

    ASSERT_TRUE (pumpUntil ([&] { return ! loaded.empty() && loaded.back() == 2; }, 20000));
    EXPECT_FALSE (held.heldTooLong);
    EXPECT_EQ (held.reads, 2);
    EXPECT_LE (loaded.size(), 2u);
}

TEST (LibraryStatsLoader, ADiscardedOrOrphanedResultReachesNobody)
{
    auto calls = std::make_shared<int> (0);

    {
        HeldReads held;
        LibraryStatsLoader loader (held.reader(), [calls] (const LibraryStats&) { ++*calls; }, 0);
        loader.requestAsync();
        ASSERT_TRUE (held.entered.wait (20000));
        loader.discardPending();
        held.release.signal();
        ASSERT_TRUE (held.left.wait (20000));
        pumpMessages();
        EXPECT_EQ (*calls, 0);
    }

    // The page goes while its result waits for the message thread.
    HeldReads held;
    auto loader = std::make_unique<LibraryStatsLoader> (held.reader(), [calls] (const LibraryStats&) { ++*calls; }, 0);
    loader->requestAsync();
    ASSERT_TRUE (held.entered.wait (20000));
    held.release.signal();
    ASSERT_TRUE (held.left.wait (20000));
    loader.reset();
    pumpMessages();
    EXPECT_EQ (*calls, 0);
}
