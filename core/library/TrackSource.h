#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::app
{

/** Where a track came from, stored as its text in the `origin` column of `tracks`. */
enum class TrackSource : int
{
    local = 0,          // "local": found in a watched folder
    catalogue = 1,      // "korvane_catalogue"
    importedDevice = 2, // "imported_device"
    verseReference = 3  // "verse_reference"
};

/** The stored text of `value`; any value outside 1 to 3 gives "local". */
std::string trackSourceName (TrackSource value);

/** The value whose stored text equals `text` exactly; no value otherwise. */
std::optional<TrackSource> parseTrackSource (std::string_view text);

} // namespace tavro::app
