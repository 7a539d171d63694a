/*
 * Checks SessionStore, which keeps journeys as encoded text in SQLite: a row for each source key,
 * one of them flagged as current, and long texts cut into pieces in a second table. The fixture
 * pairs a store with direct SQL on the same temporary database, so tests can damage rows, count
 * rewrites or make an insert fail. Background tests add a second store with a gated encoder or a
 * callback that runs between write steps. They finish its saves, by finishSaves(), by a read
 * through it or by destroying it, before they check the result.
 */
#include "core/infra/Logger.h"
#include "core/playback/SessionStore.h"
#include "infra/TempDatabase.h"
#include "support/Awaited.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

using tavro::PersistedSession;
using tavro::PlaybackMode;
using tavro::app::Logger;
using tavro::app::SessionStore;
using tavro::app::Statement;

namespace
{
    // The ids passed as still known when loading; ids outside the list are dropped from a decoded
    // journey.
    const std::vector<std::string> knownIds { "a", "b", "c" };

    PersistedSession journey (const std::string& sourceKey, std::vector<std::string> history, std::string current)
    {
        PersistedSession session;
        session.mode = PlaybackMode::ordered;
        session.sourceKey = sourceKey;
        session.orderedIds = knownIds;
        session.playbackHistory = std::move (history);
        session.currentTrackId = std::move (current);
        // The cursor points at the last history entry: { "a", "c" } gives 1. The cast comes before
        // the subtraction, so an empty history gives -1 and not a huge unsigned number.
        session.historyCursor = static_cast<int64_t> (session.playbackHistory.size()) - 1;
        session.currentTime = 12.5;
        session.volume = 0.6;
        return session;
    }

    /** The journey as the session hands it to a save in the background. */
    tavro::HeldJourney held (PersistedSession session)
    {
        tavro::HeldJourney journey;
        journey.playbackHistory = std::make_shared<const std::vector<std::string>> (std::move (session.playbackHistory));
        journey.orderedIds = std::make_shared<const std::vector<std::string>> (std::move (session.orderedIds));
        // A session without a tavroState leaves the journey's pointer null.
        if (session.tavroState)
            journey.tavroState = std::make_shared<const tavro::TavroState> (std::move (*session.tavroState));
        // Moving out of a vector leaves its contents unspecified, and a moved-from optional still
        // counts as set. Emptying all three makes sure that fields carries no second version of
        // the parts held by pointer.
        session.playbackHistory.clear();
        session.orderedIds.clear();
        session.tavroState.reset();
        journey.fields = std::move (session);
        return journey;
    }

    /** An encoder that holds the first journey it is given until the test opens
        the gate, and names every journey it encodes. */
    struct GatedEncoder
    {
        // Set by the first encode just before it blocks; a test waits for it to know that the save
        // is under way and held.
        std::promise<void> entered;
        std::promise<void> open;
        // Initialised from open, so it has to be declared after it. The future is shared because
        // the encoder waits on it by reference and may be copied with the std::function that holds
        // it.
        std::shared_future<void> opened = open.get_future().share();
        std::atomic<int> calls { 0 };
        std::vector<std::string> encoded; // source keys, in order; read once the saves are finished
        // letGo() runs twice in a normal test, once from the body and once from Opener; a second
        // set_value() on the same promise would throw.
        std::once_flag opening;

        void letGo() { std::call_once (opening, [this] { open.set_value(); }); }

        /** Opens the gate when the test leaves early, so that the store it was given can end. */
        struct Opener
        {
            // Tests declare the Opener after the store, so it is destroyed first and the gate is
            // open by the time the store's end waits for the held save.
            GatedEncoder& gate;
            ~Opener() { gate.letGo(); }
        };

        // The returned function keeps a pointer to this struct, so the gate has to outlive the
        // store; tests declare it before the store for that reason.
        SessionStore::JourneyEncoder encoder()
        {
            return [this] (const tavro::HeldJourney& journey) {
                // Later encodes pass straight through. They must also skip entered, whose value
                // can be set just once.
                if (calls++ == 0)
                {
                    entered.set_value();
                    (void) tavro::test::awaited (opened, "the test to let the held save go on");
                }
                encoded.push_back (journey.fields.sourceKey);
                return tavro::encodePersistedSession (journey);
            };
        }
    };

    /** A journey whose text takes several pieces: an ordered list of some 20,000 ids. */
    PersistedSession longJourney (const std::string& sourceKey, const std::string& current, int length = 20000)
    {
        auto session = journey (sourceKey, { current }, current);
        session.orderedIds.clear();
        // None of these ids is in knownIds, so a test that wants the ordered list back whole has
        // to pass them as known when it loads.
        for (int i = 0; i < length; ++i)
            session.orderedIds.push_back ("track-" + std::to_string (i) + "-of-a-long-journey");
        return session;
    }

