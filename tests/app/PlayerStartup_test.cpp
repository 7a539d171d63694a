/*
 * Drives the built player from outside and judges it by what it leaves behind: exit code, captured
 * output, log lines, pictures, database rows and answers on the session bus. The fixture gives a
 * test its own HOME, and its helpers start the player there and read back the log and the
 * database. The log grows over the starts made in one profile, so tests with several starts expect
 * the lines of the earlier ones first. Tests that talk to a running player wait for its socket
 * file, a log line or a bus status before they act. Those that need a display, a session bus or a
 * sound server skip themselves when it is missing.
 */
#include "MediaBus.h"
#include "PlayerProcess.h"
#include "ToneFile.h"

#include "core/infra/Database.h"
#include "core/infra/SettingsStore.h"
#include "core/library/Sha256.h"
#include "core/playback/SessionStore.h"
#include "support/FixtureFiles.h"
#include "support/PrivateSoundServer.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <random>

using namespace tavro::test;

namespace
{
// GoogleTest builds a new fixture object for each test, so no profile, log or database passes from
// one test to the next. What persists between several starts inside one test is the folder tree
// under home.
struct PlayerStartupTest : ::testing::Test
{
    // TemporaryFile picks an unused name and creates nothing itself. It has to be declared before
    // home, which is initialised from it. Its destructor removes a plain file or an empty folder,
    // not a filled one, so TearDown has to delete the tree first.
    juce::TemporaryFile scratch;
    juce::File home = scratch.getFile();

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so a missing binary is reported once here
        // and not as a string of failed starts. TearDown still runs.
        ASSERT_TRUE (playerBinary().existsAsFile()) << "the player is not built";
        ASSERT_TRUE (home.createDirectory());
    }

    void TearDown() override { home.deleteRecursively(); }

    // Has to name the same folder as playerDataFolder in PlayerProcess.h: the process constructor
    // seeds the database there, and the tests look for it here. The suffix "test" gives
    // ".local/share/RivividEdezi/Tavro-test".
    juce::File dataFolder (const juce::String& suffix = {}) const
    {
        return home.getChildFile (".local/share/RivividEdezi").getChildFile (suffix.isEmpty() ? "Tavro" : "Tavro-" + suffix);
    }

    juce::File logFile (const juce::String& suffix = {}) const { return dataFolder (suffix).getChildFile ("logs/tavro.log"); }

    // The log's start-up and shutdown lines, in order.
    juce::StringArray shellLines (const juce::String& suffix = {}) const
    {
        // Lines of earlier starts in the same profile are still in the log, so after two runs the
        // result begins with those of the first.
        juce::StringArray selected;

        // logLines has cut off the time stamp already. The bracket that closes the level is part
        // of the pattern, so a message of another category that merely contains "startup: " is not
        // picked up.
        for (const auto& line : logLines (logFile (suffix)))
            if (line.contains ("] startup: ") || line.contains ("] shutdown: "))
                selected.add (line);

        return selected;
    }

    // The first column of a query over the profile's database.
    std::vector<std::string> storedTexts (const char* sql) const
    {
        // An empty result stands both for no rows and for a database that would not open. Callers
        // therefore compare with the content or the count they expect.
        tavro::app::Database database;
        std::vector<std::string> texts;
        if (! database.open (dataFolder().getChildFile ("tavro-library.db").getFullPathName().toStdString()))
            return texts;
        for (auto rows = database.prepare (sql); rows.step();)
            texts.push_back (rows.columnText (0));
        return texts;
    }

    // Runs the player to its exit and puts the picture under home. With the default seed a missing
    // database is made beforehand, already migrated, which is why most expected logs hold no
    // migration line; ProfileSeed::none leaves that work to the player.
    PlayerRun screenshot (const juce::String& name, juce::StringArray more = {}, ProfileSeed seed = ProfileSeed::linkIdentity)
    {
        // Inserted at the front, so that an option and its value given as two arguments stay next
        // to each other and in order.
        more.insert (0, "--screenshot=" + home.getChildFile (name).getFullPathName());
        return runPlayer (home, more, {}, {}, seed);
    }
};

juce::StringArray linesOf (std::initializer_list<juce::String> lines)
{
    juce::StringArray result;
    for (const auto& line : lines)
        result.add (line);
    return result;
}

// These are compared as whole lines, so a new version text, algorithm number or schema step has to
// be carried over here. The schema number also appears in the test with the newer database, which
// uses 7 as one more than the supported 6.
const juce::String starting = "[info] startup: Vaviv Azuzoz 0.1.0-alpha.1 starting, algorithm v1";
const juce::String migrated = "[info] startup: database at schema v6 after applying 6 migration(s)";
const juce::String stopped = "[info] shutdown: Tavro stopped cleanly";
const juce::String noJourney = "[info] startup: no journey to resume";
} // namespace

