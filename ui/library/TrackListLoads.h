#pragma once

#include "core/library/LibraryRecords.h"
#include "ui/library/TrackListHeader.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{
class LibraryService;
}

// The lists the track list page shows, each read whole from the library with
// the texts above it. The header functions are pure; the loads run the
// library's queries on the calling thread (the message thread, or a reader of
// the page's own) and fail soft: a query the store cannot answer gives an empty
// list with its usual texts.
namespace tavro::app::ui
{

// A list ready for the track list page: its rows in display order and its header.
struct TrackListLoad
{
    std::vector<TrackListRow> rows;
    TrackListHeader header;
};

// "1 track"; every other count, 0 included, "N tracks".
juce::String trackCountText (std::size_t count);

// "  ·  ", between the parts of a subtitle.
juce::String subtitleSeparator();

// The count, then the library's whole playing time ("no music yet" for none).
TrackListHeader allTracksHeader (std::size_t rowCount, double libraryDurationSeconds);
TrackListHeader recentlyAddedHeader (std::size_t rowCount);
TrackListHeader resonatedHeader (std::size_t rowCount);
TrackListHeader albumHeader (std::size_t rowCount, const juce::String& album, const juce::String& albumArtist);
TrackListHeader artistHeader (std::size_t rowCount, const juce::String& artist);
TrackListHeader playlistHeader (std::size_t rowCount, double rowsDurationSeconds,
                                const std::string& playlistId, const juce::String& name);
// The text as typed, quoted: "3 matches for "x"", or "Nothing matched "x"".
TrackListHeader searchHeader (std::size_t rowCount, const juce::String& text);

// How many rows recently added and search results show at most.
inline constexpr int recentlyAddedLimit = 300;
inline constexpr int searchLimit = 200;

// Every track by artist, album, disc, track and title.
TrackListLoad loadAllTracks (LibraryService& library);
TrackListLoad loadRecentlyAdded (LibraryService& library);
TrackListLoad loadResonated (LibraryService& library);
TrackListLoad loadAlbum (LibraryService& library, const juce::String& album, const juce::String& albumArtist);
TrackListLoad loadArtist (LibraryService& library, const juce::String& artist);
// Titled with the name given; an id that names no playlist gives no rows.
TrackListLoad loadPlaylist (LibraryService& library, const std::string& playlistId, const juce::String& name);
// The text is queried, keyed and shown as typed; the library trims the query.
TrackListLoad loadSearch (LibraryService& library, const juce::String& text);

// The playlist read again under the name it has now; none when it has gone or lost its name.
std::optional<TrackListLoad> reloadPlaylist (LibraryService& library, const std::string& playlistId);

// A list on show read again after a library change, handed back with the source key it was
// read for; a playlist that has gone comes back without a list.
struct TrackListReread
{
    std::string sourceKey;
    std::optional<TrackListLoad> list;
};

} // namespace tavro::app::ui