    // Gives each test a fresh database, a store on it and helpers for direct SQL. The store is
    // built from temp.database before SetUp opens it, and it is destroyed before temp because it
    // is declared later.
    class SessionStoreTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            database = &temp.open (true);
            // The logger is shared by the whole process, so entries of earlier tests would
            // otherwise be counted by sessionWarnings().
            Logger::instance().clear();
        }

        void TearDown() override { Logger::instance().clear(); }

        // A query that yields no value reads as -1, which is none of the counts expected here, so
        // a failed query does not pass for an empty table.
        int64_t query (const std::string& sql) { return database->queryInt64 (sql).value_or (-1); }
        // Takes several statements separated by semicolons. A failed ASSERT leaves just this
        // helper: the calling test is marked as failed but goes on.
        void run (const std::string& sql) { ASSERT_TRUE (database->exec (sql)) << database->lastError(); }

        size_t sessionWarnings()
        {
            // Counts by category whatever the level, and looks no further back than the last 100
            // entries.
            size_t count = 0;
            for (const auto& entry : Logger::instance().recentEntries (100))
                count += entry.category == "session" ? 1 : 0;
            return count;
        }

        tavro::test::TempDatabase temp;
        tavro::app::Database* database = nullptr;
        SessionStore store { temp.database };
    };
}

TEST_F (SessionStoreTest, keepsOneRowPerSourceKeyAndOneCurrentJourney)
{
    ASSERT_TRUE (store.save (journey ("my-tavro:all", { "a" }, "a")));
    const int64_t allId = query ("SELECT id FROM tavro_sessions WHERE source_key = 'my-tavro:all'");
    // Backdating both times lets the next save show that it renews updated_at and keeps
    // created_at, without waiting for the clock to move.
    run ("UPDATE tavro_sessions SET created_at = 1, updated_at = 1");

    ASSERT_TRUE (store.save (journey ("album:Skies", { "b" }, "b")));
    EXPECT_EQ (store.loadCurrent (knownIds)->sourceKey, "album:Skies");

    ASSERT_TRUE (store.save (journey ("my-tavro:all", { "a", "c" }, "c")));
    EXPECT_EQ (query ("SELECT count(*) FROM tavro_sessions"), 2);
    EXPECT_EQ (query ("SELECT count(*) FROM tavro_sessions WHERE is_current = 1"), 1);
    // The same id as after the first save shows that the row was updated in place and not deleted
    // and inserted again.
    EXPECT_EQ (query ("SELECT id FROM tavro_sessions WHERE is_current = 1"), allId);
    EXPECT_EQ (query ("SELECT created_at FROM tavro_sessions WHERE id = " + std::to_string (allId)), 1);
    EXPECT_GT (query ("SELECT updated_at FROM tavro_sessions WHERE id = " + std::to_string (allId)), 1);
    // Packs two columns into one number: schema version 1 times 10 plus algorithm version 1 is 11.
    EXPECT_EQ (query ("SELECT schema_version * 10 + algorithm_version FROM tavro_sessions WHERE id = " + std::to_string (allId)), 11);

    const auto current = store.loadCurrent (knownIds);
    ASSERT_TRUE (current.has_value());
    EXPECT_EQ (current->sourceKey, "my-tavro:all");
    EXPECT_EQ (current->mode, PlaybackMode::ordered);
    EXPECT_EQ (current->playbackHistory, (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ (current->currentTrackId, "c");
    EXPECT_EQ (current->historyCursor, 1);
    EXPECT_DOUBLE_EQ (current->currentTime, 12.5);
    EXPECT_DOUBLE_EQ (current->volume, 0.6);
}

TEST_F (SessionStoreTest, aSaveRewritesTheSavedRowOnceAndTheOldCurrentOneOnlyToUnflagIt)
{
    // A long journey's row is megabytes: each rewrite of it passes all of them through SQLite.
    ASSERT_TRUE (store.save (journey ("my-tavro:all", { "a" }, "a")));
    ASSERT_TRUE (store.save (journey ("album:Skies", { "b" }, "b")));
    run ("CREATE TABLE rewrites (source_key TEXT)");
    // SQLite runs the trigger for each updated row, even when no value changes, so a needless
    // rewrite is counted too. It is created after the first two saves, which therefore leave no
    // trace in the table.
    run ("CREATE TRIGGER count_rewrites AFTER UPDATE ON tavro_sessions "
         "BEGIN INSERT INTO rewrites VALUES (old.source_key); END");
    const auto rewrites = [&] (const std::string& sourceKey)
    { return query ("SELECT count(*) FROM rewrites WHERE source_key = '" + sourceKey + "'"); };

    // album:Skies is current at this point, so this save writes its own row once and touches the
    // other once to take the flag off.
    ASSERT_TRUE (store.save (journey ("my-tavro:all", { "a", "c" }, "c")));
    EXPECT_EQ (rewrites ("my-tavro:all"), 1);
    EXPECT_EQ (rewrites ("album:Skies"), 1);

    run ("DELETE FROM rewrites");
    // my-tavro:all is already current, so nothing needs unflagging. An update that cleared the
    // flag on every row would count 1 for album:Skies.
    ASSERT_TRUE (store.save (journey ("my-tavro:all", { "a", "c", "b" }, "b")));
    EXPECT_EQ (rewrites ("my-tavro:all"), 1);
    EXPECT_EQ (rewrites ("album:Skies"), 0);
    EXPECT_EQ (query ("SELECT count(*) FROM tavro_sessions WHERE is_current = 1"), 1);
    EXPECT_EQ (store.loadCurrent (knownIds)->currentTrackId, "b");
}

TEST_F (SessionStoreTest, decodesAgainstTheIdsTheLibraryStillKnows)
{
    ASSERT_TRUE (store.save (journey ("my-tavro:all", { "a", "gone", "b" }, "b")));
    // The ids are filtered on loading, by the list this call is given: { "a", "gone", "b" } comes
    // back as { "b" }, and the ordered a, b, c shrinks the same way.
    const auto current = store.loadCurrent ({ "b" });
    ASSERT_TRUE (current.has_value());
    EXPECT_EQ (current->playbackHistory, std::vector<std::string> { "b" });
    EXPECT_EQ (current->orderedIds, std::vector<std::string> { "b" });

    // A readable text of which no id is known gives no journey, but that is not an error and logs
    // nothing.
    EXPECT_FALSE (store.loadCurrent ({ "z" }).has_value()) << "nothing of the journey is left";
    EXPECT_EQ (sessionWarnings(), 0u);
}

TEST_F (SessionStoreTest, givesNoJourneyForAnEmptyTableOrAnUnreadablePayload)
{
    EXPECT_FALSE (store.loadCurrent (knownIds).has_value());
    EXPECT_EQ (sessionWarnings(), 0u);

    // Breaks off after a key, so the parser has to fail on it.
    const std::string notJson = "{\"schemaVersion\": 1, \"mode\": ";
    run ("INSERT INTO tavro_sessions(source_key, schema_version, algorithm_version, payload, is_current, created_at, updated_at) "
         "VALUES ('my-tavro:all', 1, 1, '" + notJson + "', 1, 5, 5)");
    EXPECT_FALSE (store.loadCurrent (knownIds).has_value());

    // The expected message is built from the parser's own error, so the test does not depend on
    // its wording.
    std::string parserError;
    ASSERT_FALSE (tavro::parseJson (notJson, &parserError).has_value());
    const auto entries = Logger::instance().recentEntries (10);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].level, tavro::app::LogLevel::warning);
    EXPECT_EQ (entries[0].category, "session");
    EXPECT_EQ (entries[0].message, "stored journey could not be read and was ignored: " + parserError);
    EXPECT_EQ (query ("SELECT count(*) FROM tavro_sessions"), 1) << "the row stays";

    // A newer schema decodes to nothing, without a log line.
    Logger::instance().clear();
    run ("UPDATE tavro_sessions SET payload = '{\"schemaVersion\":2,\"mode\":\"ordered\",\"playbackHistory\":[\"a\"]}'");
    EXPECT_FALSE (store.loadCurrent (knownIds).has_value());
    EXPECT_EQ (sessionWarnings(), 0u);
}

