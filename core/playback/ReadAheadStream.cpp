// How a position travels between the three threads:
//
//   message thread   seek: requested := (sequence + 1, target)
//   read-ahead       sees a sequence it has not offered: takes back an offer the audio
//                    thread has not taken (or finds it taken), fills the ring the audio
//                    thread does not play from the target, then offers that ring
//   audio thread     takes the offer at the start of a block, plays that ring from its
//                    start and publishes how far it played
//
// An offer is taken or taken back with one compare-and-swap on `offered`, so exactly one
// of the two threads owns the offered ring at any moment. Within a ring the read-ahead
// thread writes only positions at or past what it has published as filled and less than
// a ring's length past the position the audio thread had reached, which the audio thread
// only moves forward: the slots it writes are never the slots being read.

#include "core/playback/ReadAheadStream.h"

#include <algorithm>
#include <chrono>

namespace tavro::app
{

namespace
{
constexpr uint32_t sequenceMask = 0xFFFFFF;
// Decoded per slice, so that a seek waits for at most one slice of another stream.
constexpr int64_t samplesPerSlice = 4096;
// What a seek reads before it is offered: enough for the audio thread to outrun the
// next slice by far.
constexpr int64_t samplesBeforeOffer = 16384;
constexpr int idleSliceMs = 20;
// A full ring, or one holding the file's end, has nothing to read until the audio
// thread plays some of it, and a paused one never does: the thread looks again after
// a quarter of the ring's length in time (a seek wakes it at once), so that a paused
// player is not woken 50 times a second per stream.
constexpr int restingSliceMsAtMost = 250;

uint32_t nextSequence (uint32_t sequence) noexcept
{
    const auto next = (sequence + 1) & sequenceMask;
    return next == 0 ? 1 : next;
}
} // namespace

ReadAheadStream::ReadAheadStream (std::unique_ptr<juce::AudioFormatReader> reader, juce::TimeSliceThread& readAheadThread,
                                  int capacitySamples, int channels)
    : source (std::move (reader)),
      thread (readAheadThread),
      length (std::max<juce::int64> (0, source->lengthInSamples)),
      capacity (std::max (capacitySamples, static_cast<int> (samplesBeforeOffer) * 2)),
      rings { juce::AudioBuffer<float> (std::max (channels, 1), capacity), juce::AudioBuffer<float> (std::max (channels, 1), capacity) },
      requested ((uint64_t { 1 } << targetBits) | 0),
      restingSliceMs (source->sampleRate > 0.0
                          ? std::clamp (static_cast<int> (capacity * 1000.0 / (4.0 * source->sampleRate)), idleSliceMs, restingSliceMsAtMost)
                          : idleSliceMs)
{
    rings[0].clear();
    rings[1].clear();
    thread.addTimeSliceClient (this);
}

ReadAheadStream::~ReadAheadStream()
{
    thread.removeTimeSliceClient (this);
}

void ReadAheadStream::seek (int64_t sample)
{
    const auto target = static_cast<uint64_t> (std::clamp<int64_t> (sample, 0, length)) & targetMask;
    const auto sequence = nextSequence (static_cast<uint32_t> (requested.load() >> targetBits));
    requested.store ((uint64_t { sequence } << targetBits) | target, std::memory_order_release);
    thread.moveToFrontOfQueue (this);
}

bool ReadAheadStream::waitUntilReady (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        const auto wanted = static_cast<uint32_t> (requested.load (std::memory_order_acquire) >> targetBits);
        if (lastOffered.load (std::memory_order_acquire) == wanted)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        offerMade.wait (static_cast<int> (std::min<long long> (left, 5)));
    }
}

int64_t ReadAheadStream::position() const noexcept
{
    const auto asked = requested.load (std::memory_order_acquire);
    if (static_cast<uint32_t> (asked >> targetBits) != playingSequence.load (std::memory_order_acquire))
        return static_cast<int64_t> (asked & targetMask);
    return playPosition.load (std::memory_order_acquire);
}

bool ReadAheadStream::hasFinished() const noexcept
{
    return playPosition.load (std::memory_order_relaxed) >= length
        && static_cast<uint32_t> (requested.load (std::memory_order_acquire) >> targetBits) == playingSequence.load (std::memory_order_relaxed);
}

