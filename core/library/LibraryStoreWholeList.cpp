#include "core/library/LibraryStore.h"

#include "core/infra/Database.h"
#include "core/infra/MemoryAdvice.h"
#include "core/infra/PositionIndex.h"
#include "core/library/LibraryStoreSql.h"
#include "core/library/SortKeys.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

// The whole library as one list, read without the track query's joins. On 100,000 tracks
// that query spent most of its time finding every track's best file through a subquery
// per track and then sorting the joined rows in SQLite's sorter; here the four tables are
// read in plain scans, joined through a map of track ids and ordered in memory, exactly
// as the query orders them (its collations included), with ties left in rowid order as
// SQLite's sorter leaves them after a scan of the tracks.
//
// Reads take no lock of the store's, as every read of the store (a row holds the
// connection's own lock while it is read, which SQLite takes call by call anyway): a scan
// writing meanwhile can leave a track read without its files (it is left out, as the join
// leaves out tracks without files) or files of a track not read (ignored). The listeners
// hear of the change and read again.

namespace tavro::app
{

using librarySql::readTrackColumns;

namespace
{

/** What the orders and the choice of the best file need beside a track's row. The numbers
    are kept here, overrides applied, since a list row does not hold them. */
struct RowFacts
{
    std::int64_t durationMs = 0;
    std::int64_t addedAtMs = 0;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::uint32_t bestFileIdOffset = 0;   // into the buffer of file ids
    std::uint32_t bestFileIdLength = 0;
    std::uint32_t artistNumber = 0;       // in the list's TextRanks, for the orders that rank texts
    std::uint32_t albumNumber = 0;
    bool hasFile = false;
    bool bestFileAvailable = false;
};

/** The tracks' places in the list by id. The ids are those of the rows, which must stay
    where they are while the index is used. Ids are the tracks' primary key: each is held
    once. */
template <typename Row>
class TrackIndex
{
public:
    explicit TrackIndex (const std::vector<Row>& rowsToIndex)
        : rows (rowsToIndex), index (rows.size())
    {
        for (size_t i = 0; i < rows.size(); ++i)
            index.insertNew (hashOf (rows[i].id), i);
    }

    /** Tries the place of the last id found and the one after it first: files are mostly
        stored in the order of their tracks, a track's copies together, so a table of files
        read in its own order finds its tracks there without a look-up in the table. */
    std::optional<size_t> find (std::string_view id)
    {
        for (const auto place : { lastFound, lastFound + 1 })
            if (place < rows.size() && rows[place].id == id)
                return lastFound = place;

        const auto place = index.find (hashOf (id), [this, id] (size_t position) { return rows[position].id == id; });
        if (place == PositionIndex::npos)
            return std::nullopt;
        return lastFound = place;
    }

private:
    static std::uint64_t hashOf (std::string_view id) { return std::hash<std::string_view> {} (id); }

    const std::vector<Row>& rows;
    PositionIndex index;
    size_t lastFound = 0;
};

/** Steps the query to its end, calling readRow for each row while the row holds the
    connection. A step failure ends the rows, as in the track query. */
template <typename ReadRow>
void forEachHeldRow (Statement& query, ReadRow readRow)
{
    for (;;)
    {
        const Statement::ConnectionHold hold (query);
        if (! query.step())
            return;
        readRow();
    }
}

std::optional<int> optionalIntOf (std::optional<std::int64_t> value)
{
    if (! value.has_value())
        return std::nullopt;
    return static_cast<int> (*value);
}

std::optional<int> optionalInt (const Statement& row, int column)
{
    if (row.isNull (column))
        return std::nullopt;
    return static_cast<int> (row.columnInt64 (column));
}

/** Whether the order begins with texts that many tracks share, which orderByRanks orders. */
bool ranksTexts (TrackSort sort)
{
    return sort == TrackSort::ArtistAlbum || sort == TrackSort::Album;
}

/** The texts of the orders that rank them, numbered as each track is read: the text is at
    hand then, where going back to it later meant a trip to memory per track. */
struct ListTexts
{
    explicit ListTexts (TrackSort sortToUse) : sort (sortToUse) {}

