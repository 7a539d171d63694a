#include "core/infra/CoalescingVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

/*  How a log's writes are gathered, and why nobody can tell.

    SQLite appends a transaction's pages to the write-ahead log frame by frame, each frame a
    24-byte header and then the page, and publishes the commit by writing the log-index
    header in shared memory: a copy, then a barrier (xShmBarrier on the database file's
    handle), then a second copy, which is the one readers trust. Readers of this process or
    any other then read the frames with their own handles on the log. Nothing outside the
    writing connection reads a frame before that publication, and nobody writes the log but
    the holder of the log's write lock (the first of the shared-memory locks).

    A log handle holds at most one buffer: bytes SQLite has asked to write at
    [bufferStart, bufferStart + buffered), not yet in the file. Its states:

      empty     nothing held. A write starts the buffer at its offset, except a write
                larger than the buffer and a commit frame's header that extends nothing,
                which go straight through (below).
      holding   a write that lands exactly at the buffer's end and fits joins it. Any other
                write first empties the buffer into the file (a flush), then is treated as
                in the empty state: SQLite rewrites a frame in place when a page changes
                twice in one transaction, and rewrites the header at 0 when the log starts
                over.
      lost      a flush failed. The bytes are dropped, never written later, and every write
                fails with the flush's error until the database's handle releases the write
                lock: the transaction they belonged to cannot commit, so nothing readers
                trust ever rests on them. (A connection in exclusive locking mode never
                releases that lock through the shared memory: its log stays lost until it is
                closed. Nothing here uses that mode.)

    Every flush happens inside a call whose result SQLite reads, before the commit is
    published:
      - The page that follows a commit frame's header (a header whose second word, the
        database size, is not zero) is flushed with everything before it in the write that
        brings it, and a failure is that write's. A commit header that extends no buffer is
        SQLite rewriting its checksum in place after the commit's frames were written; it
        goes straight through, as nothing of the commit may wait for the barrier.
      - Before the log handle's own reads, size, truncation, sync, locks, file controls,
        maps and close, so that it never sees its own file short.
      - Before the database handle's barrier, shared-memory locks and maps, sync, locks,
        file controls and close. Only the barrier cannot report a failure; it never finds
        bytes of a commit, which were flushed above, and a failure there leaves the log
        lost, so that the open transaction cannot commit.

    The log handle finds its database handle through SQLite itself: the name SQLite opens a
    log with belongs to the database's pager, and sqlite3_database_file_object turns it into
    that pager's database handle, opened here before it. Both belong to one pager, which
    SQLite drives from one thread at a time (the connection's lock), so the two handles
    need no lock between them. The pager closes the log before the database.
*/

namespace tavro::app
{
namespace
{
    const char* const vfsName = "tavro-coalescing";

    // The longest write the default file system hands the system whole: it keeps only the
    // low 17 bits of a write's length (a longer one is cut short, and one of exactly 128 KiB
    // reports a full disk). Some 30 frames of 4 KiB pages; made on a log's first write and
    // kept while the log is open.
    constexpr int bufferCapacity = (1 << 17) - 1;

    constexpr int frameHeaderBytes = 24;
    constexpr int writeLockSlot = 0;

    enum class Role
    {
        database,
        log
    };

    /** What SQLite holds for a database or a log: this record first, then the default file
        system's own file, which every call is handed on to. Other files are the default
        file system's own, at the start of what SQLite allocated. */
    struct WrappedFile
    {
        sqlite3_file base;
        sqlite3_io_methods methods;
        sqlite3_file* underlying;
        Role role;

        WrappedFile* log;      // a database's log, while the pager has one open
        WrappedFile* database; // a log's database; none: the log is written through

        unsigned char* buffer;
        sqlite3_int64 bufferStart;
        int buffered;
        sqlite3_int64 commitPageOffset; // where the page of a commit header just written goes; -1: none
        int lostWritesError;
    };

    static_assert (std::is_standard_layout_v<WrappedFile> && offsetof (WrappedFile, base) == 0);

