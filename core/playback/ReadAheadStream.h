#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tavro::app
{

/** One track's decoded audio, read ahead of the audio thread on a shared background
    thread, in a form the audio thread takes without ever waiting.

    The read-ahead thread alone uses the reader. It decodes into one of two rings and
    publishes how far each ring is filled; the audio thread copies from the ring it
    plays and publishes how far it has played. A seek asks for a position; the
    read-ahead thread fills the ring the audio thread does not play from there and
    offers it, and the audio thread takes the offer at the start of its next block. Until then it
    keeps playing where it was, so a seek never leaves a gap, and nothing the
    read-ahead thread does (a slow disk, a decoder that waits for memory) holds the
    audio thread: at worst its ring runs dry and it plays silence for what is missing.

    Threads: read on the audio thread only; seek, waitUntilReady and position on the
    message thread (or before the stream is shared); the constructor and destructor on
    the message thread. The reader is owned; readAheadThread must outlive the stream.
*/
class ReadAheadStream : private juce::TimeSliceClient
{
public:
    ReadAheadStream (std::unique_ptr<juce::AudioFormatReader> reader, juce::TimeSliceThread& readAheadThread,
                     int capacitySamples, int channels);
    /** Waits for a slice the read-ahead thread may be running on this stream. */
    ~ReadAheadStream() override;

    ReadAheadStream (const ReadAheadStream&) = delete;
    ReadAheadStream& operator= (const ReadAheadStream&) = delete;

    int64_t totalLength() const noexcept { return length; }

    /** Playback continues from sample (clamped to the stream) once its first samples are read. */
    void seek (int64_t sample);
    /** Waits until the last position asked for is read and offered, at most timeoutMs; false when not. */
    bool waitUntilReady (int timeoutMs);
    /** The position playback has reached, or the one last asked for while it is not taken yet. */
    int64_t position() const noexcept;

    /** Audio thread: moves to the position last offered, if one is; true when it moved. */
    bool takeOffer() noexcept;
    /** Audio thread: replaces the region with the next samples and returns how many there
        were; the rest is silent. Never waits, allocates or locks.
    */
    int read (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;
    /** Audio thread: the position has reached the end and no other position is asked for. */
    bool hasFinished() const noexcept;

private:
    int useTimeSlice() override;
    void offerRequested (uint32_t sequence, int64_t target);
    int64_t fill (int ring, int64_t from, int64_t until);

    static constexpr uint64_t targetBits = 40;
    static constexpr uint64_t targetMask = (uint64_t { 1 } << targetBits) - 1;

    std::unique_ptr<juce::AudioFormatReader> source;
    juce::TimeSliceThread& thread;
    const int64_t length;
    const int capacity;
    juce::AudioBuffer<float> rings[2];
    juce::WaitableEvent offerMade;

    // Message thread: (sequence << 40) | target.
    std::atomic<uint64_t> requested;
    // How long a ring with nothing to read waits before it is looked at again.
    const int restingSliceMs;
    // Read-ahead thread: 0, or (sequence << 2) | (ring << 1) | 1 while an offer waits.
    std::atomic<uint64_t> offered { 0 };
    std::atomic<uint32_t> lastOffered { 0 };
    // Read-ahead thread, before an offer: where the ring starts; while it fills, how far.
    std::atomic<int64_t> ringStart[2] {};
    std::atomic<int64_t> ringEnd[2] {};
    // Audio thread: the ring it plays, the sequence it took and how far it played.
    std::atomic<int> playingRing { 0 };
    std::atomic<uint32_t> playingSequence { 0 };
    std::atomic<int64_t> playPosition { 0 };

    // Read-ahead thread only.
    uint32_t producedSequence = 0;
    int producedRing = 0;
};

} // namespace tavro::app
