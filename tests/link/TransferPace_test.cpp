#include "core/link/TransferPace.h"

#include <gtest/gtest.h>

#include <limits>

#include <optional>
#include <string>
#include <vector>

using namespace tavro::app;

namespace
{
struct Step
{
    int64_t atMs;
    int64_t bytes;
};

// Steps that repeat: count of them, every periodMs from firstMs.
std::vector<Step> every (int64_t firstMs, int64_t periodMs, int count, int64_t bytes)
{
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i)
        steps.push_back ({ firstMs + i * periodMs, bytes });
    return steps;
}

std::vector<Step> operator+ (std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// When the floor ends a transfer that moves these bytes from time 0: the
// deadline that one of its steps came too late for; nothing when every step
// came in time.
std::optional<int64_t> endsAt (const std::vector<Step>& steps)
{
    TransferPace pace ({}, 0);

    for (const auto& step : steps)
    {
        if (step.atMs > pace.deadlineMs())
            return pace.deadlineMs();
        pace.moved (step.bytes, step.atMs);
    }

    return std::nullopt;
}
} // namespace

TEST (TransferPace, EndsATransferThatAveragesUnderTheFloorOverAnyWindowAndNoOther)
{
    constexpr int64_t kib = 1024;
    constexpr int64_t mib = 1024 * kib;

    const struct
    {
        const char* what;
        std::vector<Step> steps;
        std::optional<int64_t> earliest, latest; // nothing: never ends
    } cases[] = {
        { "nothing moves until a byte at 100 s", { { 100000, 1 } }, 30000, 30000 },
        { "a byte every 25 s", every (25000, 25000, 10, 1), 30000, 30000 },
        { "12-16 KiB every 8-9 s", every (8500, 8500, 40, 14 * kib), 30000, 30000 },
        { "4 MiB at once into the buffers, then 14 KiB every 8.5 s", std::vector<Step> { { 100, 4 * mib } } + every (8600, 8500, 40, 14 * kib), 30100, 30100 },
        { "just under the floor, 32,000 bytes a second", every (1000, 1000, 200, 32000), 30000, 30000 },
        { "exactly the floor, 32 KiB a second, for 200 s", every (1000, 1000, 200, 32 * kib), std::nullopt, std::nullopt },
        { "fast for 40 s, then nothing until a byte at 200 s", every (10, 10, 4000, 16 * kib) + std::vector<Step> { { 200000, 1 } },
          40000 + 29000, 40000 + 30000 },
        { "fast, then a pause of 20 s, then fast again", every (10, 10, 1000, 64 * kib) + every (30000, 10, 1000, 64 * kib), std::nullopt, std::nullopt },
        { "half a window's need in a burst, then slow", std::vector<Step> { { 10, 480 * kib } } + every (1000, 1000, 60, 8 * kib), 30000, 30000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto ends = endsAt (c.steps);

        if (! c.earliest.has_value())
        {
            EXPECT_FALSE (ends.has_value()) << *ends;
            continue;
        }

        ASSERT_TRUE (ends.has_value());
        EXPECT_GE (*ends, *c.earliest);
        EXPECT_LE (*ends, *c.latest);
    }
}

TEST (TransferPace, ASmallFileThatMovesQuicklyAndAnOffFloorNeverEnd)
{
    TransferPace small ({}, 1000);
    small.moved (900 * 1024, 1500);
    EXPECT_EQ (small.deadlineMs(), 31000) << "under a window's need: the first window decides, and it has not passed";

    TransferPace off ({ 30000, 0 }, 0);
    off.moved (1, 100000);
    EXPECT_EQ (off.totalBytes(), 1);
    EXPECT_EQ (off.deadlineMs(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ (off.waitMs (100000, 10000), 10000);

    // The wait is the protocol's own limit while the floor is far, the rest
    // of the time to the deadline near it, and nothing past it.
    TransferPace pace ({ 2000, 1024 }, 0);
    EXPECT_EQ (pace.waitMs (0, 10000), 2000);
    EXPECT_EQ (pace.waitMs (1500, 10000), 500);
    EXPECT_EQ (pace.waitMs (1500, 100), 100);
    EXPECT_EQ (pace.waitMs (2500, 10000), 0);
}