TEST_F (SessionStoreTest, clearsTheCurrentFlagOrEveryJourney)
{
    ASSERT_TRUE (store.save (journey ("my-tavro:all", { "a" }, "a")));
    // Takes the flag off and keeps the row, which is why recent() still lists the journey;
    // clearAll() below deletes the rows themselves.
    ASSERT_TRUE (store.clearCurrent());
    EXPECT_FALSE (store.loadCurrent (knownIds).has_value());
    EXPECT_EQ (store.recent (knownIds, 5).size(), 1u);

    ASSERT_TRUE (store.save (journey ("album:Seas", { "b" }, "b")));
    ASSERT_TRUE (store.clearAll());
    EXPECT_EQ (query ("SELECT count(*) FROM tavro_sessions"), 0);
    EXPECT_TRUE (store.recent (knownIds, 5).empty());
}

TEST_F (SessionStoreTest, listsRecentJourneysNewestFirstPassingOverUnreadableOnes)
{
    ASSERT_TRUE (store.save (journey ("first", { "a" }, "a")));
    ASSERT_TRUE (store.save (journey ("second", { "b" }, "b")));
    ASSERT_TRUE (store.save (journey ("third", { "c" }, "c")));
    // Saves in quick succession could share a timestamp, so the times are set by hand to make the
    // order definite. The unreadable row sits in the middle, so that passing over it must not end
    // the list.
    run ("UPDATE tavro_sessions SET updated_at = 10 WHERE source_key = 'first';"
         "UPDATE tavro_sessions SET updated_at = 20, payload = 'not json' WHERE source_key = 'second';"
         "UPDATE tavro_sessions SET updated_at = 30 WHERE source_key = 'third';");

    const auto five = store.recent (knownIds, 5);
    ASSERT_EQ (five.size(), 2u);
    EXPECT_EQ (five[0].sourceKey, "third");
    EXPECT_EQ (five[1].sourceKey, "first");

    // A limit below 1 is treated as 1: 0 and -3 both give the newest journey alone.
    for (int limit : { 0, 1, -3 })
    {
        const auto one = store.recent (knownIds, limit);
        ASSERT_EQ (one.size(), 1u) << limit;
        EXPECT_EQ (one[0].sourceKey, "third");
    }
    EXPECT_EQ (sessionWarnings(), 0u);
}