    template <typename Row>
    void number (const Row& track, RowFacts& facts)
    {
        if (sort == TrackSort::ArtistAlbum)
            facts.artistNumber = artists.add (track.artist);
        if (ranksTexts (sort))
            facts.albumNumber = albums.add (track.album);
    }

    TrackSort sort;
    TextRanks artists { true, 4096 };
    TextRanks albums { true, 4096 };
};

/** List rows as SQLite hands them, a batch at a time: their texts copied one after another
    into one buffer, and their numbers. */
class RawRowBatch
{
public:
    static constexpr size_t capacity = 2048;
    static constexpr int textCount = 6;   // id, title, artist, album, origin, artwork id

    RawRowBatch()
    {
        rows.reserve (capacity);
        bytes.reserve (capacity * 192);   // the six texts of a track take some 150 bytes
    }

    /** Adds the row whole or, where the memory runs out, not at all: texts appended before
        the failure only lie unused between two rows. */
    void add (const RowValues& values)
    {
        Row row {};
        row.textBegin = bytes.size();
        for (int column = 0; column < textCount; ++column)
        {
            bytes.append (values.columnTextView (column));
            row.textEnds[column] = bytes.size();
        }
        row.hasArtwork = ! values.isNull (5);
        row.durationMs = values.columnInt64 (6);
        row.addedAtMs = values.columnInt64 (7);
        row.trackNumber = optionalIntOf (values.columnOptionalInt64 (8));
        row.discNumber = optionalIntOf (values.columnOptionalInt64 (9));
        rows.push_back (row);
    }

    bool isFull() const noexcept { return rows.size() >= capacity; }
    bool isEmpty() const noexcept { return rows.empty(); }

    void clear() noexcept
    {
        rows.clear();
        bytes.clear();
    }

    /** Makes the record and its facts from row i. */
    void build (size_t i, TrackListRow& track, RowFacts& facts) const
    {
        const auto& row = rows[i];
        const auto text = [&] (int column)
        {
            const size_t begin = column > 0 ? row.textEnds[column - 1] : row.textBegin;
            return std::string_view (bytes.data() + begin, row.textEnds[column] - begin);
        };
        track.id = text (0);
        track.title = text (1);
        track.artist = text (2);
        track.album = text (3);
        track.origin = parseTrackSource (text (4)).value_or (TrackSource::local);
        if (row.hasArtwork)
            track.artworkId.emplace (text (5));
        track.durationSeconds = static_cast<double> (row.durationMs) / 1000.0;
        facts.durationMs = row.durationMs;
        facts.addedAtMs = row.addedAtMs;
        facts.trackNumber = row.trackNumber;
        facts.discNumber = row.discNumber;
    }

    size_t size() const noexcept { return rows.size(); }

private:
    struct Row
    {
        size_t textBegin;
        size_t textEnds[textCount];
        std::int64_t durationMs;
        std::int64_t addedAtMs;
        std::optional<int> trackNumber;
        std::optional<int> discNumber;
        bool hasArtwork;
    };

    std::vector<Row> rows;
    std::string bytes;
};

/** Makes list rows from the batches the reading thread hands it, on a thread of its own: a
    step holds the connection, and SQLite's work for the rows (about half of the read on
    100,000 tracks) then runs beside the making of the records (the other half: their texts,
    the numbering of their artists and albums). Where no thread can be started, the batches
    are built as they come. The records and the numbering are touched only by the builder
    until finish() has returned.

    Made, used and finished on one thread, the reader's. */
class RowBuilder
{
public:
    RowBuilder (std::vector<TrackListRow>& tracksToFill, std::vector<RowFacts>& factsToFill, ListTexts& textsToNumber)
        : tracks (tracksToFill), facts (factsToFill), texts (textsToNumber)
    {
        try
        {
            worker = std::thread ([this] { buildHanded(); });
        }
        catch (const std::system_error&)
        {
            // No thread: build() builds each batch itself.
        }
    }

