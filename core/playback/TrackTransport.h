#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tavro::app
{

/** One track's decoding chain for the audio engine: the file's reader, a
    read-ahead buffer filled on a shared background thread, and a resampler
    that plays a file at its own rate on a device of another rate.

    Positions and lengths are in seconds of the file itself, whatever the
    device's rate. stop() never waits: the next render fades the block out,
    so a pause costs the caller nothing even when no device renders at all.

    The transport has no lock of its own. The engine calls every member with
    its lock held (render from the audio thread, the rest from the message
    thread or the device's start and stop callbacks), or before the transport
    is shared. It is destroyed outside that lock, because tearing down the
    read-ahead buffer waits for the read-ahead thread.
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

    /** Prepares the chain for the device's block size and rate; waits until the
        read-ahead buffer holds its first quarter of a second or so.
    */
    void prepare (int blockSize, double deviceSampleRate);
    /** Frees the buffers; render outputs silence until the next prepare. */
    void release();

    void start() noexcept;
    /** Stops without waiting; the next render fades out over its first 256 samples. */
    void stop() noexcept;
    /** False after stop and once the stream has run out. */
    bool isPlaying() const noexcept { return playing; }

    /** The gain of the next rendered block; a change ramps over that block. */
    void setGain (float newGain) noexcept { gain = newGain; }

    /** Seconds from the start of the file, clamped to the file: negative values
        and NaN give the start, values past the end (infinity too) give the end.
    */
    void setPosition (double seconds);
    double positionSeconds() const;
    double lengthSeconds() const;

    /** True while the read position is at or past the end of the file. */
    bool hasStreamFinished() const;

    double fileSampleRate() const noexcept { return fileRate; }

    /** Audio thread: adds nothing, replaces the region with this track's audio
        (or silence while stopped or unprepared).
    */
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

private:
    const double fileRate;
    juce::BufferingAudioSource buffering;
    juce::ResamplingAudioSource resampler;
    bool prepared = false;
    bool resampling = false;
    bool playing = false;
    bool fadingOut = false;
    float gain = 1.0f;
    float lastGain = 1.0f;
};

} // namespace tavro::app
