#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_mutex;
struct sqlite3_value;
struct sqlite3_context;

namespace tavro::app
{

class ConnectionReads;

/** One prepared statement of a `Database`, finalized when destroyed.

    Parameter indexes start at 1 and match the "?1", "?2" … placeholders;
    column indexes start at 0. Every operation on a statement that failed to
    prepare does nothing and returns false, 0, an empty text or an empty vector.
    A statement must not outlive the process's SQLite library, but may outlive
    `Database::close`: the connection is released once its last statement goes.
*/
class Statement
{
public:
    Statement() = default;
    ~Statement();

    Statement (Statement&& other) noexcept;
    Statement& operator= (Statement&& other) noexcept;
    Statement (const Statement&) = delete;
    Statement& operator= (const Statement&) = delete;

    /** True when preparing succeeded; skip binding and stepping otherwise. */
    bool isValid() const noexcept { return handle != nullptr; }

    /** This statement's last failure (preparing or stepping). */
    const std::string& error() const noexcept { return errorText; }

    /** Text and blob bytes are copied by SQLite, so temporaries may be passed. */
    bool bindText (int index, const std::string& value);
    bool bindOptionalText (int index, const std::optional<std::string>& value);
    bool bindInt64 (int index, int64_t value);
    bool bindDouble (int index, double value);
    bool bindNull (int index);
    /** An empty vector binds NULL, not an empty blob. */
    bool bindBlob (int index, const std::vector<uint8_t>& bytes);
    /** bindBlob without SQLite's copy of the bytes, which must stay as they are until the
        statement is reset: a picture of a megabyte is then copied once less, and its room not
        asked for and given back, while the store lock is held. */
    bool bindBlobInPlace (int index, const std::vector<uint8_t>& bytes);

    /** True when a row is ready; false when done (no error) or on failure (error recorded). */
    [[nodiscard]] bool step();

    /** One step of a statement that returns no rows: true when it finished or
        produced a row; false with the error recorded otherwise.
    */
    [[nodiscard]] bool execute();

    /** Resets the statement, then clears every binding to NULL. */
    void reset();

    bool isNull (int column) const;
    int64_t columnInt64 (int column) const;
    double columnDouble (int column) const;
    /** Exactly the column's bytes; empty for NULL. */
    std::string columnText (int column) const;
    /** The column's bytes in place, without a copy: valid until the next step, reset or the
        statement's end. Empty for NULL. */
    std::string_view columnTextView (int column) const;
    std::optional<std::string> columnOptionalText (int column) const;
    std::vector<uint8_t> columnBlob (int column) const;

    /** Keeps the connection's own lock (the one SQLite takes inside every call in serialized
        mode) on this thread while it lives, so that the calls made meanwhile re-enter it rather
        than take it: one step and a dozen columns cost two atomic operations instead of some
        fifty. Calls from other threads wait meanwhile: hold it for a row, not for a list. */
    class ConnectionHold
    {
    public:
        explicit ConnectionHold (const Statement& statement) noexcept;
        ~ConnectionHold();
        ConnectionHold (const ConnectionHold&) = delete;
        ConnectionHold& operator= (const ConnectionHold&) = delete;

    private:
        sqlite3_mutex* mutex = nullptr;
    };

private:
    friend class Database;
    Statement (sqlite3* connection, sqlite3_stmt* handle, std::string error, std::shared_ptr<ConnectionReads> reads);
    void finalize() noexcept;
    bool recordStepResult (int result, bool rowCountsAsSuccess);
    /** One step; a write that finds the connection's read older than another connection's
        commit waits for the reads of other threads to end and tries again. */
    int stepWaitingForReads();
    void noteReadEnded() noexcept;

    sqlite3* connection = nullptr;
    sqlite3_stmt* handle = nullptr;
    std::string errorText;
    std::shared_ptr<ConnectionReads> reads;
    bool readOpen = false; // a row was handed out and the statement has not finished since
    std::thread::id readThread; // the thread that stepped it to its first row
};

/** One row of `Database::forEachRow`, read in place: valid only while the function it is
    handed to runs. Column indexes start at 0; a column beyond the row reads as NULL. */
class RowValues
{
public:
    int columnCount() const noexcept { return count; }
    bool isNull (int column) const;
    int64_t columnInt64 (int column) const;
    /** Empty when NULL. */
    std::optional<int64_t> columnOptionalInt64 (int column) const;
    /** Exactly the column's bytes; empty for NULL. */
    std::string_view columnTextView (int column) const;

private:
    friend class Database;
    RowValues (sqlite3_value** valuesToRead, int valueCount) noexcept : values (valuesToRead), count (valueCount) {}
    sqlite3_value* valueAt (int column) const noexcept;

