#include "core/library/LibraryStore.h"

#include "core/infra/Database.h"
#include "core/library/EmbeddedTags.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryStoreSql.h"
#include "core/library/Sha256.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_set>

namespace tavro::app
{

using namespace librarySql;

namespace
{

void bindOptionalInt (Statement& statement, int index, const std::optional<int>& value)
{
    if (value.has_value())
        statement.bindInt64 (index, *value);
    else
        statement.bindNull (index);
}

/** The statement in the slot, reset with its bindings cleared, or a newly prepared one. */
Statement& reuse (Database& database, std::optional<Statement>& slot, const char* sql)
{
    if (slot.has_value() && slot->isValid())
        slot->reset();
    else
        slot.emplace (database.prepare (sql));
    return *slot;
}

} // namespace

namespace
{

constexpr const char* trackColumnsSql =
    "INSERT INTO tracks(id, title, artist, album, album_artist, genre, duration_ms, track_number, "
    "disc_number, year, bpm, musical_key, origin, artwork_id, added_at, updated_at) VALUES ";
constexpr int trackParameters = 15;

/** One track's VALUES group. Its parameters are plain "?", numbered by SQLite in the order
    they stand: numbered ones cost a name lookup each while a statement of many groups is
    prepared. The time stands twice, as added and as updated. */
constexpr const char* trackValuesSql = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'local', ?, ?, ?)";

/** The update of a track already stored, but for the columns the track lists are indexed by;
    a file read without a picture keeps the stored one. SQLite takes every index entry of a
    column an update sets out and puts it back, changed or not: over a stored library (Refresh
    Metadata) that rewrote pages all over each index at every commit, and most of a refresh's
    time went to it. */
constexpr const char* trackConflictSql =
    " ON CONFLICT(id) DO UPDATE SET title = excluded.title, album_artist = excluded.album_artist, "
    "genre = excluded.genre, duration_ms = excluded.duration_ms, year = excluded.year, bpm = excluded.bpm, "
    "musical_key = excluded.musical_key, artwork_id = COALESCE(excluded.artwork_id, artwork_id), "
    "updated_at = excluded.updated_at";

/** The indexed columns of a track already stored, set only where one of them changed. */
constexpr const char* trackKeysConflictSql =
    " ON CONFLICT(id) DO UPDATE SET artist = excluded.artist, album = excluded.album, "
    "disc_number = excluded.disc_number, track_number = excluded.track_number "
    "WHERE artist IS NOT excluded.artist OR album IS NOT excluded.album "
    "OR disc_number IS NOT excluded.disc_number OR track_number IS NOT excluded.track_number";

constexpr const char* fileColumnsSql =
    "INSERT INTO track_files(id, track_id, root_id, path, file_size, modified_at, codec, sample_rate, "
    "channels, bit_depth, content_hash, availability, scanned_at) VALUES ";
constexpr int fileParameters = 13;
constexpr const char* fileValuesSql = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

/** The update of a file already stored; a read without a content hash keeps the stored one. */
constexpr const char* fileConflictSql =
    " ON CONFLICT(path) DO UPDATE SET track_id = excluded.track_id, root_id = excluded.root_id, "
    "file_size = excluded.file_size, modified_at = excluded.modified_at, codec = excluded.codec, "
    "sample_rate = excluded.sample_rate, channels = excluded.channels, bit_depth = excluded.bit_depth, "
    "content_hash = COALESCE(excluded.content_hash, content_hash), availability = excluded.availability, "
    "scanned_at = excluded.scanned_at";

/** The same for files whose track, content hash and availability stay as stored: their entries
    in the indexes over those columns stay as they are. */
constexpr const char* fileRestConflictSql =
    " ON CONFLICT(path) DO UPDATE SET root_id = excluded.root_id, file_size = excluded.file_size, "
    "modified_at = excluded.modified_at, codec = excluded.codec, sample_rate = excluded.sample_rate, "
    "channels = excluded.channels, bit_depth = excluded.bit_depth, scanned_at = excluded.scanned_at";

/** Rows written by one statement at most. A statement of many VALUES groups takes longer to
    prepare than its rows take to write, growing faster than the count: a batch prepares it once
    and binds it again for each full group. A statement of a row each cost more than its row:
    each one that writes while the search index holds words not yet written out makes the index
    write them (SQLite hands it a savepoint per statement). */
constexpr std::size_t rowsPerStatement = 64;

/** At most about this many bytes of pictures a group stores, unless one picture is more: a group
    is written whole under the store lock, and another writer waits for it to end. */
constexpr std::size_t pictureBytesPerGroup = 1u << 20;

} // namespace