    constexpr int underlyingOffset = static_cast<int> ((sizeof (WrappedFile) + alignof (std::max_align_t) - 1)
                                                       / alignof (std::max_align_t) * alignof (std::max_align_t));

    sqlite3_vfs* defaultVfs = nullptr;

    WrappedFile& wrapped (sqlite3_file* file) { return *reinterpret_cast<WrappedFile*> (file); }
    sqlite3_file* under (sqlite3_file* file) { return wrapped (file).underlying; }
    const sqlite3_io_methods& methodsUnder (sqlite3_file* file) { return *under (file)->pMethods; }

    /** The log whose bytes must be in the file before a call on this handle: the handle
        itself when it is a log; a database's log for the calls that may publish or release
        it (`onDatabase`). */
    WrappedFile* logToFlush (sqlite3_file* file, bool onDatabase)
    {
        auto& handle = wrapped (file);
        if (handle.role == Role::log)
            return &handle;
        return onDatabase ? handle.log : nullptr;
    }

    int flush (WrappedFile* log)
    {
        if (log == nullptr || log->buffered == 0)
            return SQLITE_OK;
        const int bytes = log->buffered;
        log->buffered = 0; // written now or never
        const int result = log->underlying->pMethods->xWrite (log->underlying, log->buffer, bytes, log->bufferStart);
        if (result != SQLITE_OK)
            log->lostWritesError = result;
        return result;
    }

    /** For calls that take or look: not made when the flush fails, whose error is theirs. */
    template <typename Call>
    int afterFlush (WrappedFile* log, Call&& call)
    {
        const int flushed = flush (log);
        return flushed != SQLITE_OK ? flushed : call();
    }

    /** For calls that release (an unlock, an unmap, a close): made all the same. */
    template <typename Call>
    int afterFlushAnyway (WrappedFile* log, Call&& call)
    {
        const int flushed = flush (log);
        const int result = call();
        return flushed != SQLITE_OK ? flushed : result;
    }

    bool isCommitHeader (const void* data, int bytes)
    {
        if (bytes != frameHeaderBytes)
            return false;
        const auto* header = static_cast<const unsigned char*> (data);
        return (header[4] | header[5] | header[6] | header[7]) != 0;
    }

    int writeThrough (WrappedFile& log, const void* data, int bytes, sqlite3_int64 offset)
    {
        return log.underlying->pMethods->xWrite (log.underlying, data, bytes, offset);
    }

    int writeLog (WrappedFile& log, const void* data, int bytes, sqlite3_int64 offset)
    {
        if (log.lostWritesError != SQLITE_OK)
            return log.lostWritesError;
        if (log.database == nullptr)
            return writeThrough (log, data, bytes, offset);

        const bool endsCommit = offset == log.commitPageOffset;
        const bool commitHeader = isCommitHeader (data, bytes);
        log.commitPageOffset = -1;

        const bool joins = log.buffered > 0 && offset == log.bufferStart + log.buffered
                           && bytes <= bufferCapacity - log.buffered;
        if (log.buffered > 0 && ! joins)
            if (const int flushed = flush (&log); flushed != SQLITE_OK)
                return flushed;

        if (log.buffered == 0 && (bytes > bufferCapacity || commitHeader))
        {
            const int result = writeThrough (log, data, bytes, offset);
            if (result == SQLITE_OK && commitHeader)
                log.commitPageOffset = offset + frameHeaderBytes;
            return result;
        }

        if (log.buffer == nullptr)
        {
            log.buffer = new (std::nothrow) unsigned char[bufferCapacity];
            if (log.buffer == nullptr)
                return writeThrough (log, data, bytes, offset);
        }
        if (log.buffered == 0)
            log.bufferStart = offset;
        std::memcpy (log.buffer + log.buffered, data, static_cast<size_t> (bytes));
        log.buffered += bytes;

        if (commitHeader)
            log.commitPageOffset = offset + frameHeaderBytes;
        return endsCommit ? flush (&log) : SQLITE_OK;
    }

