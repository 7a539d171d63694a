#include "core/infra/Database.h"

#include "core/infra/CoalescingVfs.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavro::app
{

/** The reads under way on one connection, by the thread that began each. A read holds the
    database as it was when it began, for every statement of the connection; once another
    connection has committed, a write here cannot begin until no read is left. */
class ConnectionReads
{
public:
    void began (std::thread::id thread)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto& [owner, count] : open)
            if (owner == thread)
            {
                ++count;
                return;
            }
        open.emplace_back (thread, 1);
    }

    void ended (std::thread::id thread) noexcept
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            for (auto entry = open.begin(); entry != open.end(); ++entry)
                if (entry->first == thread)
                {
                    if (--entry->second == 0)
                        open.erase (entry);
                    break;
                }
            ++endings;
        }
        changed.notify_all();
    }

    /** Returns once a read of another thread has ended, or after a moment: a read run to its
        end inside one call (Database::exec) is not counted, and ends unannounced.
        False at once when the calling thread has a read under way, which cannot end while
        it waits, or when the deadline has passed. */
    bool waitForAnEnd (std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock (mutex);
        const auto self = std::this_thread::get_id();
        if (std::any_of (open.begin(), open.end(), [self] (const auto& entry) { return entry.first == self; }))
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        const auto before = endings;
        ++waiting;
        changed.wait_until (lock, std::min (deadline, now + std::chrono::milliseconds (2)),
                            [this, before] { return endings != before; });
        --waiting;
        return true;
    }

    int waitingWrites() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return waiting;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::thread::id, int>> open;
    std::uint64_t endings = 0;
    int waiting = 0;
};

namespace
{
    // As long as a write waits for the store's other connections (SQLite's busy handler)
    // and for the reads under way on its own.
    constexpr int busyTimeoutMs = 5000;

    /** One step. A write that finds the connection's read older than another connection's
        commit (SQLITE_BUSY_SNAPSHOT, which SQLite returns at once, without its busy handler)
        has changed nothing yet: it waits for reads to end and tries again, up to the busy
        time-out, leaving meanwhile the connection's lock that its caller holds, if any.
        Inside a transaction of the caller's own the read lasts as long as the transaction:
        there it fails at once. */
    int stepWaitingForReads (sqlite3_stmt* statement, ConnectionReads* reads, sqlite3_mutex* heldLock = nullptr)
    {
        int result = sqlite3_step (statement);
        if (result != SQLITE_BUSY_SNAPSHOT || reads == nullptr)
            return result;

        auto* connection = sqlite3_db_handle (statement);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (busyTimeoutMs);
        while (result == SQLITE_BUSY_SNAPSHOT && sqlite3_get_autocommit (connection) != 0)
        {
            // Left as it is, the statement stays under way and keeps the old read itself.
            sqlite3_reset (statement);
            if (heldLock != nullptr)
                sqlite3_mutex_leave (heldLock);
            const bool waited = reads->waitForAnEnd (deadline);
            if (heldLock != nullptr)
                sqlite3_mutex_enter (heldLock);
            if (! waited)
                break;
            result = sqlite3_step (statement);
        }
        return result;
    }
}

namespace
{
    constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
    static_assert (openFlags == 0x10046);

    const char* const notOpenText = "database is not open";

    // SQLite's own default threshold, in pages of the write-ahead log.
    constexpr int automaticCheckpointPages = 1000;

    // The function through which forEachRow's rows reach its caller, and the type of the
    // pointer that names the caller's sink: SQLite hands such a pointer only to a function
    // that asks for this type, and a query that binds none reaches nothing.
    const char* const eachRowFunction = "tavro_each_row";
    const char* const rowSinkType = "tavro-row-sink";

    struct RowSink
    {
        const std::function<void (const tavro::app::RowValues&)>& onRow;
        bool threw = false;
    };

    const char* const sortedRowsText = "forEachRow takes no query ordered by anything but rowid, nor a LIMIT";

