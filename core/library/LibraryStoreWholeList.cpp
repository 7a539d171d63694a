#include "core/library/LibraryStore.h"

#include "core/infra/Database.h"
#include "core/infra/MemoryAdvice.h"
#include "core/library/LibraryStoreSql.h"
#include "core/library/SortKeys.h"

#include <algorithm>
#include <functional>
#include <string_view>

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
    bool hasFile = false;
    bool bestFileAvailable = false;
};

/** The tracks' places in the list by id: one flat table probed in line, where a map made a
    node per track. Each slot keeps a slice of the id's hash so that most probes settle
    without comparing texts. The ids are those of the rows, which must stay where they are
    while the index is used. An id held twice is found at its first place. */
template <typename Row>
class TrackIndex
{
public:
    explicit TrackIndex (const std::vector<Row>& rowsToIndex)
        : rows (rowsToIndex)
    {
        size_t capacity = 16;
        while (capacity < rows.size() * 2)
            capacity *= 2;
        reserveToFill (slots, capacity);
        slots.assign (capacity, Slot {});
        mask = capacity - 1;

        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto hash = std::hash<std::string_view> {} (rows[i].id);
            auto slot = hash & mask;
            while (slots[slot].placePlusOne != 0)
                slot = (slot + 1) & mask;
            slots[slot] = { static_cast<std::uint32_t> (i + 1), tagOf (hash) };
        }
    }

    std::optional<size_t> find (std::string_view id) const
    {
        const auto hash = std::hash<std::string_view> {} (id);
        const auto tag = tagOf (hash);
        for (auto slot = hash & mask; slots[slot].placePlusOne != 0; slot = (slot + 1) & mask)
        {
            const auto& entry = slots[slot];
            if (entry.tag == tag && rows[entry.placePlusOne - 1].id == id)
                return entry.placePlusOne - 1;
        }
        return std::nullopt;
    }

private:
    struct Slot
    {
        std::uint32_t placePlusOne = 0;   // 0 marks a free slot
        std::uint32_t tag = 0;
    };

    static std::uint32_t tagOf (size_t hash) { return static_cast<std::uint32_t> (static_cast<std::uint64_t> (hash) >> 32); }

    const std::vector<Row>& rows;
    std::vector<Slot> slots;
    size_t mask = 0;
};