TEST_F (SessionStoreTest, rollsBackAFailedSaveSoTheOldJourneyStaysCurrent)
{
    ASSERT_TRUE (store.save (journey ("my-tavro:all", { "a" }, "a")));
    // Refuses the insert for this one key. The failed save must also undo any unflagging of the
    // old row, or no journey would be left as current.
    run ("CREATE TRIGGER refuse BEFORE INSERT ON tavro_sessions WHEN new.source_key = 'album:Bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    EXPECT_FALSE (store.save (journey ("album:Bad", { "b" }, "b")));
    EXPECT_EQ (store.loadCurrent (knownIds)->sourceKey, "my-tavro:all");
    EXPECT_EQ (query ("SELECT count(*) FROM tavro_sessions"), 1);

    EXPECT_TRUE (database->mutex().try_lock()) << "the store lock is released after a failed save";
    // Gives back the lock that try_lock() took, since the fixture goes on using the database.
    database->mutex().unlock();
}

TEST_F (SessionStoreTest, refusesToSaveWhenLookingUpTheSourceKeyFails)
{
    // This is the row the view below turns into an error. Its abs() gets -9223372036854775808,
    // whose positive counterpart does not fit in 64 bits, so SQLite reports an integer overflow
    // when the row is read.
    ASSERT_TRUE (store.save (journey ("album:Boom", { "a" }, "a")));
    ASSERT_TRUE (store.save (journey ("my-tavro:all", { "b" }, "b")));

    // The same rows seen through a view whose source_key overflows at run time
    // for one key, so the lookup's step fails after a successful prepare.
    run (R"sql(
        ALTER TABLE tavro_sessions RENAME TO stored_sessions;
        CREATE VIEW tavro_sessions AS
            SELECT id,
                   CASE WHEN source_key = 'album:Boom' THEN abs(id - id - 9223372036854775807 - 1) ELSE source_key END AS source_key,
                   schema_version, algorithm_version, payload, is_current, created_at, updated_at, text_id,
                   text_pieces, text_bytes
            FROM stored_sessions;
        CREATE TRIGGER view_update INSTEAD OF UPDATE ON tavro_sessions BEGIN
            UPDATE stored_sessions SET schema_version = new.schema_version, algorithm_version = new.algorithm_version,
                payload = new.payload, is_current = new.is_current, updated_at = new.updated_at, text_id = new.text_id,
                text_pieces = new.text_pieces, text_bytes = new.text_bytes
                WHERE id = old.id;
        END;
        CREATE TRIGGER view_insert INSTEAD OF INSERT ON tavro_sessions BEGIN
            INSERT INTO stored_sessions(source_key, schema_version, algorithm_version, payload, is_current, created_at,
                                        updated_at, text_id, text_pieces, text_bytes)
            VALUES (new.source_key, new.schema_version, new.algorithm_version, new.payload, new.is_current, new.created_at,
                    new.updated_at, new.text_id, new.text_pieces, new.text_bytes);
        END;
    )sql");

    // A failed lookup must not be taken for a key that has no row yet, since the save would then
    // try to insert a second one. The INSTEAD OF triggers keep the view writable, so the refusal
    // comes from the lookup and not from the write.
    EXPECT_FALSE (store.save (journey ("my-tavro:all", { "c" }, "c")));
    EXPECT_EQ (query ("SELECT count(*) FROM stored_sessions"), 2) << "no second row for one key";
    // The refused save also leaves the flag where it was.
    EXPECT_EQ (query ("SELECT count(*) FROM stored_sessions WHERE source_key = 'my-tavro:all' AND is_current = 1"), 1);
}

TEST_F (SessionStoreTest, aSaveInTheBackgroundHoldsTheDatabaseOnlyWhileItWritesAndStoresTheSameText)
{
    GatedEncoder gate;
    SessionStore background (temp.database, gate.encoder());
    const GatedEncoder::Opener opener { gate };
    // held() takes its session by value, so this one stays whole for the comparison at the end.
    auto stored = journey ("my-tavro:all", { "a", "b" }, "b");
    background.saveInBackground (held (stored));
    ASSERT_TRUE (tavro::test::awaited (gate.entered.get_future(), "the save to reach the held encoder"));

    // While the journey is encoded, a write of the message thread goes ahead.
    ASSERT_TRUE (database->mutex().try_lock()) << "the database's mutex is held while the journey is encoded";
    run ("INSERT INTO settings (key, value, updated_at) VALUES ('audio.volume', '0.5', 0)");
    database->mutex().unlock();

    gate.letGo();
    // No finishSaves() is needed before this read. The held form of a journey has to encode to the
    // same text as the plain one, or the comparison fails.
    EXPECT_EQ (background.currentPayload(), tavro::encodePersistedSession (stored)); // a read waits for the save
    EXPECT_EQ (query ("SELECT count(*) FROM settings WHERE key = 'audio.volume'"), 1);
    EXPECT_FALSE (background.takeBackgroundFailure());
}

TEST_F (SessionStoreTest, aSaveUnderWayWhenTheStoreGoesIsFinishedAndOnlyTheNewestWaitingOneFollows)
{
    GatedEncoder gate;
    // Held by pointer so that the test can end the store at a chosen moment, before the database
    // and the gate go.
    auto background = std::make_unique<SessionStore> (temp.database, gate.encoder());
    const GatedEncoder::Opener opener { gate };
    const auto first = journey ("album:Skies", { "a" }, "a");
    const auto replaced = journey ("my-tavro:all", { "a", "b" }, "b");
    const auto newest = journey ("my-tavro:all", { "a", "b", "c" }, "c");

    background->saveInBackground (held (first));
    ASSERT_TRUE (tavro::test::awaited (gate.entered.get_future(), "the save to reach the held encoder"));
    // The first save occupies the encoder, so this one has to wait, and the next one takes its
    // place before it is encoded.
    background->saveInBackground (held (replaced));
    background->saveInBackground (held (newest));
    gate.letGo();
    background.reset(); // the quit: the store goes before the database closes

    // Two encodes for three saves. The last two share a source key, so the payload checked next is
    // what tells the newest from the replaced one.
    EXPECT_EQ (gate.encoded, (std::vector<std::string> { "album:Skies", "my-tavro:all" }));
    EXPECT_EQ (store.currentPayload(), tavro::encodePersistedSession (newest));
    EXPECT_EQ (query ("SELECT count(*) FROM tavro_sessions"), 2);
}

TEST_F (SessionStoreTest, clearingTheJourneysDropsASaveStillUnderWay)
{
    GatedEncoder gate;
    SessionStore background (temp.database, gate.encoder());
    const GatedEncoder::Opener opener { gate };
    // Saved through the fixture's store, so that clearAll() has a finished row to delete besides
    // the save it has to drop.
    ASSERT_TRUE (store.save (journey ("album:Skies", { "a" }, "a")));

    background.saveInBackground (held (journey ("my-tavro:all", { "a", "b" }, "b")));
    ASSERT_TRUE (tavro::test::awaited (gate.entered.get_future(), "the save to reach the held encoder"));
    // Has to return while the save is still held: this same thread opens the gate, so waiting for
    // the save here would block both.
    ASSERT_TRUE (background.clearAll());
    gate.letGo();
    background.finishSaves();

    EXPECT_EQ (query ("SELECT count(*) FROM tavro_sessions"), 0) << "a cleared journey came back";
    // A save dropped by clearing is not a failed one.
    EXPECT_FALSE (background.takeBackgroundFailure());
}

TEST_F (SessionStoreTest, aFailedSaveInTheBackgroundIsReportedOnce)
{
    SessionStore background (temp.database);
    ASSERT_TRUE (store.save (journey ("my-tavro:all", { "a" }, "a")));
    run ("CREATE TRIGGER refuse BEFORE INSERT ON tavro_sessions WHEN new.source_key = 'album:Bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    // Returns before the outcome is known, so a failure is kept until takeBackgroundFailure()
    // fetches it. Fetching also resets it, hence the false on the second call.
    background.saveInBackground (held (journey ("album:Bad", { "b" }, "b")));
    background.finishSaves();
    EXPECT_TRUE (background.takeBackgroundFailure());
    EXPECT_FALSE (background.takeBackgroundFailure());
    EXPECT_EQ (store.loadCurrent (knownIds)->sourceKey, "my-tavro:all");
}

TEST_F (SessionStoreTest, aLongJourneyIsWrittenInPiecesBetweenWhichOtherWritesGoAheadAndWhatIsStoredIsAlwaysOneJourneyWhole)
{
    const auto before = longJourney ("my-tavro:all", "a");
    const auto after = longJourney ("my-tavro:all", "b");
    const auto beforeText = tavro::encodePersistedSession (before);
    const auto afterText = tavro::encodePersistedSession (after);
    // More than two pieces, so the write has steps between which the callback can look at the
    // database.
    ASSERT_GT (afterText.size(), 2 * SessionStore::pieceBytes);
    ASSERT_TRUE (store.save (before));
    // Kept to show at the end that the new text replaced the old one under the same row.
    const int64_t rowId = query ("SELECT id FROM tavro_sessions");

    // What a process killed at each step would leave, seen through a connection of its own.
    tavro::app::Database other;
    ASSERT_TRUE (other.open (temp.path())) << other.lastError();
    const SessionStore otherStore (other);

    // Filled by the callback without a lock, so it is read once finishSaves() has returned.
    std::vector<std::string> seen; // "before" or "after", at each step
    int steps = 0;
    // The empty second argument stands for no encoder of the test's own; the third is called
    // between the steps of a write. An ASSERT that fails inside it leaves the callback, not the
    // test.
    SessionStore background (temp.database, {}, [&] {
        ++steps;
        ASSERT_TRUE (database->mutex().try_lock()) << "the database is held between the steps of the journey's write";
        run ("INSERT INTO settings (key, value, updated_at) VALUES ('step', '" + std::to_string (steps) + "', 0) "
             "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
        database->mutex().unlock();

        // A second connection sees committed data alone, so a text that is half replaced at this
        // moment would show up here as neither of the two.
        const auto stored = otherStore.currentPayload();
        ASSERT_TRUE (stored.has_value());
        if (*stored == beforeText)
            seen.push_back ("before");
        else if (*stored == afterText)
            seen.push_back ("after");
        else
            ADD_FAILURE() << "at step " << steps << " the stored journey is neither the old one nor the new one whole";
    });
    background.saveInBackground (held (after));
    background.finishSaves();
    EXPECT_FALSE (background.takeBackgroundFailure());

    // Writing the new text, then deleting the old one, a piece a step.
    ASSERT_FALSE (seen.empty());
    EXPECT_EQ (seen.front(), "before");
    EXPECT_EQ (seen.back(), "after");
    // "before" sorts after "after", so descending order means that the switch happens once:
    // before, before, after passes, while before, after, before does not.
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end(), std::greater<>())) << "the old journey came back";
    // The callback writes its step number each time, so the last number found here shows that its
    // final write between the steps was committed.
    EXPECT_EQ (query ("SELECT value FROM settings WHERE key = 'step'"), steps);

    EXPECT_EQ (background.currentPayload(), afterText);
    EXPECT_EQ (query ("SELECT id FROM tavro_sessions WHERE is_current = 1"), rowId);
    EXPECT_EQ (query ("SELECT count(DISTINCT text_id) FROM tavro_session_pieces"), 1) << "the old text's pieces are left";
    // The join keeps the pieces whose text_id is named by a row; equal counts mean that no piece
    // is without an owner.
    EXPECT_EQ (query ("SELECT count(*) FROM tavro_session_pieces p JOIN tavro_sessions s USING (text_id)"),
               query ("SELECT count(*) FROM tavro_session_pieces"));
}

TEST_F (SessionStoreTest, aLongJourneyReachesTheDatabaseFileAPieceAtATimeAndTheLogIsCopiedAsBeforeOnceItIsWritten)
{
    // The pages of every few steps are copied out of the write-ahead log as a step of their own,
    // so the log never holds more than those: no step under the store lock copies and syncs more.
    const auto logFile = juce::File (temp.path() + "-wal");
    // The pieces written between two copies, with room for two more, as the log holds whole pages
    // and not just the text.
    const int64_t stepBytes = (SessionStore::stepsBetweenCopies + 2) * static_cast<int64_t> (SessionStore::pieceBytes);
    int64_t largestLog = 0;
    int steps = 0;
    SessionStore background (temp.database, {}, [&] {
        ++steps;
        largestLog = std::max<int64_t> (largestLog, logFile.getSize());
    });
    const auto first = longJourney ("my-tavro:all", "a", 120000);
    // Makes sure the limit can be exceeded: a log that took in the whole text before it was copied
    // would be more than twice as large.
    ASSERT_GT (tavro::encodePersistedSession (first).size(), 2 * stepBytes);
    // The second save replaces the first, so the log is also measured while the old text's pieces
    // are deleted.
    for (const auto& saved : { first, longJourney ("my-tavro:all", "b", 120000) })
    {
        background.saveInBackground (held (saved));
        background.finishSaves();
        EXPECT_FALSE (background.takeBackgroundFailure());
    }
    // Measured once more, for what was written after the last callback.
    largestLog = std::max<int64_t> (largestLog, logFile.getSize());
    EXPECT_GT (steps, 16);
    EXPECT_LE (largestLog, stepBytes) << "the log held " << largestLog / 1024 << " KiB";
    EXPECT_EQ (background.currentPayload(), tavro::encodePersistedSession (longJourney ("my-tavro:all", "b", 120000)));

    // Other writers' commits are copied again by SQLite itself, the log kept from growing.
    const std::string value (100 * 1024, 'v');
    int64_t writtenBytes = 0;
    for (int i = 0; i < 80; ++i)
    {
        // Taken anew for each write and declared before the statement, so the statement is
        // finalised while the lock is still held.
        const std::lock_guard lock (database->mutex());
        Statement write = database->prepare ("INSERT INTO settings (key, value, updated_at) VALUES ('large', ?1, 0) "
                                             "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
        write.bindText (1, value + std::to_string (i));
        ASSERT_TRUE (write.execute()) << write.error();
        writtenBytes += static_cast<int64_t> (value.size());
    }
    // Were the log not copied any more, it would hold all 80 versions of the value, over 80 *
    // 102400 = 8192000 bytes, and this would fail.
    EXPECT_LT (logFile.getSize(), writtenBytes);
}

TEST_F (SessionStoreTest, aJourneyMovesBetweenItsRowAndPiecesAsItsLengthChangesAndUnnamedPiecesGo)
{
    // A long text stored in its row, as before texts went in pieces, and the pieces a killed
    // save left behind.
    const auto longText = tavro::encodePersistedSession (longJourney ("my-tavro:all", "a"));
    // Names no text_id, text_pieces or text_bytes, so the row has to be read from its payload
    // alone, although the text is longer than a piece.
    Statement legacy = database->prepare ("INSERT INTO tavro_sessions (source_key, schema_version, algorithm_version, payload, "
                                          "is_current, created_at, updated_at) VALUES ('my-tavro:all', 1, 1, ?1, 1, 5, 5)");
    legacy.bindText (1, longText);
    ASSERT_TRUE (legacy.execute());
    // No row names text 7. The piece count after the first save shows that these two are cleared
    // away.
    run ("INSERT INTO tavro_session_pieces (text_id, seq, piece) VALUES (7, 0, '{\"schemaVersion\"'), (7, 1, ':1')");
    EXPECT_EQ (store.currentPayload(), longText);

    auto known = longJourney ("", "a").orderedIds;
    known.insert (known.end(), knownIds.begin(), knownIds.end());
    // Long, short, long: the text moves from the row into pieces, back into the row and into
    // pieces again.
    for (const auto& saved : { longJourney ("my-tavro:all", "b"), journey ("my-tavro:all", { "a" }, "a"),
                               longJourney ("my-tavro:all", "c") })
    {
        SCOPED_TRACE (saved.currentTrackId.value_or (""));
        ASSERT_TRUE (store.save (saved));
        const auto text = tavro::encodePersistedSession (saved);
        EXPECT_EQ (store.currentPayload(), text);
        const auto recent = store.recent (known, 5);
        ASSERT_EQ (recent.size(), 1u);
        EXPECT_EQ (recent.front().currentTrackId, saved.currentTrackId);
        // Rounds up: with pieces of P bytes, a text of 2P + 1 gives (3P) / P = 3. A text of
        // exactly P bytes still fits in the row and gives 0.
        const auto pieces = text.size() > SessionStore::pieceBytes ? (text.size() + SessionStore::pieceBytes - 1) / SessionStore::pieceBytes : 0;
        EXPECT_EQ (query ("SELECT count(*) FROM tavro_session_pieces"), static_cast<int64_t> (pieces));
        EXPECT_EQ (query ("SELECT count(*) FROM tavro_sessions"), 1);
        // The legacy row's creation time survives all three saves, so they updated that row and
        // did not replace it.
        EXPECT_EQ (query ("SELECT created_at FROM tavro_sessions"), 5);
    }
}

TEST_F (SessionStoreTest, aTextInPiecesThatIsNoLongerWholeIsRefusedAsUnreadableAndLeftAsItWas)
{
    // Some 1.4 MB: six pieces, each cut falling inside an id, so that a text lacking a middle
    // piece still parses into a journey thousands of ids short.
    const auto whole = longJourney ("my-tavro:all", "a", 40000);
    auto known = whole.orderedIds;
    known.insert (known.end(), knownIds.begin(), knownIds.end());

    struct Case
    {
        const char* what;
        const char* damage;
        bool refused;
    };
    // A lost last piece leaves no gap in seq, so it takes the stored counts to notice it. A
    // shortened piece leaves the number of pieces right, and text_bytes is what no longer agrees.
    const Case cases[] = {
        { "a middle piece missing", "DELETE FROM tavro_session_pieces WHERE seq = 2", true },
        { "the last piece missing", "DELETE FROM tavro_session_pieces WHERE seq = (SELECT max(seq) FROM tavro_session_pieces)", true },
        { "the last piece short", "UPDATE tavro_session_pieces SET piece = substr(piece, 1, length(piece) - 100) "
                                  "WHERE seq = (SELECT max(seq) FROM tavro_session_pieces)", true },
        { "a middle piece short", "UPDATE tavro_session_pieces SET piece = substr(piece, 1, length(piece) - 37) WHERE seq = 3", true },
        { "the length wrong", "UPDATE tavro_sessions SET text_bytes = text_bytes + 1", true },
        { "the count wrong", "UPDATE tavro_sessions SET text_pieces = text_pieces - 1", true },
        // A row written before the counts were kept stays readable, but for a gap in its pieces.
        { "no counts, whole", "UPDATE tavro_sessions SET text_pieces = NULL, text_bytes = NULL", false },
        { "no counts, a middle piece missing", "UPDATE tavro_sessions SET text_pieces = NULL, text_bytes = NULL; "
                                               "DELETE FROM tavro_session_pieces WHERE seq = 1", true },
    };

    // Every column of the row and every piece, as stored.
    const auto stored = [this] {
        // Joins the contents of both tables into one string. The fixed ORDER BY makes equal
        // contents give equal strings, so one comparison covers both tables.
        std::string contents;
        const std::pair<const char*, int> queries[] = {
            { "SELECT id, source_key, payload, is_current, created_at, updated_at, text_id, text_pieces, text_bytes "
              "FROM tavro_sessions ORDER BY id", 9 },
            { "SELECT text_id, seq, piece FROM tavro_session_pieces ORDER BY text_id, seq", 3 },
        };
        for (const auto& [sql, columns] : queries)
        {
            Statement select = database->prepare (sql);
            while (select.step())
                for (int column = 0; column < columns; ++column)
                    contents += select.columnText (column) + '|';
        }
        return contents;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears what the case before damaged, so that each case starts from a whole journey.
        run ("DELETE FROM tavro_session_pieces; DELETE FROM tavro_sessions");
        ASSERT_TRUE (store.save (whole));
        // Checked before the damage is done, so that a refusal below can be put down to the damage
        // alone.
        ASSERT_EQ (query ("SELECT text_pieces FROM tavro_sessions"), query ("SELECT count(*) FROM tavro_session_pieces"));
        ASSERT_GE (query ("SELECT text_pieces FROM tavro_sessions"), 5);
        EXPECT_EQ (query ("SELECT text_bytes FROM tavro_sessions"), static_cast<int64_t> (tavro::encodePersistedSession (whole).size()));
        run (c.damage);
        const auto before = stored();
        Logger::instance().clear();

        if (std::string (c.what) == "a middle piece missing")
        {
            // What was resumed before the counts were kept.
            std::string left;
            Statement pieces = database->prepare ("SELECT piece FROM tavro_session_pieces ORDER BY seq");
            while (pieces.step())
                left += pieces.columnText (0);
            // The text parses although a piece is gone, so the JSON parser alone would not refuse
            // it; the check on the pieces has to.
            EXPECT_TRUE (tavro::parseJson (left).has_value());
        }

        // Three ways of reading the same row. Together they may log a single entry, which the
        // check on entries.size() below relies on.
        const auto loaded = store.loadCurrent (known);
        std::optional<std::string> unreadable;
        // The second argument receives the reason when a text is stored but cannot be read, which
        // tells that case from having no current journey.
        const auto text = store.currentPayload (nullptr, &unreadable);
        const auto recent = store.recent (known, 5);
        EXPECT_EQ (stored(), before) << "nothing is overwritten or deleted";

        if (! c.refused)
        {
            ASSERT_TRUE (loaded.has_value());
            EXPECT_EQ (loaded->orderedIds.size(), whole.orderedIds.size());
            EXPECT_FALSE (unreadable.has_value());
            EXPECT_EQ (text, tavro::encodePersistedSession (whole));
            EXPECT_EQ (recent.size(), 1u);
            EXPECT_EQ (sessionWarnings(), 0u);
            // The remaining checks are for refused texts.
            continue;
        }

        EXPECT_FALSE (loaded.has_value());
        EXPECT_FALSE (text.has_value());
        ASSERT_TRUE (unreadable.has_value());
        EXPECT_TRUE (recent.empty()) << "passed over as an unparsable one is";
        const auto entries = Logger::instance().recentEntries (10);
        ASSERT_EQ (entries.size(), 1u);
        EXPECT_EQ (entries[0].level, tavro::app::LogLevel::warning);
        EXPECT_EQ (entries[0].category, "session");
        // The reason handed out by currentPayload() has to be the same text that was logged.
        EXPECT_EQ (entries[0].message, "stored journey could not be read and was ignored: " + *unreadable);
    }
}

TEST_F (SessionStoreTest, clearingTheJourneysDropsALongSaveHalfWrittenAndItsPieces)
{
    // The listener clears the history while the first pieces are written.
    std::atomic<bool> cleared { false };
    // The callback needs the store, which does not exist until its constructor has taken the
    // callback. The pointer is set before the first save, and so before the callback can run.
    SessionStore* self = nullptr;
    SessionStore background (temp.database, {}, [&] {
        // exchange() lets the first step alone clear. The call comes from within the save, so
        // clearAll() must not wait for that save to end.
        if (! cleared.exchange (true))
            EXPECT_TRUE (self->clearAll());
    });
    self = &background;
    // A long journey that is already stored, so that clearing has finished pieces to delete as
    // well as half-written ones.
    ASSERT_TRUE (store.save (longJourney ("album:Skies", "a")));

    background.saveInBackground (held (longJourney ("my-tavro:all", "b")));
    background.finishSaves();

    EXPECT_TRUE (cleared);
    EXPECT_FALSE (background.takeBackgroundFailure());
    EXPECT_EQ (query ("SELECT count(*) FROM tavro_sessions"), 0) << "a cleared journey came back";
    // Covers both the stored journey's pieces and those the dropped save had written before it was
    // cleared.
    EXPECT_EQ (query ("SELECT count(*) FROM tavro_session_pieces"), 0);
}
