#include "core/infra/Database.h"
#include "infra/TempDatabase.h"
#include "support/TestSeed.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string_view>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using tavro::app::Database;
using tavro::test::TempDatabase;

// The database's own connections (Database) write the log through the coalescing file system;
// these tests read what they commit through a second connection of the same kind, as the
// library's readers do, and through SQLite's default file system, as another process would.

namespace
{
    /** A row's body is a function of its id, version and size, so that a reader can tell a
        body read whole from one read short or from stale log frames. */
    std::vector<uint8_t> bodyOf (int64_t id, int64_t version, size_t size)
    {
        std::vector<uint8_t> bytes (size);
        uint64_t state = (static_cast<uint64_t> (id) * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t> (version) << 32)
                         ^ (size | 1);
        for (auto& byte : bytes)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<uint8_t> (state >> 24);
        }
        return bytes;
    }

    size_t digestOf (const uint8_t* data, size_t size)
    {
        return std::hash<std::string_view> {}(std::string_view (reinterpret_cast<const char*> (data), size));
    }

    struct Row
    {
        int64_t version = 0;
        size_t size = 0;
        size_t digest = 0;
        bool operator== (const Row&) const = default;
    };
    using Rows = std::map<int64_t, Row>;

    /** Every row the connection sees, or a description of why they could not be read. */
    std::variant<Rows, std::string> readRows (Database& database)
    {
        auto statement = database.prepare ("SELECT id, version, body FROM items ORDER BY id");
        Rows rows;
        while (statement.step())
        {
            const auto body = statement.columnBlob (2);
            rows[statement.columnInt64 (0)] = { statement.columnInt64 (1), body.size(), digestOf (body.data(), body.size()) };
        }
        if (! statement.error().empty())
            return statement.error();
        return rows;
    }

    std::string describe (const std::variant<Rows, std::string>& read, const Rows& expected)
    {
        if (const auto* problem = std::get_if<std::string> (&read))
            return "the read failed: " + *problem;
        const auto& rows = std::get<Rows> (read);
        if (rows.size() != expected.size())
            return "read " + std::to_string (rows.size()) + " rows of " + std::to_string (expected.size());
        for (const auto& [id, row] : expected)
        {
            const auto seen = rows.find (id);
            if (seen == rows.end())
                return "row " + std::to_string (id) + " is missing";
            if (! (seen->second == row))
                return "row " + std::to_string (id) + " differs (" + std::to_string (seen->second.size) + " bytes of "
                       + std::to_string (row.size) + ")";
        }
        return {};
    }

    std::string integrityOf (Database& database)
    {
        return database.queryText ("PRAGMA integrity_check").value_or ("no answer: " + database.lastError());
    }

    /** A connection through SQLite's default file system, which gathers nothing. */
    std::unique_ptr<Database> openPlain (const TempDatabase& temp)
    {
        auto plain = std::make_unique<Database>();
        if (! plain->open ("file:" + temp.path() + "?vfs=unix"))
            ADD_FAILURE() << plain->lastError();
        return plain;
    }

    /** The writer's side: the rows it has committed, and every state it has committed. */
    class Writes
    {
    public:
        explicit Writes (Database& database) : database (database)
        {
            EXPECT_TRUE (database.exec ("CREATE TABLE items (id INTEGER PRIMARY KEY, version INTEGER NOT NULL, "
                                        "body BLOB NOT NULL)"))
                << database.lastError();
            states.push_back (rows);
        }

        bool put (int64_t id, size_t size)
        {
            const auto existing = pending.find (id);
            const int64_t version = existing != pending.end() ? existing->second.version + 1 : 1;
            const auto body = bodyOf (id, version, size);
            auto statement = database.prepare ("INSERT OR REPLACE INTO items (id, version, body) VALUES (?1, ?2, ?3)");
            statement.bindInt64 (1, id);
            statement.bindInt64 (2, version);
            statement.bindBlob (3, body);
            if (! statement.execute())
                return fail (statement.error());
            pending[id] = { version, size, digestOf (body.data(), body.size()) };
            return true;
        }

        bool remove (int64_t id)
        {
            auto statement = database.prepare ("DELETE FROM items WHERE id = ?1");
            statement.bindInt64 (1, id);
            pending.erase (id);
            return statement.execute() || fail (statement.error());
        }

        /** Runs the changes in one transaction; from its commit on, readers may see the new state. */
        bool commit (const std::function<bool()>& changes)
        {
            pending = rows;
            failure.clear();
            bool published = false;
            const bool committed = database.transaction ([&] {
                if (! changes())
                    return false;
                const std::lock_guard lock (statesMutex);
                states.push_back (pending);
                published = true;
                return true;
            });
            if (committed)
            {
                rows = pending;
            }
            else
            {
                if (failure.empty())
                    failure = database.lastError();
                const std::lock_guard lock (statesMutex);
                if (published)
                    states.pop_back();
            }
            return committed;
        }

        /** Why the latest commit failed. */
        const std::string& failed() const { return failure; }

        const Rows& committed() const { return rows; }

        bool wasCommitted (const Rows& seen) const
        {
            const std::lock_guard lock (statesMutex);
            for (const auto& state : states)
                if (state == seen)
                    return true;
            return false;
        }

        int64_t nextId = 1;

    private:
        bool fail (const std::string& reason)
        {
            failure = reason;
            return false;
        }

        Database& database;
        std::string failure;
        Rows rows;
        Rows pending;
        mutable std::mutex statesMutex;
        std::vector<Rows> states;
    };

    /** Reads every row over and over on its own thread while commits go on, and counts any
        read that is not exactly a committed state. */
    class Watcher
    {
    public:
        Watcher (Database& database, const Writes& writes, const char* name)
            : name (name), thread ([this, &database, &writes] {
                  while (! stop)
                  {
                      const auto read = readRows (database);
                      const auto* rows = std::get_if<Rows> (&read);
                      if (rows == nullptr || ! writes.wasCommitted (*rows))
                      {
                          const std::lock_guard lock (problemMutex);
                          if (problem.empty())
                              problem = rows == nullptr ? std::get<std::string> (read) : "a state never committed";
                      }
                      ++reads;
                  }
              })
        {
        }

        ~Watcher() { finish(); }

        void finish()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
            const std::lock_guard lock (problemMutex);
            EXPECT_EQ (problem, "") << name << " after " << reads << " reads";
        }

    private:
        const char* name;
        std::atomic<bool> stop { false };
        std::atomic<int> reads { 0 };
        std::mutex problemMutex;
        std::string problem;
        std::thread thread;
    };

    /** Lowers the largest file the process may write, for a test's lifetime, so that a write
        past it fails as a full disk's would; the signal that would end the process is
        ignored meanwhile. */
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (rlim_t bytes)
        {
            previousHandler = ::signal (SIGXFSZ, SIG_IGN);
            ::getrlimit (RLIMIT_FSIZE, &previous);
            rlimit lowered = previous;
            lowered.rlim_cur = bytes;
            EXPECT_EQ (::setrlimit (RLIMIT_FSIZE, &lowered), 0);
        }

        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &previous);
            ::signal (SIGXFSZ, previousHandler);
        }

        FileSizeLimit (const FileSizeLimit&) = delete;
        FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    private:
        rlimit previous {};
        sighandler_t previousHandler = SIG_DFL;
    };

    int64_t fileSizeOf (const std::string& path)
    {
        struct stat status {};
        return ::stat (path.c_str(), &status) == 0 ? static_cast<int64_t> (status.st_size) : -1;
    }
}