/** What a file's rows take from outside the database, gathered before the lock is taken: the
    file's two stat calls, the new ids and the picture's digest cost as much as writing the
    rows, and every other writer waits while the lock is held. */
struct UpsertFacts
{
    std::string path;
    std::int64_t fileSize = 0;
    std::int64_t modifiedAtMs = 0;
    std::int64_t now = 0;          // the one time this file's rows store
    std::int64_t durationMs = 0;
    std::string newTrackId;        // used when neither the caller nor the stored path names one
    std::string newFileId;         // used when the path is not stored yet
    std::string artworkId;         // the picture's digest; empty without a picture
    // The picture's bytes as the scan's digests keep them, shared by every file that embeds
    // the same picture: the file's own copy was let go.
    PictureDigests::Bytes picture;
    bool pictureMetFirst = true;   // no file before this one in the scan brought the same picture
    bool artworkStored = false;    // a committed write stored the picture already: its bytes
                                   // were dropped, and the track row takes the id alone

    /** Without withDigest the picture's digest is left for the caller to find. */
    UpsertFacts (const juce::File& file, const ExtractedMetadata& metadata, std::int64_t writtenAtMs,
                 const std::optional<FileState>& stateBeforeRead = std::nullopt, bool withDigest = true)
        : path (file.getFullPathName().toStdString()),
          fileSize (stateBeforeRead.has_value() ? stateBeforeRead->sizeBytes : static_cast<std::int64_t> (file.getSize())),
          modifiedAtMs (stateBeforeRead.has_value() ? stateBeforeRead->modifiedAtMs
                                                    : static_cast<std::int64_t> (file.getLastModificationTime().toMilliseconds())),
          now (writtenAtMs),
          durationMs (millisecondsFromSeconds (metadata.durationSeconds)),
          newTrackId (newId()),
          newFileId (newId())
    {
        if (withDigest && metadata.artwork.has_value() && ! metadata.artwork->bytes.empty())
            // The same digest as the framework's SHA-256, from libcrypto: a picture of a few
            // hundred kilobytes otherwise costs more than the rest of the upsert.
            artworkId = sha256Hex (metadata.artwork->bytes.data(), metadata.artwork->bytes.size());
    }

    /** The bytes of the picture to be stored, wherever they are held; none without one. */
    const std::vector<std::uint8_t>* pictureBytes (const ExtractedMetadata& metadata) const
    {
        if (picture != nullptr)
            return picture.get();
        if (metadata.artwork.has_value() && ! metadata.artwork->bytes.empty())
            return &metadata.artwork->bytes;
        return nullptr;
    }
};

namespace
{

/** The statements that write rows, each kind by the number of rows a statement writes. */
struct RowStatements
{
    std::map<std::size_t, Statement> tracks;
    std::map<std::size_t, Statement> trackKeys;
    std::map<std::size_t, Statement> files;
    std::map<std::size_t, Statement> fileRests;
};

} // namespace

struct LibraryStore::UpsertStatements
{
    std::optional<Statement> stored;
    std::optional<Statement> artworkInsert;
    RowStatements rows;
};

LibraryStore::~LibraryStore() = default;