    //==============================================================================
    int closeFile (sqlite3_file* file)
    {
        auto& handle = wrapped (file);
        const int flushed = flush (logToFlush (file, true));
        if (handle.role == Role::log && handle.database != nullptr)
            handle.database->log = nullptr;
        if (handle.role == Role::database && handle.log != nullptr)
            handle.log->database = nullptr;

        const int closed = methodsUnder (file).xClose (handle.underlying);
        delete[] handle.buffer;
        handle.~WrappedFile();
        return flushed != SQLITE_OK ? flushed : closed;
    }

    int readFile (sqlite3_file* file, void* data, int bytes, sqlite3_int64 offset)
    {
        return afterFlush (logToFlush (file, false),
                           [&] { return methodsUnder (file).xRead (under (file), data, bytes, offset); });
    }

    int writeFile (sqlite3_file* file, const void* data, int bytes, sqlite3_int64 offset)
    {
        auto& handle = wrapped (file);
        if (handle.role == Role::log)
            return writeLog (handle, data, bytes, offset);
        return methodsUnder (file).xWrite (handle.underlying, data, bytes, offset);
    }

    int truncateFile (sqlite3_file* file, sqlite3_int64 size)
    {
        return afterFlush (logToFlush (file, false), [&] { return methodsUnder (file).xTruncate (under (file), size); });
    }

    int syncFile (sqlite3_file* file, int flags)
    {
        return afterFlush (logToFlush (file, true), [&] { return methodsUnder (file).xSync (under (file), flags); });
    }

    int fileSize (sqlite3_file* file, sqlite3_int64* size)
    {
        return afterFlush (logToFlush (file, false), [&] { return methodsUnder (file).xFileSize (under (file), size); });
    }

    int lockFile (sqlite3_file* file, int level)
    {
        return afterFlush (logToFlush (file, true), [&] { return methodsUnder (file).xLock (under (file), level); });
    }

    int unlockFile (sqlite3_file* file, int level)
    {
        return afterFlushAnyway (logToFlush (file, true), [&] { return methodsUnder (file).xUnlock (under (file), level); });
    }

    int checkReservedLock (sqlite3_file* file, int* reserved)
    {
        return afterFlush (logToFlush (file, false),
                           [&] { return methodsUnder (file).xCheckReservedLock (under (file), reserved); });
    }

    int fileControl (sqlite3_file* file, int operation, void* argument)
    {
        return afterFlush (logToFlush (file, true),
                           [&] { return methodsUnder (file).xFileControl (under (file), operation, argument); });
    }

    int sectorSize (sqlite3_file* file)
    {
        return methodsUnder (file).xSectorSize (under (file));
    }

    int deviceCharacteristics (sqlite3_file* file)
    {
        return methodsUnder (file).xDeviceCharacteristics (under (file));
    }

    int shmMap (sqlite3_file* file, int region, int regionSize, int extend, void volatile** memory)
    {
        return afterFlush (logToFlush (file, true),
                           [&] { return methodsUnder (file).xShmMap (under (file), region, regionSize, extend, memory); });
    }

    int shmLock (sqlite3_file* file, int offset, int count, int flags)
    {
        auto* log = logToFlush (file, true);
        const auto call = [&] { return methodsUnder (file).xShmLock (under (file), offset, count, flags); };
        if ((flags & SQLITE_SHM_UNLOCK) == 0)
            return afterFlush (log, call);

        const int result = afterFlushAnyway (log, call);
        // The transaction whose bytes were lost is over: the log's next write begins another.
        if (log != nullptr && (flags & SQLITE_SHM_EXCLUSIVE) != 0 && offset <= writeLockSlot
            && writeLockSlot < offset + count)
            log->lostWritesError = SQLITE_OK;
        return result;
    }

    void shmBarrier (sqlite3_file* file)
    {
        (void) flush (logToFlush (file, true));
        methodsUnder (file).xShmBarrier (under (file));
    }

    int shmUnmap (sqlite3_file* file, int deleteFlag)
    {
        return afterFlushAnyway (logToFlush (file, true),
                                 [&] { return methodsUnder (file).xShmUnmap (under (file), deleteFlag); });
    }

    int fetch (sqlite3_file* file, sqlite3_int64 offset, int bytes, void** memory)
    {
        return afterFlush (logToFlush (file, false),
                           [&] { return methodsUnder (file).xFetch (under (file), offset, bytes, memory); });
    }