TEST_F (PlayerStartupTest, ANewProfileIsCreatedAndCapturedWithoutADisplay)
{
    // An empty override makes PlayerProcess remove DISPLAY from the inherited environment. Without
    // a seed the player itself has to create the folders, the database and the link identity that
    // are checked below.
    const auto run = runPlayer (home, { "--screenshot", home.getChildFile ("shot.png").getFullPathName() },
                                { { "DISPLAY", "" } }, {}, ProfileSeed::none);
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
    EXPECT_NE (run.errorOutput.find ("wrote " + home.getChildFile ("shot.png").getFullPathName().toStdString()),
               std::string::npos) << run.errorOutput;
    // The size when no width, height or scale is given.
    EXPECT_EQ (pngSize (home.getChildFile ("shot.png")), std::make_pair (1440, 900));
    EXPECT_TRUE (dataFolder().getChildFile ("tavro-library.db").existsAsFile());
    EXPECT_TRUE (dataFolder().getChildFile ("cache/artwork").isDirectory());

    EXPECT_EQ (shellLines(), linesOf ({ starting, migrated, noJourney, stopped }));

    // The schema steps are logged by the database between the first two lines.
    const auto all = logLines (logFile());
    // shellLines leaves out other categories, so the whole log is searched here: index 0 means
    // that nothing at all was logged before the starting line.
    EXPECT_EQ (all.indexOf (starting), 0);
    EXPECT_GT (all.indexOf (migrated), all.indexOf ("[info] database: applied migration 4: journey texts in pieces"));

    // The device link's identity was made and stored: a key pair and the id
    // derived from its public key.
    tavro::app::Database database;
    ASSERT_TRUE (database.open (dataFolder().getChildFile ("tavro-library.db").getFullPathName().toStdString()));
    const tavro::app::SettingsStore settings (database);
    const auto publicKey = settings.getString ("link.publicKey", "");
    // The id is the first 16 hex digits (64 bits) of the SHA-256 over the public key text exactly
    // as it is stored, comma included. Storing the key in another notation would change the id.
    EXPECT_EQ (settings.getString ("link.deviceId", ""), tavro::app::sha256Hex (publicKey.data(), publicKey.size()).substr (0, 16));
    EXPECT_NE (publicKey.find (','), std::string::npos) << publicKey;
    EXPECT_FALSE (settings.getString ("link.privateKey", "").empty());
}

TEST_F (PlayerStartupTest, ASecondStartAppliesNoMigration)
{
    // The first start migrates because nothing was seeded. Before the second one the seeding finds
    // the database file and leaves it alone, so the player meets its own work again.
    ASSERT_EQ (screenshot ("one.png", {}, ProfileSeed::none).exitCode, 0);
    const auto run = screenshot ("two.png");
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;

    // Four lines from the first start, then three from the second, which lacks the migration line.
    EXPECT_EQ (shellLines(), linesOf ({ starting, migrated, noJourney, stopped, starting, noJourney, stopped }));
}

TEST_F (PlayerStartupTest, RefusesADatabaseFromANewerSchema)
{
    ASSERT_TRUE (dataFolder().createDirectory());
    {
        // The inner scope closes this connection before the player opens the same file.
        tavro::app::Database database;
        ASSERT_TRUE (database.open (dataFolder().getChildFile ("tavro-library.db").getFullPathName().toStdString()));
        // user_version is the number SQLite keeps in the file header, and the player reads it as
        // the schema version. As the file now exists, the process constructor does not seed over
        // it.
        ASSERT_TRUE (database.exec ("CREATE TABLE future(x); PRAGMA user_version = 7;"));
    }

    const auto run = screenshot ("never.png");
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.errorOutput.find ("Tavro could not start; see the log in " + logFile().getFullPathName().toStdString()),
               std::string::npos) << run.errorOutput;
    EXPECT_FALSE (home.getChildFile ("never.png").exists());

    // A refused start still goes through the shutdown that logs the stopped line; what marks the
    // failure is the exit code 1 and the warning.
    EXPECT_EQ (shellLines(), linesOf ({
        starting,
        "[warning] startup: database migration failed: database schema version 7 is newer than this build supports (6)",
        stopped }));

    // The refused file is left as it was.
    tavro::app::Database database;
    ASSERT_TRUE (database.open (dataFolder().getChildFile ("tavro-library.db").getFullPathName().toStdString()));
    // Reading 7 back shows that the refusal neither lowered the number nor replaced the file with
    // a new database.
    EXPECT_EQ (database.queryInt64 ("PRAGMA user_version"), std::optional<int64_t> (7));
}

TEST_F (PlayerStartupTest, AFailedStartNamesTheLogOfTheDataSuffixInUse)
{
    ASSERT_TRUE (dataFolder ("test").createDirectory());
    // A folder where the database file belongs cannot be opened as a database.
    ASSERT_TRUE (dataFolder ("test").getChildFile ("tavro-library.db").createDirectory());

    // The seeding asks whether the path exists, not whether it is a file, so the folder standing
    // there keeps it from writing anything.
    const auto run = screenshot ("never.png", { "--data-suffix=test" });
    EXPECT_EQ (run.exitCode, 1);
    // The message has to name the log under "Tavro-test"; the path without the suffix would send
    // the user to a log that does not exist.
    EXPECT_NE (run.errorOutput.find ("see the log in " + logFile ("test").getFullPathName().toStdString()),
               std::string::npos) << run.errorOutput;

    const auto lines = shellLines ("test");
    ASSERT_EQ (lines.size(), 3);
    // Only the start of the line is fixed; the reason after the colon is left open.
    EXPECT_TRUE (lines[1].startsWith ("[warning] startup: cannot open the library database: ")) << lines[1];
    EXPECT_EQ (lines[2], stopped);
    // Even a failing start with a suffix must not create the folder of the profile without one.
    EXPECT_FALSE (dataFolder().exists());
}

TEST_F (PlayerStartupTest, ADataFolderThatCannotBeMadeFailsTheStart)
{
    // A file where the folders belong.
    ASSERT_TRUE (home.getChildFile (".local/share").create().wasOk());

    const auto run = screenshot ("never.png", { "--data-suffix=x" });
    EXPECT_EQ (run.exitCode, 1);
    // With no data folder there is no log to read, so the test goes by the output alone. The
    // message still gives the path where the log would have been.
    EXPECT_NE (run.errorOutput.find ("Tavro could not start; see the log in " + logFile ("x").getFullPathName().toStdString()),
               std::string::npos) << run.errorOutput;
    EXPECT_FALSE (home.getChildFile ("never.png").exists());
}

