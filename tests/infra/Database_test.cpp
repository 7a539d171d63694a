/*
 * Exercises the SQLite wrapper on real files: opening, statements, row callbacks, transactions and
 * writes that meet an open read. Most tests take a connection from a TempDatabase, build a small
 * table and check both the result and where the error text ends up, since connection and statement
 * each keep their own. Transactions nest by joining the outermost one, which alone decides between
 * commit and rollback. Where it matters that data was really committed, the test closes the
 * database and opens it again before counting.
 */
#include "core/infra/Database.h"
#include "infra/TempDatabase.h"
#include "support/Awaited.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

using tavro::app::Database;
using tavro::app::Statement;
using tavro::test::TempDatabase;

namespace
{
    // A failed query gives -1, which no real count can equal, so a comparison with an expected
    // number fails instead of passing by chance. The table name is joined into the SQL as it
    // stands.
    int64_t countRows (Database& database, const std::string& table)
    {
        return database.queryInt64 ("SELECT count(*) FROM " + table).value_or (-1);
    }

    // Derives from nothing, so a handler for std::exception does not catch it. The transaction
    // test uses it to tell a recorded failure from an exception that is passed on.
    struct NotAStdException {};
}

TEST (Database, refusesEverythingWhileClosed)
{
    Database database;
    EXPECT_FALSE (database.isOpen());
    EXPECT_FALSE (database.exec ("SELECT 1"));
    EXPECT_EQ (database.lastError(), "database is not open");

    // A fresh object has no error yet, so the message seen below must come from queryInt64 and not
    // from the exec above.
    Database other;
    EXPECT_FALSE (other.queryInt64 ("SELECT 1").has_value());
    EXPECT_EQ (other.lastError(), "database is not open");
    EXPECT_FALSE (other.queryText ("SELECT 'x'").has_value());

    Statement statement = other.prepare ("SELECT 1");
    EXPECT_FALSE (statement.isValid());
    EXPECT_EQ (statement.error(), "database is not open");
    EXPECT_FALSE (statement.bindInt64 (1, 3));
    EXPECT_FALSE (statement.step());
    EXPECT_FALSE (statement.execute());
    // Reading columns of an invalid statement is allowed and yields null, zero or empty values, so
    // callers need no check before each read.
    EXPECT_TRUE (statement.isNull (0));
    EXPECT_EQ (statement.columnInt64 (0), 0);
    EXPECT_EQ (statement.columnText (0), "");
    EXPECT_TRUE (statement.columnBlob (0).empty());

    // The flag shows that the body is not even entered when no transaction can begin.
    bool ran = false;
    EXPECT_FALSE (other.transaction ([&] { ran = true; return true; }));
    EXPECT_FALSE (ran);
    EXPECT_EQ (other.lastInsertRowId(), 0);
}

TEST (Database, opensWithTheConnectionSettingsEveryStoreReliesOn)
{
    TempDatabase temp;
    Database& database = temp.open();
    EXPECT_TRUE (database.isOpen());
    EXPECT_EQ (database.queryText ("PRAGMA journal_mode"), "wal");
    // The database file itself remembers WAL mode, but these settings belong to a connection, so
    // opening has to apply them each time.
    EXPECT_EQ (database.queryInt64 ("PRAGMA foreign_keys"), 1);
    EXPECT_EQ (database.queryInt64 ("PRAGMA synchronous"), 1);  // NORMAL
    EXPECT_EQ (database.queryInt64 ("PRAGMA temp_store"), 2);   // MEMORY
    EXPECT_EQ (database.queryInt64 ("PRAGMA busy_timeout"), 5000);

    database.close();
    EXPECT_FALSE (database.isOpen());
    EXPECT_FALSE (database.exec ("SELECT 1"));
}

TEST (Database, failsToOpenInAMissingFolderAndStaysClosed)
{
    TempDatabase temp;
    Database database;
    // SQLite creates a missing database file but not a missing folder, which makes this path fail.
    EXPECT_FALSE (database.open (temp.folder.getChildFile ("missing/tavro-library.db").getFullPathName().toStdString()));
    EXPECT_FALSE (database.isOpen());
    EXPECT_EQ (database.lastError(), "unable to open database file");
}

