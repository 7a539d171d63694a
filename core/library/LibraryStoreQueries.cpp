#include "core/library/LibraryStore.h"

#include "core/infra/Database.h"
#include "core/infra/MemoryAdvice.h"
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
    " JOIN track_files f ON f.rowid = (SELECT rowid FROM track_files WHERE track_id = t.id "
    "     ORDER BY CASE availability WHEN 'available' THEN 0 ELSE 1 END, id LIMIT 1) "
    " LEFT JOIN resonates_local r ON r.track_id = t.id "
    " WHERE pi.playlist_id = ?1 ORDER BY pi.position";

const char* const searchFromClause =
    " FROM track_search s "
    " JOIN tracks t ON t.rowid = s.rowid "
    " LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
    " JOIN track_files f ON f.rowid = (SELECT rowid FROM track_files WHERE track_id = t.id "
    "     ORDER BY CASE availability WHEN 'available' THEN 0 ELSE 1 END, id LIMIT 1) "
    " LEFT JOIN resonates_local r ON r.track_id = t.id "
    " WHERE track_search MATCH ?1 ORDER BY rank";

std::string selectTracks (const std::string& fromClause, const std::string& tail)
{
    return std::string ("SELECT ") + trackSelectColumns + fromClause + tail;
}

} // namespace

