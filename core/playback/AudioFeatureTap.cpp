#include "core/playback/AudioFeatureTap.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavro::app
{

AudioFeatureTap::AudioFeatureTap()
    : juce::Thread ("Tavro audio analysis"),
      fft (std::make_unique<juce::dsp::FFT> (fftOrder)),
      window (static_cast<size_t> (frameSize)),
      magnitudes (static_cast<size_t> (binCount), 0.0f),
      fftBuffer (static_cast<size_t> (frameSize * 2), 0.0f),
      spectrum (static_cast<size_t> (binCount), 0)
{
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = (1.0f - std::cos (static_cast<float> (i) * juce::MathConstants<float>::twoPi / static_cast<float> (frameSize - 1))) * 0.5f;

    startThread (juce::Thread::Priority::low);
}

AudioFeatureTap::~AudioFeatureTap()
{
    stopThread (1000);
}

int64_t AudioFeatureTap::monotonicMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

void AudioFeatureTap::pushSamples (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    ring.push (channels, numChannels, numSamples);
    lastPushMs.store (monotonicMs(), std::memory_order_relaxed);
}

void AudioFeatureTap::setSampleRate (double rate)
{
    sampleRateHz.store (std::isfinite (rate) && rate > 0.0 ? rate : 48000.0);
    reset();
}

void AudioFeatureTap::reset()
{
    const std::lock_guard lock (mutex);
    resetGeneration.fetch_add (1);
    published = AudioFeatures {};
}

AudioFeatures AudioFeatureTap::features() const
{
    const std::lock_guard lock (mutex);
    return published;
}

bool AudioFeatureTap::isRunning() const
{
    const auto last = lastPushMs.load (std::memory_order_relaxed);
    return last != 0 && monotonicMs() - last < idleAfterMs;
}

void AudioFeatureTap::run()
{
    std::vector<float> frame (static_cast<size_t> (frameSize));
    uint64_t handledGeneration = resetGeneration.load();

    while (! threadShouldExit())
    {
        bool analysed = false;

        for (;;)
        {
            // A reset asked for by another thread is carried out here, on the
            // only thread that touches the analysis state and reads the ring.
            if (const auto wanted = resetGeneration.load(); wanted != handledGeneration)
            {
                handledGeneration = wanted;
                clearAnalysis();
                ring.discardAll();
            }

            if (! ring.readFrame (frame.data(), frameSize, hopSize))
                break;

            analyseFrame (frame.data(), handledGeneration);
            analysed = true;

            if (threadShouldExit())
                return;
        }

        if (analysed)
            continue;

        if (monotonicMs() - lastPushMs.load (std::memory_order_relaxed) > idleAfterMs)
            publish (analyser.decay(), handledGeneration);

        wait (16);
    }
}

void AudioFeatureTap::clearAnalysis()
{
    std::fill (magnitudes.begin(), magnitudes.end(), 0.0f);
    std::fill (spectrum.begin(), spectrum.end(), uint8_t { 0 });
    analyser.reset();
}

void AudioFeatureTap::analyseFrame (const float* frame, uint64_t generation)
{
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    for (size_t i = 0; i < window.size(); ++i)
        fftBuffer[i] = window[i] * frame[i];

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
        spectrum[i] = static_cast<uint8_t> (v * 255.0f);
    }

    publish (analyser.update (spectrum, sampleRateHz.load(), frameSize), generation);
}

void AudioFeatureTap::publish (const AudioFeatures& features, uint64_t generation)
{
    const std::lock_guard lock (mutex);

    // Features computed from audio of before a reset that landed meanwhile would
    // undo it: the reset's zeros stay until the next frame of the new generation.
    if (resetGeneration.load() == generation)
        published = features;
}

} // namespace tavro::app