TEST (Database, reportsAPrepareFailureWithTheSqlInBothPlaces)
{
    TempDatabase temp;
    Database& database = temp.open();
    Statement statement = database.prepare ("SELEC 1");
    EXPECT_FALSE (statement.isValid());
    EXPECT_EQ (statement.error(), "near \"SELEC\": syntax error while preparing: SELEC 1");
    EXPECT_EQ (database.lastError(), statement.error());

    EXPECT_TRUE (database.exec ("SELECT 1"));
    EXPECT_EQ (database.lastError(), statement.error()) << "a success never clears the last error";

    // exec records SQLite's message alone, whereas prepare adds the SQL it was given.
    EXPECT_FALSE (database.exec ("CREATE TABLE broken ("));
    EXPECT_EQ (database.lastError(), "incomplete input");
}

TEST (Database, bindsAndReadsBackEveryValueKind)
{
    TempDatabase temp;
    Database& database = temp.open();
    ASSERT_TRUE (database.exec ("CREATE TABLE t (a, b, c, d, e, f)"));

    // The length is needed because a constructor from a plain literal would stop at the NUL after
    // 5 bytes. The accented letter takes two bytes, so the whole is 3 + 2 + 1 + 4 = 10.
    const std::string textWithNul ("caf\xc3\xa9\0tail", 10);
    const std::vector<uint8_t> bytes { 0, 1, 2, 255 };
    {
        Statement insert = database.prepare ("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        ASSERT_TRUE (insert.isValid());
        EXPECT_TRUE (insert.bindText (1, textWithNul));
        EXPECT_TRUE (insert.bindOptionalText (2, std::nullopt));
        // The smallest 64-bit value shows that integers keep their full range in both directions.
        EXPECT_TRUE (insert.bindInt64 (3, std::numeric_limits<int64_t>::min()));
        EXPECT_TRUE (insert.bindDouble (4, 0.1));
        EXPECT_TRUE (insert.bindBlob (5, bytes));
        EXPECT_TRUE (insert.bindBlob (6, {}));
        EXPECT_TRUE (insert.execute());
        EXPECT_EQ (database.lastInsertRowId(), 1);

        // reset clears the bindings: every column of the second row is NULL.
        insert.reset();
        EXPECT_TRUE (insert.execute());
        EXPECT_EQ (database.lastInsertRowId(), 2);
    }

    // Parameters count from 1 and columns from 0, so what was bound as ?1 is read back as column
    // 0.
    Statement select = database.prepare ("SELECT a, b, c, d, e, f FROM t ORDER BY rowid");
    ASSERT_TRUE (select.step());
    EXPECT_EQ (select.columnText (0), textWithNul);
    EXPECT_EQ (select.columnOptionalText (0), textWithNul);
    EXPECT_TRUE (select.isNull (1));
    EXPECT_FALSE (select.columnOptionalText (1).has_value());
    EXPECT_EQ (select.columnInt64 (2), std::numeric_limits<int64_t>::min());
    EXPECT_DOUBLE_EQ (select.columnDouble (3), 0.1);
    EXPECT_EQ (select.columnBlob (4), bytes);
    EXPECT_TRUE (select.isNull (5)) << "an empty byte vector binds NULL";
    EXPECT_TRUE (select.columnBlob (5).empty());

    ASSERT_TRUE (select.step());
    for (int column = 0; column < 6; ++column)
        EXPECT_TRUE (select.isNull (column)) << column;

    EXPECT_FALSE (select.step());
    EXPECT_EQ (select.error(), "") << "the end of the rows is not an error";
}

TEST (Database, handsEveryRowToAFunctionInOrderAndStopsAtAThrow)
{
    TempDatabase temp;
    Database& database = temp.open();
    ASSERT_TRUE (database.exec ("CREATE TABLE t (a, b, c)"));
    const std::string textWithNul ("caf\xc3\xa9\0tail", 10);
    {
        Statement insert = database.prepare ("INSERT INTO t VALUES (?1, ?2, ?3)");
        EXPECT_TRUE (insert.bindText (1, textWithNul));
        EXPECT_TRUE (insert.bindInt64 (2, std::numeric_limits<int64_t>::min()));
        EXPECT_TRUE (insert.execute());
        insert.reset();
        // Only the first parameter is bound after the reset, so b is NULL in this row. The third
        // is bound in neither row.
        EXPECT_TRUE (insert.bindInt64 (1, 42));
        EXPECT_TRUE (insert.execute());
    }

    // The texts are copied into strings because a view owns nothing and must not be relied on once
    // the callback has returned.
    struct Row { std::string a; std::optional<int64_t> b; bool cNull; bool beyondNull; std::string beyondText; };
    std::vector<Row> rows;
    EXPECT_TRUE (database.forEachRow ("a, b, c", "FROM t ORDER BY rowid", [&rows] (const tavro::app::RowValues& row)
    {
        EXPECT_EQ (row.columnCount(), 3);
        // Valid columns are 0 to 2. Indexes 3 and -1 lie just outside on either side and must read
        // as NULL and as empty text.
        rows.push_back ({ std::string (row.columnTextView (0)), row.columnOptionalInt64 (1), row.isNull (2),
                          row.isNull (3), std::string (row.columnTextView (-1)) });
    }));
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].a, textWithNul);
    EXPECT_EQ (rows[0].b, std::numeric_limits<int64_t>::min());
    EXPECT_EQ (rows[1].a, "42") << "a number read as text";
    EXPECT_FALSE (rows[1].b.has_value());
    for (const auto& row : rows)
    {
        EXPECT_TRUE (row.cNull);
        EXPECT_TRUE (row.beyondNull);
        EXPECT_EQ (row.beyondText, "");
    }

    // A throw ends the query with a failure; the connection carries on.
    int seen = 0;
    // The table has two rows, so a count of 1 proves that the throw stopped the query. The
    // exception's own text is not kept: the connection reports a fixed message instead.
    EXPECT_FALSE (database.forEachRow ("a", "FROM t", [&seen] (const tavro::app::RowValues&)
    {
        ++seen;
        throw std::runtime_error ("no");
    }));
    EXPECT_EQ (seen, 1);
    EXPECT_EQ (database.lastError(), "the row's reader failed");
    EXPECT_EQ (countRows (database, "t"), 2);

    // The unknown column makes the query fail before there is a row, so the callback must not run.
    EXPECT_FALSE (database.forEachRow ("nothing", "FROM t", [] (const tavro::app::RowValues&) { FAIL(); }));

    // Only a query of the connection's own reaches the function: not a view a file brings.
    ASSERT_TRUE (database.exec ("CREATE VIEW v AS SELECT tavro_each_row (1, a) FROM t"));
    // SQLite stores the view without running its query, so the refusal shows only when the view is
    // read.
    EXPECT_FALSE (database.queryInt64 ("SELECT count(*) FROM v").has_value());
}

