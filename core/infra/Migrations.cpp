/*
 * Brings a database's schema up to the newest version this program knows, with the progress kept
 * in SQLite's user_version. migrate reads that number, refuses a database newer than the last
 * step, and runs the later entries of migrationSteps in order, each through applyMigration in a
 * transaction of its own. It then calls restoreSetAsideIndexes, which builds again whatever index
 * from indexesScansSetAside is absent. A database that has passed a step is not given it again, so
 * a schema change belongs in a new step at the end of the list, not in an existing script.
 */
#include "core/infra/Migrations.h"

#include "core/infra/Database.h"
#include "core/infra/Logger.h"

namespace tavro::app
{

namespace
{
    // track_search is an external-content FTS5 table: it stores the index but reads the text from
    // tracks, so the triggers must keep the two in step. Its 'delete' command needs exactly the
    // words that were indexed, which is why the triggers pass the old values, and why an update
    // removes the old words before adding the new ones. The REFERENCES actions work only on
    // connections with foreign_keys switched on. In playlist_items the key is the position within
    // the playlist, so one track may appear several times but two items cannot share a position.
    const char* const initialSchema = R"sql(
CREATE TABLE library_roots (
    id                 INTEGER PRIMARY KEY,
    path               TEXT NOT NULL UNIQUE,
    enabled            INTEGER NOT NULL DEFAULT 1,
    last_scan_started  INTEGER,
    last_scan_finished INTEGER,
    file_count         INTEGER NOT NULL DEFAULT 0,
    created_at         INTEGER NOT NULL
);

CREATE TABLE artwork (
    id         TEXT PRIMARY KEY,
    mime_type  TEXT NOT NULL,
    width      INTEGER NOT NULL DEFAULT 0,
    height     INTEGER NOT NULL DEFAULT 0,
    size_bytes INTEGER NOT NULL DEFAULT 0,
    data       BLOB NOT NULL,
    created_at INTEGER NOT NULL
);

-- Tag columns hold what the file says; the listener's edits live in
-- track_metadata_overrides. No INTEGER PRIMARY KEY: the implicit rowid is what
-- track_search points at.
CREATE TABLE tracks (
    id             TEXT PRIMARY KEY,
    title          TEXT NOT NULL,
    artist         TEXT NOT NULL DEFAULT '',
    album          TEXT NOT NULL DEFAULT '',
    album_artist   TEXT NOT NULL DEFAULT '',
    genre          TEXT NOT NULL DEFAULT '',
    duration_ms    INTEGER NOT NULL DEFAULT 0,
    track_number   INTEGER,
    disc_number    INTEGER,
    year           INTEGER,
    bpm            REAL,
    musical_key    TEXT,
    origin         TEXT NOT NULL DEFAULT 'local',
    cloud_track_id TEXT,
    fingerprint    TEXT,
    artwork_id     TEXT REFERENCES artwork(id) ON DELETE SET NULL,
    added_at       INTEGER NOT NULL,
    updated_at     INTEGER NOT NULL
);
CREATE INDEX idx_tracks_artist ON tracks(artist, album, disc_number, track_number);
CREATE INDEX idx_tracks_album  ON tracks(album, disc_number, track_number);
CREATE INDEX idx_tracks_added  ON tracks(added_at DESC);
CREATE INDEX idx_tracks_cloud  ON tracks(cloud_track_id) WHERE cloud_track_id IS NOT NULL;

CREATE TABLE track_files (
    id           TEXT PRIMARY KEY,
    track_id     TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    root_id      INTEGER REFERENCES library_roots(id) ON DELETE SET NULL,
    path         TEXT NOT NULL UNIQUE,
    file_size    INTEGER NOT NULL DEFAULT 0,
    modified_at  INTEGER NOT NULL DEFAULT 0,
    codec        TEXT NOT NULL DEFAULT '',
    sample_rate  REAL NOT NULL DEFAULT 0,
    channels     INTEGER NOT NULL DEFAULT 0,
    bit_depth    INTEGER,
    content_hash TEXT,
    availability TEXT NOT NULL DEFAULT 'available',
    scanned_at   INTEGER NOT NULL
);
CREATE INDEX idx_track_files_track ON track_files(track_id);
CREATE INDEX idx_track_files_hash  ON track_files(content_hash) WHERE content_hash IS NOT NULL;
CREATE INDEX idx_track_files_avail ON track_files(availability);

-- Full-text search over what a listener would actually type.
CREATE VIRTUAL TABLE track_search USING fts5(
    title, artist, album, genre,
    content='tracks', content_rowid='rowid', tokenize='unicode61 remove_diacritics 2'
);

CREATE TRIGGER tracks_search_insert AFTER INSERT ON tracks BEGIN
    INSERT INTO track_search(rowid, title, artist, album, genre)
    VALUES (new.rowid, new.title, new.artist, new.album, new.genre);
END;

CREATE TRIGGER tracks_search_delete AFTER DELETE ON tracks BEGIN
    INSERT INTO track_search(track_search, rowid, title, artist, album, genre)
    VALUES ('delete', old.rowid, old.title, old.artist, old.album, old.genre);
END;

CREATE TRIGGER tracks_search_update AFTER UPDATE ON tracks BEGIN
    INSERT INTO track_search(track_search, rowid, title, artist, album, genre)
    VALUES ('delete', old.rowid, old.title, old.artist, old.album, old.genre);
    INSERT INTO track_search(rowid, title, artist, album, genre)
    VALUES (new.rowid, new.title, new.artist, new.album, new.genre);
END;

CREATE TABLE playlists (
    id          TEXT PRIMARY KEY,
    name        TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    created_at  INTEGER NOT NULL,
    updated_at  INTEGER NOT NULL
);

CREATE TABLE playlist_items (
    playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
    track_id    TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    position    INTEGER NOT NULL,
    added_at    INTEGER NOT NULL,
    PRIMARY KEY (playlist_id, position)
);
CREATE INDEX idx_playlist_items_track ON playlist_items(track_id);

-- One row per listening event, which is what Tavro Insight and Zuror Iza are computed from.
CREATE TABLE play_history (
    id              INTEGER PRIMARY KEY,
    track_id        TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    started_at      INTEGER NOT NULL,
    ended_at        INTEGER,
    played_ms       INTEGER NOT NULL DEFAULT 0,
    qualified       INTEGER NOT NULL DEFAULT 0,
    completed       INTEGER NOT NULL DEFAULT 0,
    skipped         INTEGER NOT NULL DEFAULT 0,
    mode            TEXT NOT NULL DEFAULT 'single',
    source_key      TEXT NOT NULL DEFAULT '',
    tavro_cycle     INTEGER,
    tavro_direction INTEGER
);
CREATE INDEX idx_play_history_track ON play_history(track_id, started_at DESC);
CREATE INDEX idx_play_history_time  ON play_history(started_at DESC);

-- The journey itself. Keyed by source so a saved Tavro is never resumed against another collection.
CREATE TABLE tavro_sessions (
    id                INTEGER PRIMARY KEY,
    source_key        TEXT NOT NULL,
    schema_version    INTEGER NOT NULL,
    algorithm_version INTEGER NOT NULL,
    payload           TEXT NOT NULL,
    is_current        INTEGER NOT NULL DEFAULT 0,
    created_at        INTEGER NOT NULL,
    updated_at        INTEGER NOT NULL
);
CREATE INDEX idx_tavro_sessions_current ON tavro_sessions(is_current, updated_at DESC);

CREATE TABLE resonates_local (
    track_id     TEXT PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
    resonated_at INTEGER NOT NULL,
    synced_at    INTEGER
);

-- Peaks are expensive to compute and cheap to store, so a track is analysed once.
CREATE TABLE waveform_cache (
    track_id     TEXT PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
    bucket_count INTEGER NOT NULL,
    peaks        BLOB NOT NULL,
    generated_at INTEGER NOT NULL
);

CREATE TABLE settings (
    key        TEXT PRIMARY KEY,
    value      TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);

-- Reserved so Revir Oduv and the catalogue can be added without a migration that touches music data.
CREATE TABLE devices (
    id           TEXT PRIMARY KEY,
    name         TEXT NOT NULL,
    device_type  TEXT NOT NULL,
    public_key   TEXT NOT NULL,
    paired_at    INTEGER,
    last_seen_at INTEGER,
    permissions  TEXT NOT NULL DEFAULT '',
    revoked_at   INTEGER
);

CREATE TABLE cloud_track_links (
    track_id       TEXT NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    cloud_track_id TEXT NOT NULL,
    confidence     REAL NOT NULL DEFAULT 1.0,
    linked_at      INTEGER NOT NULL,
    PRIMARY KEY (track_id, cloud_track_id)
);
)sql";

