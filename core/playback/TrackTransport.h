#pragma once

#include "core/playback/ReadAheadStream.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tavro::app
{

/** One track's decoding chain for the audio engine: the file's reader, a
    read-ahead stream filled on a shared background thread, and a resampler
    that plays a file at its own rate on a device of another rate.

    Positions and lengths are in seconds of the file itself, whatever the
    device's rate. stop() never waits: the next render fades the block out,
    so a pause costs the caller nothing even when no device renders at all.

    Threads: render on the audio thread; start, stop, setGain, setPosition and
    the queries on the message thread, at any time, through atomics only: the
    audio thread never waits for them. The audio thread stops a track that runs
    out only if none of start, stop and setPosition came since its block began:
    one that lands as the track ends stands, and the next block follows it.
    prepare and release run while no block renders (before the transport is
    shared, or in the device's start and stop callbacks). The destructor waits
    for the read-ahead thread's slice, so it runs on the message thread once the
    audio thread is done with the transport.
*/
class TrackTransport
{
public:
    /** The reader is owned from here on; readAheadThread must outlive the transport. */
    TrackTransport (std::unique_ptr<juce::AudioFormatReader> reader, juce::TimeSliceThread& readAheadThread,
                    int readAheadSamples, int maximumChannels);
    ~TrackTransport();

    TrackTransport (const TrackTransport&) = delete;
    TrackTransport& operator= (const TrackTransport&) = delete;

    /** Prepares the chain for the device's block size and rate; waits (a few
        seconds at most) until the read-ahead holds the first samples to play.
    */
    void prepare (int blockSize, double deviceSampleRate);
    /** Frees the resampler's buffers; render outputs silence until the next prepare. */
    void release();

    void start() noexcept;
    /** Stops without waiting; the next render fades out over its first 256 samples. */
    void stop() noexcept;
    /** False after stop and once the stream has run out. */
    bool isPlaying() const noexcept { return (control.load() & playingBit) != 0; }

    /** The gain of the next rendered block; a change ramps over that block. */
    void setGain (float newGain) noexcept { gain = newGain; }

    /** Seconds from the start of the file, clamped to the file: negative values
        and NaN give the start, values past the end (infinity too) give the end.
        Waits (a few seconds at most) until the read-ahead holds the new place,
        so that the audio thread moves there at its next block without a gap.
        Neither starts nor stops the track.
    */
    void setPosition (double seconds);
    double positionSeconds() const noexcept;
    double lengthSeconds() const noexcept;

    /** True while the read position is at or past the end of the file. */
    bool hasStreamFinished() const noexcept;

    double fileSampleRate() const noexcept { return fileRate; }

    /** Audio thread: adds nothing, replaces the region with this track's audio
        (or silence while stopped or unprepared). False when the track plays but
        the read-ahead did not hold the whole block: the rest of it is silent.
    */
    bool render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

private:
    /** The stream as the resampler's input; counts what it could not supply. */
    class StreamSource : public juce::AudioSource
    {
    public:
        explicit StreamSource (ReadAheadStream& from) : stream (from) {}
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

        int missing = 0;

    private:
        ReadAheadStream& stream;
    };

    /** Message thread: counts a command and sets whether the track plays. */
    void command (bool play) noexcept;

    static constexpr uint32_t playingBit = 1;
    static constexpr uint32_t oneCommand = 2;

    const double fileRate;
    ReadAheadStream stream;
    StreamSource streamSource { stream };
    juce::ResamplingAudioSource resampler;
    std::atomic<bool> prepared { false };
    std::atomic<bool> resampling { false };
    // (commands << 1) | playing: start, stop and setPosition each count one command. The
    // audio thread only clears the playing bit, with a compare-and-swap from the word it
    // began the block with, so it never undoes a command it has not seen.
    std::atomic<uint32_t> control { 0 };
    std::atomic<float> gain { 1.0f };
    // Audio thread only.
    bool wasPlaying = false;
    float lastGain = 1.0f;
};

} // namespace tavro::app
