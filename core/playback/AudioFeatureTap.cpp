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

void AudioFeatureTap::pushSamples (const float* const* channels, int numChannels, int numSamples, int64_t queuedSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    // Counted before the clock moves, so that a frame is never placed earlier than its sound.
    if (const auto accepted = ring.push (channels, numChannels, numSamples); accepted < numSamples)
        samplesPassed.fetch_add (numSamples - accepted);
    moveClock (numSamples, queuedSamples);
    lastPushMs.store (monotonicMs(), std::memory_order_relaxed);
}

void AudioFeatureTap::passSamples (int numSamples, int64_t queuedSamples) noexcept
{
    if (numSamples <= 0)
        return;
    samplesPassed.fetch_add (numSamples);
    moveClock (numSamples, queuedSamples);
}

void AudioFeatureTap::moveClock (int numSamples, int64_t queuedSamples) noexcept
{
    const auto end = renderedSamples.fetch_add (numSamples) + numSamples;
    lastBlock.store ({ end, std::max<int64_t> (queuedSamples, 0), numSamples, playoutClockNs(), sampleRateHz.load() });
}

void AudioFeatureTap::setSampleRate (double rate)
{
    sampleRateHz.store (std::isfinite (rate) && rate > 0.0 ? rate : 48000.0);
    reset();
}

void AudioFeatureTap::reset()
{
    const std::lock_guard lock (mutex);
    resetAtSample = renderedSamples.load();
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
    // The ring's samples that the read position has passed; with the device's samples that
    // never reached the ring, where in the device's count the next frame begins.
    int64_t samplesRead = 0;
    int64_t latestEnd = 0;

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
                waiting.clear();
                // The samples rendered before the reset; those after it are the new sound's.
                const auto stale = resetAtSample.load() - (samplesRead + samplesPassed.load());
                samplesRead += ring.discard (static_cast<int> (std::clamp<int64_t> (stale, 0, MonoSampleRing::capacity)));
            }

            if (! ring.readFrame (frame.data(), frameSize, hopSize))
                break;

            const auto frameEnd = samplesRead + frameSize + samplesPassed.load();
            samplesRead += hopSize;
            waiting.push (frameEnd, frames.analyse (frame.data(), sampleRateHz.load()));
            latestEnd = frameEnd;
            analysed = true;

            if (threadShouldExit())
                return;
        }

        const auto nextDueMs = publishDue (handledGeneration);
        if (analysed)
        {
            // Stored once what was due is published, for whoever waits for the analysis.
            analysedEnd.store (latestEnd);
            continue;
        }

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

        wait (resting ? restingWaitMs : nextDueMs >= 0 ? std::clamp (nextDueMs, 1, 16) : 16);
    }
}

int AudioFeatureTap::publishDue (uint64_t generation)
{
    const auto block = lastBlock.load();
    const auto heard = block.heardAt (playoutClockNs());
    if (const auto due = waiting.takeDue (heard))
        publish (*due, generation);

    const auto next = waiting.nextDue();
    if (! next.has_value())
        return -1;
    const auto rate = block.sampleRate > 0.0 ? block.sampleRate : sampleRateHz.load();
    return static_cast<int> (std::ceil (static_cast<double> (*next - heard) * 1000.0 / rate));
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