    // One row per track, since track_id is the key. The edited columns may be null, so a row can
    // hold a single changed field, such as the genre, and leave the others unset. Deleting the
    // track removes the row, while deleting the artwork only clears artwork_id and keeps the other
    // edits.
    const char* const metadataOverrides = R"sql(
CREATE TABLE track_metadata_overrides (
    track_id     TEXT PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
    album        TEXT,
    album_artist TEXT,
    artist       TEXT,
    genre        TEXT,
    year         INTEGER,
    disc_number  INTEGER,
    track_number INTEGER,
    artwork_id   TEXT REFERENCES artwork(id) ON DELETE SET NULL,
    updated_at   INTEGER NOT NULL
);
)sql";

    // Stands apart from the library tables: cloud_track_id is plain nullable text without a
    // REFERENCES clause, so a share can be stored without any matching row in tracks, and deleting
    // a track leaves it in place. share_id is the key, so a share has at most one row. The
    // descending index serves reads that list the newest shares first.
    const char* const verseShareCache = R"sql(
CREATE TABLE verse_share_cache (
    share_id            TEXT PRIMARY KEY,
    reference_id        TEXT NOT NULL,
    title               TEXT NOT NULL,
    artist              TEXT NOT NULL DEFAULT '',
    album               TEXT NOT NULL DEFAULT '',
    cloud_track_id      TEXT,
    content_fingerprint TEXT,
    artwork_url         TEXT,
    duration_ms         INTEGER NOT NULL DEFAULT 0,
    sharer_display_name TEXT NOT NULL DEFAULT '',
    shared_at_ms        INTEGER NOT NULL,
    expires_at_ms       INTEGER NOT NULL DEFAULT 0,
    listener_count      INTEGER NOT NULL DEFAULT 0,
    resonate_count      INTEGER NOT NULL DEFAULT 0,
    momentum            REAL NOT NULL DEFAULT 0.0,
    resolution          TEXT NOT NULL DEFAULT 'unavailable',
    message             TEXT,
    is_own_share        INTEGER NOT NULL DEFAULT 0,
    user_resonated      INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_verse_share_shared_at ON verse_share_cache(shared_at_ms DESC);
)sql";

    // A long journey's text goes in pieces, each written in a short transaction of its own, so
    // that no other write waits for the whole text: megabytes at a hundred thousand tracks. The
    // journey's row then names its text; without a name its payload is the text itself.
    const char* const journeyTextPieces = R"sql(
