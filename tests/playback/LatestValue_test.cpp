#include "core/playback/LatestValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

using namespace tavro::app;

namespace
{
struct Wide
{
    int64_t a = 0, b = 0, c = 0, d = 0;
    double e = 0.0;
};
} // namespace

// A reader on another thread never sees half of one value and half of another, however
// often the writer stores.
TEST (LatestValue, AReaderTakesEveryValueWholeWhileTheWriterStores)
{
    LatestValue<Wide> value;
    EXPECT_EQ (value.load().a, 0);

    std::atomic<bool> stop { false };
    std::atomic<int64_t> torn { 0 }, reads { 0 };
    std::thread reader ([&] {
        int64_t last = 0;
        while (! stop.load())
        {
            const auto seen = value.load();
            if (seen.b != seen.a || seen.c != seen.a || seen.d != seen.a || seen.e != static_cast<double> (seen.a) || seen.a < last)
                ++torn;
            last = seen.a;
            ++reads;
        }
    });

    // Until the reader has read a good many, and stored at least a million times.
    for (int64_t i = 1; i <= 1'000'000 || reads.load() < 10'000; ++i)
        value.store ({ i, i, i, i, static_cast<double> (i) });
    stop = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0) << "of " << reads.load() << " reads";
}
