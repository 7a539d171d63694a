#pragma once

#include "core/playback/AudioFeatures.h"

#include <cstdint>
#include <utility>
#include <vector>

// The feature math: pure functions over a spectrum of bytes (each bin 0..255 for
// -90..-10 dB) and one small stateful analyser. Nothing here knows about threads.
namespace tavro::app
{

/** Keeps the previous frame's spectrum and the smoothed features between frames.
    Not thread-safe: one thread uses an analyser at a time.
*/
class AudioFeatureAnalyser
{
public:
    /** binCount below 1 is rounded up to 1. */
    explicit AudioFeatureAnalyser (int binCount);

    /** Folds one frame's spectrum into the smoothed features and returns them.
        A spectrum of another size than the previous one restarts the history
        at zeros of the new size.
    */
    AudioFeatures update (const std::vector<uint8_t>& spectrum, double sampleRate, int fftSize);

    /** Lets the smoothed features fall towards zero by one step and returns them. */
    AudioFeatures decay();

    /** Previous spectrum to zeros (size kept), smoothed features to zeros. */
    void reset();

    /** The last frame's bins, each byte / 255. */
    const std::vector<float>& previousSpectrum() const noexcept { return previous; }
    const AudioFeatures& smoothedFeatures() const noexcept { return smoothed; }

private:
    std::vector<float> previous;
    AudioFeatures smoothed;
};

/** 0 for NaN, infinities and x <= 0; 1 for x >= 1; else x. */
[[nodiscard]] double clampUnit (double x);

/** The FFT bin nearest to hz; 0 when fftSize < 1 or sampleRate <= 0. */
[[nodiscard]] int binIndex (double hz, double sampleRate, int fftSize);

/** The bins [first, end) of a band: never empty, within [0, binCount); neighbouring
    bands share their boundary bin.
*/
[[nodiscard]] std::pair<int, int> bandBins (double lowHz, double highHz, double sampleRate, int fftSize, int binCount);

/** RMS of bytes / 255 over [first, end); an index outside the spectrum counts 0. */
[[nodiscard]] double rmsOfBins (const std::vector<uint8_t>& spectrum, int first, int end);

[[nodiscard]] double bandLevel (const std::vector<uint8_t>& spectrum, double lowHz, double highHz, double sampleRate, int fftSize);
[[nodiscard]] double overallLevel (const std::vector<uint8_t>& spectrum);
[[nodiscard]] double nyquist (double sampleRate);

/** Mean rise (only rises count) of the bins since the analyser's previous spectrum. */
[[nodiscard]] double spectralFlux (const std::vector<uint8_t>& spectrum, const AudioFeatureAnalyser& analyser);

/** The unsmoothed features of one spectrum. */
[[nodiscard]] AudioFeatures extractFeatures (const std::vector<uint8_t>& spectrum, const AudioFeatureAnalyser& analyser,
                                             double sampleRate, int fftSize);

/** One step of current towards target: attack rate when rising, release rate otherwise. */
[[nodiscard]] double followEnvelope (double current, double target, double attack, double release);

/** Every field follows its raw value; momentum is recomputed from the smoothed fields. */
[[nodiscard]] AudioFeatures smoothFeatures (const AudioFeatures& current, const AudioFeatures& raw,
                                            double midAttack, double midRelease);

} // namespace tavro::app
