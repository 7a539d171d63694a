/*
 * Converts track origins to their stored texts and back, parsing by comparing against what the
 * naming function returns.
 */
#include "core/library/TrackSource.h"

namespace tavro::app
{

std::string trackSourceName (TrackSource value)
{
    switch (static_cast<int> (value))
    {
        case 1: return "korvane_catalogue";
        case 2: return "imported_device";
        case 3: return "verse_reference";
        default: return "local";
    }
}

std::optional<TrackSource> parseTrackSource (std::string_view text)
{
    // Value 0 reaches the switch's default, so "local" parses too.
    for (int value = 0; value <= 3; ++value)
    {
        const auto source = static_cast<TrackSource> (value);
        if (text == trackSourceName (source))
            return source;
    }
    return std::nullopt;
}

} // namespace tavro::app
