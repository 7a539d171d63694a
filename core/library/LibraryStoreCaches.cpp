/*
 * Keeps what the library stores beside the tag data: play history, resonance marks, artwork bytes,
 * waveform peaks and cached Verse shares. A method prepares its statement anew at the call, and a
 * failed preparation ends it with false or an empty result. The writes take the database's mutex
 * before they prepare, while the reads take no lock. The methods meet only in the tables: waveform
 * undoes the byte scaling of storeWaveform, and the rows saveVerseShare writes are read back by
 * verseShares through readVerseShare and changed by setVerseResonated.
 */
#include "core/library/LibraryStore.h"

#include "core/infra/Database.h"
#include "core/library/LibraryStoreSql.h"

#include <cmath>
#include <mutex>

namespace tavro::app
{

namespace librarySql
{

// Reads the columns by their place, so it depends on the SELECT in verseShares: a column put in
// the middle there would shift every field after it. Places 16 and 17 hold message and
// is_own_share, which are selected but not copied into the share.
VerseShare readVerseShare (Statement& row)
{
    VerseShare share;
    share.shareId = row.columnText (0);
    share.track.referenceId = row.columnText (1);
    share.track.title = row.columnText (2);
    share.track.artist = row.columnText (3);
    share.track.album = row.columnText (4);
    share.track.cloudTrackId = row.columnOptionalText (5);
    share.track.contentFingerprint = row.columnOptionalText (6);
    share.track.artworkUrl = row.columnOptionalText (7);
    // The row holds whole milliseconds: 215500 becomes 215.5 seconds. Converting to double before
    // the division keeps the fraction.
    share.durationSeconds = static_cast<double> (row.columnInt64 (8)) / 1000.0;
    share.sharerDisplayName = row.columnText (9);
    share.sharedAtMs = row.columnInt64 (10);
    share.expiresAtMs = row.columnInt64 (11);
    share.listenerCount = static_cast<std::int32_t> (row.columnInt64 (12));
    share.resonateCount = static_cast<std::int32_t> (row.columnInt64 (13));
    share.momentum = row.columnDouble (14);

    // A text that matches none of the names falls to unavailable, so a further basis stored by
    // saveVerseShare needs its own branch here to come back unchanged.
    const auto resolution = row.columnText (15);
    if (resolution == "korvane_catalogue")
        share.rightsBasis = VerseRightsBasis::korvaneCatalogue;
    else if (resolution == "listeners_own_copy")
        share.rightsBasis = VerseRightsBasis::listenersOwnCopy;
    else if (resolution == "licensed_provider")
        share.rightsBasis = VerseRightsBasis::licensedProvider;
    else
        share.rightsBasis = VerseRightsBasis::unavailable;

    share.userResonated = row.columnInt64 (18) != 0;
    return share;
}

} // namespace librarySql

using namespace librarySql;

// Adds a new row at every call and merges nothing, so a track played twice has two rows.
bool LibraryStore::recordPlay (const std::string& trackId, std::int64_t startedAtMs, std::int64_t playedMs,
                               bool qualified, bool completed, bool skipped,
                               const std::string& mode, const std::string& sourceKey,
                               std::optional<std::int64_t> cycle, std::optional<int> direction)
{
    const std::lock_guard lock (database.mutex());

    auto insert = database.prepare (
        "INSERT INTO play_history(track_id, started_at, ended_at, played_ms, qualified, completed, skipped, mode, "
        "source_key, tavro_cycle, tavro_direction) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (! insert.isValid())
        return false;
    insert.bindText (1, trackId);
    insert.bindInt64 (2, startedAtMs);
    // The end is not worked out from startedAtMs and playedMs, so the span between start and end
    // may be longer than the time played.
    insert.bindInt64 (3, nowMs());
    insert.bindInt64 (4, playedMs);
    insert.bindInt64 (5, qualified ? 1 : 0);
    insert.bindInt64 (6, completed ? 1 : 0);
    insert.bindInt64 (7, skipped ? 1 : 0);
    insert.bindText (8, mode);
    insert.bindText (9, sourceKey);
    // An absent cycle or direction is stored as NULL and not as 0, which keeps it apart from a
    // real value of 0.
    if (cycle.has_value())
        insert.bindInt64 (10, *cycle);
    else
        insert.bindNull (10);
    if (direction.has_value())
        insert.bindInt64 (11, *direction);
    else
        insert.bindNull (11);
    return insert.execute();
}

// Uses plain execute without asking whether a row was deleted, so a history that is already empty
// is no failure.
bool LibraryStore::clearPlayHistory()
{
    const std::lock_guard lock (database.mutex());

    auto erase = database.prepare ("DELETE FROM play_history");
    if (! erase.isValid())
        return false;
    return erase.execute();
}

bool LibraryStore::setResonates (const std::string& trackId, bool resonates)
{
    const std::lock_guard lock (database.mutex());

    if (resonates)
    {
        // There is one row per track. Marking a marked track again renews resonated_at, which
        // moves it to the front of the list in resonatedTracks.
        auto mark = database.prepare ("INSERT INTO resonates_local(track_id, resonated_at) VALUES (?1, ?2) "
                                      "ON CONFLICT(track_id) DO UPDATE SET resonated_at = ?2");
        if (! mark.isValid())
            return false;
        mark.bindText (1, trackId);
        mark.bindInt64 (2, nowMs());
        return mark.execute();
    }

    // Deleting a mark that is not there matches no row and still succeeds, because
    // executeOnExistingRow is not used here.
    auto unmark = database.prepare ("DELETE FROM resonates_local WHERE track_id = ?1");
    if (! unmark.isValid())
        return false;
    unmark.bindText (1, trackId);
    return unmark.execute();
}

// The row's existence is the whole answer; its time is not read. A query that cannot be prepared
// gives false too, the same as an unmarked track.
bool LibraryStore::isResonated (const std::string& trackId)
{
    auto query = database.prepare ("SELECT 1 FROM resonates_local WHERE track_id = ?1");
    if (! query.isValid())
        return false;
    query.bindText (1, trackId);
    return query.step();
}

std::vector<std::uint8_t> LibraryStore::artworkData (const std::string& artworkId)
{
    auto query = database.prepare ("SELECT data FROM artwork WHERE id = ?1");
    if (! query.isValid())
        return {};
    query.bindText (1, artworkId);
    if (! query.step())
        return {};
    return query.columnBlob (0);
}

// Changes the track's own row and leaves any artwork_id in track_metadata_overrides as it is. An
// UPDATE that matches no row is no error in SQL, so executeOnExistingRow is what turns an unknown
// track into false.
bool LibraryStore::assignArtwork (const std::string& trackId, const std::string& artworkId)
{
    const std::lock_guard lock (database.mutex());

    auto update = database.prepare ("UPDATE tracks SET artwork_id = ?2 WHERE id = ?1");
    if (! update.isValid())
        return false;
    update.bindText (1, trackId);
    update.bindText (2, artworkId);
    return executeOnExistingRow (database, update);
}

bool LibraryStore::storeWaveform (const std::string& trackId, const std::vector<float>& peaks)
{
    // An empty list is refused before anything is written, so peaks stored earlier stay in place.
    if (peaks.empty())
        return false;

    // The bytes are built before the lock is taken, so other writers do not wait for the
    // conversion of a long list.
    std::vector<std::uint8_t> bytes;
    bytes.reserve (peaks.size());
    for (auto peak : peaks)
    {
        // NaN compares false both ways, so it has to be caught before clamping.
        if (std::isnan (peak) || peak < 0.0f)
            peak = 0.0f;
        else if (peak > 1.0f)
            peak = 1.0f;
        // The cast drops the fraction: 0.5 gives 127.5 and is stored as 127, which waveform
        // returns as about 0.498. The clamping above keeps the product within 0 to 255; converting
        // a float outside the byte's range would be undefined.
        bytes.push_back (static_cast<std::uint8_t> (peak * 255.0f));
    }

    const std::lock_guard lock (database.mutex());

    // A track has one row, and a later call replaces its count, peaks and time together.
    auto upsert = database.prepare ("INSERT INTO waveform_cache(track_id, bucket_count, peaks, generated_at) "
                                    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(track_id) DO UPDATE SET "
                                    "bucket_count = ?2, peaks = ?3, generated_at = ?4");
    if (! upsert.isValid())
        return false;
    upsert.bindText (1, trackId);
    upsert.bindInt64 (2, static_cast<std::int64_t> (peaks.size()));
    upsert.bindBlob (3, bytes);
    upsert.bindInt64 (4, nowMs());
    return upsert.execute();
}

std::vector<float> LibraryStore::waveform (const std::string& trackId)
{
    std::vector<float> peaks;
    auto query = database.prepare ("SELECT peaks FROM waveform_cache WHERE track_id = ?1");
    if (! query.isValid())
        return peaks;
    query.bindText (1, trackId);
    if (! query.step())
        return peaks;

    // The number of peaks comes from the blob's length, one byte each, and bucket_count is not
    // read. A byte of 255 becomes 1.0 and one of 51 becomes 0.2.
    const auto bytes = query.columnBlob (0);
    peaks.reserve (bytes.size());
    for (const auto byte : bytes)
        peaks.push_back (static_cast<float> (byte) / 255.0f);
    return peaks;
}

bool LibraryStore::saveVerseShare (const VerseShare& share, const std::optional<std::string>& message, bool isOwnShare)
{
    const std::lock_guard lock (database.mutex());

    // user_resonated is missing from the UPDATE part on purpose: ?19 counts only for a share that
    // is new to the cache. resonate_count is in it, so a count changed by setVerseResonated lasts
    // only until the next save of that share.
    auto upsert = database.prepare (
        "INSERT INTO verse_share_cache(share_id, reference_id, title, artist, album, cloud_track_id, "
        "content_fingerprint, artwork_url, duration_ms, sharer_display_name, shared_at_ms, expires_at_ms, "
        "listener_count, resonate_count, momentum, resolution, message, is_own_share, user_resonated) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19) "
        "ON CONFLICT(share_id) DO UPDATE SET reference_id = ?2, title = ?3, artist = ?4, album = ?5, "
        "cloud_track_id = ?6, content_fingerprint = ?7, artwork_url = ?8, duration_ms = ?9, "
        "sharer_display_name = ?10, shared_at_ms = ?11, expires_at_ms = ?12, listener_count = ?13, "
        "resonate_count = ?14, momentum = ?15, resolution = ?16, message = ?17, is_own_share = ?18");
    if (! upsert.isValid())
        return false;
    upsert.bindText (1, share.shareId);
    upsert.bindText (2, share.track.referenceId);
    upsert.bindText (3, share.track.title);
    upsert.bindText (4, share.track.artist);
    upsert.bindText (5, share.track.album);
    upsert.bindOptionalText (6, share.track.cloudTrackId);
    upsert.bindOptionalText (7, share.track.contentFingerprint);
    upsert.bindOptionalText (8, share.track.artworkUrl);
    upsert.bindInt64 (9, millisecondsFromSeconds (share.durationSeconds));
    upsert.bindText (10, share.sharerDisplayName);
    upsert.bindInt64 (11, share.sharedAtMs);
    upsert.bindInt64 (12, share.expiresAtMs);
    upsert.bindInt64 (13, share.listenerCount);
    upsert.bindInt64 (14, share.resonateCount);
    upsert.bindDouble (15, share.momentum);
    upsert.bindText (16, verseRightsBasisName (share.rightsBasis));
    upsert.bindOptionalText (17, message);
    upsert.bindInt64 (18, isOwnShare ? 1 : 0);
    upsert.bindInt64 (19, share.userResonated ? 1 : 0);
    return upsert.execute();
}

// Expired shares are listed as well, since the query does not look at expires_at_ms.
std::vector<VerseShare> LibraryStore::verseShares()
{
    std::vector<VerseShare> result;
    auto query = database.prepare (
        "SELECT share_id, reference_id, title, artist, album, cloud_track_id, content_fingerprint, artwork_url, "
        "duration_ms, sharer_display_name, shared_at_ms, expires_at_ms, listener_count, resonate_count, momentum, "
        "resolution, message, is_own_share, user_resonated FROM verse_share_cache ORDER BY shared_at_ms DESC");
    if (! query.isValid())
        return result;

    while (query.step())
        result.push_back (readVerseShare (query));
    return result;
}

bool LibraryStore::setVerseResonated (const std::string& shareId, bool resonated, int delta)
{
    const std::lock_guard lock (database.mutex());

    // The flag and the count change in one statement, so neither is stored without the other.
    // delta is added at every call, whatever the flag was before: a count of 3 with delta 1
    // becomes 4, and a count of 0 with delta -1 stays 0.
    auto update = database.prepare ("UPDATE verse_share_cache SET user_resonated = ?2, "
                                    "resonate_count = MAX(0, resonate_count + ?3) WHERE share_id = ?1");
    if (! update.isValid())
        return false;
    update.bindText (1, shareId);
    update.bindInt64 (2, resonated ? 1 : 0);
    update.bindInt64 (3, delta);
    return executeOnExistingRow (database, update);
}

} // namespace tavro::app
