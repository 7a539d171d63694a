/*
 * Edits playlists with their items, and the listener's metadata overrides of single tracks. Edits
 * made of several statements run inside database.transaction under the database's mutex, and a
 * false from any step makes the whole edit fail. Items are ordered by a position that starts at 0:
 * adding continues after the largest one, removing closes the gap, and reordering writes the list
 * anew. duplicatePlaylist is built from the public methods and therefore holds no lock itself.
 * Overrides take one row per track, where NULL means that the field is not overridden.
 */
#include "core/library/LibraryStore.h"

#include "core/infra/Database.h"
#include "core/library/LibraryStoreSql.h"

#include <map>
#include <mutex>

namespace tavro::app
{

using namespace librarySql;

namespace
{

/** Appends the ids at positions from firstPosition on; each item gets the time of its own insert. */
bool insertPlaylistItems (Database& database, const LibraryStore::Clock& clock, const std::string& playlistId,
                          const std::vector<std::string>& trackIds, std::int64_t firstPosition)
{
    // With firstPosition 5, three ids get the positions 5, 6 and 7. A failure on the third leaves
    // the first two inserted, so the callers run this inside a transaction that takes them back.
    auto position = firstPosition;
    for (const auto& trackId : trackIds)
    {
        auto insert = database.prepare ("INSERT INTO playlist_items(playlist_id, track_id, position, added_at) "
                                        "VALUES (?1, ?2, ?3, ?4)");
        if (! insert.isValid())
            return false;
        insert.bindText (1, playlistId);
        insert.bindText (2, trackId);
        insert.bindInt64 (3, position);
        insert.bindInt64 (4, clock());
        if (! insert.execute())
            return false;
        ++position;
    }
    return true;
}

/** Marks the playlist as changed now; false for an unknown playlist, which rolls back whatever
    the edit did before. */
bool touchPlaylist (Database& database, const std::string& playlistId, std::int64_t changedAtMs)
{
    // The UPDATE doubles as the check that the playlist exists: executeOnExistingRow gives false
    // when no row has the id.
    auto update = database.prepare ("UPDATE playlists SET updated_at = ?2 WHERE id = ?1");
    if (! update.isValid())
        return false;
    update.bindText (1, playlistId);
    update.bindInt64 (2, changedAtMs);
    return executeOnExistingRow (database, update);
}

// An absent value must reach the statement as NULL, since COALESCE in setMetadataOverrides then
// keeps the stored number. A value of 0 is bound as a number and replaces it.
void bindOptionalInt (Statement& statement, int index, const std::optional<int>& value)
{
    if (value.has_value())
        statement.bindInt64 (index, *value);
    else
        statement.bindNull (index);
}

} // namespace

std::vector<PlaylistSummary> LibraryStore::playlists()
{
    std::vector<PlaylistSummary> result;
    // The LEFT JOINs keep a playlist without items in the list. COUNT(pi.track_id) skips its NULL
    // and gives 0, and COALESCE turns the empty sum into 0. A track that stands twice in a
    // playlist counts twice in both the number and the duration.
    auto query = database.prepare (
        "SELECT p.id, p.name, p.description, COUNT(pi.track_id), COALESCE(SUM(t.duration_ms), 0), p.updated_at "
        "FROM playlists p LEFT JOIN playlist_items pi ON pi.playlist_id = p.id "
        "LEFT JOIN tracks t ON t.id = pi.track_id GROUP BY p.id ORDER BY p.name COLLATE NOCASE");
    if (! query.isValid())
        return result;

    while (query.step())
    {
        PlaylistSummary summary;
        summary.id = query.columnText (0);
        summary.name = query.columnText (1);
        summary.description = query.columnText (2);
        summary.trackCount = static_cast<int> (query.columnInt64 (3));
        summary.durationSeconds = static_cast<double> (query.columnInt64 (4)) / 1000.0;
        summary.updatedAt = query.columnInt64 (5);
        result.push_back (std::move (summary));
    }
    return result;
}

// The id is made here and returned only once the row is written. Names are not compared with those
// of other playlists, so two playlists are told apart by id alone.
std::optional<std::string> LibraryStore::createPlaylist (const std::string& name, const std::string& description)
{
    const std::lock_guard lock (database.mutex());

    const auto id = newId();
    // ?4 appears twice, so a new playlist starts with created_at and updated_at exactly equal from
    // one reading of the clock.
    auto insert = database.prepare ("INSERT INTO playlists(id, name, description, created_at, updated_at) "
                                    "VALUES (?1, ?2, ?3, ?4, ?4)");
    if (! insert.isValid())
        return std::nullopt;
    insert.bindText (1, id);
    insert.bindText (2, name);
    insert.bindText (3, description);
    insert.bindInt64 (4, nowMs());
    if (! insert.execute())
        return std::nullopt;
    return id;
}

bool LibraryStore::renamePlaylist (const std::string& playlistId, const std::string& name)
{
    const std::lock_guard lock (database.mutex());

    // Renaming counts as a change of the playlist, so updated_at moves with the name in the same
    // statement.
    auto update = database.prepare ("UPDATE playlists SET name = ?2, updated_at = ?3 WHERE id = ?1");
    if (! update.isValid())
        return false;
    update.bindText (1, playlistId);
    update.bindText (2, name);
    update.bindInt64 (3, nowMs());
    return executeOnExistingRow (database, update);
}

bool LibraryStore::deletePlaylist (const std::string& playlistId)
{
    const std::lock_guard lock (database.mutex());

    auto erase = database.prepare ("DELETE FROM playlists WHERE id = ?1");
    if (! erase.isValid())
        return false;
    erase.bindText (1, playlistId);
    return executeOnExistingRow (database, erase);
}

// Takes no lock here: createPlaylist, addToPlaylist and deletePlaylist each lock the mutex, which
// is not recursive, so holding it around them would deadlock. Another thread may therefore write
// between the steps.
std::optional<std::string> LibraryStore::duplicatePlaylist (const std::string& playlistId)
{
    std::optional<PlaylistSummary> source;
    // Searches the summaries for the name and description; an unknown id ends the call before
    // anything is created.
    for (auto& summary : playlists())
    {
        if (summary.id == playlistId)
        {
            source = std::move (summary);
            break;
        }
    }
    if (! source.has_value())
        return std::nullopt;

    const auto copyId = createPlaylist (source->name + " (Copy)", source->description);
    if (! copyId.has_value())
        return std::nullopt;

    // The ids are taken in playlist order with repeats kept, and addToPlaylist numbers them from 0
    // in the new playlist. An empty source needs no items, and its copy is complete as soon as it
    // is created.
    std::vector<std::string> ids;
    for (const auto& track : tracksForPlaylist (playlistId))
        ids.push_back (track.id);

    // Each step locks on its own, so a failed copy of the items is undone explicitly.
    if (! ids.empty() && ! addToPlaylist (*copyId, ids))
    {
        deletePlaylist (*copyId);
        return std::nullopt;
    }
    return copyId;
}

bool LibraryStore::addToPlaylist (const std::string& playlistId, const std::vector<std::string>& trackIds)
{
    // With nothing to add, the call succeeds without looking the playlist up, and its updated_at
    // stays the same.
    if (trackIds.empty())
        return true;

    const std::lock_guard lock (database.mutex());

    return database.transaction ([&]
    {
        // MAX over no items is NULL, which COALESCE makes -1, so an empty playlist starts at 0;
        // with positions 0 to 4 the next is 5. Reading this under the same lock as the inserts
        // keeps two callers from getting the same position.
        std::int64_t next = 0;
        {
            auto query = database.prepare ("SELECT COALESCE(MAX(position), -1) + 1 FROM playlist_items "
                                           "WHERE playlist_id = ?1");
            if (! query.isValid())
                return false;
            query.bindText (1, playlistId);
            if (query.step())
                next = query.columnInt64 (0);
        }

        // The time is renewed last and only when every item went in. For an unknown playlist
        // touchPlaylist gives false, and the inserts are undone with it.
        return insertPlaylistItems (database, clock, playlistId, trackIds, next) && touchPlaylist (database, playlistId, nowMs());
    });
}

bool LibraryStore::removeFromPlaylist (const std::string& playlistId, int position)
{
    // Positions count from 0; shifting "everything above" a negative one would move the
    // whole playlist into negative positions.
    if (position < 0)
        return false;

    const std::lock_guard lock (database.mutex());

    return database.transaction ([&]
    {
        // The item goes before the others move; shifting first would bring the next item to this
        // position, and the DELETE would then take that one as well.
        auto erase = database.prepare ("DELETE FROM playlist_items WHERE playlist_id = ?1 AND position = ?2");
        if (! erase.isValid())
            return false;
        erase.bindText (1, playlistId);
        erase.bindInt64 (2, position);
        if (! erase.execute())
            return false;

        // Removing position 1 from 0, 1, 2, 3 turns 2 into 1 and 3 into 2, so the positions stay
        // without a gap. For a position past the end neither statement matches a row, and the call
        // succeeds.
        auto shift = database.prepare ("UPDATE playlist_items SET position = position - 1 "
                                       "WHERE playlist_id = ?1 AND position > ?2");
        if (! shift.isValid())
            return false;
        shift.bindText (1, playlistId);
        shift.bindInt64 (2, position);
        return shift.execute();
    });
}

// The list is the complete new content: an item left out of it is gone afterwards, and an empty
// list empties the playlist. As the rows are inserted again, every item gets a new added_at.
bool LibraryStore::reorderPlaylist (const std::string& playlistId, const std::vector<std::string>& trackIds)
{
    const std::lock_guard lock (database.mutex());

    return database.transaction ([&]
    {
        auto erase = database.prepare ("DELETE FROM playlist_items WHERE playlist_id = ?1");
        if (! erase.isValid())
            return false;
        erase.bindText (1, playlistId);
        if (! erase.execute())
            return false;

        // The DELETE above succeeds for an unknown playlist too, so touchPlaylist is what makes
        // the call fail then. Any failure here brings the old items back with the rollback.
        return insertPlaylistItems (database, clock, playlistId, trackIds, 0) && touchPlaylist (database, playlistId, nowMs());
    });
}

// No value means that the track has no override row or that the query failed. A row that exists
// gives an object in which fields stored as NULL stay empty.
std::optional<TrackMetadataOverrides> LibraryStore::metadataOverrides (const std::string& trackId)
{
    auto query = database.prepare ("SELECT album, album_artist, artist, genre, year, disc_number, track_number, "
                                   "artwork_id FROM track_metadata_overrides WHERE track_id = ?1");
    if (! query.isValid())
        return std::nullopt;
    query.bindText (1, trackId);
    if (! query.step())
        return std::nullopt;

    // Reading a NULL column as an integer would give 0 in SQLite, so the NULL is looked for first;
    // otherwise a year without an override would look like one set to 0.
    const auto optionalInt = [&query] (int column) -> std::optional<int>
    {
        if (query.isNull (column))
            return std::nullopt;
        return static_cast<int> (query.columnInt64 (column));
    };

    TrackMetadataOverrides overrides;
    overrides.album = query.columnOptionalText (0);
    overrides.albumArtist = query.columnOptionalText (1);
    overrides.artist = query.columnOptionalText (2);
    overrides.genre = query.columnOptionalText (3);
    overrides.year = optionalInt (4);
    overrides.discNumber = optionalInt (5);
    overrides.trackNumber = optionalInt (6);
    overrides.artworkId = query.columnOptionalText (7);
    return overrides;
}

bool LibraryStore::setMetadataOverrides (const std::string& trackId, const TrackMetadataOverrides& overrides)
{
    const std::lock_guard lock (database.mutex());

    return database.transaction ([&]
    {
        // In the UPDATE part a bare column name means the stored value, so COALESCE(?2, album)
        // keeps the album when ?2 is NULL. With album "A" stored, a call that sets only the genre
        // leaves "A"; an empty text is not NULL and replaces it. Nothing can be set back to NULL
        // this way, which is what clearMetadataOverrideField is for.
        auto upsert = database.prepare (
            "INSERT INTO track_metadata_overrides(track_id, album, album_artist, artist, genre, year, disc_number, "
            "track_number, artwork_id, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
            "ON CONFLICT(track_id) DO UPDATE SET album = COALESCE(?2, album), "
            "album_artist = COALESCE(?3, album_artist), artist = COALESCE(?4, artist), "
            "genre = COALESCE(?5, genre), year = COALESCE(?6, year), disc_number = COALESCE(?7, disc_number), "
            "track_number = COALESCE(?8, track_number), artwork_id = COALESCE(?9, artwork_id), updated_at = ?10");
        if (! upsert.isValid())
            return false;
        upsert.bindText (1, trackId);
        upsert.bindOptionalText (2, overrides.album);
        upsert.bindOptionalText (3, overrides.albumArtist);
        upsert.bindOptionalText (4, overrides.artist);
        upsert.bindOptionalText (5, overrides.genre);
        bindOptionalInt (upsert, 6, overrides.year);
        bindOptionalInt (upsert, 7, overrides.discNumber);
        bindOptionalInt (upsert, 8, overrides.trackNumber);
        upsert.bindOptionalText (9, overrides.artworkId);
        upsert.bindInt64 (10, nowMs());
        return upsert.execute();
    });
}

bool LibraryStore::clearMetadataOverrideField (const std::string& trackId, const std::string& field)
{
    // Only a name from this table ever becomes part of the SQL text.
    static const std::map<std::string, std::string> columns {
        { "album", "album" },
        { "album_artist", "album_artist" },
        { "artist", "artist" },
        { "genre", "genre" },
        { "year", "year" },
        { "disc_number", "disc_number" },
        { "track_number", "track_number" },
        { "artwork_id", "artwork_id" },
    };

    // The field is looked up before the lock is taken, so an unknown name is refused without
    // waiting for other writers.
    const auto column = columns.find (field);
    if (column == columns.end())
        return false;

    const std::lock_guard lock (database.mutex());

    return database.transaction ([&]
    {
        // SQL takes bound parameters for values but not for column names, so the name has to be
        // joined into the text.
        auto clear = database.prepare ("UPDATE track_metadata_overrides SET " + column->second
                                       + " = NULL, updated_at = ?2 WHERE track_id = ?1");
        if (! clear.isValid())
            return false;
        clear.bindText (1, trackId);
        clear.bindInt64 (2, nowMs());
        // A track without an override row ends here with false, and the second statement is not
        // run.
        if (! executeOnExistingRow (database, clear))
            return false;

        // When the cleared field was the last one set, the row goes too, so that metadataOverrides
        // again reports no overrides. If another field still has a value, this matches nothing,
        // which is a success and the reason for plain execute.
        auto dropEmpty = database.prepare (
            "DELETE FROM track_metadata_overrides WHERE track_id = ?1 AND album IS NULL AND album_artist IS NULL "
            "AND artist IS NULL AND genre IS NULL AND year IS NULL AND disc_number IS NULL "
            "AND track_number IS NULL AND artwork_id IS NULL");
        if (! dropEmpty.isValid())
            return false;
        dropEmpty.bindText (1, trackId);
        return dropEmpty.execute();
    });
}

// Deletes the row with all its fields at once; the track's own row in tracks is not touched.
bool LibraryStore::clearMetadataOverrides (const std::string& trackId)
{
    const std::lock_guard lock (database.mutex());

    auto erase = database.prepare ("DELETE FROM track_metadata_overrides WHERE track_id = ?1");
    if (! erase.isValid())
        return false;
    erase.bindText (1, trackId);
    return executeOnExistingRow (database, erase);
}

} // namespace tavro::app
