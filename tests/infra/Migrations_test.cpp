/*
 * Runs the schema migrations on throwaway database files and checks the reported versions and
 * steps, the log and what the file then holds. Most tests open a TempDatabase, put it into a
 * chosen starting state, call migrate and compare its result with queries on the same file. The
 * logger is one shared instance, so a test that counts entries clears it just before the call it
 * measures. The later tests seed a migrated file with a small library and run plain SQL on it, so
 * that the schema's own foreign keys and search triggers do the work.
 */
#include "core/infra/Logger.h"
#include "core/infra/Migrations.h"
#include "infra/TempDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>

using tavro::app::Database;
using tavro::app::MigrationResult;
using tavro::app::migrate;
using tavro::app::migrationSteps;
using tavro::app::userVersion;
using tavro::test::TempDatabase;

namespace
{
    // The form in which migrate reports a step: its version, a space, then its name. The log check
    // below cuts these strings at fixed places, which works while versions have one digit. Entry n
    // belongs to version n + 1.
    const std::vector<std::string> allSteps {
        "1 initial local library, journeys and settings",
        "2 track metadata overrides",
        "3 verse share offline cache",
        "4 journey texts in pieces",
        "5 journey text lengths",
        "6 search index follows its words",
    };

    // Applies the steps up to the given version directly, each in its own transaction and without
    // migrate, so that a later migrate has just the remaining steps to do. Version 0 applies
    // nothing and leaves the new file as it is.
    void bringTo (Database& database, int version)
    {
        for (const auto& step : migrationSteps())
        {
            // Stopping at the first higher version relies on migrationSteps being in ascending
            // order.
            if (step.version > version)
                break;
            // A failed ASSERT returns from this helper alone; the calling test is marked as failed
            // but goes on.
            ASSERT_TRUE (database.transaction ([&] { return tavro::app::applyMigration (database, step); }))
                << database.lastError();
        }
        ASSERT_EQ (userVersion (database), version);
    }

    // A query that gives no value becomes -1, which no count can equal, so a broken query can't
    // pass for a count of 0.
    int64_t count (Database& database, const std::string& sql)
    {
        return database.queryInt64 (sql).value_or (-1);
    }
}

