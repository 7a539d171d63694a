#pragma once

#include "core/playback/PersistedSession.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavro::app
{

class Database;
class Statement;

/** The stored journeys in the table tavro_sessions: one row per source key
    holding the journey's JSON, and at most one row flagged as the journey to
    resume at the next start.

    Used on the message thread, but for saveInBackground's own thread, which
    encodes a journey handed to it and writes it (a long journey's text is
    megabytes: the window must not wait for it). Writes hold `Database::mutex()`
    (so the caller must not hold it), the background save only while it writes,
    never while it encodes; reads take no lock. A text longer than one piece is
    written a piece at a time, each piece in a transaction of its own, the mutex
    let go between them, so that another thread's write waits for one piece at
    most; one short transaction then makes the row name the new text, with its
    count of pieces and of bytes, so that the stored journey is at every moment
    the old one or the new one, whole, and a text a damaged database lost part of
    is refused as one that does not parse is.
    Pieces that no row names (a save dropped, failed or killed half way, or the
    text a save replaced) are deleted a piece at a time too. Reads, clearAll and
    clearCurrent come after every journey handed over before them: reads wait for
    those to be written, the two clears drop them. The database must outlive the
    store, whose destructor finishes the saves handed to it.
*/
class SessionStore
{
public:
    /** How the background save turns a journey into its stored text
        (tavro::encodePersistedSession unless given: a test holds it). */
    using JourneyEncoder = std::function<std::string (const tavro::HeldJourney&)>;

    /** Called on the writing thread between the steps of a write made in pieces, the
        database's mutex let go (nothing unless given: a test holds it there). */
    using BetweenSteps = std::function<void()>;

    explicit SessionStore (Database& database, JourneyEncoder encode = {}, BetweenSteps betweenSteps = {});
    ~SessionStore();

    SessionStore (const SessionStore&) = delete;
    SessionStore& operator= (const SessionStore&) = delete;

    /** Stores the journey over any earlier one of its source key (keeping that
        row's id and creation time) and makes it the current one, on the caller's
        thread. On failure nothing changes, the earlier current journey included.
    */
    bool save (const tavro::PersistedSession& session);

    /** save, on the store's own thread, of a journey whose lists stay as they are
        while held; returns at once. A journey handed over while an earlier one
        still waits replaces it: only the newer one is written. One already being
        encoded or written is finished first, so the stored journey is always one
        of them, whole. A failure shows in takeBackgroundFailure. */
    void saveInBackground (tavro::HeldJourney journey);

    /** Waits until every journey handed to saveInBackground is written, or
        dropped by a clear. */
    void finishSaves() const;

    /** Whether a save in the background failed since the last call. */
    [[nodiscard]] bool takeBackgroundFailure() noexcept { return backgroundFailed.exchange (false); }

    /** The current journey decoded against the ids the library knows; none when
        there is none, it cannot be read (logged), or nothing of it is left.
    */
    std::optional<tavro::PersistedSession> loadCurrent (const std::vector<std::string>& knownIds) const;

    /** loadCurrent in two steps, for a reader on a thread of its own: the current
        journey's text as stored (none when there is none or the query fails, or when
        stop, when given, was set: it is looked at between the pieces of a long text;
        none too when the text is not whole, a piece lost or cut short since it was
        written, and then unreadable, when given, says how, for reportUnreadable)... */
    std::optional<std::string> currentPayload (const std::atomic<bool>* stop = nullptr,
                                               std::optional<std::string>* unreadable = nullptr) const;

    /** ...and that text decoded against the library's ids, touching neither the
        database nor the log: a text that does not parse gives none and puts the
        parser's error in parseError, for reportUnreadable. shouldStop, when set, is
        asked at every step of the reading (every few thousand values of the text,
        and between the lists of ids): true gives up with none and no error. */
    static std::optional<tavro::PersistedSession> decodePayload (const std::string& payload,
                                                                 const std::vector<std::string>& knownIds,
                                                                 std::optional<std::string>& parseError,
                                                                 const std::function<bool()>& shouldStop = {});

    /** Logs that the current journey's text could not be parsed, or was not whole. */
    static void reportUnreadable (const std::string& parseError);

    /** Whether a journey is marked to resume, without reading it: loadCurrent may
        still find nothing of it left. */
    bool hasCurrent() const;

    /** The most recently saved journeys, newest first; a limit below 2 reads
        one row. Rows that cannot be read or decoded are passed over.
    */
    std::vector<tavro::PersistedSession> recent (const std::vector<std::string>& knownIds, int limit) const;

    /** Deletes every stored journey. */
    bool clearAll();

    /** Keeps the journeys but marks none as current. */
    bool clearCurrent();

    /** The most bytes of a journey's text written in one transaction. */
    static constexpr size_t pieceBytes = 256 * 1024;

    /** The steps of a long write (a piece written or deleted) after which what they put in the
        database's log is copied into its file, as a step of its own. */
    static constexpr int stepsBetweenCopies = 4;

private:
    // What a text in pieces was written with; a row written before these were kept has neither.
    struct StoredLength
    {
        std::optional<int64_t> pieces;
        std::optional<int64_t> bytes;
    };

    bool write (const tavro::PersistedSession& fields, const std::string& payload, const std::function<bool()>& stillWanted);
    std::optional<int64_t> writePieces (const std::string& payload, const std::function<bool()>& stillWanted, bool& failed,
                                        int& stepsUncopied, std::optional<int64_t>& pieceCount);
    bool makeCurrent (const tavro::PersistedSession& session, const std::string& inlinePayload,
                      std::optional<int64_t> textId, const StoredLength& length, int64_t now);
    void deleteUnnamedPieces (int& stepsUncopied);
    void afterStep (int& stepsUncopied);
    void copyLogIntoDatabaseFile (int& stepsUncopied);
    static StoredLength storedLength (const Statement& row);
    std::optional<std::string> storedText (const Statement& row) const;
    std::optional<std::string> piecesOf (Database& source, int64_t textId, const StoredLength& length, std::optional<std::string>& notWhole,
                                         const std::atomic<bool>* stop = nullptr) const;
    void dropWaitingSaves();
    void runSaves();

    Database& database;
    const JourneyEncoder encode;
    const BetweenSteps betweenSteps;

    // Texts whose pieces are being written, named by no row yet: kept from the deletion
    // of unnamed pieces. Touched only under the database's mutex.
    std::vector<int64_t> textsBeingWritten;

    mutable std::mutex saveMutex; // guards the members below it
    mutable std::condition_variable saveChanged;
    std::optional<tavro::HeldJourney> waitingSave;
    bool saving = false;
    bool stopping = false;
    uint64_t clears = 0; // a save started before a clear is not written after it
    std::atomic<bool> backgroundFailed { false };
    std::thread saveThread;
};

} // namespace tavro::app