void LibraryStore::keepUpsertStatements (bool keep)
{
    if (keep)
        keptStatements = std::make_shared<UpsertStatements>();
    else
        keptStatements.reset();
}

namespace
{

/** A stored file's row, as found by its path. */
struct StoredFile
{
    std::string fileId;
    std::string trackId;
    std::optional<std::string> contentHash;
    std::string availability;
};

std::optional<StoredFile> findStoredFile (Database& database, std::optional<Statement>& slot, const std::string& path,
                                          bool& failed)
{
    auto& stored = reuse (database, slot,
                          "SELECT id, track_id, content_hash, availability FROM track_files WHERE path = ?1");
    failed = ! stored.isValid();
    if (failed)
        return std::nullopt;
    stored.bindText (1, path);
    std::optional<StoredFile> found;
    if (stored.step())
        found = StoredFile { stored.columnText (0), stored.columnText (1),
                             stored.isNull (2) ? std::nullopt : std::optional<std::string> (stored.columnText (2)),
                             stored.columnText (3) };
    // A kept statement must not hold its read open across the writes and the commit.
    stored.reset();
    return found;
}

/** The kept statement of one kind for a number of rows, reset, or a newly prepared one. */
Statement& statementFor (Database& database, std::map<std::size_t, Statement>& kept, std::size_t rows,
                         const char* columnsSql, const char* valuesSql, const char* conflictSql)
{
    auto found = kept.find (rows);
    if (found != kept.end() && found->second.isValid())
    {
        found->second.reset();
        return found->second;
    }
    std::string sql = columnsSql;
    for (std::size_t i = 0; i < rows; ++i)
        sql.append (i > 0 ? ", " : "").append (valuesSql);
    sql += conflictSql;
    kept.erase (rows);
    return kept.emplace (rows, database.prepare (sql)).first->second;
}

/** Whether a file's row keeps the track, content hash and availability stored for its path. */
bool keysAsStored (const std::optional<StoredFile>& storedRow, const std::string& fileId, const std::string& trackId,
                   const std::optional<std::string>& contentHash, TrackAvailability availability)
{
    return storedRow.has_value() && storedRow->fileId == fileId && storedRow->trackId == trackId
           && storedRow->availability == trackAvailabilityName (availability)
           && (! contentHash.has_value() || storedRow->contentHash == contentHash);
}

/** Binds one track's values from parameter first + 1 on. */
void bindTrack (Statement& track, int first, const std::string& trackId, const ExtractedMetadata& metadata,
                std::int64_t durationMs, const std::optional<std::string>& artworkId, std::int64_t now)
{
    track.bindText (first + 1, trackId);
    track.bindText (first + 2, metadata.title);
    track.bindText (first + 3, metadata.artist);
    track.bindText (first + 4, metadata.album);
    track.bindText (first + 5, metadata.albumArtist);
    track.bindText (first + 6, metadata.genre);
    track.bindInt64 (first + 7, durationMs);
    bindOptionalInt (track, first + 8, metadata.trackNumber);
    bindOptionalInt (track, first + 9, metadata.discNumber);
    bindOptionalInt (track, first + 10, metadata.year);
    if (metadata.bpm.has_value())
        track.bindDouble (first + 11, *metadata.bpm);
    else
        track.bindNull (first + 11);
    track.bindOptionalText (first + 12, metadata.musicalKey);
    track.bindOptionalText (first + 13, artworkId);
    track.bindInt64 (first + 14, now);
    track.bindInt64 (first + 15, now);
}

/** Binds one file's values from parameter first + 1 on. */
void bindFile (Statement& file, int first, const std::string& fileId, const std::string& trackId,
               std::optional<std::int64_t> rootId, const std::optional<std::string>& contentHash,
               const ExtractedMetadata& metadata, const UpsertFacts& facts)
{
    file.bindText (first + 1, fileId);
    file.bindText (first + 2, trackId);
    if (rootId.has_value())
        file.bindInt64 (first + 3, *rootId);
    else
        file.bindNull (first + 3);
    file.bindText (first + 4, facts.path);
    file.bindInt64 (first + 5, facts.fileSize);
    file.bindInt64 (first + 6, facts.modifiedAtMs);
    file.bindText (first + 7, metadata.codec);
    file.bindDouble (first + 8, metadata.sampleRate);
    file.bindInt64 (first + 9, metadata.channels);
    bindOptionalInt (file, first + 10, metadata.bitDepth);
    file.bindOptionalText (first + 11, contentHash);
    file.bindText (first + 12, trackAvailabilityName (metadata.availability));
    file.bindInt64 (first + 13, facts.now);
}

/** One file's rows as they are to be written. */
struct FileRows
{
    FileRows() = default;
    FileRows (const ExtractedMetadata& what, std::optional<std::int64_t> root, const std::optional<std::string>& hash,
              const UpsertFacts& gathered)
        : metadata (&what), rootId (root), contentHash (&hash), facts (&gathered) {}