    ~RowBuilder()
    {
        (void) finish();
    }

    RowBuilder (const RowBuilder&) = delete;
    RowBuilder& operator= (const RowBuilder&) = delete;

    /** A batch to fill: one the builder is done with when there is one, so that the few
        batches in flight are used again rather than new memory taken for every one. */
    std::unique_ptr<RawRowBatch> emptyBatch()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (spare.empty())
            return std::make_unique<RawRowBatch>();
        auto batch = std::move (spare.back());
        spare.pop_back();
        return batch;
    }

    void build (std::unique_ptr<RawRowBatch> batch)
    {
        if (batch == nullptr || batch->isEmpty())
            return;
        if (! worker.joinable())
        {
            buildBatch (*batch);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock (mutex);
            handed.push_back (std::move (batch));
        }
        wake.notify_one();
    }

    /** Waits until every batch handed over is built; false when building one failed (the
        memory ran out), which leaves the rows incomplete. */
    bool finish()
    {
        if (worker.joinable())
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                finished = true;
            }
            wake.notify_one();
            worker.join();
        }
        return ! failed;
    }

private:
    void buildBatch (const RawRowBatch& batch)
    {
        for (size_t i = 0; i < batch.size(); ++i)
        {
            auto& track = tracks.emplace_back();
            auto& rowFacts = facts.emplace_back();
            batch.build (i, track, rowFacts);
            texts.number (track, rowFacts);
        }
    }

    void buildHanded()
    {
        juce::Thread::setCurrentThreadName ("Tavro list rows");
        for (;;)
        {
            std::unique_ptr<RawRowBatch> batch;
            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return ! handed.empty() || finished; });
                if (handed.empty())
                    return;
                batch = std::move (handed.front());
                handed.pop_front();
            }

            if (! failed)
            {
                try
                {
                    buildBatch (*batch);
                }
                catch (const std::bad_alloc&)
                {
                    failed = true;
                }
            }

            batch->clear();
            const std::lock_guard<std::mutex> lock (mutex);
            spare.push_back (std::move (batch));
        }
    }

    std::vector<TrackListRow>& tracks;
    std::vector<RowFacts>& facts;
    ListTexts& texts;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<RawRowBatch>> handed;   // guarded by mutex
    std::vector<std::unique_ptr<RawRowBatch>> spare;   // guarded by mutex
    bool finished = false;                             // guarded by mutex
    bool failed = false;                               // the worker's until it is joined
    std::thread worker;
};

/** What differs between reading whole records and list rows: the columns read and where
    they go. Each reader also fills the facts the orders need. */
struct WholeRecords
{
    // The track query's own columns, in its order; the file's and the mark come below.
    static constexpr const char* trackColumns =
        "SELECT t.id, t.title, t.artist, t.album, t.album_artist, t.genre, "
        "t.duration_ms, t.track_number, t.disc_number, t.year, t.bpm, t.musical_key, "
        "t.origin, t.cloud_track_id, t.fingerprint, t.artwork_id, t.added_at "
        "FROM tracks t ORDER BY t.rowid";
    static constexpr const char* overrideColumns =
        "SELECT track_id, artist, album, artwork_id, track_number, disc_number, "
        "album_artist, genre, year FROM track_metadata_overrides";
    static constexpr const char* fileColumns =
        "SELECT track_id, id, availability, path, codec, sample_rate, channels, bit_depth, file_size FROM track_files";

    static constexpr bool readsFileFacts = true;

    /** False when the tracks cannot be read; a failure later keeps the tracks read so far,
        as the track query does. */
    static bool readTracks (Database& database, std::vector<LibraryTrack>& tracks, std::vector<RowFacts>& facts,
                            ListTexts& texts)
    {
        auto query = database.prepare (trackColumns);
        if (! query.isValid())
            return false;

        // Read in place: a record made apart and moved in cost a second write of every track.
        forEachHeldRow (query, [&]
        {
            auto& track = tracks.emplace_back();
            readTrackColumns (query, track);
            facts.push_back ({ query.columnInt64 (6), query.columnInt64 (16), track.trackNumber, track.discNumber });
            texts.number (track, facts.back());
        });
        return true;
    }