std::optional<int> optionalInt (const Statement& row, int column)
{
    if (row.isNull (column))
        return std::nullopt;
    return static_cast<int> (row.columnInt64 (column));
}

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

    static RowFacts readTrack (Statement& query, LibraryTrack& track)
    {
        readTrackColumns (query, track);
        return { query.columnInt64 (6), query.columnInt64 (16), track.trackNumber, track.discNumber };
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
    static constexpr const char* trackColumns =
        "SELECT id, title, artist, album, duration_ms, track_number, disc_number, origin, artwork_id, added_at "
        "FROM tracks ORDER BY rowid";
    static constexpr const char* overrideColumns =
        "SELECT track_id, artist, album, artwork_id, track_number, disc_number FROM track_metadata_overrides";
    static constexpr const char* fileColumns = "SELECT track_id, id, availability FROM track_files";

    static RowFacts readTrack (Statement& query, TrackListRow& row)
    {
        row.id = query.columnTextView (0);
        row.title = query.columnTextView (1);
        row.artist = query.columnTextView (2);
        row.album = query.columnTextView (3);
        const auto durationMs = query.columnInt64 (4);
        row.durationSeconds = static_cast<double> (durationMs) / 1000.0;
        row.origin = parseTrackSource (query.columnTextView (7)).value_or (TrackSource::local);
        if (! query.isNull (8))
            row.artworkId.emplace (query.columnTextView (8));
        return { durationMs, query.columnInt64 (9), optionalInt (query, 5), optionalInt (query, 6) };
    }

    static void readOverrides (const Statement&, TrackListRow&) {}
    static void readFile (const Statement&, TrackListRow&) {}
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

template <typename Reader, typename Row>
std::vector<Row> readWholeList (Database& database, TrackSort sort, TrackTotals* totals)
{
    if (totals != nullptr)
        *totals = {};

    const auto expected = static_cast<size_t> (std::max<std::int64_t> (
        database.queryInt64 ("SELECT COUNT(*) FROM tracks").value_or (0), 0));
    std::vector<Row> tracks;
    std::vector<RowFacts> facts;
    reserveToFill (tracks, expected);
    reserveToFill (facts, expected);

    {
        auto query = database.prepare (Reader::trackColumns);
        if (! query.isValid())
            return {};

        // Read in place: a record made apart and moved in cost a second write of every track.
        for (;;)
        {
            const Statement::ConnectionHold hold (query);
            if (! query.step())
                break;
            facts.push_back (Reader::readTrack (query, tracks.emplace_back()));
        }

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
        for (;;)
        {
            const Statement::ConnectionHold hold (query);
            if (! query.step())
                break;
            const auto index = find (query.columnTextView (0));
            if (! index)
                continue;
            auto& track = tracks[*index];
            auto& row = facts[*index];
            if (! query.isNull (1)) track.artist = query.columnTextView (1);
            if (! query.isNull (2)) track.album = query.columnTextView (2);
            if (! query.isNull (3)) track.artworkId = query.columnText (3);
            if (! query.isNull (4)) row.trackNumber = optionalInt (query, 4);
            if (! query.isNull (5)) row.discNumber = optionalInt (query, 5);
            Reader::readOverrides (query, track);
        }
    }

    {
        auto query = database.prepare ("SELECT track_id FROM resonates_local");
        while (query.step())
            if (const auto index = find (query.columnTextView (0)))
                tracks[*index].resonated = true;
    }

    {
        // The best file: an available one first, then the smallest id (compared as bytes).
        // The ids compared against are kept in one buffer rather than a text per track.
        std::string fileIds;
        reserveToFill (fileIds, tracks.size() * 36);   // a dashed UUID per track
        auto query = database.prepare (Reader::fileColumns);
        if (! query.isValid())
            return {};

        for (;;)
        {
            const Statement::ConnectionHold hold (query);
            if (! query.step())
                break;
            const auto index = find (query.columnTextView (0));
            if (! index)
                continue;

            auto& row = facts[*index];
            const auto fileId = query.columnTextView (1);
            const auto availabilityText = query.columnTextView (2);
            const bool available = availabilityText == "available";
            if (row.hasFile)
            {
                const std::string_view bestId (fileIds.data() + row.bestFileIdOffset, row.bestFileIdLength);
                if (row.bestFileAvailable != available ? row.bestFileAvailable : bestId <= fileId)
                    continue;
            }

            row.hasFile = true;
            row.bestFileAvailable = available;
            row.bestFileIdOffset = static_cast<std::uint32_t> (fileIds.size());
            row.bestFileIdLength = static_cast<std::uint32_t> (fileId.size());
            fileIds.append (fileId);

            auto& track = tracks[*index];
            track.availability = parseTrackAvailability (availabilityText).value_or (TrackAvailability::available);
            Reader::readFile (query, track);
        }
    }

    indexById.reset();

    // Tracks tied on every key keep their rowid order, as after SQLite's scan and sort.
    std::vector<size_t> kept;
    reserveToFill (kept, tracks.size());
    // Artist, album and title with two numbers take some 60 bytes a track.
    SortKeys keys (tracks.size(), sort == TrackSort::ArtistAlbum || sort == TrackSort::Album ? 64 : 32);
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        if (! facts[i].hasFile)
            continue;
        kept.push_back (i);
        addSortKeys (keys, sort, tracks[i], facts[i]);
    }

    std::vector<size_t> order;
    reserveToFill (order, tracks.size());
    for (const auto position : keys.ascendingOrder())
        order.push_back (kept[position]);
    const auto keptCount = kept.size();

    // Tracks without a file go to the end, to be cut off.
    for (size_t i = 0; i < tracks.size(); ++i)
        if (! facts[i].hasFile)
            order.push_back (i);

    applyOrder (tracks, std::move (order));
    tracks.resize (keptCount);
    return tracks;
}

} // namespace

std::vector<LibraryTrack> LibraryStore::wholeList (TrackSort sort, TrackTotals* totals)
{
    return readWholeList<WholeRecords, LibraryTrack> (database, sort, totals);
}

std::vector<TrackListRow> LibraryStore::wholeListRows (TrackSort sort, TrackTotals* totals)
{
    return readWholeList<ListRows, TrackListRow> (database, sort, totals);
}

} // namespace tavro::app