    const ExtractedMetadata* metadata = nullptr;
    std::optional<std::int64_t> rootId;
    const std::optional<std::string>* contentHash = nullptr;
    const UpsertFacts* facts = nullptr;
    std::optional<std::string> artworkId;
    std::optional<StoredFile> stored;
    std::string trackId;
    std::string fileId;
};

/** The ids a file's rows are written with: the caller's track, else the stored path's, else
    new ones. false when the stored row could not be looked for. */
bool findIds (Database& database, std::optional<Statement>& storedSlot, const std::optional<std::string>& existingTrackId,
              FileRows& rows)
{
    bool failed = false;
    rows.stored = findStoredFile (database, storedSlot, rows.facts->path, failed);
    if (failed)
        return false;
    rows.trackId = existingTrackId.value_or (rows.stored.has_value() ? rows.stored->trackId : std::string());
    if (rows.trackId.empty())
        rows.trackId = rows.facts->newTrackId;
    rows.fileId = rows.stored.has_value() ? rows.stored->fileId : rows.facts->newFileId;
    return true;
}

/** Writes the tracks and files of a group, each kind in one statement. */
bool writeRows (Database& database, RowStatements& kept, const FileRows* group, std::size_t count)
{
    const auto writeTracks = [&] (Statement& tracks)
    {
        if (! tracks.isValid())
            return false;
        for (std::size_t i = 0; i < count; ++i)
            bindTrack (tracks, static_cast<int> (i) * trackParameters, group[i].trackId, *group[i].metadata,
                       group[i].facts->durationMs, group[i].artworkId, group[i].facts->now);
        return tracks.execute();
    };
    if (! writeTracks (statementFor (database, kept.tracks, count, trackColumnsSql, trackValuesSql, trackConflictSql)))
        return false;
    // Tracks new to the store were written whole by the statement before.
    const bool anyStoredTrack = std::any_of (group, group + count, [] (const FileRows& rows)
                                             { return rows.trackId != rows.facts->newTrackId; });
    if (anyStoredTrack
        && ! writeTracks (statementFor (database, kept.trackKeys, count, trackColumnsSql, trackValuesSql,
                                        trackKeysConflictSql)))
        return false;

    const bool allKeysAsStored = std::all_of (group, group + count, [] (const FileRows& rows)
    {
        return keysAsStored (rows.stored, rows.fileId, rows.trackId, *rows.contentHash, rows.metadata->availability);
    });
    auto& files = allKeysAsStored
        ? statementFor (database, kept.fileRests, count, fileColumnsSql, fileValuesSql, fileRestConflictSql)
        : statementFor (database, kept.files, count, fileColumnsSql, fileValuesSql, fileConflictSql);
    if (! files.isValid())
        return false;
    for (std::size_t i = 0; i < count; ++i)
        bindFile (files, static_cast<int> (i) * fileParameters, group[i].fileId, group[i].trackId, group[i].rootId,
                  *group[i].contentHash, *group[i].metadata, *group[i].facts);
    return files.execute();
}

} // namespace