    int unfetch (sqlite3_file* file, sqlite3_int64 offset, void* memory)
    {
        return afterFlushAnyway (logToFlush (file, false),
                                 [&] { return methodsUnder (file).xUnfetch (under (file), offset, memory); });
    }

    /** The default file's table, entry for entry: its version, and ours in place of each
        method it has, none where it has none (SQLite asks for the log index's shared memory,
        and for mapped reads, only where the table offers them). */
    sqlite3_io_methods mirrorOf (const sqlite3_io_methods& theirs)
    {
        sqlite3_io_methods ours {};
        ours.iVersion = std::min (theirs.iVersion, 3);
        const auto take = [] (auto& ourEntry, auto theirEntry, auto wrapper) { ourEntry = theirEntry != nullptr ? wrapper : nullptr; };
        take (ours.xClose, theirs.xClose, &closeFile);
        take (ours.xRead, theirs.xRead, &readFile);
        take (ours.xWrite, theirs.xWrite, &writeFile);
        take (ours.xTruncate, theirs.xTruncate, &truncateFile);
        take (ours.xSync, theirs.xSync, &syncFile);
        take (ours.xFileSize, theirs.xFileSize, &fileSize);
        take (ours.xLock, theirs.xLock, &lockFile);
        take (ours.xUnlock, theirs.xUnlock, &unlockFile);
        take (ours.xCheckReservedLock, theirs.xCheckReservedLock, &checkReservedLock);
        take (ours.xFileControl, theirs.xFileControl, &fileControl);
        take (ours.xSectorSize, theirs.xSectorSize, &sectorSize);
        take (ours.xDeviceCharacteristics, theirs.xDeviceCharacteristics, &deviceCharacteristics);
        if (ours.iVersion >= 2)
        {
            take (ours.xShmMap, theirs.xShmMap, &shmMap);
            take (ours.xShmLock, theirs.xShmLock, &shmLock);
            take (ours.xShmBarrier, theirs.xShmBarrier, &shmBarrier);
            take (ours.xShmUnmap, theirs.xShmUnmap, &shmUnmap);
        }
        if (ours.iVersion >= 3)
        {
            take (ours.xFetch, theirs.xFetch, &fetch);
            take (ours.xUnfetch, theirs.xUnfetch, &unfetch);
        }
        return ours;
    }

    /** The database handle of the pager that opens a log by this name, when it is ours. */
    WrappedFile* databaseOfLog (const char* logName)
    {
        if (logName == nullptr)
            return nullptr;
        auto* file = sqlite3_database_file_object (logName);
        if (file == nullptr || file->pMethods == nullptr || file->pMethods->xClose != &closeFile)
            return nullptr;
        auto& database = wrapped (file);
        return database.role == Role::database ? &database : nullptr;
    }

    int openFile (sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        const bool isDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        const bool isLog = (flags & SQLITE_OPEN_WAL) != 0;
        if (! isDatabase && ! isLog)
            return defaultVfs->xOpen (defaultVfs, name, file, flags, outFlags);

        auto* underlying = reinterpret_cast<sqlite3_file*> (reinterpret_cast<char*> (file) + underlyingOffset);
        underlying->pMethods = nullptr;
        const int result = defaultVfs->xOpen (defaultVfs, name, underlying, flags, outFlags);
        if (result != SQLITE_OK)
        {
            // SQLite closes a failed file only where it has methods: this one it never sees.
            if (underlying->pMethods != nullptr)
                underlying->pMethods->xClose (underlying);
            file->pMethods = nullptr;
            return result;
        }

        auto* handle = new (file) WrappedFile {};
        handle->methods = mirrorOf (*underlying->pMethods);
        handle->base.pMethods = &handle->methods;
        handle->underlying = underlying;
        handle->role = isLog ? Role::log : Role::database;
        handle->commitPageOffset = -1;
        handle->lostWritesError = SQLITE_OK;
        if (isLog)
        {
            handle->database = databaseOfLog (name);
            if (handle->database != nullptr)
                handle->database->log = handle;
        }
        return SQLITE_OK;
    }

