#include "core/playback/SessionStore.h"

#include "core/infra/Database.h"
#include "core/infra/Logger.h"
#include "core/infra/MemoryAdvice.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace tavro::app
{

namespace
{
    int64_t systemTimeMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
    }

    const char* const clearCurrentSql = "UPDATE tavro_sessions SET is_current = 0 WHERE is_current = 1";
    // The columns after the payload are those storedLength reads.
    const char* const currentRowSql = "SELECT payload, text_id, text_pieces, text_bytes FROM tavro_sessions "
                                      "WHERE is_current = 1 ORDER BY updated_at DESC LIMIT 1";

    /** Where the piece of text that begins at start ends: a piece's length on, but never
        between the bytes of one UTF-8 character, so that every piece is text of its own. */
    size_t pieceEnd (const std::string& text, size_t start)
    {
        size_t end = std::min (text.size(), start + SessionStore::pieceBytes);
        while (end < text.size() && end > start + 1 && (static_cast<unsigned char> (text[end]) & 0xC0) == 0x80)
            --end;
        return end;
    }

    /** Holds off SQLite's automatic checkpoint for as long as it lives: it would copy and
        sync megabytes of a long write into the database file inside whichever step's commit
        took the log past its threshold, with the store lock held all the while. */
    class CheckpointsInSteps
    {
    public:
        explicit CheckpointsInSteps (Database& databaseToHold) : database (databaseToHold)
        {
            const std::lock_guard lock (database.mutex());
            database.holdAutomaticCheckpoints();
        }

        ~CheckpointsInSteps()
        {
            const std::lock_guard lock (database.mutex());
            database.resumeAutomaticCheckpoints();
        }

        CheckpointsInSteps (const CheckpointsInSteps&) = delete;
        CheckpointsInSteps& operator= (const CheckpointsInSteps&) = delete;

    private:
        Database& database;
    };

    std::optional<int64_t> optionalInt64 (const Statement& row, int column)
    {
        return row.isNull (column) ? std::nullopt : std::optional<int64_t> (row.columnInt64 (column));
    }

    /** The condition that keeps the texts being written from a deletion of pieces. */
    std::string notAmong (const std::vector<int64_t>& textIds)
    {
        std::string ids;
        for (const auto id : textIds)
            ids += (ids.empty() ? "" : ", ") + std::to_string (id);
        return ids.empty() ? std::string ("1") : "text_id NOT IN (" + ids + ")";
    }
}

SessionStore::SessionStore (Database& databaseToUse, JourneyEncoder encoder, BetweenSteps stepsHook)
    : database (databaseToUse),
      encode (encoder ? std::move (encoder) : JourneyEncoder ([] (const tavro::HeldJourney& journey) {
          return tavro::encodePersistedSession (journey);
      })),
      betweenSteps (std::move (stepsHook))
{
}

SessionStore::~SessionStore()
{
    {
        const std::lock_guard<std::mutex> lock (saveMutex);
        stopping = true;
    }
    saveChanged.notify_all();
    if (saveThread.joinable())
        saveThread.join(); // it writes what was handed over before it ends
}

bool SessionStore::save (const tavro::PersistedSession& session)
{
    return write (session, tavro::encodePersistedSession (session), [] { return true; });
}

void SessionStore::saveInBackground (tavro::HeldJourney journey)
{
    {
        const std::lock_guard<std::mutex> lock (saveMutex);
        waitingSave = std::move (journey);
        if (! saveThread.joinable())
            saveThread = std::thread ([this] { runSaves(); });
    }
    saveChanged.notify_all();
}

void SessionStore::finishSaves() const
{
    std::unique_lock<std::mutex> lock (saveMutex);
    saveChanged.wait (lock, [this] { return ! waitingSave && ! saving; });
}