TEST (Migrations, bringsEachStartingVersionToTheNewestInTheRemainingSteps)
{
    // A starting version and the steps that migrate should then report, in order.
    struct Case { int start; std::vector<std::string> applied; };
    // A file at version n has steps 1 to n behind it, so its list begins at allSteps[n]: a start
    // of 4 expects "5 journey text lengths" and "6 search index follows its words". A start of 6
    // expects none, and still a successful result.
    const Case cases[] = {
        { 0, allSteps },
        { 1, { allSteps[1], allSteps[2], allSteps[3], allSteps[4], allSteps[5] } },
        { 2, { allSteps[2], allSteps[3], allSteps[4], allSteps[5] } },
        { 3, { allSteps[3], allSteps[4], allSteps[5] } },
        { 4, { allSteps[4], allSteps[5] } },
        { 5, { allSteps[5] } },
        { 6, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        TempDatabase temp;
        Database& database = temp.open();
        bringTo (database, c.start);

        // Cleared after bringTo, so that what is counted below comes from migrate alone.
        tavro::app::Logger::instance().clear();
        const MigrationResult result = migrate (database);
        EXPECT_TRUE (result.ok) << result.error;
        EXPECT_EQ (result.fromVersion, c.start);
        EXPECT_EQ (result.toVersion, 6);
        EXPECT_EQ (result.applied, c.applied);
        EXPECT_EQ (result.error, "");
        EXPECT_EQ (userVersion (database), 6);

        const auto entries = tavro::app::Logger::instance().recentEntries (10);
        // One entry for each applied step. At most six are expected and ten are asked for, so
        // surplus entries would show. This must be an ASSERT, because the loop uses the entry's
        // index on c.applied too.
        ASSERT_EQ (entries.size(), c.applied.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ (entries[i].category, "database");
            // Takes the version from the first character and the name from the third on: "2 track
            // metadata overrides" becomes "applied migration 2: track metadata overrides".
            EXPECT_EQ (entries[i].message, "applied migration " + c.applied[i].substr (0, 1) + ": " + c.applied[i].substr (2));
        }
    }
}

TEST (Migrations, createsTheWholeSchemaOnANewFile)
{
    TempDatabase temp;
    Database& database = temp.open (true);
    EXPECT_EQ (tavro::app::latestSchemaVersion(), 6);

    // Looked up by name instead of counted as a whole, because a full-text table such as
    // track_search brings helper tables of its own, which sqlite_master lists as tables too.
    const char* tables[] = { "library_roots", "artwork", "tracks", "track_files", "playlists", "playlist_items",
                             "play_history", "tavro_sessions", "resonates_local", "waveform_cache", "settings",
                             "devices", "cloud_track_links", "track_metadata_overrides", "verse_share_cache",
                             "track_search", "tavro_session_pieces" };
    for (const char* table : tables)
        EXPECT_EQ (count (database, std::string ("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '") + table + "'"), 1) << table;

    EXPECT_EQ (count (database, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), 3);
    // The name pattern leaves out the indexes SQLite makes by itself for primary keys and unique
    // columns, whose names begin with sqlite_autoindex.
    EXPECT_EQ (count (database, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 12);
    EXPECT_EQ (count (database, "SELECT count(*) FROM settings"), 0);
}

TEST (Migrations, buildsAgainAnIndexThatAKilledScanLeftOutAsItWas)
{
    TempDatabase temp;
    Database& database = temp.open (true);
    // Reads the index's statement afresh at each call, so one lambda serves before the drop and
    // after the rebuild. A missing index gives an empty string.
    const auto definition = [&database]
    {
        // The stored text keeps the statement's spacing, which differs between the two.
        auto sql = database.queryText ("SELECT sql FROM sqlite_master WHERE name = 'idx_track_files_hash'").value_or ("");
        // std::unique keeps the first space of each run, so "a   b" becomes "a b"; other
        // characters, repeated or not, stay.
        sql.erase (std::unique (sql.begin(), sql.end(), [] (char a, char b) { return a == ' ' && b == ' '; }), sql.end());
        return sql;
    };
    const auto first = definition();
    // Without this, an index that never existed would compare as equal to one that was not
    // rebuilt.
    ASSERT_FALSE (first.empty());

    ASSERT_TRUE (database.exec ("DROP INDEX idx_track_files_hash"));
    tavro::app::Logger::instance().clear();
    const MigrationResult result = migrate (database);
    EXPECT_TRUE (result.ok) << result.error;
    // The file is already at the newest version, so the repair is no step: it leaves applied empty
    // and shows in the log alone.
    EXPECT_TRUE (result.applied.empty());
    EXPECT_EQ (definition(), first);
    const auto entries = tavro::app::Logger::instance().recentEntries (10);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].message, "rebuilt index idx_track_files_hash");

    // Present, it is left alone.
    tavro::app::Logger::instance().clear();
    EXPECT_TRUE (migrate (database).ok);
    EXPECT_TRUE (tavro::app::Logger::instance().recentEntries (10).empty());
}

TEST (Migrations, givesTheSearchIndexItsUpdateTriggerEvenWhereAFileHadLostIt)
{
    TempDatabase temp;
    Database& database = temp.open();
    // Stops one short of the newest version, so that step 6 still has to run after the trigger is
    // dropped.
    bringTo (database, 5);
    ASSERT_TRUE (database.exec ("DROP TRIGGER tracks_search_update"));

    const MigrationResult result = migrate (database);
    ASSERT_TRUE (result.ok) << result.error;
    // The row is inserted under one title and then renamed, so the two searches below show whether
    // the update both added the new word and took out the old one.
    ASSERT_TRUE (database.exec ("INSERT INTO tracks(id, title, added_at, updated_at) VALUES ('t', 'Old Name', 0, 0);"
                                "UPDATE tracks SET title = 'New Name' WHERE id = 't'"));
    EXPECT_EQ (count (database, "SELECT count(*) FROM track_search WHERE track_search MATCH 'new'"), 1);
    EXPECT_EQ (count (database, "SELECT count(*) FROM track_search WHERE track_search MATCH 'old'"), 0);
}