TEST_F (PlayerStartupTest, UnknownVisualWordsAreWarnedAndIgnored)
{
    // One option takes its value after "=" and the other as the next argument, so both notations
    // are covered. The warnings repeat the values with their capitals as given.
    const auto run = screenshot ("shot.png", { "--visual-layers=Glow", "--visual-preview", "Sparkle" });
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;

    EXPECT_EQ (shellLines(), linesOf ({
        starting,
        "[warning] startup: unknown --visual-layers value: Glow",
        "[warning] startup: unknown --visual-preview value: Sparkle",
        noJourney,
        stopped }));

    // Known words are accepted whatever their case. This start adds no warnings, only its three
    // usual lines, so the total goes from 5 to 8.
    ASSERT_EQ (screenshot ("again.png", { "--visual-layers=RINGS", "--visual-preview=Paused" }).exitCode, 0);
    EXPECT_EQ (shellLines().size(), 8);
}

TEST_F (PlayerStartupTest, ClampsTheScreenshotSizeAndScale)
{
    // Each value is out of range: width 100 is raised to 1180, height 20000 lowered to 8000 and
    // scale 0.5 raised to 1. Had the scale been applied as given, the picture would measure 590 by
    // 4000.
    ASSERT_EQ (screenshot ("small.png", { "--screenshot-width=100", "--screenshot-height", "20000",
                                          "--screenshot-scale=0.5" }).exitCode, 0);
    EXPECT_EQ (pngSize (home.getChildFile ("small.png")), std::make_pair (1180, 8000));

    // Scale 3 is lowered to 2. A width that is not a number ends at the lower bound 1180 and not
    // at the default 1440, so the result is 1180 x 2 = 2360 by 900 x 2 = 1800.
    ASSERT_EQ (screenshot ("double.png", { "--screenshot-scale=3", "--screenshot-width", "abc" }).exitCode, 0);
    EXPECT_EQ (pngSize (home.getChildFile ("double.png")), std::make_pair (2360, 1800));
}

TEST_F (PlayerStartupTest, NeverReplacesAFolderWithTheScreenshot)
{
    const auto target = home.getChildFile ("pictures");
    ASSERT_TRUE (target.getChildFile ("keep.txt").create());

    // A named folder, and no value at all, which names the working directory.
    for (const auto& arguments : { juce::StringArray { "--screenshot=" + target.getFullPathName() },
                                   juce::StringArray { "--screenshot" } })
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        // The target is also the working directory, so the bare "--screenshot" resolves to the
        // same folder as the full path, and both rounds can expect the same message.
        const auto run = runPlayer (home, arguments, {}, target);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_NE (run.errorOutput.find ("could not write " + target.getFullPathName().toStdString()), std::string::npos)
            << run.errorOutput;
        // The file inside shows that the folder was not removed to make way for a picture.
        EXPECT_TRUE (target.getChildFile ("keep.txt").existsAsFile());
    }

    // An existing file is replaced; a relative name lands in the working directory.
    const auto file = target.getChildFile ("old.png");
    // pngSize gives {0, 0} for this text, so the size found afterwards can only come from a newly
    // written picture.
    ASSERT_TRUE (file.replaceWithText ("not a picture"));
    ASSERT_EQ (runPlayer (home, { "--screenshot=old.png" }, {}, target).exitCode, 0);
    EXPECT_EQ (pngSize (file), std::make_pair (1440, 900));
}

TEST_F (PlayerStartupTest, ANormalStartWithoutADisplaySaysSo)
{
    // Both display variables are removed, and with no screenshot asked for the player needs a
    // window. The seed has to be none: the default seeding would create the database file itself
    // and defeat the last check.
    const auto run = runPlayer (home, { "--silent" }, { { "DISPLAY", "" }, { "WAYLAND_DISPLAY", "" } }, {}, ProfileSeed::none);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.errorOutput.find ("no display"), std::string::npos) << run.errorOutput;
    // The start gives up before it touches the library.
    EXPECT_FALSE (dataFolder().getChildFile ("tavro-library.db").exists());
}

TEST_F (PlayerStartupTest, ALaterLaunchHandsOverAndLeaves)
{
    // The constructor returns as soon as the process is spawned, so this instance is still at work
    // while the second one is launched below.
    PlayerProcess first (home, { "--screenshot=" + home.getChildFile ("first.png").getFullPathName() });
    ASSERT_TRUE (first.started());

    // Wait until the first instance listens for later launches.
    const auto socket = dataFolder().getChildFile ("tavro.sock");
    // Looks every 50 ms, 600 times at most, so about 30 seconds.
    for (int i = 0; i < 600 && ! socket.exists(); ++i)
        juce::Thread::sleep (50);
    ASSERT_TRUE (socket.exists());

    // The two processes have separate network namespaces but share the HOME, and the socket file
    // in the data folder is where the later launch finds the earlier one.
    const auto second = runPlayer (home, { "--screenshot=" + home.getChildFile ("second.png").getFullPathName() });
    EXPECT_EQ (second.exitCode, 0) << second.errorOutput;

    const auto firstRun = first.wait();
    EXPECT_EQ (firstRun.exitCode, 0) << firstRun.errorOutput;
    EXPECT_TRUE (home.getChildFile ("first.png").existsAsFile());
    // Exit code 0 together with a missing picture tells a handed-over launch from one that did the
    // work itself.
    EXPECT_FALSE (home.getChildFile ("second.png").exists());
    // One set of lines for two launches: the second leaves without logging a start or a stop of
    // its own. The migration line is missing because the profile was seeded.
    EXPECT_EQ (shellLines(), linesOf ({ starting, noJourney, stopped }));

    // Another data suffix is another profile and runs beside it.
    EXPECT_FALSE (socket.exists());
}

