#include "PlayerProcess.h"

#include "core/infra/Database.h"

#include <gtest/gtest.h>

using namespace tavro::test;

namespace
{
struct PlayerStartupTest : ::testing::Test
{
    juce::TemporaryFile scratch;
    juce::File home = scratch.getFile();

    void SetUp() override
    {
        ASSERT_TRUE (playerBinary().existsAsFile()) << "the player is not built";
        ASSERT_TRUE (home.createDirectory());
    }

    void TearDown() override { home.deleteRecursively(); }

    juce::File dataFolder (const juce::String& suffix = {}) const
    {
        return home.getChildFile (".local/share/RivividEdezi").getChildFile (suffix.isEmpty() ? "Tavro" : "Tavro-" + suffix);
    }

    juce::File logFile (const juce::String& suffix = {}) const { return dataFolder (suffix).getChildFile ("logs/tavro.log"); }

    // The log's start-up and shutdown lines, in order.
    juce::StringArray shellLines (const juce::String& suffix = {}) const
    {
        juce::StringArray selected;

        for (const auto& line : logLines (logFile (suffix)))
            if (line.contains ("] startup: ") || line.contains ("] shutdown: "))
                selected.add (line);

        return selected;
    }

    PlayerRun screenshot (const juce::String& name, juce::StringArray more = {})
    {
        more.insert (0, "--screenshot=" + home.getChildFile (name).getFullPathName());
        return runPlayer (home, more);
    }
};

juce::StringArray linesOf (std::initializer_list<juce::String> lines)
{
    juce::StringArray result;
    for (const auto& line : lines)
        result.add (line);
    return result;
}

const juce::String starting = "[info] startup: Vaviv Azuzoz 0.1.0-alpha.1 starting, algorithm v1";
const juce::String migrated = "[info] startup: database at schema v3 after applying 3 migration(s)";
const juce::String stopped = "[info] shutdown: Tavro stopped cleanly";
} // namespace

TEST_F (PlayerStartupTest, ANewProfileIsCreatedAndCapturedWithoutADisplay)
{
    const auto run = runPlayer (home, { "--screenshot", home.getChildFile ("shot.png").getFullPathName() },
                                { { "DISPLAY", "" } });
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
    EXPECT_NE (run.errorOutput.find ("wrote " + home.getChildFile ("shot.png").getFullPathName().toStdString()),
               std::string::npos) << run.errorOutput;
    EXPECT_EQ (pngSize (home.getChildFile ("shot.png")), std::make_pair (1440, 900));
    EXPECT_TRUE (dataFolder().getChildFile ("tavro-library.db").existsAsFile());
    EXPECT_TRUE (dataFolder().getChildFile ("cache/artwork").isDirectory());

    EXPECT_EQ (shellLines(), linesOf ({ starting, migrated, stopped }));

    // The schema steps are logged by the database between the first two lines.
    const auto all = logLines (logFile());
    EXPECT_EQ (all.indexOf (starting), 0);
    EXPECT_GT (all.indexOf (migrated), all.indexOf ("[info] database: applied migration 3: verse share offline cache"));
}

TEST_F (PlayerStartupTest, ASecondStartAppliesNoMigration)
{
    ASSERT_EQ (screenshot ("one.png").exitCode, 0);
    const auto run = screenshot ("two.png");
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;

    EXPECT_EQ (shellLines(), linesOf ({ starting, migrated, stopped, starting, stopped }));
}

TEST_F (PlayerStartupTest, RefusesADatabaseFromANewerSchema)
{
    ASSERT_TRUE (dataFolder().createDirectory());
    {
        tavro::app::Database database;
        ASSERT_TRUE (database.open (dataFolder().getChildFile ("tavro-library.db").getFullPathName().toStdString()));
        ASSERT_TRUE (database.exec ("CREATE TABLE future(x); PRAGMA user_version = 7;"));
    }

    const auto run = screenshot ("never.png");
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.errorOutput.find ("Tavro could not start; see the log in " + logFile().getFullPathName().toStdString()),
               std::string::npos) << run.errorOutput;
    EXPECT_FALSE (home.getChildFile ("never.png").exists());

    EXPECT_EQ (shellLines(), linesOf ({
        starting,
        "[warning] startup: database migration failed: database schema version 7 is newer than this build supports (3)",
        stopped }));

    // The refused file is left as it was.
    tavro::app::Database database;
    ASSERT_TRUE (database.open (dataFolder().getChildFile ("tavro-library.db").getFullPathName().toStdString()));
    EXPECT_EQ (database.queryInt64 ("PRAGMA user_version"), std::optional<int64_t> (7));
}

TEST_F (PlayerStartupTest, AFailedStartNamesTheLogOfTheDataSuffixInUse)
{
    ASSERT_TRUE (dataFolder ("test").createDirectory());
    // A folder where the database file belongs cannot be opened as a database.
    ASSERT_TRUE (dataFolder ("test").getChildFile ("tavro-library.db").createDirectory());

    const auto run = screenshot ("never.png", { "--data-suffix=test" });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.errorOutput.find ("see the log in " + logFile ("test").getFullPathName().toStdString()),
               std::string::npos) << run.errorOutput;

    const auto lines = shellLines ("test");
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[1].startsWith ("[warning] startup: cannot open the library database: ")) << lines[1];
    EXPECT_EQ (lines[2], stopped);
    EXPECT_FALSE (dataFolder().exists());
}

