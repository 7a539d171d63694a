#pragma once

#include "core/library/TrackAvailability.h"
#include "core/library/TrackSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

/** One track with its best file: an available file first, then the smallest file id.
    Artist, album, album artist, genre, track and disc numbers, year and artwork id have
    the listener's metadata overrides applied; title, duration, tempo and key never do. */
struct LibraryTrack
{
    std::string id;
    TrackSource origin = TrackSource::local;
    std::optional<std::string> cloudTrackId;
    std::optional<std::string> fingerprint;
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string genre;
    double durationSeconds = 0.0;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<int> year;
    std::optional<double> bpm;
    std::optional<std::string> musicalKey;
    std::optional<std::string> artworkId;
    std::int64_t addedAt = 0;   // seconds since 1970
    bool resonated = false;
    std::string path;
    std::string codec;
    double sampleRate = 0.0;
    int channels = 0;
    std::optional<int> bitDepth;
    std::int64_t fileSizeBytes = 0;
    TrackAvailability availability = TrackAvailability::available;
};

/** One row of a track list: what the list shows and orders by and the ids it acts on, without
    the file's facts and the tags it does not show; the whole record is a trackById away. A
    library of 100,000 tracks held as whole records took some 80 MB, most of it memory new to
    the process when the list first opened. */
struct TrackListRow
{
    std::string id;
    std::string title;
    std::string artist;
    std::string album;
    std::optional<std::string> artworkId;
    double durationSeconds = 0.0;
    TrackSource origin = TrackSource::local;
    TrackAvailability availability = TrackAvailability::available;
    bool resonated = false;
};

inline TrackListRow listRowOf (const LibraryTrack& track)
{
    return { track.id, track.title, track.artist, track.album, track.artworkId,
             track.durationSeconds, track.origin, track.availability, track.resonated };
}

inline std::vector<TrackListRow> listRowsOf (const std::vector<LibraryTrack>& tracks)
{
    std::vector<TrackListRow> rows;
    rows.reserve (tracks.size());
    for (const auto& track : tracks)
        rows.push_back (listRowOf (track));
    return rows;
}

/** One watched folder. */
struct LibraryRoot
{
    std::int64_t id = 0;
    std::string path;
    bool enabled = true;
    std::int64_t lastScanFinished = 0;   // milliseconds since 1970; 0 when never finished
    int fileCount = 0;
};

/** The stored state of one file, enough to judge without opening it whether its row still stands. */
struct KnownFile
{
    std::string path;
    std::string trackId;
    std::string fileId;
    std::int64_t fileSizeBytes = 0;
    std::int64_t modifiedAtMs = 0;
    TrackAvailability availability = TrackAvailability::available;
};

/** The order of LibraryStore::tracks. Values outside the list order by title alone. */
enum class TrackSort : int
{
    Title = 0,
    ArtistAlbum = 1,
    Album = 2,
    RecentlyAdded = 3,
    RecentlyPlayed = 4,
    Duration = 5
};

struct AlbumSummary
{
    std::string album;
    std::string albumArtist;   // "Various Artists" when the album has none and several artists
    int trackCount = 0;
    double durationSeconds = 0.0;
    std::optional<int> year;   // the smallest year of its tracks
    std::optional<std::string> artworkId;
};

struct ArtistSummary
{
    std::string name;
    int trackCount = 0;
    int albumCount = 0;
    double durationSeconds = 0.0;
};

struct LibraryStats
{
    int trackCount = 0;
    int availableTrackCount = 0;
    int albumCount = 0;
    int artistCount = 0;
    int unavailableFileCount = 0;
    double totalDurationSeconds = 0.0;
    std::int64_t totalFileBytes = 0;
};

/** How many tracks the library holds and how long they play, as LibraryStats counts them. */
struct TrackTotals
{
    int trackCount = 0;
    double totalDurationSeconds = 0.0;
};

struct PlaylistSummary
{
    std::string id;
    std::string name;
    std::string description;
    int trackCount = 0;   // items, a track counted once per item
    double durationSeconds = 0.0;
    std::int64_t updatedAt = 0;   // milliseconds since 1970
};

/** The listener's edits of one track's tags; an empty optional means no override. */
struct TrackMetadataOverrides
{
    std::optional<std::string> album;
    std::optional<std::string> albumArtist;
    std::optional<std::string> artist;
    std::optional<std::string> genre;
    std::optional<int> year;
    std::optional<int> discNumber;
    std::optional<int> trackNumber;
    std::optional<std::string> artworkId;
};

} // namespace tavro::app
