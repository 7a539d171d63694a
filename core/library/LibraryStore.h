#pragma once

#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryRecords.h"
#include "core/library/PictureDigests.h"
#include "core/verse/VerseShare.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tavro::app
{

class Database;
struct EmbeddedArtwork;
struct UpsertFacts;

/** A file's size and last modification time, as a scan compares them with its row. */
struct FileState
{
    std::int64_t sizeBytes = 0;
    std::int64_t modifiedAtMs = 0;
};

/** One file for LibraryStore::upsertTracks, with upsertTrack's arguments. */
struct TrackUpsert
{
    juce::File file;
    ExtractedMetadata metadata;
    std::optional<std::int64_t> rootId;
    std::optional<std::string> contentHash;
    std::optional<std::string> existingTrackId;
    /** The file's state taken before it was read, stored in place of the one it has when its
        rows are prepared: a file changed while it was read (still being copied in, or tagged
        by another program) then differs from its row, and the next scan reads it again. */
    std::optional<FileState> stateBeforeRead;
    /** What the file's rows take from outside the database, as LibraryStore::prepareUpsert
        gathers it; without it, upsertTracks gathers it itself. */
    std::shared_ptr<const UpsertFacts> facts = nullptr;
};

/** All SQL over the library tables: watched folders, tracks and their files, artwork,
    playlists, metadata overrides, play history, resonance marks, waveform peaks and the
    Verse share cache.

    The store keeps only a reference to the one Database, which must outlive it. It is
    called from the message thread, the scan thread and worker pools at once: every write
    holds Database::mutex() for the whole operation (the mutex is not recursive, so no
    locking operation calls another one), while reads run without it on the serialized
    connection and may see another thread's open transaction.

    Failures are false, an empty optional or an empty list; nothing here logs a failure.
    The listener's edits of one playlist, one track's overrides or artwork, and one share's
    resonance are true only when a row of theirs was written: an unknown or deleted id gives
    false. Taking back what is not there (a mark that does not exist, a position past a
    playlist's end) succeeds, as do the scanner's writes to folders and files. Ids of tracks, files and playlists are dashed UUID texts; stored times are
    milliseconds since 1970 unless a field says seconds. */
class LibraryStore
{
public:
    /** The time every write stores, in milliseconds since 1970; it may be read on any thread
        that writes. */
    using Clock = std::function<std::int64_t()>;

    /** Without a clock the writes store the wall clock's time. */
    explicit LibraryStore (Database& database, Clock clock = {});
    ~LibraryStore();

    LibraryStore (const LibraryStore&) = delete;
    LibraryStore& operator= (const LibraryStore&) = delete;

    // ---- watched folders ---------------------------------------------------------------
    /** Ordered by path, byte by byte. */
    std::vector<LibraryRoot> roots();
    /** The id of the folder's row; an already watched path gives its existing id. */
    std::optional<std::int64_t> addRoot (const std::string& path);
    /** With removeTracks, every track that has a file under the folder goes, with all its files. */
    bool removeRoot (std::int64_t rootId, bool removeTracks);
    bool setRootEnabled (std::int64_t rootId, bool enabled);
    bool markScanStarted (std::int64_t rootId);
    bool markScanFinished (std::int64_t rootId, int fileCount);
    /** The files stored under one folder, or every stored file when no folder is given.
        Once the stop flag (when given) is set, the read ends at the next row with what it has. */
    std::vector<KnownFile> knownFiles (std::optional<std::int64_t> rootId, const std::atomic<bool>* stop = nullptr);

    /** While it lives, the connection's page cache is large enough for the pages a scan of a
        large library writes and reads again: the indexes keyed by random ids (tracks and files
        by id, files by track and by content hash) take each new row to a page of their own,
        and with the default cache of 2 MB every such page was read back from the disk and
        written again at every commit. The cache gives back its pages when the scan ends.
        While it lives, the statements that store files stay prepared from one batch to the
        next, and the write-ahead log is copied into the database only when copyLog is called
        (and as the cache goes): the automatic copy ran inside whichever commit took the log
        past its threshold, after nearly every transaction of a scan, syncing both files while
        every other writer waited for the store lock. */
    class ScanCache
    {
    public:
        explicit ScanCache (LibraryStore& store);
        ~ScanCache();
        ScanCache (const ScanCache&) = delete;
        ScanCache& operator= (const ScanCache&) = delete;

        /** Copies the log into the database: its sync made first, without the store lock,
            then the copy under it. Call it without the store lock. */
        void copyLog();

        /** Remembers how many files the store holds as a folder's walk begins. */
        void noteFolderStart();

        /** Told how many files new to the store a folder has brought so far, before they are
            stored: once they are at least as many as the files stored as the folder's walk
            began (noteFolderStart), the indexes that each new
            file would touch on a random page are dropped, to be built once by restoreIndexes
            (one sorted pass, instead of most of their pages written again at every commit),
            and the cache goes back to the connection's own size: nearly every page such a
            scan writes is new, and a large cache kept each of them in memory of its own,
            which the system had to map while the store lock was held (more than a tenth of
            the writer's time), to be read again seldom and then from the system's cache. */
        void expectNewFiles (std::size_t count);

    private:
        LibraryStore& store;
        std::optional<std::int64_t> before;
        std::optional<std::int64_t> storedAtFolderStart;
        bool indexesSetAside = false;
    };

    /** Builds the indexes a scan set aside (or a killed one left out), giving way to every
        other write: a build that a writer comes to wait for is abandoned and begun again
        after it. Reads do not wait for it: it runs on a connection of its own to the file
        (opened and closed here), unless the database is in memory. Ends early when `quitting`
        says so, leaving them to the next run or open. true when they all exist. Call it
        without the store lock. */
    bool restoreIndexes (const std::function<bool()>& quitting);

    // ---- tracks and files --------------------------------------------------------------
    /** Stores one file and its track in one transaction. A path stored before keeps its
        file id and, unless existingTrackId names another, its track (and added time).
        Returns the track id, or nothing when the rows could not be written. */
    std::optional<std::string> upsertTrack (const juce::File& file,
                                            const ExtractedMetadata& metadata,
                                            std::optional<std::int64_t> rootId,
                                            const std::optional<std::string>& contentHash,
                                            const std::optional<std::string>& existingTrackId);
    /** Stores several files as upsertTrack would, in one transaction: a commit per file is most
        of what storing a file costs. A file whose rows cannot be written gets no id and leaves
        the others standing; when the transaction cannot commit, none gets an id. The ids come
        in the order of the files. With yieldToWaiters, another thread waiting for the store lock
        ends the transaction early, after a group of files: the ids then stop short of the files,
        and those past them were not written (a caller gives them again). */
    std::vector<std::optional<std::string>> upsertTracks (const std::vector<TrackUpsert>& files,
                                                          bool yieldToWaiters = false);
    /** Gathers on the calling thread what the file's rows take from outside the database (its
        stat calls, its path text, the new ids, the picture's digest): the one thread that
        stores a scan's files then only writes them. Call it once the file's other fields are
        set; any thread. */
    void prepareUpsert (TrackUpsert& upsert) const;
    /** The bytes of the picture a prepared file brings to be stored: none when an earlier file
        of the scan brought the same picture or it is stored already. */
    static std::size_t pictureBytesToStore (const TrackUpsert& upsert);
    /** Only reached from the upserts, which hold the lock: the id is the SHA-256 of the
        bytes, so a picture embedded in many files is stored once. */
    std::optional<std::string> storeArtwork (const EmbeddedArtwork& artwork);
    /** Whether a picture of this id was stored by one of this store's committed writes since
        the last scan began: a file that embeds it needs neither its bytes nor a look at the
        artwork table. Any thread; takes no store lock. */
    bool artworkKnownStored (const std::string& artworkId) const;
    bool setAvailability (const std::string& path, TrackAvailability availability);
    /** The two moves that bring a file's availability in line with the disk, each written only
        while the stored state still calls for it: a file that exists becomes available where it
        is missing; a file that is gone becomes missing where it is not. A caller that read the
        state a while ago then never undoes a mark written meanwhile (a file found unreadable as
        it was played). False when the write failed; true also when nothing needed writing. */
    bool markFileFound (const std::string& path);
    bool markFileGone (const std::string& path);
    std::optional<LibraryTrack> trackById (const std::string& id);
    /** trackById of each id, in the order given, through one prepared statement: a
        caller that needs a handful of tracks at once pays for preparing the query once. */
    std::vector<std::optional<LibraryTrack>> tracksByIds (const std::vector<std::string>& ids);
    /** Moves with every write through this store's connection (any table): a caller that
        keeps rows it read may keep them while it stands still. Reads no file. */
    [[nodiscard]] int64_t writesSoFar() const;
    /** Every track, files or not, by the stored artist, album, disc, track and title. */
    std::vector<std::string> allTrackIds();
    /** Every track's id in no particular order, for work that depends only on which tracks
        there are: without the sort it takes a tenth of the time over a large library.
        A reader that may be abandoned passes a flag: once it is set, the read ends at the
        next row with what it has (the caller then has no use for it). */
    std::vector<std::string> allTrackIdsUnordered (const std::atomic<bool>* stop = nullptr);
    /** Whether any track is stored, files or not; stops at the first row, where stats()
        walks the whole library. False when the query fails, as stats() then counts 0. */
    bool hasTracks();
    bool eraseTrack (const std::string& id);

    // ---- track lists, albums, artists, search ------------------------------------------
    /** A positive limit pages in SQL; limit <= 0 returns every track and ignores offset.
        Tracks whose sort keys are all equal keep the order in which they were stored. */
    std::vector<LibraryTrack> tracks (TrackSort sort, int limit, int offset);
    /** The rows of every track, as tracks (sort, 0, 0) lists them, and the library's totals,
        as trackTotals() gives them, counted in the same read where the order allows it: the
        whole list already reads every track. */
    std::vector<TrackListRow> listRowsWithTotals (TrackSort sort, TrackTotals& totals);
    std::vector<LibraryTrack> recentlyAdded (int limit);
    std::vector<LibraryTrack> recentlyPlayed (int limit);
    /** The most recently marked first. */
    std::vector<LibraryTrack> resonatedTracks();
    /** Album and album artist compare without regard to letter case, as albums() groups.
        "Various Artists" finds the album's tracks without album artist when they have
        several artists, and otherwise the tracks credited to that text; an album without
        album artist is also found by its one artist. */
    std::vector<LibraryTrack> tracksForAlbum (const std::string& album, const std::string& albumArtist);
    /** Tracks whose effective artist or album artist is exactly the name. */
    std::vector<LibraryTrack> tracksForArtist (const std::string& artist);
    /** In position order; a track that stands twice is listed twice. */
    std::vector<LibraryTrack> tracksForPlaylist (const std::string& playlistId);
    /** Groups of files sharing a content hash, one entry per file with that file's facts. */
    std::vector<std::vector<LibraryTrack>> duplicateGroups();
    std::vector<AlbumSummary> albums();
    /** Grouped by the stored artist tag (overrides are not seen here). */
    std::vector<ArtistSummary> artists();
    /** Every statistic at once; at 100,000 tracks it takes a good part of a second. */
    LibraryStats stats();
    /** stats()'s track count and total duration alone, from one pass over the tracks. */
    TrackTotals trackTotals();
    /** Word prefixes through the full-text index, best rank first; when that finds nothing,
        a case-insensitive substring match ordered by title. limit <= 0 means no limit. */
    std::vector<LibraryTrack> search (const std::string& query, int limit);

    // ---- playlists ---------------------------------------------------------------------
    /** Ordered by name, ignoring case. */
    std::vector<PlaylistSummary> playlists();
    std::optional<std::string> createPlaylist (const std::string& name, const std::string& description);
    bool renamePlaylist (const std::string& playlistId, const std::string& name);
    bool deletePlaylist (const std::string& playlistId);
    /** A copy named with " (Copy)" appended; not atomic, a half-made copy is deleted again. */
    std::optional<std::string> duplicatePlaylist (const std::string& playlistId);
    /** Appends after the largest position; an id that is no track fails the whole call. */
    bool addToPlaylist (const std::string& playlistId, const std::vector<std::string>& trackIds);
    /** Removes the item at a 0-based position and moves the later ones down; a negative
        position is refused. */
    bool removeFromPlaylist (const std::string& playlistId, int position);
    /** Replaces the items with the list, positions from 0; an unknown playlist gives false. */
    bool reorderPlaylist (const std::string& playlistId, const std::vector<std::string>& trackIds);

    // ---- metadata overrides ------------------------------------------------------------
    std::optional<TrackMetadataOverrides> metadataOverrides (const std::string& trackId);
    /** Merges: a field without a value keeps the stored override, a field with one
        (an empty text too) replaces it. */
    bool setMetadataOverrides (const std::string& trackId, const TrackMetadataOverrides& overrides);
    /** field is a column name: "album", "album_artist", "artist", "genre", "year",
        "disc_number", "track_number" or "artwork_id"; any other text gives false, as does a
        track without overrides. */
    bool clearMetadataOverrideField (const std::string& trackId, const std::string& field);
    /** False when the track has no overrides to clear. */
    bool clearMetadataOverrides (const std::string& trackId);

    // ---- history, resonance, artwork, caches -------------------------------------------
    /** The end of the play is the time of the call. cycle and direction only for Tavro plays. */
    bool recordPlay (const std::string& trackId, std::int64_t startedAtMs, std::int64_t playedMs,
                     bool qualified, bool completed, bool skipped,
                     const std::string& mode, const std::string& sourceKey,
                     std::optional<std::int64_t> cycle, std::optional<int> direction);
    bool clearPlayHistory();
    bool setResonates (const std::string& trackId, bool resonates);
    bool isResonated (const std::string& trackId);
    /** The picture's bytes, empty when there is no such artwork. */
    std::vector<std::uint8_t> artworkData (const std::string& artworkId);
    bool assignArtwork (const std::string& trackId, const std::string& artworkId);
    /** Peaks are kept one byte each: clamped to [0, 1] (NaN as 0) and scaled by 255. */
    bool storeWaveform (const std::string& trackId, const std::vector<float>& peaks);
    /** The cached peaks as values 0 … 1, empty when none are stored. */
    std::vector<float> waveform (const std::string& trackId);

    // ---- Verse share cache -------------------------------------------------------------
    /** Inserts or refreshes a share; a refresh keeps the listener's own resonance flag. */
    bool saveVerseShare (const VerseShare& share, const std::optional<std::string>& message, bool isOwnShare);
    /** Newest first. */
    std::vector<VerseShare> verseShares();
    /** The resonance count never goes below 0. */
    bool setVerseResonated (const std::string& shareId, bool resonated, int delta);

private:
    struct UpsertStatements;
    using FileFacts = UpsertFacts;

    /** upsertTrack's work; the caller holds the database's mutex. The statements are prepared
        on first use and reused by later calls with the same set. */
    std::optional<std::string> writeTrack (const juce::File& file, const ExtractedMetadata& metadata,
                                           std::optional<std::int64_t> rootId,
                                           const std::optional<std::string>& contentHash,
                                           const std::optional<std::string>& existingTrackId,
                                           const FileFacts& facts, UpsertStatements& statements);
    /** upsertTracks' usual way: the batch's tracks a group at a time, each group in one statement. False, with the
        rows it wrote to be rolled back, when any row fails; ids are set only on success, and cut
        to the files written when yieldToWaiters ended the write early. */
    bool writeTogether (const std::vector<TrackUpsert>& files, const std::vector<const FileFacts*>& facts,
                        UpsertStatements& statements, std::vector<std::optional<std::string>>& ids,
                        bool yieldToWaiters);
    std::optional<std::string> storeArtworkWithId (const std::string& id, const std::string& mimeType,
                                                   const std::vector<std::uint8_t>& bytes,
                                                   UpsertStatements& statements);
    /** The artwork id a file's track row takes, its picture stored first unless a committed
        write stored it already; none for a file read without a picture. */
    std::optional<std::string> storeArtworkOf (const ExtractedMetadata& metadata, const FileFacts& facts,
                                               UpsertStatements& statements);
    /** Starts or ends keeping the upserts' statements; the caller holds the database's mutex. */
    void keepUpsertStatements (bool keep);

    /** Every track with a file, read table by table and ordered in memory as orderByClause
        orders them; totals, when given, receives the count and playing time of every
        track read, those without files included, as trackTotals() counts them. */
    std::vector<LibraryTrack> wholeList (TrackSort sort, TrackTotals* totals = nullptr);
    /** The same list as rows, reading only the columns a row holds. */
    std::vector<TrackListRow> wholeListRows (TrackSort sort, TrackTotals* totals);

    /** Runs a track query; a positive limit appends LIMIT and OFFSET. expectedRows only
        reserves room for the rows. */
    std::vector<LibraryTrack> queryTracks (const std::string& sql, const std::vector<std::string>& params,
                                           int limit, int offset, size_t expectedRows = 0);

    std::int64_t nowMs() const { return clock(); }

    /** Notes the pictures of files whose rows were just committed. */
    void noteArtworkStored (const std::vector<const FileFacts*>& facts, std::size_t count);

    Database& database;
    const Clock clock;
    // The upserts' statements while a ScanCache lives; guarded by the database's mutex.
    std::shared_ptr<UpsertStatements> keptStatements;
    // The ids of pictures known to be stored: an album's cover is in every one of its files,
    // and each file after the first is then written without it, its check made without the
    // store lock. Emptied as a scan begins, so that it holds what one scan met; no picture
    // row is ever deleted. Guarded by its own mutex, never held with another.
    mutable std::mutex storedArtworkMutex;
    std::unordered_set<std::string> storedArtwork;
    // The digests of the pictures a scan met lately, so that an album's cover is hashed once
    // rather than once a file; emptied as a scan ends.
    mutable PictureDigests pictureDigests;
};

} // namespace tavro::app