    static void readOverrides (const Statement& query, LibraryTrack& track)
    {
        const auto text = [&query] (int column, std::string& field)
        {
            if (! query.isNull (column))
                field = query.columnTextView (column);
        };
        text (6, track.albumArtist);
        text (7, track.genre);
        if (! query.isNull (8)) track.year = optionalInt (query, 8);
        if (! query.isNull (4)) track.trackNumber = optionalInt (query, 4);
        if (! query.isNull (5)) track.discNumber = optionalInt (query, 5);
    }

    static void readFile (const Statement& query, LibraryTrack& track)
    {
        track.path = query.columnTextView (3);
        track.codec = query.columnTextView (4);
        track.sampleRate = query.columnDouble (5);
        track.channels = static_cast<int> (query.columnInt64 (6));
        track.bitDepth = optionalInt (query, 7);
        track.fileSizeBytes = query.columnInt64 (8);
    }
};

struct ListRows
{
    static constexpr const char* overrideColumns =
        "SELECT track_id, artist, album, artwork_id, track_number, disc_number FROM track_metadata_overrides";
    // A row needs no file facts beyond the best file's availability: readBestFileAvailability.
    static constexpr bool readsFileFacts = false;

    static bool readTracks (Database& database, std::vector<TrackListRow>& tracks, std::vector<RowFacts>& facts,
                            ListTexts& texts)
    {
        RowBuilder builder (tracks, facts, texts);
        auto batch = builder.emptyBatch();
        bool outOfMemory = false;
        const auto copy = [&] (const RowValues& values)
        {
            if (outOfMemory)
                return;
            try
            {
                batch->add (values);
                if (batch->isFull())
                {
                    builder.build (std::move (batch));
                    batch = builder.emptyBatch();
                }
            }
            catch (const std::bad_alloc&)
            {
                outOfMemory = true;
            }
        };
        // A failed step keeps the rows read before it, as the track query does; a list that
        // ran out of memory is no list.
        (void) database.forEachRow ("id, title, artist, album, origin, artwork_id, "
                                    "duration_ms, added_at, track_number, disc_number",
                                    "FROM tracks ORDER BY rowid", copy);
        builder.build (std::move (batch));
        return builder.finish() && ! outOfMemory;
    }

    static void readOverrides (const Statement&, TrackListRow&) {}
};

/** The keys of orderByClause (sort), in its order and with its collations. */
template <typename Row>
void addSortKeys (SortKeys& keys, TrackSort sort, const Row& track, const RowFacts& facts)
{
    constexpr bool nocase = true;
    keys.beginRow();
    switch (sort)
    {
        case TrackSort::Title:
            keys.addText (track.title, nocase);
            keys.addText (track.artist, nocase);
            break;
        case TrackSort::ArtistAlbum:
            keys.addText (track.artist, nocase);
            keys.addText (track.album, nocase);
            keys.addOptionalInt (facts.discNumber);
            keys.addOptionalInt (facts.trackNumber);
            keys.addText (track.title, nocase);
            break;
        case TrackSort::Album:
            keys.addText (track.album, nocase);
            keys.addOptionalInt (facts.discNumber);
            keys.addOptionalInt (facts.trackNumber);
            keys.addText (track.title, nocase);
            break;
        case TrackSort::RecentlyAdded:
            keys.addInt64 (facts.addedAtMs, true);
            keys.addText (track.title, nocase);
            break;
        case TrackSort::Duration:
            keys.addInt64 (facts.durationMs);
            break;
        default:
            keys.addText (track.title, nocase);
            break;
    }
}

