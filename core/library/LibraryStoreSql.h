#pragma once

// Shared pieces of the library store's source files: the track query and its row reader,
// the id helper and the unit conversions. Not for use outside the store.

#include "core/library/LibraryRecords.h"
#include "core/verse/VerseShare.h"

#include <cstdint>
#include <string>

namespace tavro::app
{
class Database;
class Statement;
}

namespace tavro::app::librarySql
{

/** A new dashed UUID text. */
std::string newId();

/** Seconds to whole milliseconds, truncated toward zero. Durations come from decoders and
    peers: NaN stores 0 and values beyond the 64-bit range are clamped, since converting
    them to an integer directly is undefined. */
std::int64_t millisecondsFromSeconds (double seconds);

/** The 25 columns every track list selects, in the order readTrack reads them. */
extern const char* const trackSelectColumns;

/** Tracks with overrides, their best file (available first, then the smallest file id,
    joined by its rowid) and their resonance mark. Tracks without any file are left out. */
extern const char* const trackFromClause;

/** Reads one row of trackSelectColumns. */
LibraryTrack readTrack (Statement& row);

/** Reads the track's own columns, the first 17 of trackSelectColumns, into the record in
    place; the file's columns and the mark are left as they are. */
void readTrackColumns (Statement& row, LibraryTrack& track);

std::string orderByClause (TrackSort sort);
std::string effectiveAlbumExpr();
std::string effectiveAlbumArtistExpr();

/** Each white-space separated word, reduced to letters, digits, apostrophes and non-ASCII
    bytes, as a quoted prefix term; terms joined with AND. Empty when no word keeps a byte. */
std::string toFtsQuery (const std::string& text);

/** Runs a write addressed to one row by its id: true only when it succeeded and wrote a row, so
    an unknown or already deleted id is no success. The caller holds the database's mutex. */
bool executeOnExistingRow (Database& database, Statement& write);

/** Reads one row of the share cache select. */
VerseShare readVerseShare (Statement& row);

} // namespace tavro::app::librarySql
