#pragma once

#include "core/playback/AudioFeatures.h"
#include "core/playback/FeatureFrameAnalyser.h"
#include "core/playback/MonoSampleRing.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tavro::app
{

/** Measures what is playing, for the visuals.

    The audio thread hands every rendered block to pushSamples, which folds it to
    mono into a lock-free ring. The tap's own low-priority thread, "Tavro audio
    analysis", cuts the stream into 512-sample frames overlapping by 256, takes a
    Hann-windowed FFT of each, keeps a smoothed 256-bin spectrum of bytes and
    publishes the features derived from it. Without pushes for more than 400 ms
    the published features decay towards zero.

    Threads: pushSamples on the audio thread only; setSampleRate, reset, features
    and isRunning on any thread (the message thread and the device thread that
    starts a device). A reset is performed by the analysis thread, which alone
    touches the analysis state; the caller only bumps a generation and clears the
    published features, so it never races the two running threads.
*/
class AudioFeatureTap : public juce::Thread
{
public:
    static constexpr int frameSize = FeatureFrameAnalyser::frameSize;
    static constexpr int hopSize = frameSize / 2;
    static constexpr int64_t idleAfterMs = 400;
    /** Features that have decayed below this are silence: the thread rests. */
    static constexpr double silentBelow = 1.0e-4;
    static constexpr int restingWaitMs = 250;

    /** Starts the analysis thread at low priority. */
    AudioFeatureTap();
    /** Stops the analysis thread, waiting at most 1000 ms. */
    ~AudioFeatureTap() override;

    AudioFeatureTap (const AudioFeatureTap&) = delete;
    AudioFeatureTap& operator= (const AudioFeatureTap&) = delete;

    /** Audio thread only: allocates, locks and waits for nothing. What does not
        fit into the ring is dropped.
    */
    void pushSamples (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** A rate that is not a positive finite number stores 48000; then resets. */
    void setSampleRate (double rate);

    /** Published features read all zeros when this returns; the next frame starts
        from an empty ring and a zero history.
    */
    void reset();

    [[nodiscard]] AudioFeatures features() const;

    /** The rate the analysis assumes, in Hz. */
    [[nodiscard]] double sampleRate() const noexcept { return sampleRateHz.load(); }

    /** True within 400 ms of the last push; false before the first one. */
    [[nodiscard]] bool isRunning() const;

    /** Play is starting: a resting thread looks at once, and often until samples come. */
    void expectSamples();

    /** The monotonic clock this tap measures idleness with, in milliseconds. */
    static int64_t monotonicMs() noexcept;

private:
    void run() override;
    void publish (const AudioFeatures& features, uint64_t generation);

    MonoSampleRing ring;
    std::atomic<double> sampleRateHz { 48000.0 };
    std::atomic<int64_t> lastPushMs { 0 };
    std::atomic<int64_t> wokenMs { 0 };
    std::atomic<uint64_t> resetGeneration { 0 };

    FeatureFrameAnalyser frames; // the analysis thread's alone once it runs

    mutable std::mutex mutex;
    AudioFeatures published; // guarded by mutex, as is the generation check before publishing
};

} // namespace tavro::app