void SessionStore::runSaves()
{
    juce::Thread::setCurrentThreadName ("Tavro journeys");

    for (;;)
    {
        std::optional<tavro::HeldJourney> journey;
        uint64_t clearsAtStart = 0;
        {
            std::unique_lock<std::mutex> lock (saveMutex);
            saveChanged.wait (lock, [this] { return waitingSave || stopping; });
            if (! waitingSave)
                return;
            journey = std::move (waitingSave);
            waitingSave.reset();
            saving = true;
            clearsAtStart = clears;
        }

        const std::string payload = encode (*journey);
        const auto fields = journey->fields;
        // The lists may be the last hold on a journey the session has moved on from:
        // hundreds of thousands of blocks, left to the system when the process is ending.
        releaseUnlessProcessEnds (std::move (journey));

        const bool written = write (fields, payload, [this, clearsAtStart] {
            const std::lock_guard<std::mutex> lock (saveMutex);
            return clears == clearsAtStart;
        });

        {
            const std::lock_guard<std::mutex> lock (saveMutex);
            saving = false;
            if (! written)
                backgroundFailed = true;
        }
        saveChanged.notify_all();
    }
}

bool SessionStore::write (const tavro::PersistedSession& session, const std::string& payload,
                          const std::function<bool()>& stillWanted)
{
    const int64_t now = systemTimeMs();
    const CheckpointsInSteps checkpointsInSteps (database);
    int stepsUncopied = 0;

    std::optional<int64_t> textId;
    StoredLength length;
    if (payload.size() > pieceBytes)
    {
        bool failed = false;
        textId = writePieces (payload, stillWanted, failed, stepsUncopied, length.pieces);
        length.bytes = static_cast<int64_t> (payload.size());
        if (! textId)
        {
            deleteUnnamedPieces (stepsUncopied);
            copyLogIntoDatabaseFile (stepsUncopied);
            return ! failed; // a save a clear dropped did not fail
        }
    }

    bool wanted = true;
    bool written = false;
    {
        const std::lock_guard lock (database.mutex());
        // Checked under the database's mutex, which a clear holds too: a clear either
        // comes after this write, or this write is dropped.
        wanted = stillWanted();
        static const std::string inPieces;
        if (wanted)
            written = makeCurrent (session, textId ? inPieces : payload, textId, length, now);
        if (textId)
            std::erase (textsBeingWritten, *textId);
    }

    // The text this one replaced, or this one when it did not become current.
    deleteUnnamedPieces (stepsUncopied);
    copyLogIntoDatabaseFile (stepsUncopied);
    return written || ! wanted;
}

std::optional<int64_t> SessionStore::writePieces (const std::string& payload, const std::function<bool()>& stillWanted,
                                                  bool& failed, int& stepsUncopied, std::optional<int64_t>& pieceCount)
{
    std::optional<int64_t> textId;
    const auto giveUp = [&] (bool failure) -> std::optional<int64_t> {
        if (textId)
            std::erase (textsBeingWritten, *textId);
        failed = failure;
        return std::nullopt;
    };

    int64_t seq = 0;
    for (size_t start = 0; start < payload.size(); ++seq)
    {
        if (start > 0)
            afterStep (stepsUncopied);

        const std::lock_guard lock (database.mutex());
        if (! stillWanted())
            return giveUp (false);

        if (! textId)
        {
            // A name no text has had before, not even one deleted since (the clock is ahead of
            // them all), so that a reader finding the row still naming the text it read knows
            // that it read the whole of it.
            const auto highest = database.queryInt64 ("SELECT max(ifnull((SELECT max(text_id) FROM tavro_session_pieces), 0), "
                                                      "ifnull((SELECT max(text_id) FROM tavro_sessions), 0))");
            if (! highest)
                return giveUp (true);
            textId = std::max (*highest + 1, systemTimeMs());
            textsBeingWritten.push_back (*textId);
        }

        const size_t end = pieceEnd (payload, start);
        Statement insert = database.prepare ("INSERT INTO tavro_session_pieces (text_id, seq, piece) VALUES (?1, ?2, ?3)");
        if (! insert.isValid())
            return giveUp (true);
        insert.bindInt64 (1, *textId);
        insert.bindInt64 (2, seq);
        insert.bindText (3, payload.substr (start, end - start));
        if (! insert.execute())
            return giveUp (true);
        start = end;
    }
    afterStep (stepsUncopied);
    pieceCount = seq;
    return textId;
}