    sqlite3_value** values;
    int count;
};

/** The store lock: plain, not recursive, and taken in the order it was asked for. A thread that
    lets go and asks again at once (a long write made in steps) goes behind those already
    waiting, where a plain mutex would often hand it straight back: a woken waiter seldom runs
    before the thread that woke it asks again, and on a loaded machine it lost step after step.
*/
class StoreMutex
{
public:
    void lock();
    /** Only when no thread holds it or waits for it. */
    bool try_lock();
    void unlock();
    /** How many threads wait for their turn behind the holder: a long write asks, so that it
        can end its step for them. */
    uint64_t waiting();

private:
    std::mutex turnMutex;
    std::condition_variable turnChanged;
    uint64_t nextTurn = 0;    // the turn the next thread to ask is given
    uint64_t currentTurn = 0; // the turn that holds the lock, or may take it
};

/** The one connection to the library database; the only way into SQLite.

    Opened in serialized mode, so any thread may call it. The stores hold
    `mutex()` around every write (single statements and whole transactions);
    reads run without it. `Database` never takes that mutex itself.

    Failures come back as return values with `lastError()` describing the
    latest one; a success never clears it. Exceptions from a transaction body
    are handled as `transaction` describes.
*/
class Database
{
public:
    Database();
    ~Database();

    Database (const Database&) = delete;
    Database& operator= (const Database&) = delete;

    /** Closes any earlier connection, then opens (creating when missing) the
        file read-write with URI names, sets a 5000 ms busy timeout, WAL
        journaling, synchronous NORMAL, foreign keys and in-memory temporary
        storage. The pragmas' failures only leave their text in lastError.
    */
    [[nodiscard]] bool open (const std::string& path);
    void close();
    bool isOpen() const noexcept { return handle != nullptr; }

    /** A connection of its own to the same file, for reading only; empty when this one is
        closed, holds no file (an in-memory database) or the file cannot be opened so. Every
        statement holds its connection's lock while it steps, and a long read on this one (every
        stored file, for a scan) took it from the window's look-ups a hundred thousand times in
        a row: through its own connection such a read neither holds nor waits for this one. It
        sees what was committed when each of its statements began, nothing of a transaction
        still open here.
    */
    [[nodiscard]] std::unique_ptr<Database> openReader() const;

    /** A connection of its own to the same file that writes too, set up as open sets up this
        one; empty where openReader's would be, or when it cannot be opened. For work that is one
        long step (building an index), which on this connection would hold every read for all of
        it. Writes through it are the file's as any others: take this one's store lock for them.
        Its commits checkpoint as this one's do: a writer through it follows
        automaticCheckpointsHeld() under the store lock.
    */
    [[nodiscard]] std::unique_ptr<Database> openWriter() const;

    /** Runs one or more statements that return no rows. */
    [[nodiscard]] bool exec (const std::string& sql);

    /** As exec, but SQLite abandons the statements as soon as `stopWhen` returns true, asked
        every few thousand of its steps (and only while this thread's statements run): what
        they changed rolls back, and `stopped` is set. For a long statement that must give way. */
    [[nodiscard]] bool execUnless (const std::string& sql, const std::function<bool()>& stopWhen, bool& stopped);

    /** Prepares the first statement of the text; a failure is described by the
        statement's error and by lastError.
    */
    [[nodiscard]] Statement prepare (const std::string& sql);

    /** Column 0 of the first row; empty when there is no row or anything fails. */
    [[nodiscard]] std::optional<int64_t> queryInt64 (const std::string& sql);
    [[nodiscard]] std::optional<std::string> queryText (const std::string& sql);

