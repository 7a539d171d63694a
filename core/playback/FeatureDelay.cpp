/*
 * Keeps waiting entries in a fixed ring, the live ones running count slots from oldest and
 * wrapping at capacity.
 */
#include "core/playback/FeatureDelay.h"

namespace tavro::app
{

void FeatureDelay::push (int64_t endIndex, const AudioFeatures& features) noexcept
{
    if (count == capacity)
    {
        // Frees the slot the write below lands in: with oldest 5 and count 256, oldest becomes 6,
        // count 255, and (6 + 255) % 256 is 5.
        oldest = (oldest + 1) % capacity;
        --count;
    }
    entries[static_cast<size_t> ((oldest + count) % capacity)] = { endIndex, features };
    ++count;
}

std::optional<AudioFeatures> FeatureDelay::takeDue (int64_t heardIndex) noexcept
{
    std::optional<AudioFeatures> due;
    while (count > 0 && entries[static_cast<size_t> (oldest)].endIndex <= heardIndex)
    {
        due = entries[static_cast<size_t> (oldest)].features;
        oldest = (oldest + 1) % capacity;
        --count;
    }
    return due;
}

std::optional<int64_t> FeatureDelay::nextDue() const noexcept
{
    if (count == 0)
        return std::nullopt;
    return entries[static_cast<size_t> (oldest)].endIndex;
}

} // namespace tavro::app
