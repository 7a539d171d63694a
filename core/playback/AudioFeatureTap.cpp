#include "core/playback/AudioFeatureTap.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavro::app
{

AudioFeatureTap::AudioFeatureTap()
    : juce::Thread ("Tavro audio analysis")
{
    startThread (juce::Thread::Priority::low);
}

AudioFeatureTap::~AudioFeatureTap()
{
    // Waits however long a busy machine takes: a thread stopped by force aborts the process.
    stopThread (-1);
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
                frames.reset();
                ring.discardAll();
            }

            if (! ring.readFrame (frame.data(), frameSize, hopSize))
                break;

            publish (frames.analyse (frame.data(), sampleRateHz.load()), handledGeneration);
            analysed = true;

            if (threadShouldExit())
                return;
        }

        if (analysed)
            continue;

        // Once the features have died away there is nothing to do until samples come
        // again: the thread then looks four times a second rather than 60, and the
        // engine wakes it when play starts.
        bool resting = false;
        if (const auto now = monotonicMs(); now - lastPushMs.load (std::memory_order_relaxed) > idleAfterMs)
        {
            const auto decayed = frames.decay();
            // Woken for play, it keeps looking often until the first samples come.
            resting = now - wokenMs.load (std::memory_order_relaxed) > idleAfterMs
                   && decayed.level < silentBelow && decayed.bass < silentBelow && decayed.mid < silentBelow
                   && decayed.high < silentBelow && decayed.spectralFlux < silentBelow
                   && decayed.spectralFlux2 < silentBelow && decayed.momentum < silentBelow;
            publish (decayed, handledGeneration);
        }

        wait (resting ? restingWaitMs : 16);
    }
}

void AudioFeatureTap::expectSamples()
{
    wokenMs.store (monotonicMs(), std::memory_order_relaxed);
    notify();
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