std::optional<std::string> LibraryStore::upsertTrack (const juce::File& file,
                                                      const ExtractedMetadata& metadata,
                                                      std::optional<std::int64_t> rootId,
                                                      const std::optional<std::string>& contentHash,
                                                      const std::optional<std::string>& existingTrackId)
{
    const FileFacts facts (file, metadata, nowMs());
    std::optional<std::string> trackId;
    {
        const std::lock_guard lock (database.mutex());
        UpsertStatements statements;
        trackId = writeTrack (file, metadata, rootId, contentHash, existingTrackId, facts, statements);
    }
    if (trackId.has_value())
        noteArtworkStored ({ &facts }, 1);
    return trackId;
}

void LibraryStore::prepareUpsert (TrackUpsert& upsert) const
{
    auto facts = std::make_shared<FileFacts> (upsert.file, upsert.metadata, nowMs(), upsert.stateBeforeRead, false);
    if (upsert.metadata.artwork.has_value() && ! upsert.metadata.artwork->bytes.empty())
    {
        // An album's cover is hashed once, by its first file; the others take its digest and
        // share its bytes, their own let go here, on the thread that read them, whose next
        // file's picture then takes their place in memory (freed by the writer, a batch's
        // pictures had the system unmap pages and map them again at every write).
        auto found = pictureDigests.digestOf (upsert.metadata.artwork->bytes);
        facts->artworkId = found.digest.get();
        facts->picture = std::move (found.bytes);
        facts->pictureMetFirst = found.metFirst;
        if (facts->picture != nullptr)
            std::vector<std::uint8_t>().swap (upsert.metadata.artwork->bytes);
    }
    // A committed write stored the picture already: neither the writer nor the files waiting
    // for it hold its bytes.
    if (! facts->artworkId.empty() && artworkKnownStored (facts->artworkId))
    {
        facts->artworkStored = true;
        facts->picture.reset();
        upsert.metadata.artwork.reset();
    }
    upsert.facts = std::move (facts);
}

std::size_t LibraryStore::pictureBytesToStore (const TrackUpsert& upsert)
{
    if (upsert.facts == nullptr)
        return upsert.metadata.artwork.has_value() ? upsert.metadata.artwork->bytes.size() : 0;
    if (upsert.facts->artworkStored || ! upsert.facts->pictureMetFirst)
        return 0;
    const auto* bytes = upsert.facts->pictureBytes (upsert.metadata);
    return bytes != nullptr ? bytes->size() : 0;
}

bool LibraryStore::artworkKnownStored (const std::string& artworkId) const
{
    const std::lock_guard lock (storedArtworkMutex);
    return storedArtwork.contains (artworkId);
}

void LibraryStore::noteArtworkStored (const std::vector<const FileFacts*>& facts, std::size_t count)
{
    const std::lock_guard lock (storedArtworkMutex);
    for (std::size_t i = 0; i < std::min (count, facts.size()); ++i)
        if (! facts[i]->artworkId.empty())
            storedArtwork.insert (facts[i]->artworkId);
}