TEST (Migrations, refusesANewerFileAndLeavesItAlone)
{
    TempDatabase temp;
    Database& database = temp.open();
    // The lowest version that is refused, one above the newest known. The file has no tables yet,
    // so the empty sqlite_master below proves that no step ran.
    ASSERT_TRUE (database.exec ("PRAGMA user_version = 7"));

    const MigrationResult result = migrate (database);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "database schema version 7 is newer than this build supports (6)");
    EXPECT_EQ (result.fromVersion, 7);
    EXPECT_EQ (result.toVersion, 7);
    EXPECT_TRUE (result.applied.empty());
    EXPECT_EQ (userVersion (database), 7);
    EXPECT_EQ (count (database, "SELECT count(*) FROM sqlite_master"), 0);
}

TEST (Migrations, keepsTheStepsBeforeAFailingOne)
{
    TempDatabase temp;
    Database& database = temp.open();
    // Takes the name that step 2 wants to create while the version is still 0: step 1 succeeds,
    // then step 2 fails on the existing table.
    ASSERT_TRUE (database.exec ("CREATE TABLE track_metadata_overrides (x)"));

    const MigrationResult result = migrate (database);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "migration 2 (track metadata overrides) failed: table track_metadata_overrides already exists");
    EXPECT_EQ (result.fromVersion, 0);
    // toVersion is the version reached, not the one aimed for. Step 1 stays committed with its
    // version number, and step 3, whose table is looked for below, is not tried after the failure.
    EXPECT_EQ (result.toVersion, 1);
    EXPECT_EQ (result.applied, std::vector<std::string> { allSteps[0] });
    EXPECT_EQ (userVersion (database), 1);
    EXPECT_EQ (count (database, "SELECT count(*) FROM sqlite_master WHERE name = 'tracks'"), 1);
    EXPECT_EQ (count (database, "SELECT count(*) FROM sqlite_master WHERE name = 'verse_share_cache'"), 0);
}

TEST (Migrations, refusesAClosedDatabaseAndAFileThatIsNotADatabase)
{
    // Never opened, so migrate has to report this itself instead of running a query.
    Database closed;
    const MigrationResult notOpen = migrate (closed);
    EXPECT_FALSE (notOpen.ok);
    EXPECT_EQ (notOpen.error, "database is not open");

    TempDatabase temp;
    const juce::File file (temp.path());
    const juce::String text = juce::String::repeatedString ("this is a text file, not a database\n", 200);
    const juce::MemoryBlock junk (text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_TRUE (file.replaceWithData (junk.getData(), junk.getSize()));

    // Opening is expected to succeed even on this text: SQLite doesn't read a file's header until
    // it first needs the content, so the error surfaces in migrate.
    Database& database = temp.open();
    const MigrationResult result = migrate (database);
    EXPECT_FALSE (result.ok);
    EXPECT_NE (result.error.find ("file is not a database"), std::string::npos) << result.error;
    // Closed before the file is read back, so that the comparison covers anything closing might
    // write.
    database.close();
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == junk);
}

namespace
{
    // Gives each test its own migrated file with the same small library. Track t1 has a row in
    // each table that refers to tracks here, while t2 appears just in the playlist, so a test can
    // change one and see that the other is untouched.
    class MigratedSchema : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            database = &temp.open (true);
            // The order matters where rows refer to others: roots, artwork and tracks come before
            // the rows that name them. The playlist holds t1 twice, around t2.
            ASSERT_TRUE (database->exec (R"sql(
                INSERT INTO library_roots(id, path, created_at) VALUES (1, '/music', 0);
                INSERT INTO artwork(id, mime_type, data, created_at) VALUES ('art', 'image/png', x'00', 0);
                INSERT INTO tracks(id, title, artist, album, genre, artwork_id, added_at, updated_at)
                    VALUES ('t1', 'Blue Morning', 'Ada', 'Skies', 'Jazz', 'art', 0, 0),
                           ('t2', 'Other Song', 'Bea', 'Seas', 'Folk', NULL, 0, 0);
                INSERT INTO track_files(id, track_id, root_id, path, scanned_at) VALUES ('f1', 't1', 1, '/music/a.flac', 0);
                INSERT INTO playlists(id, name, created_at, updated_at) VALUES ('p1', 'Mix', 0, 0);
                INSERT INTO playlist_items VALUES ('p1', 't1', 0, 0), ('p1', 't2', 1, 0), ('p1', 't1', 2, 0);
                INSERT INTO play_history(track_id, started_at) VALUES ('t1', 0);
                INSERT INTO resonates_local(track_id, resonated_at) VALUES ('t1', 0);
                INSERT INTO waveform_cache VALUES ('t1', 1, x'01', 0);
                INSERT INTO track_metadata_overrides(track_id, artist, artwork_id, updated_at) VALUES ('t1', 'Ada B', 'art', 0);
                INSERT INTO cloud_track_links(track_id, cloud_track_id, linked_at) VALUES ('t1', 'c1', 0);
            )sql")) << database->lastError();
        }