std::vector<LibraryTrack> LibraryStore::queryTracks (const std::string& sql, const std::vector<std::string>& params,
                                                     int limit, int offset, size_t expectedRows)
{
    std::vector<LibraryTrack> result;
    reserveToFill (result, expectedRows);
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

std::vector<TrackListRow> LibraryStore::listRowsWithTotals (TrackSort sort, TrackTotals& totals)
{
    if (sort == TrackSort::RecentlyPlayed)
    {
        totals = trackTotals();
        return listRowsOf (tracks (sort, 0, 0));
    }
    return wholeListRows (sort, &totals);
}

std::vector<LibraryTrack> LibraryStore::tracks (TrackSort sort, int limit, int offset)
{
    const auto order = orderByClause (sort);

    if (limit <= 0)
    {
        // The order by last play reads the history for every track; it stays with SQLite.
        if (sort != TrackSort::RecentlyPlayed)
            return wholeList (sort);

        // Growing the list row by row moves every track several times over; the number of
        // tracks is a cheap upper bound (tracks without files are the only ones left out).
        const auto trackCount = database.queryInt64 ("SELECT COUNT(*) FROM tracks").value_or (0);
        return queryTracks (selectTracks (trackFromClause, order), {}, 0, 0,
                            static_cast<size_t> (std::max<std::int64_t> (trackCount, 0)));
    }

    // A page is chosen on the tracks alone and only its rows are joined with their best
    // file: joining first made SQLite find the best file of every track in the library
    // before keeping 200 of them. Tracks without files are in no list, so they must not
    // take a place on the page either. Testing that per track costs an index probe each;
    // when every track has a file (the usual case, answered by two counts) the test is
    // skipped. Recently added pages walk idx_tracks_added and stop after offset + limit
    // tracks, so near the top the probes are cheaper than the counts (about 15 ms on
    // 100,000 tracks, the price of some 10,000 probes); deeper down the counts win.
    // Ties are broken by the same ORDER BY both times.
    constexpr std::int64_t probesCheaperThanCounts = 10000;
    const std::string hasFile = "EXISTS (SELECT 1 FROM track_files x WHERE x.track_id = t.id)";
    const bool probeOnly = sort == TrackSort::RecentlyAdded
                        && static_cast<std::int64_t> (std::max (offset, 0)) + limit <= probesCheaperThanCounts;
    const std::string pageFilter = probeOnly
        ? hasFile
        : "(SELECT COUNT(*) FROM tracks) = (SELECT COUNT(DISTINCT track_id) FROM track_files) OR " + hasFile;

    const auto page = "SELECT t.rowid FROM tracks t LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
                      "WHERE " + pageFilter + order
                      + " LIMIT " + std::to_string (limit) + " OFFSET " + std::to_string (std::max (offset, 0));

    return queryTracks (selectTracks (trackFromClause, " WHERE t.rowid IN (" + page + ") " + order), {}, 0, 0,
                        static_cast<size_t> (limit));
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
    // Driven from the marks: with the usual FROM text SQLite scans every track and probes
    // for a mark, although only marked tracks can match.
    return queryTracks (selectTracks (" FROM resonates_local r "
                                      " CROSS JOIN tracks t ON t.id = r.track_id "
                                      " LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
                                      " JOIN track_files f ON f.rowid = (SELECT rowid FROM track_files WHERE track_id = t.id "
                                      "     ORDER BY CASE availability WHEN 'available' THEN 0 ELSE 1 END, id LIMIT 1) ",
                                      " ORDER BY r.resonated_at DESC"),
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
        auto compilation = queryTracks (selectTracks (trackFromClause, tail), { album }, 0, 0);
        // Compilations are often tagged with this very text as their album artist; albums()
        // lists such an album under it, so it must open with its tracks rather than none.
        if (! compilation.empty())
            return compilation;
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

    // The groups are formed first and pick their artwork afterwards. Looking it up from
    // inside the grouped scan made SQLite scan every track once per album (the effective
    // album is an expression no index covers). A group whose tracks all spell album and
    // album artist alike (nearly every one) takes any of its own pictures from the same
    // pass; only a group mixing letter cases looks among the tracks that match its shown
    // names exactly, which SQLite gathers once, on first need, and indexes itself.
    const auto artwork = std::string ("COALESCE(o.artwork_id, t.artwork_id)");
    const auto sql =
        "WITH pictured AS MATERIALIZED ("
        "  SELECT " + album + " AS album, " + albumArtist + " AS album_artist, " + artwork + " AS artwork_id "
        "  FROM tracks t LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
        "  WHERE " + artwork + " IS NOT NULL) "
        "SELECT g.album, g.shown_artist, g.track_count, g.duration_ms, g.year, "
        "  CASE WHEN g.uniform THEN g.any_artwork ELSE "
        "    (SELECT p.artwork_id FROM pictured p WHERE p.album = g.album AND p.album_artist = g.album_artist LIMIT 1) "
        "  END "
        "FROM ("
        "  SELECT " + album + " AS album, " + albumArtist + " AS album_artist, "
        "    CASE WHEN " + albumArtist + " <> '' THEN " + albumArtist +
        "         WHEN COUNT(DISTINCT COALESCE(o.artist, t.artist)) > 1 THEN 'Various Artists' "
        "         ELSE MIN(COALESCE(o.artist, t.artist)) END AS shown_artist, "
        "    COUNT(*) AS track_count, SUM(t.duration_ms) AS duration_ms, MIN(COALESCE(o.year, t.year)) AS year, "
        "    MIN(" + album + ") = MAX(" + album + ") AND MIN(" + albumArtist + ") = MAX(" + albumArtist + ") AS uniform, "
        "    MIN(" + artwork + ") AS any_artwork "
        "  FROM tracks t LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
        "  WHERE " + album + " <> '' "
        "  GROUP BY " + album + " COLLATE NOCASE, " + albumArtist + " COLLATE NOCASE) g "
        "ORDER BY g.album COLLATE NOCASE, g.album_artist COLLATE NOCASE";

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
        result.albumCount = static_cast<int> (tracksQuery.columnInt64 (1));
        result.artistCount = static_cast<int> (tracksQuery.columnInt64 (2));
        result.totalDurationSeconds = static_cast<double> (tracksQuery.columnInt64 (3)) / 1000.0;
    }

    // The tracks with an available file, from the available files themselves: one pass over
    // them in the availability index and a sort, where asking each track for its files read
    // the files table in track order, four times as slow at 100,000 tracks.
    auto availableQuery = database.prepare ("SELECT COUNT(*) FROM (SELECT track_id FROM track_files "
                                            "WHERE availability = 'available' GROUP BY track_id)");
    if (availableQuery.isValid() && availableQuery.step())
        result.availableTrackCount = static_cast<int> (availableQuery.columnInt64 (0));

    auto filesQuery = database.prepare ("SELECT SUM(file_size), SUM(CASE WHEN availability <> 'available' THEN 1 ELSE 0 END) "
                                        "FROM track_files");
    if (filesQuery.isValid() && filesQuery.step())
    {
        result.totalFileBytes = filesQuery.columnInt64 (0);
        result.unavailableFileCount = static_cast<int> (filesQuery.columnInt64 (1));
    }
    return result;
}

TrackTotals LibraryStore::trackTotals()
{
    TrackTotals result;
    auto query = database.prepare ("SELECT COUNT(*), SUM(duration_ms) FROM tracks");
    if (query.isValid() && query.step())
    {
        result.trackCount = static_cast<int> (query.columnInt64 (0));
        result.totalDurationSeconds = static_cast<double> (query.columnInt64 (1)) / 1000.0;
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