std::vector<std::optional<std::string>> LibraryStore::upsertTracks (const std::vector<TrackUpsert>& files,
                                                                   bool yieldToWaiters)
{
    std::vector<std::optional<std::string>> ids (files.size());
    if (files.empty())
        return ids;

    // The facts a caller did not gather, gathered here.
    std::vector<FileFacts> gathered;
    gathered.reserve (static_cast<std::size_t> (std::count_if (files.begin(), files.end(),
                                                               [] (const TrackUpsert& f) { return f.facts == nullptr; })));
    std::vector<const FileFacts*> facts;
    facts.reserve (files.size());
    for (const auto& f : files)
        facts.push_back (f.facts != nullptr ? f.facts.get() : &gathered.emplace_back (f.file, f.metadata, nowMs(), f.stateBeforeRead));

    // Every track of the batch in one statement, when no path comes twice (the second would
    // have to see the first's row). The search index's triggers make SQLite hand each
    // statement that writes tracks to the index as a savepoint of its own, and the index
    // writes its pending words out at every savepoint: a statement and a savepoint per file
    // made the index, not the files, most of a first scan's cost.
    std::vector<std::string_view> paths;
    paths.reserve (facts.size());
    for (const auto* f : facts)
        paths.emplace_back (f->path);
    std::sort (paths.begin(), paths.end());
    const bool together = std::adjacent_find (paths.begin(), paths.end()) == paths.end();

    std::unique_lock lock (database.mutex());
    UpsertStatements ownStatements; // prepared once for the whole batch
    auto& statements = keptStatements != nullptr ? *keptStatements : ownStatements;
    if (together && database.transaction ([&] { return writeTogether (files, facts, statements, ids, yieldToWaiters); }))
    {
        lock.unlock();
        noteArtworkStored (facts, ids.size());
        return ids;
    }

    // File by file, so that a file whose rows cannot be written leaves the others standing.
    ids.assign (files.size(), std::nullopt);
    const bool committed = database.transaction ([&]
    {
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            // Inside the outer transaction writeTrack's own one only runs its body: the savepoint
            // is what takes back a file's half-written rows.
            if (! database.exec ("SAVEPOINT track_upsert"))
                return false;
            const auto& f = files[i];
            ids[i] = writeTrack (f.file, f.metadata, f.rootId, f.contentHash, f.existingTrackId, *facts[i], statements);
            if (! ids[i].has_value() && ! database.exec ("ROLLBACK TO track_upsert"))
                return false;
            if (! database.exec ("RELEASE track_upsert"))
                return false;
        }
        return true;
    });

    if (! committed)
        std::fill (ids.begin(), ids.end(), std::nullopt);
    lock.unlock();
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i].has_value())
            noteArtworkStored ({ facts[i] }, 1);
    return ids;
}

std::optional<std::string> LibraryStore::writeTrack (const juce::File& file,
                                                     const ExtractedMetadata& metadata,
                                                     std::optional<std::int64_t> rootId,
                                                     const std::optional<std::string>& contentHash,
                                                     const std::optional<std::string>& existingTrackId,
                                                     const FileFacts& facts,
                                                     UpsertStatements& statements)
{
    juce::ignoreUnused (file); // its facts were taken before the lock

    // The picture is its own write outside the transaction: shared by content, it stays
    // valid even when this file's rows roll back.
    FileRows rows (metadata, rootId, contentHash, facts);
    rows.artworkId = storeArtworkOf (metadata, facts, statements);

    if (! findIds (database, statements.stored, existingTrackId, rows))
        return std::nullopt;
    if (! database.transaction ([&] { return writeRows (database, statements.rows, &rows, 1); }))
        return std::nullopt;
    return rows.trackId;
}

