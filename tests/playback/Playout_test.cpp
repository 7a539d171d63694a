#include "core/playback/Playout.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace tavro::app;

namespace
{
constexpr int64_t millisecond = 1'000'000;
} // namespace

TEST (PlayoutMoment, TheEarTrailsTheRenderByWhatIsQueuedAndCatchesUpByAtMostOneBlock)
{
    // 48 kHz: 48 samples a millisecond. Block 512, 4096 + 512 queued once it is handed over.
    const PlayoutMoment moment { 100'000, 4608, 512, 1'000 * millisecond, 48000.0 };
    struct Case { int64_t nowNs; int64_t heard; const char* what; };
    for (const auto& c : { Case { 1'000 * millisecond, 100'000 - 4608, "at the hand-over" },
                           Case { 999 * millisecond, 100'000 - 4608, "a clock read before it" },
                           Case { 1'005 * millisecond, 100'000 - 4608 + 240, "5 ms later" },
                           Case { 1'010 * millisecond, 100'000 - 4608 + 480, "10 ms later" },
                           Case { 1'500 * millisecond, 100'000 - 4096, "long after: one block on, no more" } })
        EXPECT_EQ (moment.heardAt (c.nowNs), c.heard) << c.what;

    // Nothing queued (no device): what was rendered is heard, and no later sample.
    EXPECT_EQ ((PlayoutMoment { 2048, 0, 512, 0, 48000.0 }.heardAt (9 * millisecond)), 2048);
    // Less queued than a block: the ear stops at the last sample handed over.
    EXPECT_EQ ((PlayoutMoment { 2048, 100, 512, 0, 48000.0 }.heardAt (1'000 * millisecond)), 2048);
    // No rate: the ear stays where the block left it.
    EXPECT_EQ ((PlayoutMoment { 2048, 1024, 512, 0, 0.0 }.heardAt (1'000 * millisecond)), 1024);
}

TEST (PlayoutHistory, TellsThePositionOfEverySampleTheDevicePlayed)
{
    PlayoutHistory history;
    EXPECT_EQ (history.positionAt (0, 1, 7.0), 7.0) << "no block yet: where the stretch began";

    // Stretch 1 from 10.0 s, 480 samples a block at 48 kHz (10 ms); then paused for a block.
    history.append (1, 480, 10.00, 10.01);
    history.append (1, 480, 10.01, 10.02);
    history.append (1, 480, 10.02, 10.02);
    EXPECT_EQ (history.renderedSamples(), 1440);

    struct Case { int64_t index; double seconds; const char* what; };
    for (const auto& c : { Case { 0, 10.0, "the first sample" }, Case { 240, 10.005, "inside a block" },
                           Case { 480, 10.01, "a block's first sample" }, Case { 1000, 10.02, "paused" },
                           Case { 1440, 10.02, "just past the last block" }, Case { 99'999, 10.02, "far past it" },
                           Case { -5000, 10.0, "before the first block" } })
        EXPECT_NEAR (history.positionAt (c.index, 1, 10.0), c.seconds, 1.0e-12) << c.what;
}

TEST (PlayoutHistory, TheTailOfAnEarlierStretchReadsAsWhereTheCurrentOneBegan)
{
    // The old track's tail at 200 s, then the next track from 0, then a seek to 30 s.
    PlayoutHistory history;
    history.append (4, 512, 200.0, 200.01);
    history.append (4, 512, 200.01, 200.02);
    history.append (5, 512, 0.0, 0.01);
    history.append (5, 512, 0.01, 0.02);
    history.append (6, 512, 30.0, 30.01);

    EXPECT_EQ (history.positionAt (256, 5, 0.0), 0.0) << "the old track's tail is the new track's start, never 200 s";
    EXPECT_NEAR (history.positionAt (1024 + 256, 5, 0.0), 0.005, 1.0e-12) << "the new track itself";
    EXPECT_EQ (history.positionAt (1024 + 256, 6, 30.0), 30.0) << "before the seek is heard: its target";
    EXPECT_NEAR (history.positionAt (2048 + 256, 6, 30.0), 30.005, 1.0e-12) << "the seek heard";
    EXPECT_EQ (history.positionAt (99'999, 7, 42.0), 42.0) << "a stretch not yet rendered";
}

TEST (PlayoutHistory, KeepsTheNewestBlocksWhenItIsFull)
{
    PlayoutHistory history;
    for (int block = 0; block < PlayoutHistory::capacity + 10; ++block)
        history.append (1, 100, block, block + 1);

    EXPECT_EQ (history.renderedSamples(), 100 * (PlayoutHistory::capacity + 10));
    EXPECT_EQ (history.positionAt (0, 1, 0.0), 10.0) << "older than the oldest kept: its start";
    EXPECT_NEAR (history.positionAt (100 * 20 + 50, 1, 0.0), 20.5, 1.0e-12);
    history.append (1, 0, 0.0, 0.0); // nothing
    EXPECT_EQ (history.renderedSamples(), 100 * (PlayoutHistory::capacity + 10));
}
