#pragma once

#include "core/playback/AudioFeatures.h"
#include "core/playback/FeatureDelay.h"
#include "core/playback/FeatureFrameAnalyser.h"
#include "core/playback/LatestValue.h"
#include "core/playback/MonoSampleRing.h"
#include "core/playback/Playout.h"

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
    publishes the features derived from it once the listener hears the frame they
    were measured on: a block is rendered while the sound before it still waits in
    the device's queue, and the picture keeps step with the sound, not with the
    render. Without pushes for more than 400 ms the published features decay
    towards zero.

    Every block the device plays counts, pushed or passed: the tap counts the
    device's samples, and with each block learns how many are still ahead of the
    ear (the device's latency and the block). A frame is due once the sample heard
    (PlayoutMoment) passes its last one. Samples the ring had no room for, and the
    ones a reset discards, count as passed; when they fall between samples that
    still wait in the ring, those are shown late by as much, never early.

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
        fit into the ring is dropped. queuedSamples are still ahead of the ear once
        the block is handed over, the block included; 0 (no device, or one that plays
        at once) publishes its features as soon as they are measured.
    */
    void pushSamples (const float* const* channels, int numChannels, int numSamples, int64_t queuedSamples = 0) noexcept;

    /** Audio thread only: the device played a block the picture does not measure (a paused
        track's silence); it only moves the tap's count of samples on. Not a push.
    */
    void passSamples (int numSamples, int64_t queuedSamples) noexcept;

    /** A rate that is not a positive finite number stores 48000; then resets. */
    void setSampleRate (double rate);

    /** Published features read all zeros when this returns; the next frame starts
        from a zero history and the samples pushed after this call (the ones before it
        are dropped), and no features measured before it are shown.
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

    /** How far the analysis has come, in the device's samples: just past the last frame it
        measured and, if due, published. Any thread.
    */
    [[nodiscard]] int64_t analysedThrough() const noexcept { return analysedEnd.load(); }

private:
    void run() override;
    void publish (const AudioFeatures& features, uint64_t generation);
    /** The analysis thread: publishes what is due and says in how many ms the next is, or -1. */
    int publishDue (uint64_t generation);
    void moveClock (int numSamples, int64_t queuedSamples) noexcept;

    MonoSampleRing ring;
    std::atomic<double> sampleRateHz { 48000.0 };
    std::atomic<int64_t> lastPushMs { 0 };
    std::atomic<int64_t> wokenMs { 0 };
    std::atomic<uint64_t> resetGeneration { 0 };

    // The audio thread's: the device's samples so far, those that never reached the ring, and
    // the moment of the last block, which the analysis thread reads.
    std::atomic<int64_t> renderedSamples { 0 };
    std::atomic<int64_t> samplesPassed { 0 };
    LatestValue<PlayoutMoment> lastBlock;
    std::atomic<int64_t> analysedEnd { 0 };
    std::atomic<int64_t> resetAtSample { 0 }; // the device's count when the last reset came

    FeatureFrameAnalyser frames; // the analysis thread's alone once it runs
    FeatureDelay waiting;        // the analysis thread's alone

    mutable std::mutex mutex;
    AudioFeatures published; // guarded by mutex, as is the generation check before publishing
};

} // namespace tavro::app
