#include "core/library/LibraryStore.h"

#include "core/infra/Database.h"
#include "core/library/EmbeddedTags.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryStoreSql.h"
#include "core/library/Sha256.h"

#include <algorithm>
#include <mutex>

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

struct LibraryStore::UpsertStatements
{
    std::optional<Statement> stored;
    std::optional<Statement> track;
    std::optional<Statement> trackFile;
};

std::optional<std::string> LibraryStore::upsertTrack (const juce::File& file,
                                                      const ExtractedMetadata& metadata,
                                                      std::optional<std::int64_t> rootId,
                                                      const std::optional<std::string>& contentHash,
                                                      const std::optional<std::string>& existingTrackId)
{
    const std::lock_guard<std::mutex> lock (database.mutex());
    UpsertStatements statements;
    return writeTrack (file, metadata, rootId, contentHash, existingTrackId, statements);
}

std::vector<std::optional<std::string>> LibraryStore::upsertTracks (const std::vector<TrackUpsert>& files)
{
    std::vector<std::optional<std::string>> ids (files.size());
    if (files.empty())
        return ids;

    const std::lock_guard<std::mutex> lock (database.mutex());
    UpsertStatements statements; // prepared once for the whole batch
    const bool committed = database.transaction ([&]
    {
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            // Inside the outer transaction writeTrack's own one only runs its body: the savepoint
            // is what takes back a file's half-written rows.
            if (! database.exec ("SAVEPOINT track_upsert"))
                return false;
            const auto& f = files[i];
            ids[i] = writeTrack (f.file, f.metadata, f.rootId, f.contentHash, f.existingTrackId, statements);
            if (! ids[i].has_value() && ! database.exec ("ROLLBACK TO track_upsert"))
                return false;
            if (! database.exec ("RELEASE track_upsert"))
                return false;
        }
        return true;
    });

    if (! committed)
        std::fill (ids.begin(), ids.end(), std::nullopt);
    return ids;
}

