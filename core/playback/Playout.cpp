/*
 * Tells which sample is being heard and which track position it belongs to. Appending blocks
 * advances the rendered count, a moment turns clock time into a sample index, and the history
 * turns that index into seconds, so both must count samples from the same first block.
 */
#include "core/playback/Playout.h"

#include <algorithm>
#include <chrono>

namespace tavro::app
{

int64_t PlayoutMoment::heardAt (int64_t nowNs) const noexcept
{
    const auto waiting = std::max<int64_t> (queued, 0);
    int64_t played = 0;
    if (sampleRate > 0.0 && nowNs > timeNs)
        played = static_cast<int64_t> (static_cast<double> (nowNs - timeNs) * sampleRate / 1.0e9);
    // With renderedEnd 1000, queued 600, blocks of 256 and 48 kHz, 2 ms later gives 1000 - 600 +
    // 96 = 496; after 10 ms the 480 is capped at 256, giving 656.
    played = std::min ({ played, std::max<int64_t> (blockSamples, 0), waiting });
    return renderedEnd - waiting + played;
}

int64_t playoutClockNs() noexcept
{
    using namespace std::chrono;
    return duration_cast<nanoseconds> (steady_clock::now().time_since_epoch()).count();
}

void PlayoutHistory::append (uint64_t stretch, int numSamples, double startSeconds, double endSeconds) noexcept
{
    if (numSamples < 1)
        return;
    // Starting from capacity - 1, the first block lands in slot 0; once full, each append
    // overwrites the oldest.
    newest = (newest + 1) % capacity;
    blocks[static_cast<size_t> (newest)] = { rendered, numSamples, stretch, startSeconds, endSeconds };
    count = std::min (count + 1, capacity);
    rendered += numSamples;
}

double PlayoutHistory::positionAt (int64_t index, uint64_t stretch, double stretchStart) const noexcept
{
    if (count == 0)
        return stretchStart;

    const auto seen = [&] (const Block& block, double seconds) { return block.stretch == stretch ? seconds : stretchStart; };
    const auto& last = blocks[static_cast<size_t> (newest)];
    if (index >= last.start + last.samples)
        return seen (last, last.endSeconds);

    for (int back = 0; back < count; ++back)
    {
        const auto& block = blocks[static_cast<size_t> ((newest - back + capacity) % capacity)];
        // Blocks adjoin and the walk goes from newest to oldest, so the first one starting at or
        // before the index contains it.
        if (index >= block.start)
        {
            const auto fraction = static_cast<double> (index - block.start) / static_cast<double> (block.samples);
            return seen (block, block.startSeconds + (block.endSeconds - block.startSeconds) * fraction);
        }
        if (back == count - 1)
            return seen (block, block.startSeconds);
    }
    return stretchStart;
}

} // namespace tavro::app