TEST (CoalescingVfs, readersSeeEachCommitExactlyThroughSpillsPagesWrittenTwiceAndCheckpoints)
{
    TempDatabase temp;
    Database& database = temp.open();
    Writes writes (database);
    // A page cache of 64 KiB: a transaction's pages reach the log before its commit, and a
    // page changed again after that is written twice, the second time over its first frame.
    ASSERT_TRUE (database.exec ("PRAGMA cache_size = 16"));

    // A connection's statements share one read: the watchers read through connections of their own.
    const auto reader = database.openReader();
    const auto plain = openPlain (temp);
    const auto watchingReader = database.openReader();
    const auto watchingPlain = openPlain (temp);
    ASSERT_NE (reader, nullptr);
    ASSERT_NE (watchingReader, nullptr);
    Watcher readerWatch (*watchingReader, writes, "a reading connection");
    Watcher plainWatch (*watchingPlain, writes, "a connection of the default file system");

    std::mt19937 random (tavro::test::testSeed());
    std::vector<int64_t> small;
    std::vector<int64_t> large;
    const auto sizeBetween = [&random] (size_t low, size_t high) { return std::uniform_int_distribution<size_t> (low, high) (random); };

    struct Change
    {
        const char* what;
        std::function<bool()> run;
    };
    const std::vector<Change> changes {
        { "a picture", [&] {
              large.push_back (writes.nextId++);
              return writes.put (large.back(), sizeBetween (120'000, 620'000));
          } },
        { "a few small rows", [&] {
              for (int i = 0; i < 20; ++i)
              {
                  small.push_back (writes.nextId++);
                  if (! writes.put (small.back(), sizeBetween (8, 300)))
                      return false;
              }
              return true;
          } },
        { "many rows, then each of them again", [&] {
              std::vector<int64_t> ids;
              for (int i = 0; i < 300; ++i)
              {
                  ids.push_back (writes.nextId++);
                  if (! writes.put (ids.back(), sizeBetween (200, 400)))
                      return false;
              }
              for (const auto id : ids)
                  if (! writes.put (id, sizeBetween (200, 400)))
                      return false;
              small.insert (small.end(), ids.begin(), ids.end());
              return true;
          } },
        { "small rows changed", [&] {
              for (size_t i = 0; i < small.size(); i += 3)
                  if (! writes.put (small[i], sizeBetween (8, 300)))
                      return false;
              return true;
          } },
        { "a picture replaced and one dropped", [&] {
              if (large.size() < 2)
                  return true;
              const auto dropped = large.front();
              large.erase (large.begin());
              return writes.remove (dropped) && writes.put (large.front(), sizeBetween (120'000, 620'000));
          } },
    };

    for (int round = 0; round < 6; ++round)
        for (const auto& change : changes)
        {
            SCOPED_TRACE (std::string (change.what) + " in round " + std::to_string (round));
            ASSERT_TRUE (writes.commit (change.run)) << database.lastError();
            // A read that begins after the commit sees all of it.
            EXPECT_EQ (describe (readRows (*reader), writes.committed()), "");
            EXPECT_EQ (describe (readRows (*plain), writes.committed()), "");
        }

    readerWatch.finish();
    plainWatch.finish();
    EXPECT_EQ (integrityOf (*reader), "ok");
    EXPECT_EQ (integrityOf (*plain), "ok");
}

