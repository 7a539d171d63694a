/*
 * Reads lists of tracks from the library and pairs each with the title, subtitle and source key
 * shown above it. Most loads hand their query's result to withHeader, which counts the tracks,
 * builds the header from that count and converts the tracks to rows. loadAllTracks gets rows and
 * totals from one call instead and makes the pair itself. The source key is the list's identity,
 * so its prefixes and contents must stay stable.
 */
#include "ui/library/TrackListLoads.h"

#include "core/library/LibraryService.h"
#include "ui/theme/TavroTheme.h"

#include <numeric>

namespace tavro::app::ui
{
namespace
{
juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// The header comes from a function of the count, so the subtitle's number is taken from the same
// tracks that become the rows. The function is called before this returns, which is why the loads
// may pass lambdas that capture their parameters by reference.
template <typename HeaderOfCount>
TrackListLoad withHeader (const std::vector<LibraryTrack>& tracks, HeaderOfCount headerOfCount)
{
    auto header = headerOfCount (tracks.size());
    return { listRowsOf (tracks), std::move (header) };
}
} // namespace

juce::String trackCountText (std::size_t count)
{
    return juce::String (static_cast<juce::uint64> (count)) + (count == 1 ? " track" : " tracks");
}

juce::String subtitleSeparator()
{
    return juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
}

TrackListHeader allTracksHeader (std::size_t rowCount, double libraryDurationSeconds)
{
    return { "My Tavro", trackCountText (rowCount) + subtitleSeparator() + formatTotalDuration (libraryDurationSeconds),
             "my-tavro:all" };
}

TrackListHeader recentlyAddedHeader (std::size_t rowCount)
{
    return { "Recently Added", trackCountText (rowCount), "my-tavro:recently-added" };
}

TrackListHeader resonatedHeader (std::size_t rowCount)
{
    // An empty list gets a sentence in place of "0 tracks".
    return { "Resonated", rowCount == 0 ? juce::String ("Nothing has resonated yet") : trackCountText (rowCount),
             "my-tavro:resonated" };
}

TrackListHeader albumHeader (std::size_t rowCount, const juce::String& album, const juce::String& albumArtist)
{
    return { album, albumArtist + subtitleSeparator() + trackCountText (rowCount), "album:" + album.toStdString() };
}

TrackListHeader artistHeader (std::size_t rowCount, const juce::String& artist)
{
    return { artist, trackCountText (rowCount), "artist:" + artist.toStdString() };
}

// Keyed by id rather than name, so a renamed playlist keeps its source key and a page comparing
// keys sees the same list.
TrackListHeader playlistHeader (std::size_t rowCount, double rowsDurationSeconds,
                                const std::string& playlistId, const juce::String& name)
{
    return { name, trackCountText (rowCount) + subtitleSeparator() + formatTotalDuration (rowsDurationSeconds),
             "playlist:" + playlistId };
}

TrackListHeader searchHeader (std::size_t rowCount, const juce::String& text)
{
    const auto subtitle = rowCount == 0 ? "Nothing matched " + quoted (text)
                                        : juce::String (static_cast<juce::uint64> (rowCount))
                                              + (rowCount == 1 ? " match for " : " matches for ") + quoted (text);
    // The key keeps the text untrimmed, so "jazz" and "jazz " are two source keys although the
    // library trims both to one query.
    return { "Search", subtitle, "search:" + text.toStdString() };
}

TrackListLoad loadAllTracks (LibraryService& library)
{
    TrackTotals totals;
    auto rows = library.listRowsWithTotals (TrackSort::ArtistAlbum, totals);
    // Built before the rows are moved out below, while their count can still be read.
    auto header = allTracksHeader (rows.size(), totals.totalDurationSeconds);
    return { std::move (rows), std::move (header) };
}

TrackListLoad loadRecentlyAdded (LibraryService& library)
{
    // The count in the subtitle is that of the rows returned, so it stops at the limit however
    // many tracks the library holds.
    return withHeader (library.recentlyAdded (recentlyAddedLimit), recentlyAddedHeader);
}

TrackListLoad loadResonated (LibraryService& library)
{
    return withHeader (library.resonatedTracks(), resonatedHeader);
}

TrackListLoad loadAlbum (LibraryService& library, const juce::String& album, const juce::String& albumArtist)
{
    return withHeader (library.tracksForAlbum (album.toStdString(), albumArtist.toStdString()),
                       [&] (std::size_t count) { return albumHeader (count, album, albumArtist); });
}

TrackListLoad loadArtist (LibraryService& library, const juce::String& artist)
{
    return withHeader (library.tracksForArtist (artist.toStdString()),
                       [&] (std::size_t count) { return artistHeader (count, artist); });
}

TrackListLoad loadPlaylist (LibraryService& library, const std::string& playlistId, const juce::String& name)
{
    auto rows = library.tracksForPlaylist (playlistId);
    // The 0.0 makes the running sum a double; starting from a plain 0 would cut it to whole
    // seconds at each step, so 2.6 and 2.6 would give 4.
    const auto total = std::accumulate (rows.begin(), rows.end(), 0.0,
                                        [] (double sum, const LibraryTrack& track) { return sum + track.durationSeconds; });
    return withHeader (std::move (rows),
                       [&] (std::size_t count) { return playlistHeader (count, total, playlistId, name); });
}

TrackListLoad loadSearch (LibraryService& library, const juce::String& text)
{
    return withHeader (library.search (text.toStdString(), searchLimit),
                       [&] (std::size_t count) { return searchHeader (count, text); });
}

std::optional<TrackListLoad> reloadPlaylist (LibraryService& library, const std::string& playlistId)
{
    // Looked up among the playlists first, because loadPlaylist gives no rows both for an empty
    // playlist and for one that has gone. An empty playlist that still exists comes back as a list
    // without rows.
    for (const auto& playlist : library.playlists())
        if (playlist.id == playlistId && ! playlist.name.empty())
            return loadPlaylist (library, playlistId, juce::String::fromUTF8 (playlist.name.data(), (int) playlist.name.size()));
    return std::nullopt;
}

} // namespace tavro::app::ui
