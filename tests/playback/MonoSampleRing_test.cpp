/*
 * Pushes blocks of separate channels into the ring and reads them back as overlapping mono frames.
 * Frame length and hop are separate arguments: a read copies the whole frame but releases only the
 * hop, so the rest comes back at the start of the next frame. A push returns how many samples it
 * took, which callers must check when space is short.
 */
#include "core/playback/MonoSampleRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using namespace tavro::app;

TEST (MonoSampleRing, FoldsChannelsToTheirAverageAndCopiesMonoUnchanged)
{
    MonoSampleRing ring;
    const std::vector<float> left { 1.0f, 0.5f, -0.25f }, right { -1.0f, 0.5f, 0.75f };
    const float* stereo[] = { left.data(), right.data() };
    EXPECT_EQ (ring.push (stereo, 2, 3), 3);
    const float* mono[] = { left.data() };
    EXPECT_EQ (ring.push (mono, 1, 3), 3);

    // The stereo part gives (1 - 1) / 2 = 0, (0.5 + 0.5) / 2 = 0.5 and (-0.25 + 0.75) / 2 = 0.25,
    // all exact in binary, so plain equality holds.
    std::vector<float> frame (6);
    ASSERT_TRUE (ring.readFrame (frame.data(), 6, 6));
    EXPECT_EQ (frame, (std::vector<float> { 0.0f, 0.5f, 0.25f, 1.0f, 0.5f, -0.25f }));
    EXPECT_EQ (ring.available(), 0);
}

TEST (MonoSampleRing, IgnoresEmptyOrNullBlocks)
{
    MonoSampleRing ring;
    const float sample = 1.0f;
    const float* channels[] = { &sample };
    EXPECT_EQ (ring.push (nullptr, 1, 1), 0);
    EXPECT_EQ (ring.push (channels, 0, 1), 0);
    EXPECT_EQ (ring.push (channels, 1, 0), 0);
    EXPECT_EQ (ring.push (channels, -1, -5), 0);
    EXPECT_EQ (ring.available(), 0);
}

TEST (MonoSampleRing, CutsABlockLargerThanTheFreeSpaceAndNeverOverwrites)
{
    MonoSampleRing ring;
    std::vector<float> block (5000);
    std::iota (block.begin(), block.end(), 0.0f);
    const float* channels[] = { block.data() };

    EXPECT_EQ (ring.push (channels, 1, 5000), MonoSampleRing::capacity - 1);
    EXPECT_EQ (ring.available(), 4095);
    EXPECT_EQ (ring.push (channels, 1, 10), 0);

    std::vector<float> frame (512);
    // Only the hop of 256 is released, not the 512 copied, so the next push of 1000 gets 256 in.
    ASSERT_TRUE (ring.readFrame (frame.data(), 512, 256));
    EXPECT_EQ (frame.front(), 0.0f);
    EXPECT_EQ (frame.back(), 511.0f);
    EXPECT_EQ (ring.push (channels, 1, 1000), 256);
}

TEST (MonoSampleRing, FramesOverlapByTheHopAndWrapAroundTheEnd)
{
    MonoSampleRing ring;
    std::vector<float> frame (512);
    // Both counters run on across rounds; they stay near 30000, where a float still holds whole
    // numbers exactly.
    float next = 0.0f;
    float expectedStart = 0.0f;

    // Enough rounds to wrap the ring several times.
    for (int round = 0; round < 100; ++round)
    {
        std::vector<float> block (300);
        for (auto& s : block)
            s = next++;
        const float* channels[] = { block.data() };
        ASSERT_EQ (ring.push (channels, 1, 300), 300);

        // 300 samples give no frame; 600 give one and leave 344; 644 give one and leave 388.
        while (ring.readFrame (frame.data(), 512, 256))
        {
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (frame[static_cast<size_t> (i)], expectedStart + static_cast<float> (i)) << "round " << round;
            expectedStart += 256.0f;
        }
        EXPECT_LT (ring.available(), 512);
    }
}

TEST (MonoSampleRing, DiscardAllEmptiesTheRing)
{
    MonoSampleRing ring;
    std::vector<float> block (1000, 0.5f);
    const float* channels[] = { block.data() };
    ring.push (channels, 1, 1000);
    ring.discardAll();
    EXPECT_EQ (ring.available(), 0);
    std::vector<float> frame (512);
    // The 1000 samples pushed would have filled this frame.
    EXPECT_FALSE (ring.readFrame (frame.data(), 512, 256));
}
