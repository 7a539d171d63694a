/*
 * Passes mono samples from one producer to one consumer through a fixed ring. The producer alone
 * stores writeIndex and the consumer alone stores readIndex; each reads the other's index with
 * acquire, paired with the release store that follows the copying, so samples are complete before
 * they are seen and slots are free before they are reused.
 */
#include "core/playback/MonoSampleRing.h"

#include <algorithm>

namespace tavro::app
{

namespace
{
// Handles the wrap: write 10 and read 4090 give 10 - 4090 + 4096 = 16.
int waiting (int write, int read) noexcept
{
    return write >= read ? write - read : write - read + MonoSampleRing::capacity;
}
} // namespace

MonoSampleRing::MonoSampleRing()
    : samples (static_cast<size_t> (capacity), 0.0f)
{
}

int MonoSampleRing::push (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return 0;

    auto w = writeIndex.load (std::memory_order_relaxed);
    const auto r = readIndex.load (std::memory_order_acquire);
    // The slot held back keeps a full ring apart from an empty one, where the indices are equal.
    const auto free = capacity - 1 - waiting (w, r);
    const auto count = std::min (free, numSamples);

    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c] != nullptr ? channels[c][i] : 0.0f;
        // A null channel adds silence but still counts in the divisor.
        samples[static_cast<size_t> (w)] = sum / static_cast<float> (numChannels);
        w = (w + 1) % capacity;
    }

    writeIndex.store (w, std::memory_order_release);
    return count;
}

int MonoSampleRing::available() const noexcept
{
    return waiting (writeIndex.load (std::memory_order_acquire), readIndex.load (std::memory_order_acquire));
}

bool MonoSampleRing::readFrame (float* destination, int frameSize, int hop) noexcept
{
    const auto w = writeIndex.load (std::memory_order_acquire);
    const auto r = readIndex.load (std::memory_order_relaxed);
    if (frameSize <= 0 || frameSize >= capacity || waiting (w, r) < frameSize)
        return false;

    for (int i = 0; i < frameSize; ++i)
        destination[i] = samples[static_cast<size_t> ((r + i) % capacity)];

    // A hop beyond the frame is cut to frameSize; a negative one becomes 0, which leaves the same
    // frame to be read again.
    readIndex.store ((r + std::clamp (hop, 0, frameSize)) % capacity, std::memory_order_release);
    return true;
}

int MonoSampleRing::discardAll() noexcept
{
    return discard (capacity);
}

int MonoSampleRing::discard (int maximum) noexcept
{
    const auto r = readIndex.load (std::memory_order_relaxed);
    const auto dropped = std::clamp (waiting (writeIndex.load (std::memory_order_acquire), r), 0, std::max (maximum, 0));
    readIndex.store ((r + dropped) % capacity, std::memory_order_release);
    return dropped;
}

} // namespace tavro::app