/** Appends every track to order as the artist and album orders have them. Artists and
    albums are shared by many tracks, so each is replaced by its rank among the distinct
    ones and the tracks are sorted by numbers; titles are compared only between tracks whose
    numbers all tie. On 100,000 tracks this took half the time of sorting by every track's
    keys written out as bytes, which mostly tied on their first bytes (an artist's name) and
    were then compared byte by byte. */
template <typename Row>
void orderByRanks (const ListTexts& texts, const std::vector<Row>& tracks, const std::vector<RowFacts>& facts,
                   std::vector<size_t>& order)
{
    constexpr bool nocase = true;
    const bool byArtist = texts.sort == TrackSort::ArtistAlbum;
    const auto artistRanks = texts.artists.ranks();
    const auto albumRanks = texts.albums.ranks();

    // NULL before every number, as SQLite orders it.
    const auto numberKey = [] (std::optional<int> value) -> std::uint64_t
    {
        return value.has_value() ? (std::uint64_t { 1 } << 32) | (static_cast<std::uint32_t> (*value) ^ 0x80000000u) : 0;
    };

    struct Entry
    {
        std::uint64_t texts;
        std::uint64_t disc;
        std::uint64_t track;
        std::uint32_t place;   // in tracks, which are in rowid order
    };

    std::vector<Entry> entries;
    reserveToFill (entries, tracks.size());
    for (size_t place = 0; place < tracks.size(); ++place)
    {
        const auto& row = facts[place];
        const std::uint64_t album = albumRanks[row.albumNumber];
        const std::uint64_t artist = byArtist ? artistRanks[row.artistNumber] : 0;
        entries.push_back ({ artist << 32 | album, numberKey (row.discNumber), numberKey (row.trackNumber),
                             static_cast<std::uint32_t> (place) });
    }

    std::sort (entries.begin(), entries.end(), [&tracks] (const Entry& a, const Entry& b)
    {
        if (a.texts != b.texts) return a.texts < b.texts;
        if (a.disc != b.disc) return a.disc < b.disc;
        if (a.track != b.track) return a.track < b.track;
        const int titles = compareTexts (tracks[a.place].title, tracks[b.place].title, nocase);
        return titles != 0 ? titles < 0 : a.place < b.place;
    });

    for (const auto& entry : entries)
        order.push_back (entry.place);
}

/** Every track's place in the order, tracks without files included. Tracks tied on every key
    keep their rowid order, as after SQLite's scan and sort. */
template <typename Row>
std::vector<size_t> orderOfEveryTrack (TrackSort sort, const ListTexts& texts, const std::vector<Row>& tracks,
                                       const std::vector<RowFacts>& facts)
{
    std::vector<size_t> order;
    reserveToFill (order, tracks.size());
    if (ranksTexts (sort))
    {
        orderByRanks (texts, tracks, facts, order);
        return order;
    }

    SortKeys keys (tracks.size(), 32);
    for (size_t i = 0; i < tracks.size(); ++i)
        addSortKeys (keys, sort, tracks[i], facts[i]);
    for (const auto position : keys.ascendingOrder())
        order.push_back (position);
    return order;
}

/** Runs a piece of work on a thread of its own until wait(): in wait() itself where no
    thread can be started, or where the work ran out of memory there, so that wait() returns
    with the work done or throws as the work does. The destructor waits for the thread. The
    work must not touch what the caller changes meanwhile. */
class WorkBeside
{
public:
    WorkBeside (const char* threadName, std::function<void()> workToRun)
        : work (std::move (workToRun))
    {
        try
        {
            thread = std::thread ([this, threadName]
            {
                juce::Thread::setCurrentThreadName (threadName);
                try
                {
                    work();
                    done = true;
                }
                catch (const std::bad_alloc&)
                {
                    // wait() runs it again, where the failure can be reported.
                }
            });
        }
        catch (const std::system_error&)
        {
        }
    }

    ~WorkBeside()
    {
        if (thread.joinable())
            thread.join();
    }