bool LibraryStore::writeTogether (const std::vector<TrackUpsert>& files, const std::vector<const FileFacts*>& facts,
                                  UpsertStatements& statements, std::vector<std::optional<std::string>>& written,
                                  bool yieldToWaiters)
{
    // A group of files at a time: their pictures and ids, their tracks in one statement, their
    // files' rows. Between groups another writer waiting for the store lock ends the write.
    std::vector<FileRows> rows (files.size());
    // The pictures this transaction stored: the album's other files in it take the id alone.
    std::unordered_set<std::string_view> picturesStored;
    std::size_t end = 0;
    for (std::size_t begin = 0; begin < files.size(); begin = end)
    {
        if (begin > 0 && yieldToWaiters && database.mutex().waiting() > 0)
            break;
        // The files left over past the full groups go in groups of a power of two: a statement
        // is prepared once for each size it is used at, and a scan ends its transactions at
        // any count. A group whose pictures to store come to more than pictureBytesPerGroup is
        // halved until they do not, or it holds one file: a waiting writer comes in between.
        std::size_t count = rowsPerStatement;
        while (count > files.size() - begin)
            count /= 2;
        const auto picturesToStore = [&] (std::size_t groupEnd)
        {
            std::size_t bytes = 0;
            for (auto i = begin; i < groupEnd; ++i)
                if (const auto* picture = facts[i]->pictureBytes (files[i].metadata); picture != nullptr && ! facts[i]->artworkStored)
                    bytes += picture->size();
            return bytes;
        };
        while (count > 1 && picturesToStore (begin + count) > pictureBytesPerGroup)
            count /= 2;
        end = begin + count;

        for (std::size_t i = begin; i < end; ++i)
        {
            rows[i] = FileRows (files[i].metadata, files[i].rootId, files[i].contentHash, *facts[i]);
            if (const auto& id = facts[i]->artworkId; ! id.empty() && picturesStored.contains (id))
            {
                rows[i].artworkId = id;
            }
            else
            {
                rows[i].artworkId = storeArtworkOf (files[i].metadata, *facts[i], statements);
                if (! rows[i].artworkId.has_value() && ! id.empty())
                    return false; // a picture that should have been stored and was not
                if (! id.empty())
                    picturesStored.insert (id);
            }
            if (! findIds (database, statements.stored, files[i].existingTrackId, rows[i]))
                return false;
        }
        if (! writeRows (database, statements.rows, rows.data() + begin, count))
            return false;
    }

    written.resize (end);
    for (std::size_t i = 0; i < end; ++i)
        written[i] = std::move (rows[i].trackId);
    return true;
}

std::optional<std::string> LibraryStore::storeArtwork (const EmbeddedArtwork& artwork)
{
    if (artwork.bytes.empty())
        return std::nullopt;
    UpsertStatements statements;
    return storeArtworkWithId (sha256Hex (artwork.bytes.data(), artwork.bytes.size()), artwork.mimeType, artwork.bytes,
                               statements);
}

std::optional<std::string> LibraryStore::storeArtworkOf (const ExtractedMetadata& metadata, const FileFacts& facts,
                                                         UpsertStatements& statements)
{
    if (facts.artworkStored)
        return facts.artworkId;
    const auto* bytes = facts.pictureBytes (metadata);
    if (bytes == nullptr || ! metadata.artwork.has_value())
        return std::nullopt;
    return storeArtworkWithId (facts.artworkId, metadata.artwork->mimeType, *bytes, statements);
}

std::optional<std::string> LibraryStore::storeArtworkWithId (const std::string& id, const std::string& mimeType,
                                                             const std::vector<std::uint8_t>& bytes,
                                                             UpsertStatements& statements)
{
    if (bytes.empty())
        return std::nullopt;

    // A picture stored already keeps its row, found by the same look-up that the insert makes
    // for its key: one statement rather than a look-up of its own and then the insert.
    auto& insert = reuse (database, statements.artworkInsert,
                          "INSERT INTO artwork(id, mime_type, width, height, size_bytes, data, created_at) "
                          "VALUES (?1, ?2, 0, 0, ?3, ?4, ?5) ON CONFLICT(id) DO NOTHING");
    if (! insert.isValid())
        return std::nullopt;
    insert.bindText (1, id);
    insert.bindText (2, mimeType);
    insert.bindInt64 (3, static_cast<std::int64_t> (bytes.size()));
    insert.bindBlobInPlace (4, bytes);
    insert.bindInt64 (5, nowMs());
    const bool stored = insert.execute();
    insert.reset(); // a kept statement must not point at the caller's bytes
    if (! stored)
        return std::nullopt;
    return id;
}

} // namespace tavro::app
