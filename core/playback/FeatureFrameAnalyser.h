#pragma once

#include "core/playback/AudioFeatureMath.h"
#include "core/playback/AudioFeatures.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace juce::dsp
{
class FFT;
}

namespace tavro::app
{

/** Turns 512-sample mono frames into features: a Hann-windowed FFT, magnitudes
    smoothed over frames (0.78 of the old value, 0.22 of the new), a spectrum of
    256 bytes (-90 dB and below 0, -10 dB and above 255) and the smoothed
    features of AudioFeatureAnalyser.

    Allocates only in its constructor. Not thread-safe: one thread at a time.
*/
class FeatureFrameAnalyser
{
public:
    static constexpr int fftOrder = 9;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int binCount = frameSize / 2;

    FeatureFrameAnalyser();
    ~FeatureFrameAnalyser();

    FeatureFrameAnalyser (const FeatureFrameAnalyser&) = delete;
    FeatureFrameAnalyser& operator= (const FeatureFrameAnalyser&) = delete;

    /** Folds one frame of frameSize samples into the state; returns the features. */
    AudioFeatures analyse (const float* frame, double sampleRate);

    /** The idle step: the smoothed features fall towards zero; the spectrum stays. */
    AudioFeatures decay() { return analyser.decay(); }

    /** Magnitudes, spectrum and feature history all back to zero. */
    void reset();

    const std::vector<uint8_t>& spectrum() const noexcept { return spectrumBytes; }

private:
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window;
    std::vector<float> magnitudes;
    std::vector<float> fftBuffer;
    std::vector<uint8_t> spectrumBytes;
    AudioFeatureAnalyser analyser { binCount };
};

} // namespace tavro::app
