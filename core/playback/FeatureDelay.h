#pragma once

#include "core/playback/AudioFeatures.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tavro::app
{

/** The features measured on sound the listener has not heard yet, each held until the sound
    it describes is heard.

    Each entry carries the index (in the device's samples) just past the last sample of its
    frame; it is due once the sample heard reaches that index. Entries come in order of
    their index. One thread only (the tap's analysis thread); allocates nothing. Should more
    wait than it holds (a queue deeper than 1.4 s at 48 kHz), the oldest is dropped.
*/
class FeatureDelay
{
public:
    static constexpr int capacity = 256;

    void push (int64_t endIndex, const AudioFeatures& features) noexcept;

    /** The newest entry due at heardIndex, with it and every older one taken out; nothing when
        none is due.
    */
    [[nodiscard]] std::optional<AudioFeatures> takeDue (int64_t heardIndex) noexcept;

    /** The index at which the oldest waiting entry falls due; nothing when none waits. */
    [[nodiscard]] std::optional<int64_t> nextDue() const noexcept;

    [[nodiscard]] int size() const noexcept { return count; }
    void clear() noexcept { count = 0; }

private:
    struct Entry
    {
        int64_t endIndex = 0;
        AudioFeatures features;
    };

    std::array<Entry, capacity> entries {};
    int oldest = 0;
    int count = 0;
};

} // namespace tavro::app