ALTER TABLE tavro_sessions ADD COLUMN text_id INTEGER;
CREATE TABLE tavro_session_pieces (
    text_id INTEGER NOT NULL,
    seq     INTEGER NOT NULL,
    piece   TEXT NOT NULL,
    PRIMARY KEY (text_id, seq)
);
)sql";

    // How many pieces and bytes the text a row names was written with: a database damaged
    // since (a piece lost, one cut short) must not give a shortened journey that still parses.
    // A row written before has neither and is read as it always was.
    const char* const journeyTextLengths = R"sql(
ALTER TABLE tavro_sessions ADD COLUMN text_pieces INTEGER;
ALTER TABLE tavro_sessions ADD COLUMN text_bytes INTEGER;
)sql";

    // An update that leaves a track's searched words as they were leaves the search index
    // alone: storing a library's files again (Refresh Metadata) took every word of every track
    // out of the index and put it back.
    const char* const searchFollowsItsWords = R"sql(
DROP TRIGGER IF EXISTS tracks_search_update;
CREATE TRIGGER tracks_search_update AFTER UPDATE OF title, artist, album, genre ON tracks
WHEN old.title IS NOT new.title OR old.artist IS NOT new.artist OR old.album IS NOT new.album
     OR old.genre IS NOT new.genre
BEGIN
    INSERT INTO track_search(track_search, rowid, title, artist, album, genre)
    VALUES ('delete', old.rowid, old.title, old.artist, old.album, old.genre);
    INSERT INTO track_search(rowid, title, artist, album, genre)
    VALUES (new.rowid, new.title, new.artist, new.album, new.genre);
END;
)sql";
}

// The list must stay in ascending version order with no version used twice: migrate runs it front
// to back and latestSchemaVersion takes the last entry as the newest. A new database goes through
// all the steps, so later scripts may rely on earlier ones: step 4 alters the tavro_sessions table
// of step 1, and step 6 replaces a trigger that step 1 created.
const std::vector<MigrationStep>& migrationSteps()
{
    // Built on the first call and kept for the life of the program, so the returned reference and
    // the references migrate takes to single steps stay valid.
    static const std::vector<MigrationStep> steps {
        { 1, "initial local library, journeys and settings", initialSchema },
        { 2, "track metadata overrides", metadataOverrides },
        { 3, "verse share offline cache", verseShareCache },
        { 4, "journey texts in pieces", journeyTextPieces },
        { 5, "journey text lengths", journeyTextLengths },
        { 6, "search index follows its words", searchFollowsItsWords },
    };
    return steps;
}

// Reads the version of the last step, 6 with the present list, so adding a step raises it without
// a second constant to maintain. An empty list gives 0, the number of a database no step has
// touched.
int latestSchemaVersion()
{
    const auto& steps = migrationSteps();
    return steps.empty() ? 0 : steps.back().version;
}