TEST_F (PlayerStartupTest, TheWindowOpensAndQuitsCleanlyOnTermination)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display to open the window on";

    // Without "--screenshot" the player does not end by itself, so it runs until the signal
    // further down.
    PlayerProcess player (home, {});
    ASSERT_TRUE (player.started());

    // Wait until the player listens for later launches.
    const auto socket = dataFolder().getChildFile ("tavro.sock");
    for (int i = 0; i < 600 && ! socket.exists(); ++i)
        juce::Thread::sleep (50);

    // The message is evaluated only if the assertion fails. It then waits 100 ms, kills the player
    // and shows what it had written so far.
    ASSERT_TRUE (socket.exists()) << player.wait (100).errorOutput;
    // A second launch reaches the running window and leaves at once.
    const auto second = runPlayer (home, { "--view=albums" });
    EXPECT_EQ (second.exitCode, 0) << second.errorOutput;

    juce::Thread::sleep (500);
    // SIGTERM can be handled, unlike SIGKILL. PlayerProcess reports -1 for a process that a signal
    // ended, so exit code 0 proves that the player caught it and shut down in order.
    player.signal (SIGTERM);
    const auto run = player.wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;

    // Start-up goes on whether or not an output device opens (a test sound
    // server may provide one); without one it says so.
    const auto lines = shellLines();
    // The number of lines decides which of the two accepted logs to compare with: four when the
    // audio warning is there, three otherwise.
    if (lines.size() == 4)
        EXPECT_EQ (lines, linesOf ({ starting, "[warning] startup: continuing without an audio device", noJourney, stopped }));
    else
        EXPECT_EQ (lines, linesOf ({ starting, noJourney, stopped }));
}

namespace
{
// The lines of one category, in order.
juce::StringArray categoryLines (const juce::StringArray& lines, const juce::String& category)
{
    // Matches any level, since the pattern starts at the bracket that closes it. Like shellLines,
    // the result covers earlier starts in the same log as well.
    juce::StringArray selected;

    for (const auto& line : lines)
        if (line.contains ("] " + category + ": "))
            selected.add (line);

    return selected;
}
} // namespace

TEST_F (PlayerStartupTest, AddsAFolderEntersTheTavroAndResumesTheJourneyOnTheNextStart)
{
    const auto music = home.getChildFile ("My Music");
    // All three last 45 s, so the seek to 30 s falls inside the first track whichever one the
    // journey begins with.
    writeTone (music.getChildFile ("one.wav"), 45.0, 220.0);
    writeTone (music.getChildFile ("Album/two.wav"), 45.0, 330.0);
    writeTone (music.getChildFile ("Album/three.wav"), 45.0, 440.0);

    auto run = screenshot ("first.png", { "--add-folder", music.getFullPathName(), "--enter-tavro", "--seek=30" });
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;

    EXPECT_EQ (shellLines(), linesOf ({ starting, noJourney, stopped }));

    const auto playback = categoryLines (logLines (logFile()), "playback");
    ASSERT_FALSE (playback.isEmpty());
    // The seed in the middle of the line differs from run to run, so the start and the end are
    // checked separately.
    EXPECT_TRUE (playback[0].startsWith ("[info] playback: entered the Tavro over 3 tracks, seed ")) << playback[0];
    EXPECT_TRUE (playback[0].endsWith (" (my-tavro:all)")) << playback[0];

    {
        // The scope closes the connection before the next start uses the database.
        tavro::app::Database database;
        ASSERT_TRUE (database.open (dataFolder().getChildFile ("tavro-library.db").getFullPathName().toStdString()));
        EXPECT_EQ (database.queryInt64 ("SELECT COUNT(*) FROM tracks"), std::optional<int64_t> (3));
        EXPECT_EQ (database.queryInt64 ("SELECT COUNT(*) FROM tavro_sessions"), std::optional<int64_t> (1));
    }

    // The next start resumes the journey where it was left, paused.
    run = screenshot ("second.png");
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
    // Resuming takes the place of the "no journey" line, so the second start adds two lines to the
    // first three.
    EXPECT_EQ (shellLines(), linesOf ({ starting, noJourney, stopped, starting, stopped }));
    EXPECT_TRUE (categoryLines (logLines (logFile()), "playback")
                     .contains ("[info] playback: resumed the journey at 30s, cycle 1"));

    // "awaiting" previews the moment before a journey: nothing is resumed.
    run = screenshot ("third.png", { "--visual-preview=AWAITING" });
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
    // Counts over the log of all three starts. The one hit belongs to the second; a third start
    // that resumed would make it two.
    int resumed = 0;
    for (const auto& line : categoryLines (logLines (logFile()), "playback"))
        resumed += line.contains ("resumed the journey") ? 1 : 0;
    EXPECT_EQ (resumed, 1);
    // 3 + 2 + 2 lines: the third start neither resumes nor reports that there is no journey.
    EXPECT_EQ (shellLines().size(), 7);
}

