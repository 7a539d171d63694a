#include "core/library/LibraryStore.h"

#include "core/infra/Database.h"
#include "core/library/LibraryStoreSql.h"

#include <algorithm>

namespace tavro::app
{

namespace librarySql
{

std::string orderByClause (TrackSort sort)
{
    switch (sort)
    {
        case TrackSort::Title:
            return " ORDER BY t.title COLLATE NOCASE, t.artist COLLATE NOCASE ";
        case TrackSort::ArtistAlbum:
            return " ORDER BY COALESCE(o.artist, t.artist) COLLATE NOCASE, COALESCE(o.album, t.album) COLLATE NOCASE, "
                   "COALESCE(o.disc_number, t.disc_number), COALESCE(o.track_number, t.track_number), "
                   "t.title COLLATE NOCASE ";
        case TrackSort::Album:
            return " ORDER BY COALESCE(o.album, t.album) COLLATE NOCASE, COALESCE(o.disc_number, t.disc_number), "
                   "COALESCE(o.track_number, t.track_number), t.title COLLATE NOCASE ";
        case TrackSort::RecentlyAdded:
            return " ORDER BY t.added_at DESC, t.title COLLATE NOCASE ";
        case TrackSort::RecentlyPlayed:
            return " ORDER BY (SELECT MAX(started_at) FROM play_history h WHERE h.track_id = t.id) DESC ";
        case TrackSort::Duration:
            return " ORDER BY t.duration_ms ASC ";
    }
    return " ORDER BY t.title COLLATE NOCASE ";
}

std::string effectiveAlbumExpr()       { return "COALESCE(o.album, t.album)"; }
std::string effectiveAlbumArtistExpr() { return "COALESCE(o.album_artist, t.album_artist)"; }

std::string toFtsQuery (const std::string& text)
{
    const auto isSeparator = [] (char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    const auto isKept = [] (unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '\'' || c >= 0x80;
    };

    std::string result;
    std::string word;
    const auto flush = [&]
    {
        if (word.empty())
            return;
        if (! result.empty())
            result += " AND ";
        result += '"';
        result += word;
        result += "\"*";
        word.clear();
    };

    for (const char c : text)
    {
        if (isSeparator (c))
            flush();
        else if (isKept (static_cast<unsigned char> (c)))
            word += c;
    }
    flush();
    return result;
}

} // namespace librarySql

using namespace librarySql;

namespace
{

const char* const playlistFromClause =
    " FROM playlist_items pi "
    " JOIN tracks t ON t.id = pi.track_id "
    " LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
    " JOIN track_files f ON f.id = (SELECT id FROM track_files WHERE track_id = t.id "
    "     ORDER BY CASE availability WHEN 'available' THEN 0 ELSE 1 END, id LIMIT 1) "
    " LEFT JOIN resonates_local r ON r.track_id = t.id "
    " WHERE pi.playlist_id = ?1 ORDER BY pi.position";

const char* const searchFromClause =
    " FROM track_search s "
    " JOIN tracks t ON t.rowid = s.rowid "
    " LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
    " JOIN track_files f ON f.id = (SELECT id FROM track_files WHERE track_id = t.id "
    "     ORDER BY CASE availability WHEN 'available' THEN 0 ELSE 1 END, id LIMIT 1) "
    " LEFT JOIN resonates_local r ON r.track_id = t.id "
    " WHERE track_search MATCH ?1 ORDER BY rank";

std::string selectTracks (const std::string& fromClause, const std::string& tail)
{
    return std::string ("SELECT ") + trackSelectColumns + fromClause + tail;
}

} // namespace

std::vector<LibraryTrack> LibraryStore::queryTracks (const std::string& sql, const std::vector<std::string>& params,
                                                     int limit, int offset)
{
    std::vector<LibraryTrack> result;
    std::string text = sql;
    if (limit > 0)
        text += " LIMIT " + std::to_string (limit) + " OFFSET " + std::to_string (std::max (offset, 0));

    auto query = database.prepare (text);
    if (! query.isValid())
        return result;

    for (size_t i = 0; i < params.size(); ++i)
        query.bindText (static_cast<int> (i) + 1, params[i]);

    while (query.step())
        result.push_back (readTrack (query));
    return result;
}

std::vector<LibraryTrack> LibraryStore::tracks (TrackSort sort, int limit, int offset)
{
    return queryTracks (selectTracks (trackFromClause, orderByClause (sort)), {}, limit, offset);
}

std::vector<LibraryTrack> LibraryStore::recentlyAdded (int limit)
{
    return tracks (TrackSort::RecentlyAdded, limit, 0);
}

std::vector<LibraryTrack> LibraryStore::recentlyPlayed (int limit)
{
    return queryTracks (selectTracks (trackFromClause,
                                      " WHERE EXISTS (SELECT 1 FROM play_history h WHERE h.track_id = t.id) "
                                          + orderByClause (TrackSort::RecentlyPlayed)),
                        {}, limit, 0);
}

std::vector<LibraryTrack> LibraryStore::resonatedTracks()
{
    return queryTracks (selectTracks (trackFromClause, " WHERE r.track_id IS NOT NULL ORDER BY r.resonated_at DESC"),
                        {}, 0, 0);
}

std::vector<LibraryTrack> LibraryStore::tracksForAlbum (const std::string& album, const std::string& albumArtist)
{
    // Albums are grouped without regard to letter case (see albums()), so the tracks of a
    // listed album are matched the same way, whichever spelling the summary shows.
    const auto order = orderByClause (TrackSort::Album);
    const auto albumExpr = effectiveAlbumExpr();
    const auto albumArtistExpr = effectiveAlbumArtistExpr();

    if (albumArtist == "Various Artists")
    {
        const auto tail = " WHERE " + albumExpr + " = ?1 COLLATE NOCASE AND " + albumArtistExpr + " = '' AND "
                          "(SELECT COUNT(DISTINCT COALESCE(o2.artist, t2.artist)) FROM tracks t2 "
                          "LEFT JOIN track_metadata_overrides o2 ON o2.track_id = t2.id "
                          "WHERE COALESCE(o2.album, t2.album) = ?1 COLLATE NOCASE "
                          "AND COALESCE(o2.album_artist, t2.album_artist) = '') > 1 "
                          + order;
        return queryTracks (selectTracks (trackFromClause, tail), { album }, 0, 0);
    }

    const auto byAlbumArtist = queryTracks (
        selectTracks (trackFromClause,
                      " WHERE " + albumExpr + " = ?1 COLLATE NOCASE AND " + albumArtistExpr + " = ?2 COLLATE NOCASE "
                          + order),
        { album, albumArtist }, 0, 0);
    if (! byAlbumArtist.empty())
        return byAlbumArtist;

    return queryTracks (selectTracks (trackFromClause,
                                      " WHERE " + albumExpr + " = ?1 COLLATE NOCASE AND " + albumArtistExpr
                                          + " = '' AND COALESCE(o.artist, t.artist) = ?2 " + order),
                        { album, albumArtist }, 0, 0);
}

std::vector<LibraryTrack> LibraryStore::tracksForArtist (const std::string& artist)
{
    return queryTracks (selectTracks (trackFromClause,
                                      " WHERE COALESCE(o.artist, t.artist) = ?1 OR "
                                      "COALESCE(o.album_artist, t.album_artist) = ?1 "
                                          + orderByClause (TrackSort::Album)),
                        { artist }, 0, 0);
}

std::vector<LibraryTrack> LibraryStore::tracksForPlaylist (const std::string& playlistId)
{
    return queryTracks (selectTracks (playlistFromClause, {}), { playlistId }, 0, 0);
}

std::vector<std::vector<LibraryTrack>> LibraryStore::duplicateGroups()
{
    std::vector<std::vector<LibraryTrack>> groups;

    std::vector<std::string> hashes;
    {
        auto query = database.prepare ("SELECT content_hash FROM track_files WHERE content_hash IS NOT NULL "
                                       "GROUP BY content_hash HAVING COUNT(*) > 1");
        if (! query.isValid())
            return groups;
        while (query.step())
            hashes.push_back (query.columnText (0));
    }

    const auto sql = selectTracks (" FROM track_files f "
                                   " JOIN tracks t ON t.id = f.track_id "
                                   " LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
                                   " LEFT JOIN resonates_local r ON r.track_id = t.id ",
                                   " WHERE f.content_hash = ?1 ORDER BY f.path");
    for (const auto& hash : hashes)
    {
        auto group = queryTracks (sql, { hash }, 0, 0);
        if (group.size() > 1)
            groups.push_back (std::move (group));
    }
    return groups;
}

std::vector<AlbumSummary> LibraryStore::albums()
{
    std::vector<AlbumSummary> result;
    const auto album = effectiveAlbumExpr();
    const auto albumArtist = effectiveAlbumArtistExpr();

    const auto sql =
        "SELECT " + album + ", "
        "  CASE WHEN " + albumArtist + " <> '' THEN " + albumArtist +
        "       WHEN COUNT(DISTINCT COALESCE(o.artist, t.artist)) > 1 THEN 'Various Artists' "
        "       ELSE MIN(COALESCE(o.artist, t.artist)) END, "
        "  COUNT(*), SUM(t.duration_ms), MIN(COALESCE(o.year, t.year)), "
        "  (SELECT COALESCE(o2.artwork_id, t2.artwork_id) FROM tracks t2 "
        "   LEFT JOIN track_metadata_overrides o2 ON o2.track_id = t2.id "
        "   WHERE COALESCE(o2.album, t2.album) = " + album +
        "     AND COALESCE(o2.album_artist, t2.album_artist) = " + albumArtist +
        "     AND COALESCE(o2.artwork_id, t2.artwork_id) IS NOT NULL LIMIT 1) "
        "FROM tracks t LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
        "WHERE " + album + " <> '' "
        "GROUP BY " + album + " COLLATE NOCASE, " + albumArtist + " COLLATE NOCASE "
        "ORDER BY " + album + " COLLATE NOCASE, " + albumArtist + " COLLATE NOCASE";

    auto query = database.prepare (sql);
    if (! query.isValid())
        return result;

    while (query.step())
    {
        AlbumSummary summary;
        summary.album = query.columnText (0);
        summary.albumArtist = query.columnText (1);
        summary.trackCount = static_cast<int> (query.columnInt64 (2));
        summary.durationSeconds = static_cast<double> (query.columnInt64 (3)) / 1000.0;
        if (! query.isNull (4))
            summary.year = static_cast<int> (query.columnInt64 (4));
        summary.artworkId = query.columnOptionalText (5);
        result.push_back (std::move (summary));
    }
    return result;
}

std::vector<ArtistSummary> LibraryStore::artists()
{
    std::vector<ArtistSummary> result;
    auto query = database.prepare ("SELECT artist, COUNT(*), COUNT(DISTINCT album), SUM(duration_ms) FROM tracks "
                                   "WHERE artist <> '' GROUP BY artist COLLATE NOCASE ORDER BY artist COLLATE NOCASE");
    if (! query.isValid())
        return result;

    while (query.step())
    {
        ArtistSummary summary;
        summary.name = query.columnText (0);
        summary.trackCount = static_cast<int> (query.columnInt64 (1));
        summary.albumCount = static_cast<int> (query.columnInt64 (2));
        summary.durationSeconds = static_cast<double> (query.columnInt64 (3)) / 1000.0;
        result.push_back (std::move (summary));
    }
    return result;
}

LibraryStats LibraryStore::stats()
{
    LibraryStats result;
    const auto album = effectiveAlbumExpr();
    const auto albumArtist = effectiveAlbumArtistExpr();

    auto tracksQuery = database.prepare (
        "SELECT COUNT(*), "
        "  SUM(CASE WHEN EXISTS (SELECT 1 FROM track_files f WHERE f.track_id = t.id AND f.availability = 'available') "
        "      THEN 1 ELSE 0 END), "
        "  (SELECT COUNT(*) FROM ("
        "     SELECT " + album + " AS album, " + albumArtist + " AS album_artist "
        "     FROM tracks t LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
        "     WHERE " + album + " <> '' "
        "     GROUP BY " + album + " COLLATE NOCASE, " + albumArtist + " COLLATE NOCASE)), "
        "  COUNT(DISTINCT NULLIF(COALESCE(o.artist, t.artist), '')), SUM(duration_ms) "
        "FROM tracks t LEFT JOIN track_metadata_overrides o ON o.track_id = t.id");
    if (tracksQuery.isValid() && tracksQuery.step())
    {
        result.trackCount = static_cast<int> (tracksQuery.columnInt64 (0));
        result.availableTrackCount = static_cast<int> (tracksQuery.columnInt64 (1));
        result.albumCount = static_cast<int> (tracksQuery.columnInt64 (2));
        result.artistCount = static_cast<int> (tracksQuery.columnInt64 (3));
        result.totalDurationSeconds = static_cast<double> (tracksQuery.columnInt64 (4)) / 1000.0;
    }

    auto filesQuery = database.prepare ("SELECT SUM(file_size), SUM(CASE WHEN availability <> 'available' THEN 1 ELSE 0 END) "
                                        "FROM track_files");
    if (filesQuery.isValid() && filesQuery.step())
    {
        result.totalFileBytes = filesQuery.columnInt64 (0);
        result.unavailableFileCount = static_cast<int> (filesQuery.columnInt64 (1));
    }
    return result;
}

std::vector<LibraryTrack> LibraryStore::search (const std::string& query, int limit)
{
    const auto trimmed = juce::String::fromUTF8 (query.c_str(), static_cast<int> (query.size())).trim().toStdString();
    if (trimmed.empty())
        return {};

    const auto fts = toFtsQuery (trimmed);
    if (! fts.empty())
    {
        auto found = queryTracks (selectTracks (searchFromClause, {}), { fts }, limit, 0);
        if (! found.empty())
            return found;
    }

    return queryTracks (selectTracks (trackFromClause,
                                      " WHERE t.title LIKE ?1 COLLATE NOCASE OR COALESCE(o.artist, t.artist) LIKE ?1 "
                                      "COLLATE NOCASE  OR COALESCE(o.album, t.album) LIKE ?1 COLLATE NOCASE OR "
                                      "COALESCE(o.genre, t.genre) LIKE ?1 COLLATE NOCASE "
                                          + orderByClause (TrackSort::Title)),
                        { "%" + trimmed + "%" }, limit, 0);
}

} // namespace tavro::app