// user_version is an integer in the SQLite file header that SQLite itself leaves to the
// application. A newly created database reports 0, which is below the first step's version, so
// every step is applied to it.
int userVersion (Database& database)
{
    return static_cast<int> (database.queryInt64 ("PRAGMA user_version").value_or (0));
}

// Must run inside a transaction, as migrate arranges: the schema change and the new version number
// are then committed together. Were they separate, a stop between them would leave the change made
// but the number old, and the next run would repeat the step and fail, for instance on a table
// that already exists.
bool applyMigration (Database& database, const MigrationStep& step)
{
    return database.exec (step.sql)
        && database.exec ("PRAGMA user_version = " + std::to_string (step.version));
}

// Can be called on each start: with nothing to apply it goes straight to the index check. The
// result describes partial progress too, so after a failure applied and toVersion tell how far the
// database got, and error tells what stopped it.
MigrationResult migrate (Database& database)
{
    MigrationResult result;
    if (! database.isOpen())
    {
        result.error = "database is not open";
        return result;
    }

    const int version = userVersion (database);
    // Both start at the found version, so a return before the first step reports no change.
    result.fromVersion = result.toVersion = version;

    const int latest = latestSchemaVersion();
    // A database at version 7 with a newest step of 6 is refused here, before anything is written
    // to it, because this program does not know what the later step changed.
    if (latest < version)
    {
        result.error = "database schema version " + std::to_string (version)
                     + " is newer than this build supports (" + std::to_string (latest) + ")";
        return result;
    }

    for (const MigrationStep& step : migrationSteps())
    {
        // fromVersion stays fixed while toVersion moves, so the test is against the version found
        // at the start: from 3, steps 1 to 3 are skipped and 4, 5 and 6 run.
        if (step.version <= result.fromVersion)
            continue;

        // Each step has its own transaction, so a failure ends the run but keeps the steps
        // committed before it. If step 5 fails on a database that was at 3, it stays at 4 and the
        // next run begins with step 5.
        if (! database.transaction ([&database, &step] { return applyMigration (database, step); }))
        {
            result.error = "migration " + std::to_string (step.version) + " (" + step.description
                         + ") failed: " + database.lastError();
            return result;
        }

        // Recorded only once the transaction has succeeded, so applied and toVersion do not name a
        // step that did not take effect.
        result.applied.push_back (std::to_string (step.version) + " " + step.description);
        result.toVersion = step.version;
        Logger::instance().info ("database", "applied migration " + std::to_string (step.version) + ": " + step.description);
    }

    // Runs even when no step was applied, since an index can be absent from a database whose
    // version is current. The version number says nothing about that, so the check looks at the
    // schema itself. A failure here leaves ok unset although the steps stay committed.
    if (restoreSetAsideIndexes (database) != IndexRestore::done)
    {
        result.error = "rebuilding an index failed: " + database.lastError();
        return result;
    }

    result.ok = true;
    return result;
}

// The name must equal the one inside the SQL, because restoreSetAsideIndexes looks for the index
// by name and creates it by the SQL. If they differed, the lookup would find nothing and the
// statement would run on every call. A migration that changes one of these indexes must change its
// definition here as well, or a rebuild would bring back the old form.
const std::vector<SetAsideIndex>& indexesScansSetAside()
{
    // The same definitions as the first schema's: a rebuilt index is the index it replaced.
    static const std::vector<SetAsideIndex> indexes {
        { "idx_track_files_hash",
          "CREATE INDEX IF NOT EXISTS idx_track_files_hash ON track_files(content_hash) WHERE content_hash IS NOT NULL" },
    };
    return indexes;
}

// Returns done only when each listed index was found or built. It ends at the first failure or
// stop and keeps no record of its own: a later call asks the schema again and builds just what is
// still absent.
IndexRestore restoreSetAsideIndexes (Database& database, const std::function<bool()>& stopWhen)
{
    for (const auto& index : indexesScansSetAside())
    {
        // sqlite_master lists the objects of the schema, so one returned row is enough to show
        // that the index exists and can be skipped.
        auto present = database.prepare ("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
        if (! present.isValid())
            return IndexRestore::failed;
        present.bindText (1, index.name);
        if (present.step())
            continue;

        bool stopped = false;
        // With a stopWhen the build can be ended early, and stopped then tells that ending apart
        // from a real error, as both make the call return false. Without one the statement runs to
        // its end. IF NOT EXISTS in the SQL makes it harmless should the index be there after all.
        if (! (stopWhen ? database.execUnless (index.sql, stopWhen, stopped) : database.exec (index.sql)))
            return stopped ? IndexRestore::stopped : IndexRestore::failed;
        Logger::instance().info ("database", std::string ("rebuilt index ") + index.name);
    }
    return IndexRestore::done;
}

} // namespace tavro::app