void SessionStore::afterStep (int& stepsUncopied)
{
    if (betweenSteps)
        betweenSteps();
    // Each copy ends in two syncs made under the store lock, the ones a busy disk makes slow:
    // copying every few steps makes fewer of them while keeping each small.
    if (++stepsUncopied >= stepsBetweenCopies)
        copyLogIntoDatabaseFile (stepsUncopied);
}

void SessionStore::copyLogIntoDatabaseFile (int& stepsUncopied)
{
    {
        // At quit no one waits for the store lock but the quit itself, which waits for the
        // whole write: the database's close then copies the log at once, in two syncs.
        const std::lock_guard<std::mutex> lock (saveMutex);
        if (stopping || stepsUncopied == 0)
            return;
    }
    stepsUncopied = 0;

    // The log's sync is most of a checkpoint's time on a busy disk: made here, outside the
    // store lock, it leaves the checkpoint little of it to do.
    database.syncLogAhead();
    const std::lock_guard lock (database.mutex());
    // A read under way on the connection stops it; a later copy takes what it left.
    (void) database.checkpointStep();
}

bool SessionStore::makeCurrent (const tavro::PersistedSession& session, const std::string& inlinePayload,
                                std::optional<int64_t> textId, const StoredLength& length, int64_t now)
{
    return database.transaction ([&]
    {
        Statement select = database.prepare ("SELECT id FROM tavro_sessions WHERE source_key = ?1");
        if (! select.isValid())
            return false;
        select.bindText (1, session.sourceKey);

        // A failed step is not "no row": inserting then would leave two rows for one key.
        const bool found = select.step();
        if (! found && ! select.error().empty())
            return false;
        const int64_t rowId = found ? select.columnInt64 (0) : 0;

        // Every other journey stops being the current one. Flagging this one's row off too,
        // only to flag it on again below, would pass its whole text through SQLite once more:
        // megabytes for a long journey, some 25 ms of a quit.
        Statement clear = database.prepare ("UPDATE tavro_sessions SET is_current = 0 WHERE is_current = 1 AND id IS NOT ?1");
        if (! clear.isValid())
            return false;
        if (found)
            clear.bindInt64 (1, rowId);
        else
            clear.bindNull (1);
        if (! clear.execute())
            return false;

        Statement write;
        if (found)
        {
            write = database.prepare ("UPDATE tavro_sessions SET schema_version = ?2, algorithm_version = ?3, payload = ?4, "
                                      "is_current = 1, updated_at = ?5, text_id = ?6, text_pieces = ?7, text_bytes = ?8 "
                                      "WHERE id = ?1");
            write.bindInt64 (1, rowId);
        }
        else
        {
            write = database.prepare ("INSERT INTO tavro_sessions(source_key, schema_version, algorithm_version, payload, "
                                      "is_current, created_at, updated_at, text_id, text_pieces, text_bytes) "
                                      "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?5, ?6, ?7, ?8)");
            write.bindText (1, session.sourceKey);
        }

        if (! write.isValid())
            return false;
        write.bindInt64 (2, session.schemaVersion);
        write.bindInt64 (3, session.algorithmVersion);
        write.bindText (4, inlinePayload);
        write.bindInt64 (5, now);
        const auto bindOptional = [&write] (int index, std::optional<int64_t> value) {
            if (value)
                write.bindInt64 (index, *value);
            else
                write.bindNull (index);
        };
        bindOptional (6, textId);
        bindOptional (7, textId ? length.pieces : std::nullopt);
        bindOptional (8, textId ? length.bytes : std::nullopt);
        return write.execute();
    });
}

