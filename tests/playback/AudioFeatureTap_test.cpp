#include "core/playback/AudioFeatureTap.h"
#include "core/playback/MonoSampleRing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace tavro::app;

namespace
{
// Feeds the tap a continuous sine from the test thread, standing in for the
// audio thread, in small blocks with short pauses so the analysis thread keeps
// up on a loaded machine, until the condition holds or a generous time is up.
struct SineFeeder
{
    double frequency = 1000.0;
    double rate = 48000.0;
    double amplitude = 1.0;
    double phase = 0.0;
    int64_t pushed = 0;

    bool feedUntil (AudioFeatureTap& tap, const std::function<bool (const AudioFeatures&)>& condition,
                    std::chrono::seconds limit = std::chrono::seconds (30))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::vector<float> block (256);
        while (std::chrono::steady_clock::now() < deadline)
        {
            for (auto& s : block)
            {
                s = static_cast<float> (amplitude * std::sin (phase));
                phase += 2.0 * M_PI * frequency / rate;
            }
            const float* channels[] = { block.data(), block.data() };
            tap.pushSamples (channels, 2, static_cast<int> (block.size()));
            pushed += static_cast<int64_t> (block.size());
            if (condition (tap.features()))
                return true;
            // A device hands over its blocks no faster than it plays them; fed faster, the ring
            // would run full and the sine reach the analysis with holes in it (under a sanitizer
            // the analysis is several times slower).
            do
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            while (pushed - tap.analysedThrough() > MonoSampleRing::capacity / 2
                   && std::chrono::steady_clock::now() < deadline);
        }
        return false;
    }
};

bool waitFor (const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds (30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return condition();
}
} // namespace

TEST (AudioFeatureTap, PublishesZerosAndIsNotRunningBeforeTheFirstPush)
{
    AudioFeatureTap tap;
    EXPECT_EQ (tap.features(), AudioFeatures {});
    EXPECT_FALSE (tap.isRunning());
    EXPECT_EQ (tap.sampleRate(), 48000.0);
}

TEST (AudioFeatureTap, AFullScaleSineCentredOnAMidBinSettlesAtTheExpectedBandLevels)
{
    // Bin 20 of 512 at 48 kHz: the bin reads about 248 and its two neighbours 229,
    // so mid is about sqrt ((248² + 2 × 229²) / 41) / 255 and level the same over 256 bins.
    const auto expectedMid = std::sqrt ((248.0 * 248.0 + 2 * 229.0 * 229.0) / 41.0) / 255.0;
    const auto expectedLevel = std::sqrt ((248.0 * 248.0 + 2 * 229.0 * 229.0) / 256.0) / 255.0;

    AudioFeatureTap tap;
    SineFeeder feeder { 20.0 * 48000.0 / 512.0, 48000.0 };
    AudioFeatures last;
    EXPECT_TRUE (feeder.feedUntil (tap, [&] (const AudioFeatures& f) {
        last = f;
        return std::abs (f.mid - expectedMid) < 0.01 && std::abs (f.level - expectedLevel) < 0.005 && f.bass < 0.02
               && f.high < 0.02 && f.spectralFlux < 0.01;
    })) << "mid " << last.mid << " level " << last.level << " bass " << last.bass << " high " << last.high
        << " flux " << last.spectralFlux;
    EXPECT_TRUE (tap.isRunning());
}

TEST (AudioFeatureTap, ASineLightsTheBandItFallsIn)
{
    // One hot bin (and its neighbours) among a band's bins: the wider the band, the lower its RMS.
    struct Case { double frequency, rate; const char* band; double atLeast; };
    for (const auto& c : { Case { 120, 48000, "bass", 0.3 }, Case { 1000, 44100, "mid", 0.15 }, Case { 9000, 48000, "high", 0.06 } })
    {
        AudioFeatureTap tap;
        tap.setSampleRate (c.rate);
        SineFeeder feeder { c.frequency, c.rate };
        const std::string band = c.band;
        EXPECT_TRUE (feeder.feedUntil (tap, [&] (const AudioFeatures& f) {
            const auto lit = band == "bass" ? f.bass : band == "mid" ? f.mid : f.high;
            const auto others = band == "bass" ? std::max (f.mid, f.high)
                                : band == "mid" ? std::max (f.bass, f.high) : std::max (f.bass, f.mid);
            return lit > c.atLeast && lit > 3 * others;
        })) << c.frequency << " Hz";
    }
}

TEST (AudioFeatureTap, ResetPublishesZerosAtOnceAndForgetsTheOldSpectrum)
{
    AudioFeatureTap tap;
    SineFeeder feeder { 2000.0 };
    ASSERT_TRUE (feeder.feedUntil (tap, [] (const AudioFeatures& f) { return f.mid > 0.2; }));

    tap.reset();
    EXPECT_EQ (tap.features(), AudioFeatures {});

    // Silence after a reset analyses to exactly zero only when the ring, the
    // smoothed magnitudes and the history were all cleared.
    SineFeeder silence { 2000.0, 48000.0, 0.0 };
    int blocks = 0;
    bool sawNonZero = false;
    (void) silence.feedUntil (tap, [&] (const AudioFeatures& f) {
        sawNonZero = sawNonZero || f != AudioFeatures {};
        return sawNonZero || ++blocks >= 300;
    });
    EXPECT_FALSE (sawNonZero) << "mid " << tap.features().mid << " after " << blocks << " blocks of silence";
}

TEST (AudioFeatureTap, FeaturesDecayToZeroOnceThePushesStop)
{
    AudioFeatureTap tap;
    SineFeeder feeder { 100.0 };
    ASSERT_TRUE (feeder.feedUntil (tap, [] (const AudioFeatures& f) { return f.bass > 0.2; }));

    EXPECT_TRUE (waitFor ([&] { return ! tap.isRunning(); }));
    EXPECT_TRUE (waitFor ([&] { return tap.features().bass < 0.001 && tap.features().level < 0.001; }));
}

TEST (AudioFeatureTap, InvalidSampleRatesFallBackTo48000)
{
    AudioFeatureTap tap;
    for (const auto rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        tap.setSampleRate (44100.0);
        tap.setSampleRate (rate);
        EXPECT_EQ (tap.sampleRate(), 48000.0) << rate;
    }
    tap.setSampleRate (96000.0);
    EXPECT_EQ (tap.sampleRate(), 96000.0);
}