    /** SQLite keeps the count of its memory in use under one lock of the whole process,
        taken at every allocation: at launch the journey's two reads and the window's own
        allocated side by side on three connections and waited for each other there. No
        one reads the count. Set before the first connection, as SQLite requires. */
    void prepareSqlite()
    {
        static std::once_flag once;
        std::call_once (once, [] {
            (void) sqlite3_config (SQLITE_CONFIG_MEMSTATUS, 0);
            (void) sqlite3_initialize();
        });
    }

    /** The words of a query's text, in upper case, and its other characters one by one;
        quoted texts and names are left out, so that none of their words counts. */
    std::vector<std::string> sqlTokens (std::string_view sql)
    {
        std::vector<std::string> tokens;
        for (size_t i = 0; i < sql.size();)
        {
            const auto c = static_cast<unsigned char> (sql[i]);
            if (std::isspace (c))
            {
                ++i;
            }
            else if (c == '\'' || c == '"' || c == '`' || c == '[')
            {
                const char close = c == '[' ? ']' : static_cast<char> (c);
                const auto end = sql.find (close, i + 1);
                i = end == std::string_view::npos ? sql.size() : end + 1;
                tokens.emplace_back ("?");
            }
            else if (std::isalnum (c) || c == '_')
            {
                std::string word;
                for (; i < sql.size() && (std::isalnum (static_cast<unsigned char> (sql[i])) || sql[i] == '_'); ++i)
                    word += static_cast<char> (std::toupper (static_cast<unsigned char> (sql[i])));
                tokens.push_back (std::move (word));
            }
            else
            {
                tokens.emplace_back (1, static_cast<char> (c));
                ++i;
            }
        }
        return tokens;
    }

    /** Whether SQLite hands the query's rows on in the order it reads them: not when it
        sorts them (an ORDER BY of anything but rowid) or stops after a number of them (a
        LIMIT), since a function of the select list runs before the sorter and the limit. */
    bool rowsComeAsRead (std::string_view rest)
    {
        const auto tokens = sqlTokens (rest);
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            if (tokens[i] == "LIMIT")
                return false;
            if (tokens[i] != "ORDER")
                continue;

            // BY, an optional table name and '.', rowid, an optional direction; nothing after.
            size_t next = i + 1;
            if (next >= tokens.size() || tokens[next++] != "BY")
                return false;
            if (next + 1 < tokens.size() && tokens[next + 1] == ".")
                next += 2;
            if (next >= tokens.size() || tokens[next++] != "ROWID")
                return false;
            if (next < tokens.size() && (tokens[next] == "ASC" || tokens[next] == "DESC"))
                ++next;
            if (next != tokens.size())
                return false;
        }
        return true;
    }
}

//==============================================================================
Statement::Statement (sqlite3* connectionToUse, sqlite3_stmt* handleToUse, std::string error,
                      std::shared_ptr<ConnectionReads> readsToUse)
    : connection (connectionToUse), handle (handleToUse), errorText (std::move (error)), reads (std::move (readsToUse))
{
}

Statement::~Statement()
{
    finalize();
}

Statement::Statement (Statement&& other) noexcept
    : connection (other.connection), handle (other.handle), errorText (std::move (other.errorText)),
      reads (std::move (other.reads)), readOpen (std::exchange (other.readOpen, false)), readThread (other.readThread)
{
    other.connection = nullptr;
    other.handle = nullptr;
}

Statement& Statement::operator= (Statement&& other) noexcept
{
    if (this != &other)
    {
        finalize();
        connection = other.connection;
        handle = other.handle;
        errorText = std::move (other.errorText);
        reads = std::move (other.reads);
        readOpen = std::exchange (other.readOpen, false);
        readThread = other.readThread;
        other.connection = nullptr;
        other.handle = nullptr;
    }
    return *this;
}

void Statement::finalize() noexcept
{
    if (handle != nullptr)
        sqlite3_finalize (handle);
    handle = nullptr;
    noteReadEnded();
}

void Statement::noteReadEnded() noexcept
{
    if (! readOpen)
        return;
    readOpen = false;
    if (reads != nullptr)
        reads->ended (readThread);
}

int Statement::stepWaitingForReads()
{
    const int result = tavro::app::stepWaitingForReads (handle, reads.get());
    if (result != SQLITE_ROW)
    {
        noteReadEnded();
    }
    else if (! readOpen && reads != nullptr)
    {
        readThread = std::this_thread::get_id();
        reads->began (readThread);
        readOpen = true;
    }
    return result;
}

