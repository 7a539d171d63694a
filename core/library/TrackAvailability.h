#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::app
{

/** The state of one track file, stored as its text in the `availability` column of `track_files`. */
enum class TrackAvailability : int
{
    available = 0,   // present and, as far as known, readable
    missing = 1,     // no regular file at the path
    unsupported = 2, // no decoder for the file's extension
    unreadable = 3   // a decoder exists but could not open the file
};

/** The stored text of `value`; any value outside 1 to 3 gives "available". */
std::string trackAvailabilityName (TrackAvailability value);

/** The value whose stored text equals `text` exactly (case and length included); no value otherwise. */
std::optional<TrackAvailability> parseTrackAvailability (std::string_view text);

} // namespace tavro::app