bool ReadAheadStream::takeOffer() noexcept
{
    auto offer = offered.load (std::memory_order_acquire);
    if (offer == 0 || ! offered.compare_exchange_strong (offer, 0, std::memory_order_acq_rel))
        return false;

    const auto ring = static_cast<int> ((offer >> 1) & 1);
    playPosition.store (ringStart[ring].load (std::memory_order_relaxed), std::memory_order_relaxed);
    playingRing.store (ring, std::memory_order_relaxed);
    playingSequence.store (static_cast<uint32_t> (offer >> 2), std::memory_order_release);
    return true;
}

int ReadAheadStream::read (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const auto ring = playingRing.load (std::memory_order_relaxed);
    const auto position = playPosition.load (std::memory_order_relaxed);
    const auto filled = ringEnd[ring].load (std::memory_order_acquire);
    const auto count = static_cast<int> (std::clamp<int64_t> (filled - position, 0, numSamples));

    // Only the read pointers: the buffer's other state belongs to the read-ahead thread.
    const auto& from = rings[ring];
    const auto slot = static_cast<int> (position % capacity);
    const auto firstPart = std::min (count, capacity - slot);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = from.getReadPointer (std::min (channel, from.getNumChannels() - 1));
        auto* into = buffer.getWritePointer (channel, startSample);
        if (firstPart > 0)
            juce::FloatVectorOperations::copy (into, samples + slot, firstPart);
        if (count > firstPart)
            juce::FloatVectorOperations::copy (into + firstPart, samples, count - firstPart);
        if (count < numSamples)
            juce::FloatVectorOperations::clear (into + count, numSamples - count);
    }

    playPosition.store (position + count, std::memory_order_release);
    return count;
}

int64_t ReadAheadStream::fill (int ring, int64_t from, int64_t until)
{
    auto& into = rings[ring];
    while (from < until)
    {
        const auto slot = static_cast<int> (from % capacity);
        const auto count = static_cast<int> (std::min<int64_t> (until - from, capacity - slot));
        if (! source->read (&into, slot, count, from, true, true))
            into.clear (slot, count);
        from += count;
        ringEnd[ring].store (from, std::memory_order_release);
    }
    return from;
}

void ReadAheadStream::offerRequested (uint32_t sequence, int64_t target)
{
    // The ring to fill is the one the audio thread does not play: the last offered one
    // when the offer is taken back in time, the other one when it was taken.
    int ring = 1 - producedRing;
    auto offer = offered.load (std::memory_order_acquire);
    if (offer != 0 && offered.compare_exchange_strong (offer, 0, std::memory_order_acq_rel))
        ring = producedRing;

    ringStart[ring].store (target, std::memory_order_relaxed);
    ringEnd[ring].store (target, std::memory_order_relaxed);
    fill (ring, target, std::min (length, target + samplesBeforeOffer));

    producedRing = ring;
    producedSequence = sequence;
    offered.store ((uint64_t { sequence } << 2) | (uint64_t (ring) << 1) | 1, std::memory_order_release);
    lastOffered.store (sequence, std::memory_order_release);
    offerMade.signal();
}

int ReadAheadStream::useTimeSlice()
{
    const auto asked = requested.load (std::memory_order_acquire);
    const auto sequence = static_cast<uint32_t> (asked >> targetBits);
    if (sequence != producedSequence)
    {
        offerRequested (sequence, static_cast<int64_t> (asked & targetMask));
        return 0;
    }

    const auto ring = producedRing;
    // The audio thread plays this ring from its start once it took the offer, and only
    // moves forward: everything a ring's length past where it was is free to write.
    auto reached = ringStart[ring].load (std::memory_order_relaxed);
    if (playingSequence.load (std::memory_order_acquire) == producedSequence)
        reached = std::max (reached, playPosition.load (std::memory_order_acquire));

    const auto filled = ringEnd[ring].load (std::memory_order_relaxed);
    const auto until = std::min ({ length, reached + capacity, filled + samplesPerSlice });
    if (until <= filled)
        return restingSliceMs;
    fill (ring, filled, until);
    return 0;
}

} // namespace tavro::app