        // The leading :: is needed because this member hides the free function of the same name.
        int64_t count (const std::string& sql) { return ::count (*database, sql); }
        int64_t matches (const std::string& query)
        {
            // The query is pasted between single quotes, so it must not contain one itself.
            return count ("SELECT count(*) FROM track_search WHERE track_search MATCH '" + query + "'");
        }

        TempDatabase temp;
        Database* database = nullptr;
    };
}

TEST_F (MigratedSchema, deletingATrackCascadesToEveryChildAndTheSearchIndex)
{
    EXPECT_EQ (matches ("morning"), 1);
    ASSERT_TRUE (database->exec ("DELETE FROM tracks WHERE id = 't1'"));

    for (const char* table : { "track_files", "play_history", "resonates_local", "waveform_cache",
                               "track_metadata_overrides", "cloud_track_links" })
        EXPECT_EQ (count (std::string ("SELECT count(*) FROM ") + table), 0) << table;
    // Of the three playlist entries, both of t1 go and the one of t2 stays.
    EXPECT_EQ (count ("SELECT count(*) FROM playlist_items"), 1);
    EXPECT_EQ (matches ("morning"), 0);
    EXPECT_EQ (matches ("other"), 1);
    EXPECT_EQ (count ("SELECT count(*) FROM track_search WHERE track_search MATCH 'ada'"), 0);
}

TEST_F (MigratedSchema, deletingArtworkOrARootOnlyClearsTheirReferences)
{
    ASSERT_TRUE (database->exec ("DELETE FROM artwork; DELETE FROM library_roots;"));
    // Both tracks count: t1 lost its reference now, and t2 had none from the start. The tracks
    // themselves must survive the deletion.
    EXPECT_EQ (count ("SELECT count(*) FROM tracks WHERE artwork_id IS NULL"), 2);
    EXPECT_EQ (count ("SELECT count(*) FROM track_metadata_overrides WHERE artwork_id IS NULL"), 1);
    EXPECT_EQ (count ("SELECT count(*) FROM track_files WHERE root_id IS NULL"), 1);
}

TEST_F (MigratedSchema, reindexesATrackOnUpdateAndIgnoresDiacritics)
{
    ASSERT_TRUE (database->exec ("UPDATE tracks SET title = 'Café Nuit', genre = 'Chanson' WHERE id = 't1'"));
    EXPECT_EQ (matches ("morning"), 0);
    // Accents are dropped from the indexed text and from the query alike, so "cafe" and "café"
    // both find "Café". Below, "zoë" finds a plain "Zoe" the same way.
    EXPECT_EQ (matches ("cafe"), 1);
    EXPECT_EQ (matches ("café"), 1);
    EXPECT_EQ (matches ("chanson"), 1);
    EXPECT_EQ (matches ("jazz"), 0);

    ASSERT_TRUE (database->exec ("UPDATE tracks SET artist = 'Zoe' WHERE id = 't2'"));
    EXPECT_EQ (matches ("zoe"), 1);
    EXPECT_EQ (matches ("zoë"), 1);
    EXPECT_EQ (matches ("bea"), 0);

    // Any other column, and a searched one set to what it holds, leave the entry as it is.
    ASSERT_TRUE (database->exec ("UPDATE tracks SET updated_at = 5, title = 'Other Song' WHERE id = 't2'"));
    EXPECT_EQ (matches ("zoe"), 1);
    // An index entry carries the rowid of its track, which is how a match leads back to the row in
    // tracks.
    EXPECT_EQ (count ("SELECT count(*) FROM tracks WHERE rowid IN (SELECT rowid FROM track_search WHERE track_search MATCH 'other')"), 1);
    // This special insert stores nothing: it makes the full-text index check itself, and with rank
    // 1 also against the table it indexes, and the statement fails if they disagree.
    EXPECT_TRUE (database->exec ("INSERT INTO track_search(track_search, rank) VALUES ('integrity-check', 1)"))
        << database->lastError();
}