    WorkBeside (const WorkBeside&) = delete;
    WorkBeside& operator= (const WorkBeside&) = delete;

    void wait()
    {
        if (thread.joinable())
            thread.join();
        if (! done)
        {
            work();
            done = true;
        }
    }

private:
    std::function<void()> work;
    bool done = false;   // the thread's until it is joined
    std::thread thread;
};

/** The best file of every track (an available one first, then the smallest id, compared as
    bytes), its facts read into the track. False when the files cannot be read. */
template <typename Reader, typename Row, typename Find>
bool readBestFiles (Database& database, std::vector<Row>& tracks, std::vector<RowFacts>& facts, const Find& find)
{
    // The ids compared against are kept in one buffer rather than a text per track.
    std::string fileIds;
    reserveToFill (fileIds, tracks.size() * 36);   // a dashed UUID per track
    auto query = database.prepare (Reader::fileColumns);
    if (! query.isValid())
        return false;

    forEachHeldRow (query, [&]
    {
        const auto index = find (query.columnTextView (0));
        if (! index)
            return;

        auto& row = facts[*index];
        const auto fileId = query.columnTextView (1);
        const auto availabilityText = query.columnTextView (2);
        const bool available = availabilityText == "available";
        if (row.hasFile)
        {
            const std::string_view bestId (fileIds.data() + row.bestFileIdOffset, row.bestFileIdLength);
            if (row.bestFileAvailable != available ? row.bestFileAvailable : bestId <= fileId)
                return;
        }

        row.hasFile = true;
        row.bestFileAvailable = available;
        row.bestFileIdOffset = static_cast<std::uint32_t> (fileIds.size());
        row.bestFileIdLength = static_cast<std::uint32_t> (fileId.size());
        fileIds.append (fileId);

        auto& track = tracks[*index];
        track.availability = parseTrackAvailability (availabilityText).value_or (TrackAvailability::available);
        Reader::readFile (query, track);
    });
    return true;
}

/** Which tracks have a file, and their best file's availability, for records that hold no
    other fact of the file: a file whose availability is exactly "available" settles its
    track, and the ids that choose among the others are read only for the tracks that have
    no such file. A failed step keeps the files read before it (without files no track is
    listed); false when the memory ran out. */
template <typename Row, typename Find>
bool readBestFileAvailability (Database& database, std::vector<Row>& tracks, std::vector<RowFacts>& facts, Find& find)
{
    std::string fileIds;
    bool outOfMemory = false;
    (void) database.forEachRow ("track_id, availability, id", "FROM track_files", [&] (const RowValues& row)
    {
        if (outOfMemory)
            return;
        const auto index = find (row.columnTextView (0));
        if (! index)
            return;

        auto& best = facts[*index];
        if (best.hasFile && best.bestFileAvailable)
            return;

        const auto availabilityText = row.columnTextView (1);
        const bool available = availabilityText == "available";
        if (best.hasFile && ! available
            && std::string_view (fileIds.data() + best.bestFileIdOffset, best.bestFileIdLength) <= row.columnTextView (2))
            return;

        if (! available)
        {
            const auto fileId = row.columnTextView (2);
            const auto offset = fileIds.size();
            try
            {
                fileIds.append (fileId);
            }
            catch (const std::bad_alloc&)
            {
                outOfMemory = true;
                return;
            }
            best.bestFileIdOffset = static_cast<std::uint32_t> (offset);
            best.bestFileIdLength = static_cast<std::uint32_t> (fileId.size());
        }
        best.hasFile = true;
        best.bestFileAvailable = available;
        tracks[*index].availability = parseTrackAvailability (availabilityText).value_or (TrackAvailability::available);
    });
    return ! outOfMemory;
}