TEST (CoalescingVfs, aCheckpointCopiesEveryCommittedByteAndTheLogStartsOverCleanly)
{
    for (const char* mode : { "PASSIVE", "RESTART", "TRUNCATE" })
    {
        SCOPED_TRACE (mode);
        TempDatabase temp;
        Database& database = temp.open();
        Writes writes (database);
        database.holdAutomaticCheckpoints();

        const auto commitPictures = [&] (int count) {
            for (int i = 0; i < count; ++i)
                ASSERT_TRUE (writes.commit ([&] {
                    const auto id = writes.nextId++;
                    return writes.put (id, 150'000 + static_cast<size_t> (id) * 7'919) && writes.put (writes.nextId++, 100);
                })) << database.lastError();
        };

        commitPictures (8);
        auto checkpoint = database.prepare (std::string ("PRAGMA wal_checkpoint(") + mode + ")");
        ASSERT_TRUE (checkpoint.step()) << checkpoint.error();
        EXPECT_EQ (checkpoint.columnInt64 (0), 0) << "the checkpoint was held off";
        EXPECT_EQ (checkpoint.columnInt64 (1), checkpoint.columnInt64 (2)) << "frames in the log, frames copied";
        checkpoint = {};

        // The log starts over from its header where the checkpoint let it.
        commitPictures (4);
        const auto plain = openPlain (temp);
        EXPECT_EQ (describe (readRows (*plain), writes.committed()), "");

        // Everything in the database file alone.
        database.close();
        ASSERT_TRUE (plain->exec ("PRAGMA wal_checkpoint(TRUNCATE)")) << plain->lastError();
        EXPECT_EQ (fileSizeOf (temp.path() + "-wal"), 0);
        EXPECT_EQ (describe (readRows (*plain), writes.committed()), "");
        EXPECT_EQ (integrityOf (*plain), "ok");
    }
}

TEST (CoalescingVfs, aWriteThatFailsFailsItsTransactionAndLeavesTheCommittedRowsWhole)
{
    struct Case
    {
        const char* where;
        size_t pictureBytes;
    };
    // Under the buffer's 128 KiB the frames wait for the commit's own page; over it a full
    // buffer goes to the file in the middle of the transaction.
    for (const auto& [where, pictureBytes] : { Case { "at the commit", 60'000 }, Case { "from a full buffer", 1'000'000 } })
    {
        SCOPED_TRACE (where);
        TempDatabase temp;
        Database& database = temp.open();
        Writes writes (database);
        database.holdAutomaticCheckpoints();
        ASSERT_TRUE (writes.commit ([&] { return writes.put (writes.nextId++, 50'000); })) << database.lastError();

        {
            const FileSizeLimit limit (static_cast<rlim_t> (fileSizeOf (temp.path() + "-wal") + 16 * 1024));
            EXPECT_FALSE (writes.commit ([&] { return writes.put (writes.nextId++, pictureBytes); }));
            EXPECT_EQ (writes.failed(), "disk I/O error");
        }

        const auto plain = openPlain (temp);
        EXPECT_EQ (describe (readRows (*plain), writes.committed()), "");
        // The same connection writes on once the disk takes it.
        ASSERT_TRUE (writes.commit ([&] { return writes.put (writes.nextId++, pictureBytes); })) << database.lastError();
        EXPECT_EQ (describe (readRows (*plain), writes.committed()), "");
        EXPECT_EQ (integrityOf (*plain), "ok");
    }
}
