#pragma once

#include <array>
#include <cstdint>

namespace tavro::app
{

/** Where the listener's ear is in what a device was handed.

    The device's samples are counted from the first block it asked for. A block handed over
    at timeNs ended at renderedEnd, with queued samples (the block included) still ahead of
    the ear. Until the next block the ear moves on in real time, by at most that one block:
    a device that stops asking has stopped playing too (a corked stream), and the ear never
    passes what was handed over. Pure arithmetic; any thread.
*/
struct PlayoutMoment
{
    int64_t renderedEnd = 0;
    int64_t queued = 0;
    int64_t blockSamples = 0;
    int64_t timeNs = 0;
    double sampleRate = 0.0;

    /** The index of the sample heard at nowNs; below renderedEnd by queued at timeNs, and by
        queued less the samples played since then, at most blockSamples, later. A time before
        timeNs counts as timeNs; a rate that is not positive moves nothing.
    */
    [[nodiscard]] int64_t heardAt (int64_t nowNs) const noexcept;
};

/** The steady clock in nanoseconds, as PlayoutMoment counts it. */
[[nodiscard]] int64_t playoutClockNs() noexcept;

/** The last blocks a device played, each with the stretch of the track it holds, so that the
    position heard can be told from the position rendered.

    A stretch is one run of the track without a jump: a new track or a seek begins another
    (its number, given by the caller, rises). A block of an earlier stretch is sound the
    listener hears of the track before, or from before the seek: its position reads as where
    the current stretch began, so an old track's tail never shows as the new track's
    position and a position never goes below the start. One thread only (the audio thread);
    allocates nothing.
*/
class PlayoutHistory
{
public:
    /** Blocks kept: 256 of 256 samples hold 1.4 s at 48 kHz, more than any queue. */
    static constexpr int capacity = 256;

    /** The device played numSamples more (numSamples < 1 adds nothing), of the given stretch,
        from startSeconds to endSeconds of the track (equal while paused or without a track).
    */
    void append (uint64_t stretch, int numSamples, double startSeconds, double endSeconds) noexcept;

    /** Samples handed to the device so far. */
    [[nodiscard]] int64_t renderedSamples() const noexcept { return rendered; }

    /** The track position of the device's sample at index, seen from the given stretch that
        began at stretchStart: within a block of that stretch its position, interpolated;
        within a block of another stretch, stretchStart. An index past the last block reads as
        the end of the last block, one before the oldest block kept as the start of the
        oldest; with no block at all, stretchStart.
    */
    [[nodiscard]] double positionAt (int64_t index, uint64_t stretch, double stretchStart) const noexcept;

private:
    struct Block
    {
        int64_t start = 0;
        int64_t samples = 0;
        uint64_t stretch = 0;
        double startSeconds = 0.0;
        double endSeconds = 0.0;
    };

    std::array<Block, capacity> blocks {};
    int count = 0;
    int newest = capacity - 1;
    int64_t rendered = 0;
};

} // namespace tavro::app