TEST_F (PlayerStartupTest, UnknownVisualWordsAreWarnedAndIgnored)
{
    const auto run = screenshot ("shot.png", { "--visual-layers=Glow", "--visual-preview", "Sparkle" });
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;

    EXPECT_EQ (shellLines(), linesOf ({
        starting, migrated,
        "[warning] startup: unknown --visual-layers value: Glow",
        "[warning] startup: unknown --visual-preview value: Sparkle",
        stopped }));

    ASSERT_EQ (screenshot ("again.png", { "--visual-layers=RINGS", "--visual-preview=Paused" }).exitCode, 0);
    EXPECT_EQ (shellLines().size(), 7);
}

TEST_F (PlayerStartupTest, ClampsTheScreenshotSizeAndScale)
{
    ASSERT_EQ (screenshot ("small.png", { "--screenshot-width=100", "--screenshot-height", "20000",
                                          "--screenshot-scale=0.5" }).exitCode, 0);
    EXPECT_EQ (pngSize (home.getChildFile ("small.png")), std::make_pair (1180, 8000));

    ASSERT_EQ (screenshot ("double.png", { "--screenshot-scale=3", "--screenshot-width", "abc" }).exitCode, 0);
    EXPECT_EQ (pngSize (home.getChildFile ("double.png")), std::make_pair (2360, 1800));
}

TEST_F (PlayerStartupTest, NeverReplacesAFolderWithTheScreenshot)
{
    // Without a value the target is the working directory; a named folder is refused too.
    const auto target = home.getChildFile ("pictures");
    ASSERT_TRUE (target.getChildFile ("keep.txt").create());

    const auto run = runPlayer (home, { "--screenshot=" + target.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.errorOutput.find ("could not write " + target.getFullPathName().toStdString()), std::string::npos)
        << run.errorOutput;
    EXPECT_TRUE (target.getChildFile ("keep.txt").existsAsFile());

    // An existing file is replaced.
    const auto file = home.getChildFile ("old.png");
    ASSERT_TRUE (file.replaceWithText ("not a picture"));
    ASSERT_EQ (runPlayer (home, { "--screenshot=" + file.getFullPathName() }).exitCode, 0);
    EXPECT_EQ (pngSize (file), std::make_pair (1440, 900));
}

TEST_F (PlayerStartupTest, ANormalStartWithoutADisplaySaysSo)
{
    const auto run = runPlayer (home, { "--silent" }, { { "DISPLAY", "" }, { "WAYLAND_DISPLAY", "" } });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_NE (run.errorOutput.find ("no display"), std::string::npos) << run.errorOutput;
    EXPECT_FALSE (dataFolder().getChildFile ("tavro-library.db").exists());
}

TEST_F (PlayerStartupTest, ALaterLaunchHandsOverAndLeaves)
{
    PlayerProcess first (home, { "--screenshot=" + home.getChildFile ("first.png").getFullPathName() });
    ASSERT_TRUE (first.started());

    // Wait until the first instance listens for later launches.
    const auto socket = dataFolder().getChildFile ("tavro.sock");
    for (int i = 0; i < 600 && ! socket.exists(); ++i)
        juce::Thread::sleep (50);
    ASSERT_TRUE (socket.exists());

    const auto second = runPlayer (home, { "--screenshot=" + home.getChildFile ("second.png").getFullPathName() });
    EXPECT_EQ (second.exitCode, 0) << second.errorOutput;

    const auto firstRun = first.wait();
    EXPECT_EQ (firstRun.exitCode, 0) << firstRun.errorOutput;
    EXPECT_TRUE (home.getChildFile ("first.png").existsAsFile());
    EXPECT_FALSE (home.getChildFile ("second.png").exists());
    EXPECT_EQ (shellLines(), linesOf ({ starting, migrated, stopped }));

    // Another data suffix is another profile and runs beside it.
    EXPECT_FALSE (socket.exists());
}

TEST_F (PlayerStartupTest, TheWindowOpensAndQuitsCleanlyOnTermination)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display to open the window on";

    PlayerProcess player (home, {});
    ASSERT_TRUE (player.started());

    const auto log = logFile();
    for (int i = 0; i < 600 && ! log.loadFileAsString().contains ("migration(s)"); ++i)
        juce::Thread::sleep (50);

    // A second launch reaches the running window and leaves at once.
    const auto second = runPlayer (home, { "--view=albums" });
    EXPECT_EQ (second.exitCode, 0) << second.errorOutput;

    juce::Thread::sleep (500);
    player.signal (SIGTERM);
    const auto run = player.wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;

    // Start-up goes on whether or not an output device opens (a test sound
    // server may provide one); without one it says so.
    const auto lines = shellLines();
    if (lines.size() == 4)
        EXPECT_EQ (lines, linesOf ({ starting, migrated, "[warning] startup: continuing without an audio device", stopped }));
    else
        EXPECT_EQ (lines, linesOf ({ starting, migrated, stopped }));
}