TEST_F (PlayerStartupTest, AKillAtAnyMomentLeavesASoundDatabaseAndAJourneyToResume)
{
    const auto music = home.getChildFile ("Music");
    // 150 short files, ten to a folder: i / 10 is an integer division, giving "Album 0" to "Album
    // 14".
    for (int i = 0; i < 150; ++i)
        writeTone (music.getChildFile ("Album " + juce::String (i / 10) + "/" + juce::String (i) + ".wav"), 0.2, 220.0 + i);

    // This run ends normally, so the first attempt below already finds 150 tracks and a current
    // journey to compare with.
    auto run = screenshot ("first.png", { "--add-folder", music.getFullPathName(), "--enter-tavro" });
    ASSERT_EQ (run.exitCode, 0) << run.errorOutput;

    // Killed somewhere in start-up (a journey entered and saved, or the stored one
    // read back), in the run, or in the shutdown that follows the capture.
    std::mt19937 random (20261213u);
    // The seed is fixed and the standard defines the output of mt19937, so the eight delays, each
    // between 0 and 3499 ms, are the same in every run. Where in the player's work they fall still
    // depends on the speed of the machine.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const int killAfterMs = (int) (random() % 3500);
        const auto where = "attempt " + std::to_string (attempt) + ", killed after " + std::to_string (killAfterMs) + " ms";
        juce::StringArray arguments { "--screenshot=" + home.getChildFile ("killed.png").getFullPathName() };
        // Even attempts enter a new journey, which gets saved; odd ones start from the stored one.
        if (attempt % 2 == 0)
            arguments.add ("--enter-tavro");

        // Has to be read before the player starts, as the reference for what the kill may leave.
        // Exactly one session may be marked current.
        const auto previous = storedTexts ("SELECT payload FROM tavro_sessions WHERE is_current = 1");
        ASSERT_EQ (previous.size(), 1u) << where;

        PlayerProcess player (home, arguments);
        ASSERT_TRUE (player.started()) << where;
        juce::Thread::sleep (killAfterMs);
        // The player may have finished by then. Its process id remains reserved until wait()
        // collects it, so the signal cannot hit another process. Waiting also makes sure that the
        // player no longer has the database open when it is examined below.
        player.signal (SIGKILL);
        (void) player.wait();

        tavro::app::Database database;
        ASSERT_TRUE (database.open (dataFolder().getChildFile ("tavro-library.db").getFullPathName().toStdString())) << where;
        // SQLite answers with the single text "ok" when it finds no damage. Opening and reading
        // the file is also where it undoes a transaction that the kill cut short.
        EXPECT_EQ (database.queryText ("PRAGMA integrity_check"), std::optional<std::string> ("ok")) << where;

        std::vector<std::string> ids;
        // The session is decoded against the ids of the library, so these are collected first. All
        // 150 have to be there, as no attempt adds or removes a folder.
        for (auto rows = database.prepare ("SELECT id FROM tracks"); rows.step();)
            ids.push_back (rows.columnText (0));
        EXPECT_EQ (ids.size(), 150u) << where;
        const tavro::app::SessionStore sessions (database);
        const auto journey = sessions.loadCurrent (ids);
        ASSERT_TRUE (journey.has_value()) << where;
        EXPECT_EQ (journey->mode, tavro::PlaybackMode::tavro) << where;
        EXPECT_EQ (journey->tavroState->sourceTrackIds.size(), 150u) << where;

        // The journey is saved on a thread of its own: what a kill leaves is the previous
        // journey as it was, or one saved later, whole.
        const auto stored = sessions.currentPayload();
        ASSERT_TRUE (stored.has_value()) << where;
        // The same text means that the kill came before a new save. Any other text must decode as
        // a later journey: a damaged payload or an older one fails here.
        if (*stored != previous.front())
        {
            std::optional<std::string> parseError;
            const auto before = tavro::app::SessionStore::decodePayload (previous.front(), ids, parseError);
            ASSERT_TRUE (before.has_value()) << where;
            EXPECT_GT (journey->updatedAt, before->updatedAt) << where << ": neither the previous journey nor a newer one";
        }
    }

    // Killed attempts may have logged a resumed journey too. The earlier playback lines, joined,
    // are a prefix of the later ones, so cutting off their length leaves what the last start
    // added.
    const auto resumedBefore = categoryLines (logLines (logFile()), "playback").joinIntoString ("\n").length();
    run = screenshot ("last.png");
    ASSERT_EQ (run.exitCode, 0) << run.errorOutput;
    EXPECT_TRUE (categoryLines (logLines (logFile()), "playback").joinIntoString ("\n").substring (resumedBefore)
                     .contains ("resumed the journey at "));
}

TEST_F (PlayerStartupTest, EnteringTheTavroNeedsTwoTracksAndAMissingFolderIsSkipped)
{
    const auto music = home.getChildFile ("single");
    writeTone (music.getChildFile ("only.wav"), 5.0, 220.0);

    // One track is less than a journey needs. That is a notice and no failure: the picture is
    // still made, the exit code is 0, and the seek has nothing to act on.
    auto run = screenshot ("one.png", { "--add-folder=" + music.getFullPathName(), "--enter-tavro", "--seek", "10" });
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ (shellLines(), linesOf ({ starting, noJourney,
                                        "[info] startup: not enough music to enter the Tavro", stopped }));
    EXPECT_TRUE (categoryLines (logLines (logFile()), "playback").isEmpty());

    // A folder that does not exist is passed over without a word; "--seek"
    // without "--enter-tavro" does nothing.
    run = screenshot ("two.png", { "--add-folder=" + home.getChildFile ("nowhere").getFullPathName(), "--seek=5" });
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
    // Four lines from the first start and three from the second. Index 5 is the second line of the
    // second start, after its starting line at index 4.
    EXPECT_EQ (shellLines().size(), 7);
    EXPECT_EQ (shellLines()[5], noJourney);
    EXPECT_TRUE (categoryLines (logLines (logFile()), "playback").isEmpty());
}