bool Statement::bindText (int index, const std::string& value)
{
    return handle != nullptr
        && sqlite3_bind_text64 (handle, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

bool Statement::bindOptionalText (int index, const std::optional<std::string>& value)
{
    return value ? bindText (index, *value) : bindNull (index);
}

bool Statement::bindInt64 (int index, int64_t value)
{
    return handle != nullptr && sqlite3_bind_int64 (handle, index, value) == SQLITE_OK;
}

bool Statement::bindDouble (int index, double value)
{
    return handle != nullptr && sqlite3_bind_double (handle, index, value) == SQLITE_OK;
}

bool Statement::bindNull (int index)
{
    return handle != nullptr && sqlite3_bind_null (handle, index) == SQLITE_OK;
}

bool Statement::bindBlob (int index, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return bindNull (index);
    return handle != nullptr
        && sqlite3_bind_blob64 (handle, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Statement::bindBlobInPlace (int index, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return bindNull (index);
    return handle != nullptr
        && sqlite3_bind_blob64 (handle, index, bytes.data(), bytes.size(), SQLITE_STATIC) == SQLITE_OK;
}

bool Statement::recordStepResult (int result, bool rowCountsAsSuccess)
{
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return rowCountsAsSuccess;
    errorText = sqlite3_errmsg (connection);
    return false;
}

bool Statement::step()
{
    if (handle == nullptr)
        return false;
    return recordStepResult (stepWaitingForReads(), false);
}

bool Statement::execute()
{
    if (handle == nullptr)
        return false;
    return recordStepResult (stepWaitingForReads(), true);
}

void Statement::reset()
{
    if (handle == nullptr)
        return;
    sqlite3_reset (handle);
    sqlite3_clear_bindings (handle);
    noteReadEnded();
}

bool Statement::isNull (int column) const
{
    return handle == nullptr || sqlite3_column_type (handle, column) == SQLITE_NULL;
}

int64_t Statement::columnInt64 (int column) const
{
    return handle != nullptr ? sqlite3_column_int64 (handle, column) : 0;
}

double Statement::columnDouble (int column) const
{
    return handle != nullptr ? sqlite3_column_double (handle, column) : 0.0;
}

std::string Statement::columnText (int column) const
{
    return std::string (columnTextView (column));
}

std::string_view Statement::columnTextView (int column) const
{
    if (handle == nullptr)
        return {};
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (handle, column));
    if (text == nullptr)
        return {};
    return { text, static_cast<size_t> (sqlite3_column_bytes (handle, column)) };
}

Statement::ConnectionHold::ConnectionHold (const Statement& statement) noexcept
    : mutex (statement.connection != nullptr ? sqlite3_db_mutex (statement.connection) : nullptr)
{
    // No mutex when the connection is not serialized: then there is nothing to hold.
    if (mutex != nullptr)
        sqlite3_mutex_enter (mutex);
}

Statement::ConnectionHold::~ConnectionHold()
{
    if (mutex != nullptr)
        sqlite3_mutex_leave (mutex);
}

//==============================================================================
sqlite3_value* RowValues::valueAt (int column) const noexcept
{
    return column >= 0 && column < count ? values[column] : nullptr;
}

bool RowValues::isNull (int column) const
{
    auto* value = valueAt (column);
    return value == nullptr || sqlite3_value_type (value) == SQLITE_NULL;
}

int64_t RowValues::columnInt64 (int column) const
{
    auto* value = valueAt (column);
    return value != nullptr ? sqlite3_value_int64 (value) : 0;
}

std::optional<int64_t> RowValues::columnOptionalInt64 (int column) const
{
    if (isNull (column))
        return std::nullopt;
    return sqlite3_value_int64 (valueAt (column));
}

std::string_view RowValues::columnTextView (int column) const
{
    auto* value = valueAt (column);
    if (value == nullptr)
        return {};
    // The pointer first: asking for it may convert the value, which changes its length.
    const auto* text = reinterpret_cast<const char*> (sqlite3_value_text (value));
    if (text == nullptr)
        return {};
    return { text, static_cast<size_t> (sqlite3_value_bytes (value)) };
}

//==============================================================================
std::optional<std::string> Statement::columnOptionalText (int column) const
{
    if (isNull (column))
        return std::nullopt;
    return columnText (column);
}

std::vector<uint8_t> Statement::columnBlob (int column) const
{
    if (handle == nullptr)
        return {};
    // The pointer first: asking for it may convert the value, which changes its size.
    const auto* bytes = static_cast<const uint8_t*> (sqlite3_column_blob (handle, column));
    const int size = sqlite3_column_bytes (handle, column);
    if (bytes == nullptr || size <= 0)
        return {};
    return std::vector<uint8_t> (bytes, bytes + size);
}

//==============================================================================
void StoreMutex::lock()
{
    std::unique_lock<std::mutex> lock (turnMutex);
    const uint64_t turn = nextTurn++;
    turnChanged.wait (lock, [this, turn] { return currentTurn == turn; });
}

bool StoreMutex::try_lock()
{
    const std::lock_guard<std::mutex> lock (turnMutex);
    if (nextTurn != currentTurn)
        return false;
    ++nextTurn;
    return true;
}

uint64_t StoreMutex::waiting()
{
    const std::lock_guard<std::mutex> lock (turnMutex);
    return nextTurn > currentTurn ? nextTurn - currentTurn - 1 : 0;
}

void StoreMutex::unlock()
{
    {
        const std::lock_guard<std::mutex> lock (turnMutex);
        ++currentTurn;
    }
    turnChanged.notify_all();
}

//==============================================================================
Database::Database() : reads (std::make_shared<ConnectionReads>())
{
}

Database::~Database()
{
    close();
}

bool Database::open (const std::string& filePath)
{
    close();
    prepareSqlite();

    sqlite3* connection = nullptr;
    const int result = sqlite3_open_v2 (filePath.c_str(), &connection, openFlags, coalescingVfsName());
    if (result != SQLITE_OK)
    {
        setLastError (connection != nullptr ? sqlite3_errmsg (connection) : "cannot open database");
        sqlite3_close_v2 (connection);
        return false;
    }

    handle = connection;
    reads = std::make_shared<ConnectionReads>();
    path = filePath;
    // The reasons within a result, so that a write can tell a read too old to become one.
    sqlite3_extended_result_codes (handle, 1);
    sqlite3_busy_timeout (handle, busyTimeoutMs);
    for (const char* pragma : { "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                                "PRAGMA foreign_keys = ON", "PRAGMA temp_store = MEMORY" })
        (void) exec (pragma);
    if (const char* file = sqlite3_db_filename (handle, "main"); file != nullptr && *file != 0)
    {
        fileName = file;
        logPath = sqlite3_filename_wal (file);
    }

    // Direct only: a view or trigger of a file written elsewhere cannot call it.
    if (sqlite3_create_function_v2 (handle, eachRowFunction, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                    &Database::handRowOn, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        setLastError (sqlite3_errmsg (handle));
    return true;
}

void Database::handRowOn (sqlite3_context* context, int valueCount, sqlite3_value** values)
{
    auto* sink = valueCount > 0 ? static_cast<RowSink*> (sqlite3_value_pointer (values[0], rowSinkType)) : nullptr;
    if (sink != nullptr)
    {
        // An exception must not cross SQLite's frames: the query ends with an error instead.
        try
        {
            sink->onRow (RowValues (values + 1, valueCount - 1));
        }
        catch (...)
        {
            sink->threw = true;
            sqlite3_result_error (context, "the row's reader failed", -1);
            return;
        }
    }
    sqlite3_result_null (context);
}

bool Database::forEachRow (const std::string& columns, const std::string& rest,
                           const std::function<void (const RowValues&)>& onRow)
{
    if (! rowsComeAsRead (rest))
    {
        setLastError (sortedRowsText);
        return false;
    }

    auto statement = prepare (std::string ("SELECT ") + eachRowFunction + "(?1, " + columns + ") " + rest);
    if (! statement.isValid())
        return false;

    RowSink sink { onRow };
    if (sqlite3_bind_pointer (statement.handle, 1, &sink, rowSinkType, nullptr) != SQLITE_OK)
    {
        setLastError (sqlite3_errmsg (handle));
        return false;
    }

    int result = SQLITE_ROW;
    while (result == SQLITE_ROW)
        result = statement.stepWaitingForReads();
    if (result == SQLITE_DONE && ! sink.threw)
        return true;
    setLastError (sink.threw ? std::string ("the row's reader failed") : std::string (sqlite3_errmsg (handle)));
    return false;
}

std::unique_ptr<Database> Database::openReader() const
{
    // Named as SQLite resolved it at the open; nothing here asks this connection anything.
    if (handle == nullptr || fileName.empty())
        return nullptr;

    sqlite3* connection = nullptr;
    if (sqlite3_open_v2 (fileName.c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                         coalescingVfsName()) != SQLITE_OK)
    {
        sqlite3_close_v2 (connection);
        return nullptr;
    }

    auto reader = std::make_unique<Database>();
    reader->handle = connection;
    reader->path = fileName;
    reader->fileName = fileName;
    sqlite3_extended_result_codes (connection, 1);
    sqlite3_busy_timeout (connection, busyTimeoutMs);
    // forEachRow reads through it as on this one.
    if (sqlite3_create_function_v2 (connection, eachRowFunction, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                    &Database::handRowOn, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        reader->setLastError (sqlite3_errmsg (connection));
    return reader;
}

std::unique_ptr<Database> Database::openWriter() const
{
    if (handle == nullptr || fileName.empty())
        return nullptr;
    auto writer = std::make_unique<Database>();
    if (! writer->open (fileName))
        return nullptr;
    return writer;
}

void Database::close()
{
    if (handle != nullptr)
        sqlite3_close_v2 (handle); // statements still alive keep it as a zombie until they go

    handle = nullptr;
    path.clear();
    fileName.clear();
    logPath.clear();
    transactionDepth = 0;
    automaticCheckpointHolds = 0;
}

bool Database::checkpointStep()
{
    if (handle == nullptr)
        return false;
    return sqlite3_wal_checkpoint_v2 (handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
}

void Database::holdAutomaticCheckpoints()
{
    if (handle != nullptr && automaticCheckpointHolds++ == 0)
        sqlite3_wal_autocheckpoint (handle, 0);
}

void Database::resumeAutomaticCheckpoints()
{
    if (handle != nullptr && automaticCheckpointHolds > 0 && --automaticCheckpointHolds == 0)
        sqlite3_wal_autocheckpoint (handle, automaticCheckpointPages);
}

void Database::syncLogAhead() const
{
    if (logPath.empty())
        return;
    const int descriptor = ::open (logPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return; // no log yet: nothing to write
    (void) ::fdatasync (descriptor);
    ::close (descriptor);
}

bool Database::exec (const std::string& sql)
{
    if (handle == nullptr)
    {
        setLastError (notOpenText);
        return false;
    }

    // Statement by statement as SQLite's own exec runs them, holding the connection's lock
    // throughout as it does, except while a write waits for the reads of other threads.
    auto* connectionLock = sqlite3_db_mutex (handle);
    if (connectionLock != nullptr)
        sqlite3_mutex_enter (connectionLock);
    const char* next = sql.c_str();
    int result = SQLITE_OK;
    while (result == SQLITE_OK && next != nullptr && *next != 0)
    {
        sqlite3_stmt* statement = nullptr;
        result = sqlite3_prepare_v2 (handle, next, -1, &statement, &next);
        if (result != SQLITE_OK || statement == nullptr) // a failure, or only a comment or spaces left
            continue;
        do
            result = stepWaitingForReads (statement, reads.get(), connectionLock);
        while (result == SQLITE_ROW);
        if (result == SQLITE_DONE)
        {
            result = sqlite3_finalize (statement);
        }
        else
        {
            sqlite3_finalize (statement);
        }
    }
    if (result != SQLITE_OK)
    {
        const char* message = sqlite3_errmsg (handle);
        setLastError (message != nullptr && *message != 0 ? message : "unknown SQLite error");
    }
    if (connectionLock != nullptr)
        sqlite3_mutex_leave (connectionLock);
    return result == SQLITE_OK;
}

bool Database::execUnless (const std::string& sql, const std::function<bool()>& stopWhen, bool& stopped)
{
    stopped = false;
    if (handle == nullptr)
    {
        setLastError (notOpenText);
        return false;
    }

    struct Asker
    {
        const std::function<bool()>& stopWhen;
        std::thread::id thread;
        bool stopped = false;
    } asker { stopWhen, std::this_thread::get_id() };

    // The handler belongs to the connection: another thread's statement that runs before or
    // after this one, while it is set, is not to be stopped.
    sqlite3_progress_handler (handle, 4096, [] (void* context)
    {
        auto& a = *static_cast<Asker*> (context);
        if (std::this_thread::get_id() != a.thread || ! a.stopWhen())
            return 0;
        a.stopped = true;
        return 1;
    }, &asker);
    const bool ran = exec (sql);
    sqlite3_progress_handler (handle, 0, nullptr, nullptr);
    stopped = ! ran && asker.stopped;
    return ran;
}

Statement Database::prepare (const std::string& sql)
{
    if (handle == nullptr)
    {
        setLastError (notOpenText);
        return Statement (nullptr, nullptr, notOpenText, nullptr);
    }

    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2 (handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize (statement);
        std::string error = std::string (sqlite3_errmsg (handle)) + " while preparing: " + sql;
        setLastError (error);
        return Statement (handle, nullptr, std::move (error), nullptr);
    }
    return Statement (handle, statement, {}, reads);
}

std::optional<int64_t> Database::queryInt64 (const std::string& sql)
{
    Statement statement = prepare (sql);
    if (! statement.step())
        return std::nullopt;
    return statement.columnInt64 (0);
}

std::optional<std::string> Database::queryText (const std::string& sql)
{
    Statement statement = prepare (sql);
    if (! statement.step())
        return std::nullopt;
    return statement.columnText (0);
}

int64_t Database::lastInsertRowId() const
{
    return handle != nullptr ? sqlite3_last_insert_rowid (handle) : 0;
}

int64_t Database::changes() const
{
    return handle != nullptr ? sqlite3_changes64 (handle) : 0;
}

int64_t Database::totalChanges() const
{
    return handle != nullptr ? sqlite3_total_changes64 (handle) : 0;
}

bool Database::transaction (const std::function<bool()>& body)
{
    if (handle == nullptr)
        return false;

    if (transactionDepth > 0)
    {
        ++transactionDepth;
        bool result = false;
        try
        {
            result = body();
        }
        catch (...)
        {
            --transactionDepth;
            throw;
        }
        --transactionDepth;
        return result;
    }

    if (! exec ("BEGIN IMMEDIATE"))
        return false;

    transactionDepth = 1;
    bool result = false;
    try
    {
        result = body();
    }
    catch (const std::exception& e)
    {
        setLastError (e.what());
        result = false;
    }
    catch (...)
    {
        // Not ours to swallow, but the transaction must not outlive the call.
        transactionDepth = 0;
        (void) exec ("ROLLBACK");
        throw;
    }
    transactionDepth = 0;

    if (! result)
    {
        (void) exec ("ROLLBACK");
        return false;
    }

    if (exec ("COMMIT"))
        return true;

    // A failed COMMIT can leave the transaction open; every later BEGIN would
    // then fail and single writes would stay uncommitted. Roll it back, keeping
    // COMMIT's reason as the error the caller reads.
    if (handle != nullptr && sqlite3_get_autocommit (handle) == 0)
    {
        const std::string commitError = lastError();
        (void) exec ("ROLLBACK");
        setLastError (commitError);
    }
    return false;
}

int Database::writesWaitingForReads() const
{
    return reads->waitingWrites();
}

std::string Database::lastError() const
{
    const std::lock_guard<std::mutex> lock (lastErrorMutex);
    return lastErrorText;
}

void Database::setLastError (std::string text)
{
    const std::lock_guard<std::mutex> lock (lastErrorMutex);
    lastErrorText = std::move (text);
}

} // namespace tavro::app
