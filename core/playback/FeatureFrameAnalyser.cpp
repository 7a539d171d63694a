#include "core/playback/FeatureFrameAnalyser.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace tavro::app
{

FeatureFrameAnalyser::FeatureFrameAnalyser()
    : fft (std::make_unique<juce::dsp::FFT> (fftOrder)),
      window (static_cast<size_t> (frameSize)),
      magnitudes (static_cast<size_t> (binCount), 0.0f),
      fftBuffer (static_cast<size_t> (frameSize * 2), 0.0f),
      spectrumBytes (static_cast<size_t> (binCount), 0)
{
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = (1.0f - std::cos (static_cast<float> (i) * juce::MathConstants<float>::twoPi / static_cast<float> (frameSize - 1))) * 0.5f;
}

FeatureFrameAnalyser::~FeatureFrameAnalyser() = default;

void FeatureFrameAnalyser::reset()
{
    std::fill (magnitudes.begin(), magnitudes.end(), 0.0f);
    std::fill (spectrumBytes.begin(), spectrumBytes.end(), uint8_t { 0 });
    analyser.reset();
}

AudioFeatures FeatureFrameAnalyser::analyse (const float* frame, double sampleRate)
{
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    for (size_t i = 0; i < window.size(); ++i)
        fftBuffer[i] = window[i] * frame[i];

    // Magnitudes of the non-negative frequencies, unnormalised: a full-scale
    // sine centred on a bin reads frameSize / 4 there, hence the 1 / frameSize.
    fft->performFrequencyOnlyForwardTransform (fftBuffer.data(), true);

    constexpr float keep = 0.78f;
    constexpr float take = 1.0f - keep;
    constexpr float scale = 1.0f / static_cast<float> (frameSize);

    for (size_t i = 0; i < magnitudes.size(); ++i)
    {
        magnitudes[i] = magnitudes[i] * keep + (fftBuffer[i] * scale) * take;

        // A decoder can hand out NaN or infinite samples from a damaged file;
        // without this one such frame would poison the bin for the rest of the track.
        if (! std::isfinite (magnitudes[i]))
            magnitudes[i] = 0.0f;

        const auto dB = magnitudes[i] > 0.0f ? 20.0f * std::log10 (magnitudes[i]) : -90.0f;
        const auto v = std::clamp ((dB + 90.0f) / 80.0f, 0.0f, 1.0f);
        spectrumBytes[i] = static_cast<uint8_t> (v * 255.0f);
    }

    return analyser.update (spectrumBytes, sampleRate, frameSize);
}

} // namespace tavro::app
