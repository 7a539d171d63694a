/*
 * Converts track file states to their stored texts and back, with the switch as the one list of
 * spellings.
 */
#include "core/library/TrackAvailability.h"

namespace tavro::app
{

std::string trackAvailabilityName (TrackAvailability value)
{
    switch (static_cast<int> (value))
    {
        case 1: return "missing";
        case 2: return "unsupported";
        case 3: return "unreadable";
        default: return "available";
    }
}

std::optional<TrackAvailability> parseTrackAvailability (std::string_view text)
{
    // The bound is the highest enumerator; a state beyond it would never parse.
    for (int value = 0; value <= 3; ++value)
    {
        const auto availability = static_cast<TrackAvailability> (value);
        if (text == trackAvailabilityName (availability))
            return availability;
    }
    return std::nullopt;
}

} // namespace tavro::app