TEST (Database, recordsAStepFailureInTheStatementOnly)
{
    TempDatabase temp;
    Database& database = temp.open();
    ASSERT_TRUE (database.exec ("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)"));
    const std::string before = database.lastError();

    Statement insert = database.prepare ("INSERT INTO t(name) VALUES (?1)");
    // Nothing was bound, so ?1 is NULL and breaks the column's NOT NULL rule. A caller has to read
    // the reason from the statement, as the connection's last error does not change.
    EXPECT_FALSE (insert.execute());
    EXPECT_EQ (insert.error(), "NOT NULL constraint failed: t.name");
    EXPECT_EQ (database.lastError(), before);
}

TEST (Database, movesStatementsAndOutlivesAClose)
{
    TempDatabase temp;
    Database& database = temp.open();
    Statement first = database.prepare ("SELECT 7");
    Statement second = std::move (first);
    EXPECT_FALSE (first.isValid());
    ASSERT_TRUE (second.isValid());

    Statement third = database.prepare ("SELECT 8");
    // The assignment replaces the query third already held, so the value read next is 7 and not 8.
    third = std::move (second);
    ASSERT_TRUE (third.step());
    EXPECT_EQ (third.columnInt64 (0), 7);

    // The connection is released only when its last statement goes.
    database.close();
    // The only row was already read, so another step without this reset would report the end of
    // the rows.
    third.reset();
    EXPECT_TRUE (third.step());
}

TEST (Database, commitsOrRollsBackByTheBodysResult)
{
    TempDatabase temp;
    Database& database = temp.open();
    ASSERT_TRUE (database.exec ("CREATE TABLE t (v)"));
    // Leaves a known error behind, so that the later comparison can show a requested rollback
    // neither replaces nor clears it.
    ASSERT_FALSE (database.exec ("broken"));
    const std::string before = database.lastError();

    EXPECT_FALSE (database.transaction ([&] { (void) database.exec ("INSERT INTO t VALUES (1)"); return false; }));
    EXPECT_EQ (countRows (database, "t"), 0);
    EXPECT_EQ (database.lastError(), before) << "a rollback the body asked for is not a failure";

    EXPECT_TRUE (database.transaction ([&] { return database.exec ("INSERT INTO t VALUES (2)"); }));
    EXPECT_EQ (countRows (database, "t"), 1);
}

