/*
 * Hand-made byte spectra go through the free functions and then through the analyser, and the
 * results are compared with values worked out by hand. Bytes 0 to 255 count as magnitudes 0 to 1,
 * a frequency range becomes a run of bins, and the bins become an RMS level or a flux. The
 * analyser smooths these and keeps the last spectrum and the smoothed features between calls, so
 * the order of its updates decides what the later expectations see.
 */
#include "core/playback/AudioFeatureMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro::app;

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

std::vector<uint8_t> spectrumWith (size_t size, uint8_t fill)
{
    return std::vector<uint8_t> (size, fill);
}
} // namespace

TEST (AudioFeatureMath, ClampUnitMapsNonFiniteAndOutOfRangeValuesIntoTheUnitInterval)
{
    struct Case { double in, out; };
    // Positive infinity maps to 0, not 1: a non-finite value counts as no signal rather than as a
    // very loud one.
    for (const auto& c : { Case { notANumber, 0.0 }, Case { infinity, 0.0 }, Case { -infinity, 0.0 }, Case { -0.5, 0.0 }, Case { 0.0, 0.0 },
                           Case { 0.25, 0.25 }, Case { 1.0, 1.0 }, Case { 7.0, 1.0 } })
        EXPECT_EQ (clampUnit (c.in), c.out) << c.in;
}

TEST (AudioFeatureMath, BinIndexRoundsToTheNearestBinAndGuardsDegenerateInputs)
{
    struct Case { double hz, rate; int fftSize, bin; };
    // The bin is hz * fftSize / rate, rounded: 4000 * 512 / 44100 = 46.4 gives 46. The Nyquist
    // frequency gives 256, one past the last of 256 bins, so callers must limit the index
    // themselves.
    for (const auto& c : { Case { 250, 48000, 512, 3 }, Case { 250, 44100, 512, 3 }, Case { 4000, 48000, 512, 43 },
                           Case { 4000, 44100, 512, 46 }, Case { 20, 48000, 512, 0 }, Case { 24000, 48000, 512, 256 },
                           Case { 22050, 44100, 512, 256 }, Case { 250, 48000, 0, 0 }, Case { 250, 0, 512, 0 },
                           Case { 250, -44100, 512, 0 } })
        EXPECT_EQ (binIndex (c.hz, c.rate, c.fftSize), c.bin) << c.hz << " Hz at " << c.rate;
}

TEST (AudioFeatureMath, BandsCoverTheDocumentedBinsAt44100And48000)
{
    struct Case { double low, high, rate; int first, end; };
    // The end is exclusive, and neighbouring bands share their border bin: at 48000 the first
    // covers bins 0 to 3 and the second 3 to 43. The top edge rounds to 256 and is held to bin
    // 255, hence the end of 256.
    for (const auto& c : { Case { 20, 250, 48000, 0, 4 }, Case { 250, 4000, 48000, 3, 44 }, Case { 4000, 24000, 48000, 43, 256 },
                           Case { 20, 250, 44100, 0, 4 }, Case { 250, 4000, 44100, 3, 47 }, Case { 4000, 22050, 44100, 46, 256 },
                           // low and high in one bin: that bin
                           Case { 100, 110, 48000, 1, 2 },
                           // wholly above the last bin: the last bin
                           Case { 30000, 40000, 48000, 255, 256 },
                           // reversed: still one bin
                           Case { 4000, 250, 48000, 43, 44 } })
    {
        const auto [first, end] = bandBins (c.low, c.high, c.rate, 512, 256);
        EXPECT_EQ (first, c.first) << c.low << "-" << c.high << " at " << c.rate;
        EXPECT_EQ (end, c.end) << c.low << "-" << c.high << " at " << c.rate;
    }
}

TEST (AudioFeatureMath, RmsOfBinsAveragesSquaresAndCountsMissingBinsAsZero)
{
    auto spectrum = spectrumWith (256, 0);
    spectrum[20] = 255;
    // Bins 3 to 43 are 41 bins with a single one at full scale, so the mean square is 1/41.
    EXPECT_NEAR (rmsOfBins (spectrum, 3, 44), 1.0 / std::sqrt (41.0), 1e-12);
    EXPECT_NEAR (bandLevel (spectrum, 250, 4000, 48000, 512), 1.0 / std::sqrt (41.0), 1e-12);
    EXPECT_NEAR (overallLevel (spectrum), 1.0 / 16.0, 1e-12);

    const auto full = spectrumWith (4, 255);
    // Bins 2 and 3 exist, 4 and 5 do not, yet the sum is still divided by four: sqrt (2 / 4).
    EXPECT_NEAR (rmsOfBins (full, 2, 6), std::sqrt (0.5), 1e-12);
    EXPECT_EQ (rmsOfBins (full, 1, 2), 1.0);
    // An empty range has no bins to divide by and must give 0, not NaN.
    EXPECT_EQ (rmsOfBins (full, 2, 2), 0.0);
    EXPECT_EQ (overallLevel ({}), 0.0);
}

TEST (AudioFeatureMath, FluxCountsOnlyRisesAndTheFirstFrameRisesFromZero)
{
    AudioFeatureAnalyser analyser (4);
    const std::vector<uint8_t> first { 255, 51, 0, 102 };
    EXPECT_NEAR (spectralFlux (first, analyser), (255 + 51 + 0 + 102) / 255.0 / 4.0, 1e-9);

    (void) analyser.update (first, 48000, 512);
    const std::vector<uint8_t> second { 0, 102, 0, 102 };
    // Bin 0 falls from 255 to 0 and adds nothing; only bin 1 rises, by 51. The tolerance is wider
    // here because the history is stored as floats.
    EXPECT_NEAR (spectralFlux (second, analyser), (51 / 255.0) / 4.0, 1e-7);
    EXPECT_EQ (spectralFlux ({}, analyser), 0.0);
}

