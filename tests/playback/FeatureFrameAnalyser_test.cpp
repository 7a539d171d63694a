/*
 * Sine frames, silence and broken samples go through an analyser whose magnitudes carry over from
 * one analyse call to the next, and the spectrum bytes are compared with figures worked out from
 * decibels. The number and order of calls therefore matter: a reading settles only after many
 * frames of the same signal, and starting from nothing takes a fresh analyser or a reset.
 */
#include "core/playback/FeatureFrameAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tavro::app;

namespace
{
constexpr int frameSize = FeatureFrameAnalyser::frameSize;

/** A sine centred on a bin, continuous from frame to frame at a hop of 256. */
std::vector<float> binCentredSine (int bin, float amplitude, int frameIndex)
{
    std::vector<float> frame (static_cast<size_t> (frameSize));
    // Sample positions count from the start of the signal, not of the frame, so overlapping frames
    // agree on the samples they share.
    for (int i = 0; i < frameSize; ++i)
        frame[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (2.0 * M_PI * bin * (frameIndex * 256 + i) / frameSize));
    return frame;
}
} // namespace

TEST (FeatureFrameAnalyser, ASteadySineSettlesAtTheDocumentedBytes)
{
    // Full scale reads -12 dB in its bin and -18 dB in the two neighbours; an
    // amplitude of 0.4 gives a magnitude of 0.1, that is -20 dB.
    struct Case { float amplitude; int atBin, beside; };
    // The byte is (dB + 90) / 80 × 255, cut off rather than rounded: -12.04 dB gives 248.5 and so
    // 248, -26.02 dB gives 203.9 and so 203.
    for (const auto& c : { Case { 1.0f, 248, 229 }, Case { 0.4f, 223, 203 } })
    {
        FeatureFrameAnalyser analyser;
        // What remains of the empty start shrinks by a factor of 0.78 a frame, so after 200 frames
        // it no longer affects the bytes.
        for (int f = 0; f < 200; ++f)
            (void) analyser.analyse (binCentredSine (20, c.amplitude, f).data(), 48000.0);

        const auto& spectrum = analyser.spectrum();
        EXPECT_EQ (spectrum[20], c.atBin) << c.amplitude;
        EXPECT_EQ (spectrum[19], c.beside) << c.amplitude;
        EXPECT_EQ (spectrum[21], c.beside) << c.amplitude;
        EXPECT_EQ (spectrum[40], 0) << c.amplitude;
    }
}

TEST (FeatureFrameAnalyser, SilenceLetsTheMagnitudesDieAwayByAFactorPerFrame)
{
    FeatureFrameAnalyser analyser;
    for (int f = 0; f < 200; ++f)
        (void) analyser.analyse (binCentredSine (20, 1.0f, f).data(), 48000.0);

    const std::vector<float> silence (static_cast<size_t> (frameSize), 0.0f);
    (void) analyser.analyse (silence.data(), 48000.0);
    // 0.25 × 0.78 is about -14.2 dB.
    EXPECT_EQ (analyser.spectrum()[20], static_cast<uint8_t> ((20.0 * std::log10 (0.25f * 0.78f) + 90.0) / 80.0 * 255.0));

    // -12 dB falls by about 2.16 dB a frame: below -90 dB within 37 frames.
    for (int f = 0; f < 40; ++f)
        (void) analyser.analyse (silence.data(), 48000.0);
    EXPECT_EQ (analyser.spectrum()[20], 0);
}

TEST (FeatureFrameAnalyser, ADamagedFrameDoesNotPoisonTheSpectrum)
{
    FeatureFrameAnalyser analyser;
    auto frame = binCentredSine (20, 1.0f, 0);
    frame[100] = std::numeric_limits<float>::quiet_NaN();
    frame[101] = std::numeric_limits<float>::infinity();
    const auto damaged = analyser.analyse (frame.data(), 48000.0);
    EXPECT_TRUE (std::isfinite (damaged.level) && std::isfinite (damaged.momentum));

    // A NaN kept in the carried-over magnitudes would never decay, so reaching the usual 248 after
    // 199 good frames shows that none was stored.
    for (int f = 1; f < 200; ++f)
        (void) analyser.analyse (binCentredSine (20, 1.0f, f).data(), 48000.0);
    EXPECT_EQ (analyser.spectrum()[20], 248);
}

TEST (FeatureFrameAnalyser, ResetStartsFromNothing)
{
    FeatureFrameAnalyser analyser;
    (void) analyser.analyse (binCentredSine (20, 1.0f, 0).data(), 48000.0);
    analyser.reset();
    EXPECT_EQ (analyser.spectrum(), std::vector<uint8_t> (256, 0));

    const std::vector<float> silence (static_cast<size_t> (frameSize), 0.0f);
    EXPECT_EQ (analyser.analyse (silence.data(), 48000.0), AudioFeatures {});
}