TEST (Database, letsANestedCallJoinTheOuterTransaction)
{
    TempDatabase temp;
    Database& database = temp.open();
    ASSERT_TRUE (database.exec ("CREATE TABLE t (v)"));

    const bool result = database.transaction ([&] {
        (void) database.exec ("INSERT INTO t VALUES (1)");
        // The inner false undoes nothing by itself: it is only handed back to the outer body. That
        // body returns true, so both rows are committed and the count is 2.
        const bool inner = database.transaction ([&] {
            (void) database.exec ("INSERT INTO t VALUES (2)");
            return false;
        });
        EXPECT_FALSE (inner);
        return true;
    });
    EXPECT_TRUE (result);
    EXPECT_EQ (countRows (database, "t"), 2);
}

TEST (Database, rollsBackWhenTheBodyThrowsAndStartsAfreshAfterwards)
{
    TempDatabase temp;
    Database& database = temp.open();
    ASSERT_TRUE (database.exec ("CREATE TABLE t (v)"));

    // The exception starts one level down, after the outer insert. The outermost call still
    // answers false, takes the row back and keeps the exception's text as the last error.
    EXPECT_FALSE (database.transaction ([&] {
        (void) database.exec ("INSERT INTO t VALUES (1)");
        return database.transaction ([]() -> bool { throw std::runtime_error ("disk on fire"); });
    }));
    EXPECT_EQ (database.lastError(), "disk on fire");
    EXPECT_EQ (countRows (database, "t"), 0);

    // An exception of a foreign type is not turned into false but reaches the caller. The rollback
    // comes first, as the count of 0 shows.
    EXPECT_THROW ((void) database.transaction ([&] {
        (void) database.exec ("INSERT INTO t VALUES (2)");
        return database.transaction ([]() -> bool { throw NotAStdException(); });
    }), NotAStdException);
    EXPECT_EQ (countRows (database, "t"), 0);

    // An empty function is answered with false and does not throw at the caller.
    EXPECT_FALSE (database.transaction ({}));
    EXPECT_FALSE (database.lastError().empty());

    // Depth is back at 0: this is a real transaction of its own.
    EXPECT_TRUE (database.transaction ([&] { return database.exec ("INSERT INTO t VALUES (3)"); }));
    // A connection sees its own uncommitted rows, so counting straight away would prove little.
    // Closing drops whatever was not committed, and the reopened database shows what reached the
    // file.
    database.close();
    temp.open();
    EXPECT_EQ (countRows (database, "t"), 1);
}

TEST (Database, rollsBackAFailedCommitSoLaterWritesStillCommit)
{
    TempDatabase temp;
    Database& database = temp.open();
    ASSERT_TRUE (database.exec ("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                                "CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
                                "CREATE TABLE t (v)"));

    // A deferred foreign key is checked at COMMIT, which then fails.
    EXPECT_FALSE (database.transaction ([&] { return database.exec ("INSERT INTO child VALUES (42)"); }));
    EXPECT_EQ (database.lastError(), "FOREIGN KEY constraint failed");
    EXPECT_EQ (countRows (database, "child"), 0);

    // SQLite keeps a transaction open when its COMMIT fails on a deferred key. Without an explicit
    // rollback, these two writes would land inside it and be lost at the close, and the final
    // count would not be 2.
    EXPECT_TRUE (database.exec ("INSERT INTO t VALUES (1)"));
    EXPECT_TRUE (database.transaction ([&] { return database.exec ("INSERT INTO t VALUES (2)"); }));

    database.close();
    temp.open();
    EXPECT_EQ (countRows (database, "t"), 2);
}