TEST (AudioFeatureMath, MomentumWeighsBassMidHighAndFlux)
{
    AudioFeatures f;
    f.bass = 0.5;
    f.mid = 0.5;
    f.high = 0.5;
    f.spectralFlux = 1.0;
    f.level = 1.0; // not part of it
    EXPECT_NEAR (f.computeMomentum(), 0.45 * 0.5 + 0.3 * 0.5 + 0.15 * 0.5 + 0.1, 1e-12);

    // The weights add up to 1, so inputs of 2 would give 2 without the final clamp.
    f.bass = f.mid = f.high = f.spectralFlux = 2.0;
    EXPECT_EQ (f.computeMomentum(), 1.0);
}

TEST (AudioFeatureMath, EnvelopeUsesAttackWhenRisingAndReleaseOtherwise)
{
    EXPECT_NEAR (followEnvelope (0.0, 1.0, 0.5, 0.1), 0.5, 1e-12);
    EXPECT_NEAR (followEnvelope (1.0, 0.0, 0.5, 0.1), 0.9, 1e-12);
    EXPECT_EQ (followEnvelope (0.4, 0.4, 0.5, 0.1), 0.4);
    // Rates are clamped, so a NaN rate holds the value and a rate above 1 jumps.
    EXPECT_EQ (followEnvelope (0.3, 1.0, notANumber, 0.1), 0.3);
    EXPECT_EQ (followEnvelope (0.3, 1.0, 5.0, 0.1), 1.0);
    // The NaN reaches the result, which is then clamped to 0; a target replaced by 0 beforehand
    // would have given 0.15.
    EXPECT_EQ (followEnvelope (0.3, notANumber, 0.5, 0.5), 0.0);
}

TEST (AudioFeatureMath, AnalyserSmoothsTheFirstFrameAndKeepsItsHistory)
{
    AudioFeatureAnalyser analyser (256);
    auto spectrum = spectrumWith (256, 0);
    spectrum[20] = 255;

    const auto f = analyser.update (spectrum, 48000, 512);
    const auto rawMid = 1.0 / std::sqrt (41.0);
    const auto rawFlux = 1.0 / 256.0;
    // Smoothing starts from zero, so the first output is the attack rate times the raw value: 0.45
    // for mid, 0.55 for level and 0.65 for flux.
    EXPECT_NEAR (f.mid, 0.45 * rawMid, 1e-12);
    EXPECT_NEAR (f.level, 0.55 / 16.0, 1e-12);
    EXPECT_EQ (f.bass, 0.0);
    EXPECT_EQ (f.high, 0.0);
    EXPECT_NEAR (f.spectralFlux, 0.65 * rawFlux, 1e-9);
    EXPECT_EQ (f.spectralFlux2, f.spectralFlux);
    EXPECT_EQ (f.momentum, f.computeMomentum());
    EXPECT_EQ (analyser.previousSpectrum()[20], 1.0f);

    // The same frame again: no rise, so the flux releases.
    const auto g = analyser.update (spectrum, 48000, 512);
    EXPECT_NEAR (g.spectralFlux, f.spectralFlux * 0.82, 1e-9);
}

TEST (AudioFeatureMath, DecayKeepsTheDocumentedShareOfEachFeature)
{
    AudioFeatureAnalyser analyser (256);
    // A fill above zero in every bin gives each band something to decay, so no comparison below
    // passes merely as 0 against 0.
    const auto f = analyser.update (spectrumWith (256, 200), 48000, 512);
    const auto d = analyser.decay();
    EXPECT_NEAR (d.level, f.level * 0.9, 1e-12);
    EXPECT_NEAR (d.bass, f.bass * 0.9, 1e-12);
    EXPECT_NEAR (d.mid, f.mid * 0.8, 1e-12);
    EXPECT_NEAR (d.high, f.high * 0.84, 1e-12);
    EXPECT_NEAR (d.spectralFlux, f.spectralFlux * 0.82, 1e-12);
    EXPECT_NEAR (d.spectralFlux2, f.spectralFlux2 * 0.82, 1e-12);
    // Momentum is computed again from the decayed features; it has no decay rate of its own.
    EXPECT_EQ (d.momentum, d.computeMomentum());
}

TEST (AudioFeatureMath, ResetAndASpectrumOfAnotherSizeStartFromZeroHistory)
{
    AudioFeatureAnalyser analyser (0); // rounded up to one bin
    EXPECT_EQ (analyser.previousSpectrum().size(), 1u);

    (void) analyser.update (spectrumWith (8, 255), 48000, 16);
    EXPECT_EQ (analyser.previousSpectrum(), std::vector<float> (8, 1.0f));

    analyser.reset();
    EXPECT_EQ (analyser.previousSpectrum(), std::vector<float> (8, 0.0f));
    EXPECT_EQ (analyser.smoothedFeatures(), AudioFeatures {});

    (void) analyser.update (spectrumWith (8, 255), 48000, 16);
    // Had the old history been kept, the flux would have released from 0.65 to 0.65 * 0.82 =
    // 0.533. With a raw flux of 1 it attacks instead, to 0.65 + 0.35 * 0.65 = 0.8775.
    const auto f = analyser.update (spectrumWith (4, 255), 48000, 16);
    // The history restarted at zeros of the new size, so the full frame rises again.
    EXPECT_GT (f.spectralFlux, 0.65 * 0.82);
    EXPECT_EQ (analyser.previousSpectrum().size(), 4u);
}