    /** Runs "SELECT " + columns + " " + rest, which takes no parameters, and hands every row
        to onRow as SQLite reads it, from inside the step that reads it. Statement reads each
        column with its own calls into SQLite, each taking the connection's lock (two for a
        text); here the columns reach onRow as the values of a function the query calls, read
        in place without a call that locks. On 100,000 tracks of ten columns that was a
        fifth of the read.

        SQLite calls that function as it reads each row, before it sorts the rows and before
        it applies a LIMIT after a sort: the rows come in the query's order only when SQLite
        reads them in that order. So rest may order by rowid ("ORDER BY rowid", or by a
        table's rowid) or not at all, and holds no LIMIT; any other is refused. Other clauses
        that gather rows before handing them on (GROUP BY, DISTINCT, a compound query) are
        not meant for it either.

        The connection stays locked for a row at a time, as a step holds it: onRow must not
        use this database, and its thread should not wait for another that does. An
        exception from onRow ends the query and is not passed on. False when the query is
        refused or cannot be prepared, a step fails or onRow threw.
    */
    [[nodiscard]] bool forEachRow (const std::string& columns, const std::string& rest,
                                   const std::function<void (const RowValues&)>& onRow);

    /** 0 while closed. */
    int64_t lastInsertRowId() const;

    /** Rows that the connection's latest finished INSERT, UPDATE or DELETE wrote (rows that
        triggers and cascades wrote not counted); 0 while closed. The count belongs to whichever
        statement finished last on the connection, so only a caller that has held `mutex()` since
        its own write may read it as that write's.
    */
    int64_t changes() const;

    /** Rows that every INSERT, UPDATE or DELETE finished on this connection since it opened
        wrote: a number that moves whenever this connection changed anything. It reads no file;
        other connections' writes are not in it. 0 while closed. */
    int64_t totalChanges() const;

    /** Runs body inside "BEGIN IMMEDIATE" … "COMMIT" (body returned true) or
        "ROLLBACK" (body returned false). A call from inside a body joins the
        open transaction and only passes its body's result up. A body that throws
        a std::exception rolls back and gives false with the exception's text as
        lastError; any other exception rolls back and is rethrown. A failed
        COMMIT gives false and never leaves the transaction open.
        The caller holds `mutex()`: the nesting depth is not guarded.
    */
    [[nodiscard]] bool transaction (const std::function<bool()>& body);

    /** SQLite's passive checkpoint: copies into the database file what the write-ahead log
        holds, as far as no reader stops it, and syncs both files. The automatic checkpoint runs
        inside whichever commit takes the log past its threshold, megabytes copied and synced
        while that commit's writer holds `mutex()`; a long write made in steps holds it off and
        calls this under `mutex()` as a step of its own, so that no step copies more than the
        one before it wrote. False when it could not run (a read under way on the connection,
        or closed): what it left is copied at a later call.
    */
    [[nodiscard]] bool checkpointStep();

    /** Holds off the automatic checkpoint until as many resumes as holds have come; while held,
        the writer that held it checkpoints in steps. The caller holds `mutex()`. */
    void holdAutomaticCheckpoints();
    void resumeAutomaticCheckpoints();
    /** Whether a long write holds them off now; the caller holds `mutex()`. */
    bool automaticCheckpointsHeld() const noexcept { return automaticCheckpointHolds > 0; }

    /** Writes to the disk what the system still keeps unwritten of the write-ahead log, from any
        thread and without `mutex()`, so that the checkpoint's own sync of the log, made under it,
        finds little left to do. Changes nothing SQLite relies on: a hint that costs time only
        to the thread that calls it. */
    void syncLogAhead() const;

    /** How many writes wait, at this moment, for reads that other threads have under way on this
        connection. A read holds the database as it was when it began; once another connection
        has committed since, SQLite cannot turn that read into a write and refuses at once,
        without its busy handler. So a write that meets it waits for those reads to end (the
        busy time-out at most) and tries again; a write whose own thread holds such a read fails
        as before, since that read cannot end while it waits. */
    int writesWaitingForReads() const;

    /** A copy of the text of the last failure (safe from any thread). */
    std::string lastError() const;

    /** The store lock: plain, not recursive, first come first served. */
    StoreMutex& mutex() noexcept { return storeMutex; }

private:
    void setLastError (std::string text);
    static void handRowOn (sqlite3_context* context, int valueCount, sqlite3_value** values);

    sqlite3* handle = nullptr;
    std::shared_ptr<ConnectionReads> reads; // of the connection opened last; statements keep theirs
    std::string path;
    std::string fileName; // the database's file as SQLite resolved it; empty while closed or in memory
    std::string logPath; // the write-ahead log's file; empty while closed
    int automaticCheckpointHolds = 0; // guarded by storeMutex
    mutable std::mutex lastErrorMutex;
    std::string lastErrorText;
    StoreMutex storeMutex;
    int transactionDepth = 0;
};

} // namespace tavro::app