// In WAL mode a read holds the snapshot it began with. If another connection commits meanwhile,
// SQLite refuses at once to turn that read into a write, and the busy timeout does not help. A
// write on the shared connection therefore has to wait until the open read has ended, and this
// test drives that meeting from two threads.
TEST (Database, aWriteLandsWhenAnotherConnectionCommittedWhileAReadOfAnotherThreadWasOpen)
{
    TempDatabase temp;
    Database& database = temp.open();
    ASSERT_TRUE (database.exec ("CREATE TABLE t (v); CREATE TABLE other (v); INSERT INTO t VALUES (1), (2), (3)"));
    const auto writer = database.openWriter();
    ASSERT_NE (writer, nullptr);

    struct Write
    {
        const char* what;
        std::function<bool()> run;
    };
    // Three routes into the connection, since each must wait for the open read by itself. They
    // insert 1, 2 and 3 in turn.
    const std::vector<Write> writes {
        { "exec", [&] { return database.exec ("INSERT INTO other VALUES (1)"); } },
        { "a statement", [&] {
              auto insert = database.prepare ("INSERT INTO other VALUES (?1)");
              insert.bindInt64 (1, 2);
              return insert.execute();
          } },
        { "a transaction", [&] { return database.transaction ([&] { return database.exec ("INSERT INTO other VALUES (3)"); }); } },
    };

    int64_t expected = 0;
    for (const auto& write : writes)
    {
        SCOPED_TRACE (write.what);
        // A long read stepping through its rows on the shared connection (a page's reread of
        // every track), while the second connection commits (an index built after a scan).
        auto read = database.prepare ("SELECT v FROM t");
        // One step of three leaves the read open, with two rows still to come.
        ASSERT_TRUE (read.step());
        // Creating and dropping the index leaves the schema as it was, yet commits to the log and
        // so makes the open read's snapshot out of date.
        ASSERT_TRUE (writer->exec ("CREATE INDEX idx_other ON other (v); DROP INDEX idx_other")) << writer->lastError();

        // Polled while the other thread runs, hence atomic. It also ends the wait below when the
        // write returns without having waited. The plain landed is read only after the join.
        std::atomic<bool> done { false };
        bool landed = false;
        // The write needs a thread of its own because it may block until this thread has finished
        // reading.
        std::thread window ([&] { landed = write.run(); done = true; });
        // The read ends once the write has met it (or ended).
        (void) tavro::test::spunUntil ([&] { return done.load() || database.writesWaitingForReads() > 0; },
                                       "the write to meet the open read");
        // Stepping to the end closes the read and lets the waiting write go on, so it must come
        // before the join.
        while (read.step()) {}
        window.join();

        EXPECT_TRUE (landed) << database.lastError();
        // The expected count rises only for a write that reported success, so one failure does not
        // upset the counts of the later rounds, and a write that failed yet left a row is noticed.
        EXPECT_EQ (countRows (database, "other"), landed ? ++expected : expected);
    }
}

TEST (Database, forEachRowRefusesAQueryWhoseRowsSqliteSortsOrLimitsAfterReadingThem)
{
    TempDatabase temp;
    Database& database = temp.open();
    // The insertion order differs from the alphabetical one, so sorted and unsorted results cannot
    // be confused. The last name is itself a keyword, but as data it must not matter.
    ASSERT_TRUE (database.exec ("CREATE TABLE t (name TEXT); INSERT INTO t VALUES ('b'), ('c'), ('a'), ('limit')"));

    // The function that hands rows on runs as each row is read: a sorted query would hand
    // them on unsorted, a limited one every row.
    for (const char* rest : { "FROM t ORDER BY name", "FROM t ORDER BY name DESC", "FROM t order by rowid, name",
                              "FROM t ORDER BY rowid + 0", "FROM t LIMIT 2", "FROM t ORDER BY rowid LIMIT 1 OFFSET 1",
                              "FROM t WHERE name IN (SELECT name FROM t ORDER BY name LIMIT 1)" })
    {
        SCOPED_TRACE (rest);
        std::vector<std::string> names;
        // The check is strict: lower-case keywords, an expression on rowid, a second sort key and
        // a LIMIT inside a subquery are all turned down. The empty list afterwards shows that this
        // happens before a row is handed on.
        EXPECT_FALSE (database.forEachRow ("name", rest, [&names] (const tavro::app::RowValues& row)
        {
            names.emplace_back (row.columnTextView (0));
        }));
        EXPECT_TRUE (names.empty());
        EXPECT_EQ (database.lastError(), "forEachRow takes no query ordered by anything but rowid, nor a LIMIT");
    }

    // Rows read in the query's own order; words inside quotes are not the query's.
    for (const char* rest : { "FROM t", "FROM t ORDER BY rowid", "FROM t AS x ORDER BY x.ROWID ASC",
                              "FROM t WHERE name <> 'order by name limit 1'" })
    {
        SCOPED_TRACE (rest);
        std::vector<std::string> names;
        EXPECT_TRUE (database.forEachRow ("name", rest, [&names] (const tavro::app::RowValues& row)
        {
            names.emplace_back (row.columnTextView (0));
        }));
        // The same list fits all four queries: rowid order is insertion order here, and no name
        // equals the quoted text, so that condition removes nothing.
        EXPECT_EQ (names, (std::vector<std::string> { "b", "c", "a", "limit" }));
    }
}