std::optional<std::string> LibraryStore::writeTrack (const juce::File& file,
                                                     const ExtractedMetadata& metadata,
                                                     std::optional<std::int64_t> rootId,
                                                     const std::optional<std::string>& contentHash,
                                                     const std::optional<std::string>& existingTrackId,
                                                     UpsertStatements& statements)
{
    const auto path = file.getFullPathName().toStdString();
    const auto now = nowMs();

    // The picture is its own write outside the transaction: shared by content, it stays
    // valid even when this file's rows roll back.
    std::optional<std::string> artworkId;
    if (metadata.artwork.has_value())
        artworkId = storeArtwork (*metadata.artwork);

    std::string trackId = existingTrackId.value_or (std::string());
    std::string fileId;
    {
        auto& stored = reuse (database, statements.stored, "SELECT id, track_id FROM track_files WHERE path = ?1");
        if (! stored.isValid())
            return std::nullopt;
        stored.bindText (1, path);
        if (stored.step())
        {
            fileId = stored.columnText (0);
            if (trackId.empty())
                trackId = stored.columnText (1);
        }
        // A kept statement must not hold its read open across the writes and the commit.
        stored.reset();
    }
    if (trackId.empty())
        trackId = newId();
    if (fileId.empty())
        fileId = newId();

    const auto durationMs = millisecondsFromSeconds (metadata.durationSeconds);
    const auto fileSize = static_cast<std::int64_t> (file.getSize());
    const auto modifiedAtMs = static_cast<std::int64_t> (file.getLastModificationTime().toMilliseconds());

    const bool ok = database.transaction ([&]
    {
        auto& track = reuse (database, statements.track,
            "INSERT INTO tracks(id, title, artist, album, album_artist, genre, duration_ms, track_number, "
            "disc_number, year, bpm, musical_key, origin, artwork_id, added_at, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'local', ?13, ?14, ?14) "
            "ON CONFLICT(id) DO UPDATE SET title = ?2, artist = ?3, album = ?4, album_artist = ?5, genre = ?6, "
            "duration_ms = ?7, track_number = ?8, disc_number = ?9, year = ?10, bpm = ?11, musical_key = ?12, "
            "artwork_id = COALESCE(?13, artwork_id), updated_at = ?14");
        if (! track.isValid())
            return false;
        track.bindText (1, trackId);
        track.bindText (2, metadata.title);
        track.bindText (3, metadata.artist);
        track.bindText (4, metadata.album);
        track.bindText (5, metadata.albumArtist);
        track.bindText (6, metadata.genre);
        track.bindInt64 (7, durationMs);
        bindOptionalInt (track, 8, metadata.trackNumber);
        bindOptionalInt (track, 9, metadata.discNumber);
        bindOptionalInt (track, 10, metadata.year);
        if (metadata.bpm.has_value())
            track.bindDouble (11, *metadata.bpm);
        else
            track.bindNull (11);
        track.bindOptionalText (12, metadata.musicalKey);
        track.bindOptionalText (13, artworkId);
        track.bindInt64 (14, now);
        if (! track.execute())
            return false;

        auto& trackFile = reuse (database, statements.trackFile,
            "INSERT INTO track_files(id, track_id, root_id, path, file_size, modified_at, codec, sample_rate, "
            "channels, bit_depth, content_hash, availability, scanned_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
            "ON CONFLICT(path) DO UPDATE SET track_id = ?2, root_id = ?3, file_size = ?5, modified_at = ?6, "
            "codec = ?7, sample_rate = ?8, channels = ?9, bit_depth = ?10, "
            "content_hash = COALESCE(?11, content_hash), availability = ?12, scanned_at = ?13");
        if (! trackFile.isValid())
            return false;
        trackFile.bindText (1, fileId);
        trackFile.bindText (2, trackId);
        if (rootId.has_value())
            trackFile.bindInt64 (3, *rootId);
        else
            trackFile.bindNull (3);
        trackFile.bindText (4, path);
        trackFile.bindInt64 (5, fileSize);
        trackFile.bindInt64 (6, modifiedAtMs);
        trackFile.bindText (7, metadata.codec);
        trackFile.bindDouble (8, metadata.sampleRate);
        trackFile.bindInt64 (9, metadata.channels);
        bindOptionalInt (trackFile, 10, metadata.bitDepth);
        trackFile.bindOptionalText (11, contentHash);
        trackFile.bindText (12, trackAvailabilityName (metadata.availability));
        trackFile.bindInt64 (13, now);
        return trackFile.execute();
    });

    if (! ok)
        return std::nullopt;
    return trackId;
}

std::optional<std::string> LibraryStore::storeArtwork (const EmbeddedArtwork& artwork)
{
    if (artwork.bytes.empty())
        return std::nullopt;

    // The same digest as the framework's SHA-256, from libcrypto: a picture of a few
    // hundred kilobytes otherwise costs more than the rest of the upsert.
    const auto id = sha256Hex (artwork.bytes.data(), artwork.bytes.size());

    auto existing = database.prepare ("SELECT id FROM artwork WHERE id = ?1");
    if (! existing.isValid())
        return std::nullopt;
    existing.bindText (1, id);
    if (existing.step())
        return id;

    auto insert = database.prepare ("INSERT INTO artwork(id, mime_type, width, height, size_bytes, data, created_at) "
                                    "VALUES (?1, ?2, 0, 0, ?3, ?4, ?5)");
    if (! insert.isValid())
        return std::nullopt;
    insert.bindText (1, id);
    insert.bindText (2, artwork.mimeType);
    insert.bindInt64 (3, static_cast<std::int64_t> (artwork.bytes.size()));
    insert.bindBlob (4, artwork.bytes);
    insert.bindInt64 (5, nowMs());
    if (! insert.execute())
        return std::nullopt;
    return id;
}

} // namespace tavro::app