template <typename Reader, typename Row>
std::vector<Row> readWholeList (Database& database, TrackSort sort, TrackTotals* totals)
{
    if (totals != nullptr)
        *totals = {};

    const auto expected = static_cast<size_t> (std::max<std::int64_t> (
        database.queryInt64 ("SELECT COUNT(*) FROM tracks").value_or (0), 0));
    std::vector<Row> tracks;
    std::vector<RowFacts> facts;
    ListTexts texts (sort);
    reserveToFill (tracks, expected);
    reserveToFill (facts, expected);

    {
        if (! Reader::readTracks (database, tracks, facts, texts))
            return {};

        if (totals != nullptr)
        {
            // SQLite's SUM fails on an overflow, and trackTotals() then counts nothing.
            std::int64_t totalMs = 0;
            bool overflowed = false;
            for (const auto& row : facts)
                overflowed = overflowed || __builtin_add_overflow (totalMs, row.durationMs, &totalMs);
            if (! overflowed)
                *totals = { static_cast<int> (tracks.size()), static_cast<double> (totalMs) / 1000.0 };
        }
    }

    // The tracks stay where they are until they are put in order at the end.
    std::optional<TrackIndex<Row>> indexById (std::in_place, tracks);
    const auto find = [&indexById] (std::string_view id) { return indexById->find (id); };

    {
        auto query = database.prepare (Reader::overrideColumns);
        forEachHeldRow (query, [&]
        {
            const auto index = find (query.columnTextView (0));
            if (! index)
                return;
            auto& track = tracks[*index];
            auto& row = facts[*index];
            if (! query.isNull (1)) track.artist = query.columnTextView (1);
            if (! query.isNull (2)) track.album = query.columnTextView (2);
            if (! query.isNull (3)) track.artworkId = query.columnText (3);
            if (! query.isNull (4)) row.trackNumber = optionalInt (query, 4);
            if (! query.isNull (5)) row.discNumber = optionalInt (query, 5);
            Reader::readOverrides (query, track);
            texts.number (track, row);
        });
    }

    {
        auto query = database.prepare ("SELECT track_id FROM resonates_local");
        while (query.step())
            if (const auto index = find (query.columnTextView (0)))
                tracks[*index].resonated = true;
    }

    // The order rests on the tracks and their overrides alone: it is found beside the read of
    // the files, and the tracks without a file are taken out of it afterwards. The files' read
    // writes only the files' fields of the records, which the order does not read.
    std::vector<size_t> order;
    WorkBeside ordering ("Tavro list sort", [&] { order = orderOfEveryTrack (sort, texts, tracks, facts); });

    if constexpr (Reader::readsFileFacts)
    {
        if (! readBestFiles<Reader> (database, tracks, facts, find))
            return {};
    }
    else
    {
        if (! readBestFileAvailability (database, tracks, facts, find))
            return {};
    }

    indexById.reset();
    ordering.wait();

    // Tracks without a file go to the end, to be cut off.
    size_t keptCount = 0;
    for (const auto i : order)
        if (facts[i].hasFile)
            order[keptCount++] = i;
    for (size_t i = 0, cut = keptCount; i < tracks.size(); ++i)
        if (! facts[i].hasFile)
            order[cut++] = i;

    applyOrder (tracks, std::move (order));
    tracks.resize (keptCount);
    return tracks;
}

} // namespace

// Read on a connection of their own where there can be one. A read holds the database as it
// was when it began, for every statement of its connection, and the whole list is read for a
// good part of a second at 100,000 tracks: on the shared connection, a write there after
// another connection's commit (the index built after a scan) had to wait for all of it, and
// each of its rows took the shared connection's lock from the window's look-ups.
std::vector<LibraryTrack> LibraryStore::wholeList (TrackSort sort, TrackTotals* totals)
{
    const auto reader = database.openReader();
    return readWholeList<WholeRecords, LibraryTrack> (reader != nullptr ? *reader : database, sort, totals);
}

std::vector<TrackListRow> LibraryStore::wholeListRows (TrackSort sort, TrackTotals* totals)
{
    const auto reader = database.openReader();
    return readWholeList<ListRows, TrackListRow> (reader != nullptr ? *reader : database, sort, totals);
}

} // namespace tavro::app