void SessionStore::deleteUnnamedPieces (int& stepsUncopied)
{
    for (;;)
    {
        {
            const std::lock_guard lock (database.mutex());
            // One piece a step: freeing a whole text at once would hold the database as
            // long as writing it did.
            if (! database.exec ("DELETE FROM tavro_session_pieces WHERE rowid = (SELECT rowid FROM tavro_session_pieces "
                                 "WHERE text_id NOT IN (SELECT text_id FROM tavro_sessions WHERE text_id IS NOT NULL) AND "
                                 + notAmong (textsBeingWritten) + " LIMIT 1)")
                || database.changes() == 0)
                return;
        }
        // A step like a piece written: where SQLite zeroes what it frees (Debian's build does,
        // SQLite's own default does not), a deleted piece writes as much to the log as its write.
        afterStep (stepsUncopied);
    }
}

std::optional<tavro::PersistedSession> SessionStore::loadCurrent (const std::vector<std::string>& knownIds) const
{
    std::optional<std::string> parseError;
    const auto payload = currentPayload (nullptr, &parseError);
    if (! payload)
    {
        if (parseError)
            reportUnreadable (*parseError);
        return std::nullopt;
    }

    auto journey = decodePayload (*payload, knownIds, parseError);
    if (parseError)
        reportUnreadable (*parseError);
    return journey;
}

std::optional<std::string> SessionStore::currentPayload (const std::atomic<bool>* stop, std::optional<std::string>* unreadable) const
{
    finishSaves();

    // Read at launch beside the window's construction: on a connection of its own, neither
    // waits for the other's steps (the text is megabytes, the window's reads are many).
    const auto reader = database.openReader();
    auto& source = reader != nullptr ? *reader : database;

    // Without a lock, a save may make another text current, and delete this one's pieces, while
    // they are read: the text read is whole when the row still names it afterwards.
    for (;;)
    {
        std::optional<int64_t> textId;
        StoredLength length;
        {
            Statement select = source.prepare (currentRowSql);
            if (! select.step())
                return std::nullopt;
            if (select.isNull (1))
                return select.columnText (0);
            textId = select.columnInt64 (1);
            length = storedLength (select);
        }

        std::optional<std::string> notWhole;
        auto text = piecesOf (source, *textId, length, notWhole, stop);
        if (stop != nullptr && stop->load())
            return std::nullopt;
        Statement again = source.prepare (currentRowSql);
        if (! again.step())
            return std::nullopt;
        if (! again.isNull (1) && again.columnInt64 (1) == *textId)
        {
            // Still named after the reading, the text lacks what no save is deleting: the
            // database lost it.
            if (notWhole && unreadable != nullptr)
                *unreadable = std::move (notWhole);
            return text;
        }
    }
}

SessionStore::StoredLength SessionStore::storedLength (const Statement& row)
{
    return { optionalInt64 (row, 2), optionalInt64 (row, 3) };
}

std::optional<std::string> SessionStore::storedText (const Statement& row) const
{
    if (row.isNull (1))
        return row.columnText (0);
    std::optional<std::string> notWhole;
    return piecesOf (database, row.columnInt64 (1), storedLength (row), notWhole);
}

