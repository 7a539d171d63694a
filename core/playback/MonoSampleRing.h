#pragma once

#include <atomic>
#include <vector>

namespace tavro::app
{

/** A lock-free ring of mono samples between exactly one producer thread (which
    folds multichannel blocks into it) and exactly one consumer thread (which
    takes overlapping frames out). Neither side ever waits. One slot always stays
    empty, so at most capacity - 1 samples are ever waiting; what does not fit is
    dropped, nothing is overwritten.
*/
class MonoSampleRing
{
public:
    static constexpr int capacity = 4096;

    MonoSampleRing();
    MonoSampleRing (const MonoSampleRing&) = delete;
    MonoSampleRing& operator= (const MonoSampleRing&) = delete;

    /** Producer: appends the channel average of as many leading samples of the
        block as fit and returns how many did. Null channels, a channel count or
        a sample count below 1 append nothing.
    */
    int push (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Either side: the number of samples waiting. */
    int available() const noexcept;

    /** Consumer: when frameSize samples are waiting, copies them into destination
        and moves the read position on by hop (hop <= frameSize gives overlapping
        frames); returns false, touching nothing, when fewer are waiting.
    */
    bool readFrame (float* destination, int frameSize, int hop) noexcept;

    /** Consumer: drops every sample waiting now and returns how many. */
    int discardAll() noexcept;

    /** Consumer: drops the oldest waiting samples, at most maximum of them, and returns how many. */
    int discard (int maximum) noexcept;

private:
    std::vector<float> samples;
    std::atomic<int> writeIndex { 0 };
    std::atomic<int> readIndex { 0 };
};

} // namespace tavro::app
