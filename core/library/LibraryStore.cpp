#include "core/library/LibraryStore.h"

#include "core/infra/Database.h"
#include "core/infra/Logger.h"
#include "core/infra/MemoryAdvice.h"
#include "core/infra/Migrations.h"
#include "core/library/LibraryStoreSql.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace tavro::app
{

namespace librarySql
{

std::string newId()
{
    // Ascending with the time they are made (the layout of a version 7 UUID: milliseconds since
    // 1970, a sequence, random bits), so that the rows a scan adds land at the end of the
    // indexes of ids (tracks and files by id, files by track) rather than each on a page of its
    // own: a random id took every new file to four random index pages, and each commit wrote
    // every page its files touched again.
    static std::atomic<std::uint32_t> sequence { std::random_device()() };
    thread_local std::mt19937_64 random { (std::uint64_t (std::random_device()()) << 32) ^ std::random_device()() };

    const auto milliseconds = static_cast<std::uint64_t> (std::chrono::duration_cast<std::chrono::milliseconds> (
        std::chrono::system_clock::now().time_since_epoch()).count());
    const auto counter = sequence.fetch_add (1, std::memory_order_relaxed);
    const auto bits = random();

    std::uint8_t bytes[16];
    for (int i = 0; i < 6; ++i)
        bytes[i] = static_cast<std::uint8_t> (milliseconds >> (8 * (5 - i)));
    bytes[6] = static_cast<std::uint8_t> (0x70 | ((counter >> 8) & 0x0F));
    bytes[7] = static_cast<std::uint8_t> (counter);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = static_cast<std::uint8_t> (bits >> (8 * i));
    bytes[8] = static_cast<std::uint8_t> (0x80 | (bytes[8] & 0x3F)); // the RFC 4122 variant

    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve (36);
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool executeOnExistingRow (Database& database, Statement& write)
{
    return write.execute() && database.changes() > 0;
}

std::int64_t millisecondsFromSeconds (double seconds)
{
    if (std::isnan (seconds))
        return 0;

    const double milliseconds = seconds * 1000.0;
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (milliseconds >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (milliseconds < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t> (milliseconds);
}

const char* const trackSelectColumns =
    "t.id, t.title, COALESCE(o.artist, t.artist), COALESCE(o.album, t.album), "
    "COALESCE(o.album_artist, t.album_artist), COALESCE(o.genre, t.genre), t.duration_ms, "
    "COALESCE(o.track_number, t.track_number), COALESCE(o.disc_number, t.disc_number), "
    "COALESCE(o.year, t.year), t.bpm, t.musical_key, t.origin, t.cloud_track_id, t.fingerprint, "
    "COALESCE(o.artwork_id, t.artwork_id), t.added_at, f.path, f.codec, f.sample_rate, f.channels, "
    "f.bit_depth, f.file_size, f.availability, "
    "CASE WHEN r.track_id IS NULL THEN 0 ELSE 1 END AS resonated";

// The best file is joined by its rowid, which the subquery reads with the file's row
// anyway; joining by its text id cost one more index search per track.
const char* const trackFromClause =
    " FROM tracks t "
    " LEFT JOIN track_metadata_overrides o ON o.track_id = t.id "
    " JOIN track_files f ON f.rowid = ("
    "     SELECT rowid FROM track_files WHERE track_id = t.id "
    "     ORDER BY CASE availability WHEN 'available' THEN 0 ELSE 1 END, id LIMIT 1) "
    " LEFT JOIN resonates_local r ON r.track_id = t.id ";

void readTrackColumns (Statement& row, LibraryTrack& track)
{
    track.id = row.columnTextView (0);
    track.title = row.columnTextView (1);
    track.artist = row.columnTextView (2);
    track.album = row.columnTextView (3);
    track.albumArtist = row.columnTextView (4);
    track.genre = row.columnTextView (5);
    track.durationSeconds = static_cast<double> (row.columnInt64 (6)) / 1000.0;

    const auto optionalInt = [&row] (int column) -> std::optional<int>
    {
        if (row.isNull (column))
            return std::nullopt;
        return static_cast<int> (row.columnInt64 (column));
    };

    track.trackNumber = optionalInt (7);
    track.discNumber = optionalInt (8);
    track.year = optionalInt (9);
    if (! row.isNull (10))
        track.bpm = row.columnDouble (10);
    if (! row.isNull (11))
        track.musicalKey = row.columnText (11);
    track.origin = parseTrackSource (row.columnTextView (12)).value_or (TrackSource::local);
    track.cloudTrackId = row.columnOptionalText (13);
    track.fingerprint = row.columnOptionalText (14);
    track.artworkId = row.columnOptionalText (15);
    track.addedAt = row.columnInt64 (16) / 1000;
}

LibraryTrack readTrack (Statement& row)
{
    LibraryTrack track;
    readTrackColumns (row, track);
    track.path = row.columnText (17);
    track.codec = row.columnText (18);
    track.sampleRate = row.columnDouble (19);
    track.channels = static_cast<int> (row.columnInt64 (20));
    track.bitDepth = row.isNull (21) ? std::nullopt : std::optional<int> (static_cast<int> (row.columnInt64 (21)));
    track.fileSizeBytes = row.columnInt64 (22);
    track.availability = parseTrackAvailability (row.columnTextView (23)).value_or (TrackAvailability::available);
    track.resonated = row.columnInt64 (24) != 0;
    return track;
}

} // namespace librarySql

namespace
{
// In kibibytes, as a negative cache_size gives it: the tables and indexes of 100,000 files.
constexpr std::int64_t scanCacheKiB = 96 * 1024;
}

LibraryStore::ScanCache::ScanCache (LibraryStore& storeToUse) : store (storeToUse)
{
    {
        const std::lock_guard lock (store.storedArtworkMutex);
        store.storedArtwork.clear();
    }
    const std::lock_guard lock (store.database.mutex());
    before = store.database.queryInt64 ("PRAGMA cache_size");
    if (before.has_value())
        (void) store.database.exec ("PRAGMA cache_size = -" + std::to_string (scanCacheKiB));
    store.keepUpsertStatements (true);
    store.database.holdAutomaticCheckpoints();
}

LibraryStore::ScanCache::~ScanCache()
{
    store.pictureDigests.clear();
    copyLog();
    const std::lock_guard lock (store.database.mutex());
    store.database.resumeAutomaticCheckpoints();
    store.keepUpsertStatements (false);
    if (before.has_value())
        (void) store.database.exec ("PRAGMA cache_size = " + std::to_string (*before));
}

void LibraryStore::ScanCache::copyLog()
{
    store.database.syncLogAhead();
    const std::lock_guard lock (store.database.mutex());
    // A read under way on the connection stops it; a later copy takes what it left.
    (void) store.database.checkpointStep();
}

void LibraryStore::ScanCache::noteFolderStart()
{
    if (indexesSetAside)
        return;
    // One step that reads a whole index: on the shared connection it held the window's
    // look-ups for a tenth of a second at 100,000 files.
    if (const auto reader = store.database.openReader())
    {
        storedAtFolderStart = reader->queryInt64 ("SELECT COUNT(*) FROM track_files");
        return;
    }
    const std::lock_guard lock (store.database.mutex());
    storedAtFolderStart = store.database.queryInt64 ("SELECT COUNT(*) FROM track_files");
}

void LibraryStore::ScanCache::expectNewFiles (std::size_t count)
{
    // Called for every new file: nothing here may ask the database.
    if (indexesSetAside || count == 0 || ! storedAtFolderStart.has_value()
        || static_cast<std::uint64_t> (*storedAtFolderStart) > count)
        return;

    const std::lock_guard lock (store.database.mutex());

    // From here the indexes are missing until restoreIndexes builds them after the run, or
    // the next open does after a kill.
    indexesSetAside = true;
    for (const auto& index : indexesScansSetAside())
        (void) store.database.exec (std::string ("DROP INDEX IF EXISTS ") + index.name);
    if (before.has_value())
        (void) store.database.exec ("PRAGMA cache_size = " + std::to_string (*before));
}

bool LibraryStore::restoreIndexes (const std::function<bool()>& quitting)
{
    // Built on a connection of its own where there can be one. SQLite holds a connection's own
    // lock for the whole of a step, and the build is one statement whose single step takes a few
    // hundred milliseconds over a large library: on the shared connection every read of the
    // window (a track looked up as the track changes, a page's list) waited for all of it, and a
    // statement cannot hand the connection over in its midst. On its own connection the build is
    // one writer of the write-ahead log: the shared connection's reads go on from the last
    // commit, and its writes still wait for the store lock, which the build gives up to them.
    const auto ownConnection = database.openWriter();
    auto& builder = ownConnection != nullptr ? *ownConnection : database;
    auto& storeLock = database.mutex();
    while (! quitting())
    {
        IndexRestore outcome;
        {
            const std::lock_guard lock (storeLock);
            // The shared connection's checkpoints are timed by whoever holds them off (a journey
            // written in steps copies the log in steps of its own): a commit of the build's that
            // checkpointed meanwhile would copy and sync all the log holds inside the store lock.
            const bool holdCheckpoints = ownConnection != nullptr && database.automaticCheckpointsHeld();
            if (holdCheckpoints)
                ownConnection->holdAutomaticCheckpoints();
            outcome = restoreSetAsideIndexes (builder, [&] { return storeLock.waiting() > 0 || quitting(); });
            if (holdCheckpoints)
                ownConnection->resumeAutomaticCheckpoints();
        }
        if (outcome == IndexRestore::failed)
            Logger::instance().warning ("library", "building an index again failed: " + builder.lastError());
        if (outcome != IndexRestore::stopped)
            return outcome == IndexRestore::done;
        // A write of the window's often comes with others close behind (a slider dragged):
        // the build begins again once they had a moment.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return false;
}

using namespace librarySql;

LibraryStore::LibraryStore (Database& databaseToUse, Clock clockToUse)
    : database (databaseToUse),
      clock (clockToUse ? std::move (clockToUse) : Clock ([]
      {
          using namespace std::chrono;
          return static_cast<std::int64_t> (duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count());
      }))
{
}

std::vector<LibraryRoot> LibraryStore::roots()
{
    std::vector<LibraryRoot> result;
    auto query = database.prepare ("SELECT id, path, enabled, last_scan_finished, file_count "
                                   "FROM library_roots ORDER BY path");
    if (! query.isValid())
        return result;

    while (query.step())
    {
        LibraryRoot root;
        root.id = query.columnInt64 (0);
        root.path = query.columnText (1);
        root.enabled = query.columnInt64 (2) != 0;
        root.lastScanFinished = query.isNull (3) ? 0 : query.columnInt64 (3);
        root.fileCount = static_cast<int> (query.columnInt64 (4));
        result.push_back (std::move (root));
    }
    return result;
}

std::optional<std::int64_t> LibraryStore::addRoot (const std::string& path)
{
    const std::lock_guard lock (database.mutex());

    auto existing = database.prepare ("SELECT id FROM library_roots WHERE path = ?1");
    if (! existing.isValid())
        return std::nullopt;
    existing.bindText (1, path);
    if (existing.step())
        return existing.columnInt64 (0);

    auto insert = database.prepare ("INSERT INTO library_roots(path, enabled, created_at) VALUES (?1, 1, ?2)");
    if (! insert.isValid())
        return std::nullopt;
    insert.bindText (1, path);
    insert.bindInt64 (2, nowMs());
    if (! insert.execute())
        return std::nullopt;

    const auto id = database.lastInsertRowId();
    Logger::instance().info ("library", "watching folder " + redactPath (path));
    return id;
}

bool LibraryStore::removeRoot (std::int64_t rootId, bool removeTracks)
{
    const std::lock_guard lock (database.mutex());

    return database.transaction ([&]
    {
        if (removeTracks)
        {
            auto deleteTracks = database.prepare ("DELETE FROM tracks WHERE id IN "
                                                  "(SELECT track_id FROM track_files WHERE root_id = ?1)");
            if (! deleteTracks.isValid())
                return false;
            deleteTracks.bindInt64 (1, rootId);
            if (! deleteTracks.execute())
                return false;
        }

        auto deleteRoot = database.prepare ("DELETE FROM library_roots WHERE id = ?1");
        if (! deleteRoot.isValid())
            return false;
        deleteRoot.bindInt64 (1, rootId);
        return deleteRoot.execute();
    });
}

bool LibraryStore::setRootEnabled (std::int64_t rootId, bool enabled)
{
    const std::lock_guard lock (database.mutex());

    auto update = database.prepare ("UPDATE library_roots SET enabled = ?2 WHERE id = ?1");
    if (! update.isValid())
        return false;
    update.bindInt64 (1, rootId);
    update.bindInt64 (2, enabled ? 1 : 0);
    return update.execute();
}

bool LibraryStore::markScanStarted (std::int64_t rootId)
{
    const std::lock_guard lock (database.mutex());

    auto update = database.prepare ("UPDATE library_roots SET last_scan_started = ?2 WHERE id = ?1");
    if (! update.isValid())
        return false;
    update.bindInt64 (1, rootId);
    update.bindInt64 (2, nowMs());
    return update.execute();
}

bool LibraryStore::markScanFinished (std::int64_t rootId, int fileCount)
{
    const std::lock_guard lock (database.mutex());

    auto update = database.prepare ("UPDATE library_roots SET last_scan_finished = ?2, file_count = ?3 WHERE id = ?1");
    if (! update.isValid())
        return false;
    update.bindInt64 (1, rootId);
    update.bindInt64 (2, nowMs());
    update.bindInt64 (3, fileCount);
    return update.execute();
}

std::vector<KnownFile> LibraryStore::knownFiles (std::optional<std::int64_t> rootId, const std::atomic<bool>* stop)
{
    std::vector<KnownFile> result;
    std::string sql = "SELECT path, track_id, id, file_size, modified_at, availability FROM track_files";
    if (rootId.has_value())
        sql += " WHERE root_id = ?1";

    // The launch's check of the files and each scan read every stored file: on the shared
    // connection the read's steps, one after the other, kept the window's look-ups (the
    // resumed journey's track, every snapshot's) from its lock, and filled a scan's large page
    // cache with pages it never wrote. Its own connection holds neither.
    const auto reader = database.openReader();
    auto query = (reader != nullptr ? *reader : database).prepare (sql);
    if (! query.isValid())
        return result;
    if (rootId.has_value())
        query.bindInt64 (1, *rootId);

    while ((stop == nullptr || ! stop->load (std::memory_order_relaxed)) && query.step())
    {
        KnownFile known;
        known.path = query.columnText (0);
        known.trackId = query.columnText (1);
        known.fileId = query.columnText (2);
        known.fileSizeBytes = query.columnInt64 (3);
        known.modifiedAtMs = query.columnInt64 (4);
        known.availability = parseTrackAvailability (query.columnText (5)).value_or (TrackAvailability::available);
        result.push_back (std::move (known));
    }
    return result;
}

bool LibraryStore::setAvailability (const std::string& path, TrackAvailability availability)
{
    const std::lock_guard lock (database.mutex());

    auto update = database.prepare ("UPDATE track_files SET availability = ?2 WHERE path = ?1");
    if (! update.isValid())
        return false;
    update.bindText (1, path);
    update.bindText (2, trackAvailabilityName (availability));
    return update.execute();
}

namespace
{
bool updateAvailabilityWhere (Database& database, const char* sql, const std::string& path)
{
    const std::lock_guard lock (database.mutex());

    auto update = database.prepare (sql);
    if (! update.isValid())
        return false;
    update.bindText (1, path);
    return update.execute();
}
} // namespace

bool LibraryStore::markFileFound (const std::string& path)
{
    return updateAvailabilityWhere (database, "UPDATE track_files SET availability = 'available' "
                                              "WHERE path = ?1 AND availability = 'missing'", path);
}

bool LibraryStore::markFileGone (const std::string& path)
{
    return updateAvailabilityWhere (database, "UPDATE track_files SET availability = 'missing' "
                                              "WHERE path = ?1 AND availability <> 'missing'", path);
}

std::optional<LibraryTrack> LibraryStore::trackById (const std::string& id)
{
    auto rows = queryTracks (std::string ("SELECT ") + trackSelectColumns + trackFromClause + " WHERE t.id = ?1",
                             { id }, 0, 0);
    if (rows.empty())
        return std::nullopt;
    return std::move (rows.front());
}

int64_t LibraryStore::writesSoFar() const
{
    return database.totalChanges();
}

std::vector<std::optional<LibraryTrack>> LibraryStore::tracksByIds (const std::vector<std::string>& ids)
{
    std::vector<std::optional<LibraryTrack>> result (ids.size());
    if (ids.empty())
        return result;

    auto query = database.prepare (std::string ("SELECT ") + trackSelectColumns + trackFromClause + " WHERE t.id = ?1");
    if (! query.isValid())
        return result;

    for (size_t i = 0; i < ids.size(); ++i)
    {
        query.reset();
        query.bindText (1, ids[i]);
        if (query.step())
            result[i] = readTrack (query);
    }
    return result;
}

namespace
{
std::vector<std::string> firstColumnTexts (Database& database, const char* sql, const std::atomic<bool>* stop = nullptr,
                                           size_t expectedRows = 0)
{
    std::vector<std::string> result;
    reserveToFill (result, expectedRows);
    auto query = database.prepare (sql);
    if (! query.isValid())
        return result;

    while ((stop == nullptr || ! stop->load (std::memory_order_relaxed)) && query.step())
        result.push_back (query.columnText (0));
    return result;
}
} // namespace

std::vector<std::string> LibraryStore::allTrackIds()
{
    return firstColumnTexts (database, "SELECT id FROM tracks ORDER BY artist COLLATE NOCASE, album COLLATE NOCASE, "
                                       "disc_number, track_number, title COLLATE NOCASE");
}

std::vector<std::string> LibraryStore::allTrackIdsUnordered (const std::atomic<bool>* stop)
{
    // Read at launch beside the window's construction, whose own reads waited 64 ms for
    // the count's one step over a whole index: its own connection holds none of theirs.
    const auto reader = database.openReader();
    auto& source = reader != nullptr ? *reader : database;
    // Room for every id at once: at launch every page of memory is new, and a list grown step
    // by step touches twice its size of them.
    const auto count = source.queryInt64 ("SELECT count(*) FROM tracks").value_or (0);
    return firstColumnTexts (source, "SELECT id FROM tracks", stop, static_cast<size_t> (std::max<int64_t> (count, 0)));
}

bool LibraryStore::hasTracks()
{
    auto query = database.prepare ("SELECT EXISTS (SELECT 1 FROM tracks)");
    return query.isValid() && query.step() && query.columnInt64 (0) != 0;
}

bool LibraryStore::eraseTrack (const std::string& id)
{
    const std::lock_guard lock (database.mutex());

    auto erase = database.prepare ("DELETE FROM tracks WHERE id = ?1");
    if (! erase.isValid())
        return false;
    erase.bindText (1, id);
    return erase.execute();
}

} // namespace tavro::app