std::optional<std::string> SessionStore::piecesOf (Database& source, int64_t textId, const StoredLength& length, std::optional<std::string>& notWhole,
                                                   const std::atomic<bool>* stop) const
{
    // Room for the whole text at once: growing a string of megabytes step by step touches
    // twice its size in fresh pages, and a fresh page costs far more than the bytes copied
    // into it. No piece is longer than pieceBytes, so the room is at most a piece too large,
    // and the part never written is never touched.
    const auto pieceCount = source.queryInt64 ("SELECT count(*) FROM tavro_session_pieces WHERE text_id = "
                                                 + std::to_string (textId)).value_or (0);

    Statement pieces = source.prepare ("SELECT seq, piece FROM tavro_session_pieces WHERE text_id = ?1 ORDER BY seq");
    if (! pieces.isValid())
        return std::nullopt;
    pieces.bindInt64 (1, textId);
    std::string text;
    reserveToFill (text, static_cast<size_t> (std::max<int64_t> (pieceCount, 0)) * pieceBytes);
    int64_t piecesRead = 0;
    std::optional<int64_t> firstMissing;
    while ((stop == nullptr || ! stop->load()) && pieces.step())
    {
        if (pieces.columnInt64 (0) != piecesRead && ! firstMissing)
            firstMissing = piecesRead;
        text.append (pieces.columnTextView (1));
        ++piecesRead;
    }
    if (! pieces.error().empty() || (stop != nullptr && stop->load()))
        return std::nullopt;

    // A row written before the lengths were kept has none: its pieces' numbers are all there is
    // to check.
    const auto bytesRead = static_cast<int64_t> (text.size());
    if (firstMissing)
        notWhole = "piece " + std::to_string (*firstMissing) + " of its text is missing";
    else if ((length.pieces && *length.pieces != piecesRead) || (length.bytes && *length.bytes != bytesRead))
        notWhole = "its text has " + std::to_string (piecesRead) + " pieces and " + std::to_string (bytesRead)
                 + " bytes where " + (length.pieces ? std::to_string (*length.pieces) : std::string ("?")) + " and "
                 + (length.bytes ? std::to_string (*length.bytes) : std::string ("?")) + " were written";
    if (notWhole)
        return std::nullopt;
    return text;
}

std::optional<tavro::PersistedSession> SessionStore::decodePayload (const std::string& payload,
                                                                    const std::vector<std::string>& knownIds,
                                                                    std::optional<std::string>& parseError,
                                                                    const std::function<bool()>& shouldStop)
{
    return tavro::readPersistedSession (payload, knownIds, parseError, shouldStop);
}

void SessionStore::reportUnreadable (const std::string& parseError)
{
    Logger::instance().warning ("session", "stored journey could not be read and was ignored: " + parseError);
}

bool SessionStore::hasCurrent() const
{
    finishSaves();
    Statement select = database.prepare ("SELECT 1 FROM tavro_sessions WHERE is_current = 1 LIMIT 1");
    return select.step();
}

std::vector<tavro::PersistedSession> SessionStore::recent (const std::vector<std::string>& knownIds, int limit) const
{
    finishSaves();
    std::vector<tavro::PersistedSession> sessions;
    Statement select = database.prepare ("SELECT payload, text_id, text_pieces, text_bytes FROM tavro_sessions "
                                         "ORDER BY updated_at DESC LIMIT ?1");
    if (! select.isValid())
        return sessions;

    select.bindInt64 (1, limit < 2 ? 1 : limit);
    while (select.step())
        if (const auto text = storedText (select))
            if (const auto value = parseJson (*text))
                if (auto session = tavro::decodePersistedSession (*value, knownIds))
                    sessions.push_back (std::move (*session));
    return sessions;
}

bool SessionStore::clearAll()
{
    const std::lock_guard lock (database.mutex());
    dropWaitingSaves();
    // A save writing its pieces now is dropped, and deletes them itself.
    return database.transaction ([this] {
        return database.exec ("DELETE FROM tavro_session_pieces WHERE " + notAmong (textsBeingWritten))
            && database.exec ("DELETE FROM tavro_sessions");
    });
}

bool SessionStore::clearCurrent()
{
    const std::lock_guard lock (database.mutex());
    dropWaitingSaves();
    return database.exec (clearCurrentSql);
}

void SessionStore::dropWaitingSaves()
{
    {
        const std::lock_guard<std::mutex> lock (saveMutex);
        waitingSave.reset();
        ++clears;
    }
    saveChanged.notify_all();
}

} // namespace tavro::app