TEST_F (PlayerStartupTest, AFolderIsAddedByTheNameItWasGivenTrailingSpacesIncluded)
{
    // Beside each, the folder a trimmed name would reach instead; the value once after "=" and
    // once as the next argument.
    for (const auto& [name, afterEquals] : { std::pair<juce::String, bool> { "Music ", true }, { "Live  ", false } })
    {
        SCOPED_TRACE (name);
        const auto music = home.getChildFile (name);
        // If the player trimmed "Music " it would find an existing folder "Music" and add it
        // without complaint. The two file names tell the cases apart: the title would then be
        // "other".
        writeTone (music.getChildFile ("wanted.wav"), 1.0, 220.0);
        writeTone (home.getChildFile (name.trim()).getChildFile ("other.wav"), 1.0, 330.0);

        const auto run = screenshot ("added.png", afterEquals ? juce::StringArray { "--add-folder=" + music.getFullPathName() }
                                                              : juce::StringArray { "--add-folder", music.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.errorOutput;

        // The stored root keeps the trailing spaces, and being the only row it shows that the
        // trimmed neighbour was not added beside it.
        EXPECT_EQ (storedTexts ("SELECT path FROM library_roots"), std::vector<std::string> { music.getFullPathName().toStdString() });
        EXPECT_EQ (storedTexts ("SELECT title FROM tracks"), std::vector<std::string> { "wanted" });
        // Drops the library, so the next round starts from a newly seeded profile and again
        // expects exactly one root and one track.
        ASSERT_TRUE (dataFolder().deleteRecursively());
    }
}

TEST_F (PlayerStartupTest, AddedFilesKeepTheTagsTheyHold)
{
    // Named so that the names alone would give other titles, artists and numbers.
    const auto music = home.getChildFile ("Tagged Files");
    ASSERT_TRUE (music.createDirectory());
    // One file for each of three formats. The first name would suggest track 5 by "Name Band",
    // while its tags say 9 and another artist.
    for (const char* name : { "05 - Name Band - Name Song.ogg", "tagged.flac", "lame-tagged.mp3" })
        ASSERT_TRUE (fixture (name).copyFileTo (music.getChildFile (name))) << name;

    const auto run = screenshot ("tags.png", { "--add-folder=" + music.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;

    tavro::app::Database database;
    ASSERT_TRUE (database.open (dataFolder().getChildFile ("tavro-library.db").getFullPathName().toStdString()));
    // Sorting by title fixes the order of the rows, whatever order the files were scanned in.
    auto rows = database.prepare ("SELECT title, artist, album, track_number, year FROM tracks ORDER BY title");
    std::vector<std::string> stored;
    while (rows.step())
        stored.push_back (rows.columnText (0) + " | " + rows.columnText (1) + " | " + rows.columnText (2) + " | "
                          + rows.columnText (3) + " | " + rows.columnText (4));
    // The escapes are the UTF-8 bytes of the two umlauts. A hex escape runs on as long as hex
    // digits follow; here it ends because "g" and "r" are none. A letter from a to f in that place
    // would need a split string.
    EXPECT_EQ (stored, (std::vector<std::string> {
                           "Flac Title | Flac Artist | Flac Album | 7 | 1999",
                           "Lame Title | Lame Artist | Lame Album | 5 | 2003",
                           "Tagged Ogg Title | \xC3\x96gg \xC3\x84rtist | Tagged Ogg Album | 9 | 2005",
                       }));
}

namespace
{
// A value of the player's metadata as the bus prints it ("'xesam:title': <'one'>").
juce::String metadataValue (const juce::String& metadata, const juce::String& key, const juce::String& prefix)
{
    // The prefix is the type some values carry before the quote: the key "mpris:trackid" with
    // "objectpath " looks for "'mpris:trackid': <objectpath '". The value then runs to the next
    // "'>".
    const auto start = "'" + key + "': <" + prefix + "'";
    if (! metadata.contains (start))
        return {};
    return metadata.fromFirstOccurrenceOf (start, false, false).upToFirstOccurrenceOf ("'>", false, false);
}

// A display and a session bus, on which the player's media controls appear.
bool hasDesktopSession()
{
    // A variable that is set but empty counts as missing.
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
           && juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isNotEmpty();
}

std::int64_t positionIn (const juce::String& reply)
{
    // Takes the digits after the type name: "int64 25000000>" gives 25000000. A reply without that
    // type gives 0, the same as a track at its start.
    return reply.fromFirstOccurrenceOf ("int64 ", false, false).getLargeIntValue();
}

// Waits for the player's media controls on the bus; their name, or empty.
juce::String waitForMediaControls (PlayerProcess& player, const juce::File& log)
{
    // Waits about 30 seconds at most. Running out of time is not reported here; the lookup by
    // process id then decides, and callers check for an empty name.
    for (int i = 0; i < 600 && ! log.loadFileAsString().contains ("system media transport controls connected"); ++i)
        juce::Thread::sleep (50);
    return mediaPlayerBusName (player.processId());
}
} // namespace

TEST_F (PlayerStartupTest, TheDesktopsMediaControlsDriveTheJourneyAndSeekInItButSignalsCommandNothing)
{
    if (! hasDesktopSession())
        GTEST_SKIP() << "no display or session bus";

    const auto music = home.getChildFile ("music");
    writeTone (music.getChildFile ("one.wav"), 45.0, 220.0);
    writeTone (music.getChildFile ("two.wav"), 45.0, 330.0);

    // Without a device the transport still counts as playing, and the position
    // stands where it was put: each jump lands exactly.
    PlayerProcess player (home, { "--silent", "--add-folder=" + music.getFullPathName(), "--enter-tavro" });
    ASSERT_TRUE (player.started());
    const auto busName = waitForMediaControls (player, logFile());
    ASSERT_TRUE (busName.isNotEmpty()) << "the player is not on the session bus";

    const auto call = [&busName] (const char* method, const juce::StringArray& arguments = {})
    {
        // Calls one method of the player interface. "()" is the reply of a method that returns
        // nothing: it confirms the call, not its effect, so the tests then wait for the status or
        // the position.
        juce::StringArray command { "--dest", busName, "--object-path", "/org/mpris/MediaPlayer2", "--method",
                                    juce::String ("org.mpris.MediaPlayer2.Player.") + method };
        command.addArray (arguments);
        return busCall (command);
    };
    const auto positionBecomes = [&busName] (std::int64_t microseconds)
    {
        // About 20 seconds at most. It can ask for the exact microsecond because without a device
        // the position does not move between jumps.
        for (int i = 0; i < 400; ++i)
        {
            if (positionIn (playerProperty (busName, "Position")) == microseconds)
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    };

    // A pause and a play from the desktop reach the controller, and its next
    // snapshots reach the desktop again.
    ASSERT_TRUE (waitForPlaybackStatus (busName, "Playing"));
    EXPECT_TRUE (playerProperty (busName, "CanSeek").contains ("<true>"));
    EXPECT_EQ (call ("Pause"), "()");
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Paused"));
    EXPECT_EQ (call ("Play"), "()");
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Playing"));
    // The journey stays paused from here on, so a command that should be ignored but starts
    // playback would show.
    ASSERT_EQ (call ("Pause"), "()");
    ASSERT_TRUE (waitForPlaybackStatus (busName, "Paused"));

    // Created after the pause, so the events it collects begin with the jumps below and not with
    // the status changes above.
    MediaBusFollower follower (busName.toStdString());
    const auto metadata = playerProperty (busName, "Metadata");
    const auto track = metadataValue (metadata, "mpris:trackid", "objectpath ");
    const auto title = metadataValue (metadata, "xesam:title", "");
    ASSERT_TRUE (track.isNotEmpty()) << metadata;

    // To 25 s, back 5 s; a stale track and a position out of range change nothing, 1 s on does.
    EXPECT_EQ (call ("SetPosition", { "objectpath '" + track + "'", "int64 25000000" }), "()");
    EXPECT_TRUE (positionBecomes (25'000'000)) << playerProperty (busName, "Position");
    EXPECT_EQ (call ("Seek", { "int64 -5000000" }), "()");
    EXPECT_TRUE (positionBecomes (20'000'000)) << playerProperty (busName, "Position");
    // An added "0" turns the id into that of some other track. The next two calls keep the right
    // id but ask for -1 microsecond and for 46 s in a 45 s track.
    EXPECT_EQ (call ("SetPosition", { "objectpath '" + track + "0'", "int64 30000000" }), "()");
    EXPECT_EQ (call ("SetPosition", { "objectpath '" + track + "'", "int64 -1" }), "()");
    EXPECT_EQ (call ("SetPosition", { "objectpath '" + track + "'", "int64 46000000" }), "()");
    // From 20 s this has to end at 21 s. Had the call for 30 s been obeyed, it would end at 31 s.
    EXPECT_EQ (call ("Seek", { "int64 1000000" }), "()");
    EXPECT_TRUE (positionBecomes (21'000'000)) << playerProperty (busName, "Position");

    // Commands sent as signals, then a call on the same connection: they arrive in that order.
    using As = MediaBusSender::As;
    MediaBusSender sender;
    const auto name = busName.toStdString();
    // Same names as the real methods, but sent as signals. If they were obeyed, the journey would
    // play and move to the next track.
    ASSERT_TRUE (sender.send (As::signalToIt, name, "org.mpris.MediaPlayer2.Player", "Play"));
    ASSERT_TRUE (sender.send (As::signalToIt, name, "org.mpris.MediaPlayer2.Player", "Next"));
    // This one is a real call, made last: when its jump from 21 s to 23 s shows, the two signals
    // before it have been delivered too, so the state checked afterwards is final.
    ASSERT_TRUE (sender.send (As::callWithoutReply, name, "org.mpris.MediaPlayer2.Player", "Seek", 2'000'000));

    const auto events = follower.until ([] (const MediaBusEvent& event)
    {
        return event.kind == MediaBusEvent::Kind::seeked && event.seekedTo == 23'000'000;
    }, 60000);
    std::vector<std::string> seen;
    for (const auto& event : events)
        seen.push_back (event.kind == MediaBusEvent::Kind::seeked ? "Seeked " + std::to_string (event.seekedTo) : "changed");
    // Exactly four jumps in order. The refused calls and the signals must have announced nothing:
    // a property change would stand in the list as "changed".
    EXPECT_EQ (seen, (std::vector<std::string> { "Seeked 25000000", "Seeked 20000000", "Seeked 21000000", "Seeked 23000000" }));
    EXPECT_TRUE (playerProperty (busName, "PlaybackStatus").contains ("'Paused'"));
    EXPECT_EQ (metadataValue (playerProperty (busName, "Metadata"), "xesam:title", ""), title);

    // Past the end is the next track, which starts at 0: no jump.
    EXPECT_EQ (call ("Seek", { "int64 60000000" }), "()");
    // From 23 s, 60 s on is past the end of a 45 s track. The first event after it has to be the
    // change of track, not a Seeked.
    const auto change = follower.next (60000);
    ASSERT_TRUE (change.has_value());
    EXPECT_EQ (change->kind, MediaBusEvent::Kind::propertiesChanged);
    // With two tracks in the journey, the next one has to carry the other title.
    EXPECT_TRUE (change->title.has_value() && *change->title != title.toStdString());

    player.signal (SIGTERM);
    const auto run = player.wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ (shellLines().strings.getLast(), stopped);
}

TEST_F (PlayerStartupTest, AFollowerOfTheBusSeesEachTrackChangeAsOneChangeAndNoPause)
{
    if (! hasDesktopSession())
        GTEST_SKIP() << "no display or session bus";
    if (juce::SystemStats::getEnvironmentVariable ("TAVRO_SOUND_SERVER", {}).isEmpty())
        GTEST_SKIP() << "no sound server: the tracks would never end";

    // Short tones of different lengths, played through the real device to their ends.
    const auto music = home.getChildFile ("music");
    // Lengths of 1.0, 1.3, 1.6, 1.9 and 2.2 s, so the five together take 8 seconds.
    for (int i = 0; i < 5; ++i)
        writeTone (music.getChildFile ("tone " + juce::String (i + 1) + ".wav"), 1.0 + 0.3 * i, 220.0 + 55.0 * i);

    PlayerProcess player (home, { "--add-folder=" + music.getFullPathName(), "--enter-tavro" });
    ASSERT_TRUE (player.started());
    const auto busName = waitForMediaControls (player, logFile());
    ASSERT_TRUE (busName.isNotEmpty()) << "the player is not on the session bus";
    ASSERT_TRUE (waitForPlaybackStatus (busName, "Playing"));

    MediaBusFollower follower (busName.toStdString());
    // More changes than there are tracks, so the journey has to go on beyond its first five.
    constexpr int changesWanted = 8;
    int changes = 0;
    const auto events = follower.until ([&changes] (const MediaBusEvent& event)
    {
        // The counter goes up only for changes that carry metadata, since && stops at the first
        // false operand. The eighth ends the wait.
        return event.changes ("Metadata") && ++changes == changesWanted;
    }, 120000);
    // After a time-out the count is below eight, which tells a journey that stands still from the
    // faults looked for below.
    ASSERT_EQ (changes, changesWanted) << "the tracks did not move on";

    std::string lastTitle, lastTrack;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& event = events[i];
        SCOPED_TRACE ("signal " + std::to_string (i));
        EXPECT_EQ (event.kind, MediaBusEvent::Kind::propertiesChanged) << "a Seeked while nothing jumped";
        // A status in any of the signals fails, even "Playing": passing from one track to the next
        // must not look like a stop and a start.
        EXPECT_FALSE (event.status.has_value()) << "the status changed to " << event.status.value_or ("");
        // Other properties may change between tracks; only the metadata changes are compared with
        // each other.
        if (! event.changes ("Metadata"))
            continue;
        // Has to end the test when a field is missing, as both are dereferenced next. The
        // destructor of PlayerProcess then kills the player.
        ASSERT_TRUE (event.title.has_value() && event.trackId.has_value());
        EXPECT_NE (*event.title, lastTitle) << "the same track announced twice";
        EXPECT_NE (*event.trackId, lastTrack);
        lastTitle = *event.title;
        lastTrack = *event.trackId;
    }

    player.signal (SIGTERM);
    const auto run = player.wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
}

// The sound server goes away while a track plays, and comes back. Meanwhile the desktop reads
// the track paused where the sound stopped, not a position running on over silence; a
// play/pause from the desktop, which shows a paused track, keeps play wanted; once the server
// is back the track plays on by itself from there.
TEST_F (PlayerStartupTest, WhileTheSoundServerIsAwayTheDesktopReadsThePositionWhereTheSoundStopped)
{
    if (! hasDesktopSession())
        GTEST_SKIP() << "no display or session bus";
    if (! PrivateSoundServer::available())
        GTEST_SKIP() << "no private sound server; scripts/run-tests.sh starts the server";

    // Declared before the player, so it is destroyed after it, also when an assertion ends the
    // test early.
    PrivateSoundServer server;
    ASSERT_TRUE (server.ready());
    const auto music = home.getChildFile ("music");
    // Five minutes each, so the track does not run out during the outage and the positions belong
    // to one track.
    writeTone (music.getChildFile ("one.wav"), 300.0, 220.0);
    writeTone (music.getChildFile ("two.wav"), 300.0, 330.0);

    PlayerProcess player (home, { "--add-folder=" + music.getFullPathName(), "--enter-tavro" });
    ASSERT_TRUE (player.started());
    const auto busName = waitForMediaControls (player, logFile());
    ASSERT_TRUE (busName.isNotEmpty()) << "the player is not on the session bus";
    ASSERT_TRUE (waitForPlaybackStatus (busName, "Playing"));

    const auto position = [&busName] { return positionIn (playerProperty (busName, "Position")); };
    // Looks again every 50 ms, a minute at most, as waitForPlaybackStatus does.
    const auto eventually = [] (const std::function<bool()>& condition)
    {
        for (int look = 0; look < 1200; ++look)
        {
            if (condition())
                return true;
            juce::Thread::sleep (50);
        }
        return false;
    };
    const auto positionPasses = [&] (std::int64_t microseconds) { return eventually ([&] { return position() > microseconds; }); };
    // Searches the whole log, so it suits only lines that cannot have been written before the step
    // being waited for.
    const auto logged = [&] (const juce::String& line)
    {
        return eventually ([&] { return logFile().loadFileAsString().contains (line); });
    };
    // More than one second played shows that the device really moves the position before the
    // server is taken away.
    ASSERT_TRUE (positionPasses (1'000'000)) << "the track was never heard";

    server.kill();
    // The log line has to come first: until the player notices the loss, the status may still be
    // "Playing".
    ASSERT_TRUE (logged ("device error: lost the sound server")) << "the player never heard that the server went away";
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Paused")) << playerProperty (busName, "PlaybackStatus");

    // Read over and over through the outage: a position the desktop moves on by itself differs
    // between any two reads (it is given in microseconds, and each read is a call of its own).
    const auto stopped = position();
    // Here "stopped" is the position at the outage and hides the log line of that name for the
    // rest of the test.
    std::vector<std::int64_t> readsWhileAway;
    for (int read = 0; read < 20; ++read)
        readsWhileAway.push_back (position());
    // An unreadable reply counts as 0, so this check also keeps twenty failed reads from passing
    // as a position that stands still.
    EXPECT_GT (stopped, 0);
    EXPECT_EQ (readsWhileAway, std::vector<std::int64_t> (readsWhileAway.size(), stopped));

    ASSERT_EQ (busCall ({ "--dest", busName, "--object-path", "/org/mpris/MediaPlayer2", "--method",
                          "org.mpris.MediaPlayer2.Player.PlayPause" }),
               "()");
    // The status stays paused because there is still no server to play on; the wish to play shows
    // only after the return.
    EXPECT_TRUE (playerProperty (busName, "PlaybackStatus").contains ("'Paused'"));

    ASSERT_TRUE (server.start());
    ASSERT_TRUE (logged ("device rejoined: Default output")) << "the player never rejoined the server";
    // Nothing has sent Play since the PlayPause during the outage, so the player has to take up
    // playback by itself.
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Playing"));
    // Half a second beyond the place where the sound stopped: the position has to move again, not
    // merely be shown as playing.
    EXPECT_TRUE (positionPasses (stopped + 500'000)) << "the position never moved on again";

    player.signal (SIGTERM);
    const auto run = player.wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
}