    sqlite3_vfs* defaultOf (sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*> (vfs->pAppData); }

    sqlite3_vfs makeVfs (sqlite3_vfs& theirs)
    {
        sqlite3_vfs ours {};
        ours.iVersion = std::min (theirs.iVersion, 3);
        ours.szOsFile = underlyingOffset + theirs.szOsFile;
        ours.mxPathname = theirs.mxPathname;
        ours.zName = vfsName;
        ours.pAppData = &theirs;
        ours.xOpen = &openFile;
        ours.xDelete = [] (sqlite3_vfs* vfs, const char* name, int syncDirectory)
        { return defaultOf (vfs)->xDelete (defaultOf (vfs), name, syncDirectory); };
        ours.xAccess = [] (sqlite3_vfs* vfs, const char* name, int flags, int* result)
        { return defaultOf (vfs)->xAccess (defaultOf (vfs), name, flags, result); };
        ours.xFullPathname = [] (sqlite3_vfs* vfs, const char* name, int size, char* out)
        { return defaultOf (vfs)->xFullPathname (defaultOf (vfs), name, size, out); };
        ours.xDlOpen = [] (sqlite3_vfs* vfs, const char* name) { return defaultOf (vfs)->xDlOpen (defaultOf (vfs), name); };
        ours.xDlError = [] (sqlite3_vfs* vfs, int size, char* message)
        { defaultOf (vfs)->xDlError (defaultOf (vfs), size, message); };
        ours.xDlSym = [] (sqlite3_vfs* vfs, void* library, const char* symbol)
        { return defaultOf (vfs)->xDlSym (defaultOf (vfs), library, symbol); };
        ours.xDlClose = [] (sqlite3_vfs* vfs, void* library) { defaultOf (vfs)->xDlClose (defaultOf (vfs), library); };
        ours.xRandomness = [] (sqlite3_vfs* vfs, int size, char* out)
        { return defaultOf (vfs)->xRandomness (defaultOf (vfs), size, out); };
        ours.xSleep = [] (sqlite3_vfs* vfs, int microseconds) { return defaultOf (vfs)->xSleep (defaultOf (vfs), microseconds); };
        ours.xCurrentTime = [] (sqlite3_vfs* vfs, double* now) { return defaultOf (vfs)->xCurrentTime (defaultOf (vfs), now); };
        ours.xGetLastError = [] (sqlite3_vfs* vfs, int size, char* message)
        { return defaultOf (vfs)->xGetLastError (defaultOf (vfs), size, message); };
        if (ours.iVersion >= 2 && theirs.xCurrentTimeInt64 != nullptr)
            ours.xCurrentTimeInt64 = [] (sqlite3_vfs* vfs, sqlite3_int64* now)
            { return defaultOf (vfs)->xCurrentTimeInt64 (defaultOf (vfs), now); };
        if (ours.iVersion >= 3)
        {
            if (theirs.xSetSystemCall != nullptr)
                ours.xSetSystemCall = [] (sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call)
                { return defaultOf (vfs)->xSetSystemCall (defaultOf (vfs), name, call); };
            if (theirs.xGetSystemCall != nullptr)
                ours.xGetSystemCall = [] (sqlite3_vfs* vfs, const char* name)
                { return defaultOf (vfs)->xGetSystemCall (defaultOf (vfs), name); };
            if (theirs.xNextSystemCall != nullptr)
                ours.xNextSystemCall = [] (sqlite3_vfs* vfs, const char* name)
                { return defaultOf (vfs)->xNextSystemCall (defaultOf (vfs), name); };
        }
        return ours;
    }
}

const char* coalescingVfsName()
{
    static const char* const name = [] () -> const char* {
        defaultVfs = sqlite3_vfs_find (nullptr);
        if (defaultVfs == nullptr)
            return nullptr;
        static sqlite3_vfs vfs = makeVfs (*defaultVfs);
        return sqlite3_vfs_register (&vfs, 0) == SQLITE_OK ? vfsName : nullptr;
    }();
    return name;
}

} // namespace tavro::app
