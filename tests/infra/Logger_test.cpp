/*
 * Checks what the logger keeps in memory and what it appends to its file, by comparing
 * recentEntries() with the file's text. All tests share the one Logger::instance(), so the fixture
 * clears its path, level and entries before and after each test. Each fixture test also gets its
 * own temporary folder. The LoggerFormat tests at the end need none of this, as they only call
 * formatting functions that work from their arguments.
 */
#include "core/infra/Logger.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <regex>
#include <thread>

using tavro::app::Logger;
using tavro::app::LogLevel;

namespace
{
    class LoggerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile only picks an unused name and creates nothing, so the same name can
            // then be used for a folder.
            folder = juce::File::createTempFile ("tavro-logger");
            folder.createDirectory();
            // An empty path turns file output off.
            logger().setLogFile ({});
            logger().setMinimumLevel (LogLevel::info);
            logger().clear();
        }

        void TearDown() override
        {
            // The logger has to let go of the file before the folder is removed, since some
            // platforms refuse to delete an open file.
            logger().setLogFile ({});
            logger().setMinimumLevel (LogLevel::info);
            logger().clear();
            folder.deleteRecursively();
        }

        static Logger& logger() { return Logger::instance(); }

        juce::File logFile() const { return folder.getChildFile ("tavro.log"); }
        std::string fileText() const { return logFile().loadFileAsString().toStdString(); }

        juce::File folder;
    };
}

TEST_F (LoggerTest, keepsAndWritesOnlyEntriesAtOrAboveTheMinimumLevel)
{
    logger().setLogFile (logFile().getFullPathName().toStdString());
    logger().trace ("startup", "t");
    logger().debug ("startup", "d");
    logger().info ("startup", "i");
    logger().warning ("startup", "w");
    // A level without a name is still compared as a number: 7 passes the info minimum and is
    // stored as 7, but the file labels it "info".
    logger().write (7, "startup", "seven");

    const auto entries = logger().recentEntries (10);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].message, "i");
    EXPECT_EQ (entries[1].message, "w");
    EXPECT_EQ (entries[1].level, LogLevel::warning);
    EXPECT_EQ (entries[2].level, 7);

    // A timestamp such as 2026-03-01T09:05:07.042Z has 24 characters. regex_match must cover the
    // whole file, so a stray trace or debug line would fail it.
    const std::regex lines ("[0-9T:.Z-]{24} \\[info\\] startup: i\n"
                            "[0-9T:.Z-]{24} \\[warning\\] startup: w\n"
                            "[0-9T:.Z-]{24} \\[info\\] startup: seven\n");
    EXPECT_TRUE (std::regex_match (fileText(), lines)) << fileText();

    logger().setMinimumLevel (LogLevel::trace);
    EXPECT_EQ (logger().minimumLevel(), LogLevel::trace);
    logger().trace ("audio", "now kept");
    EXPECT_EQ (logger().recentEntries (1).at (0).message, "now kept");
}

TEST_F (LoggerTest, writesTheExactLineFormatWithTheMessageUnchanged)
{
    logger().setLogFile (logFile().getFullPathName().toStdString());
    const int64_t before = Logger::nowMs();
    logger().warning ("library", "two\nlines [x]: y");
    const int64_t after = Logger::nowMs();

    const auto entry = logger().recentEntries (1).at (0);
    EXPECT_GE (entry.timeMs, before);
    EXPECT_LE (entry.timeMs, after);
    EXPECT_EQ (entry.category, "library");
    // The expected line is built from the stored entry's time, so memory and file must carry the
    // same timestamp. The newline in the message is written as it is, which means one entry can
    // span two lines of the file.
    EXPECT_EQ (fileText(), Logger::formatTimestamp (entry.timeMs) + " [warning] library: two\nlines [x]: y\n");
}

TEST_F (LoggerTest, keepsTheNewest2000EntriesOldestFirst)
{
    // Logs "0" to "2000", one more than the logger holds, so only "0" is pushed out.
    for (int i = 0; i < 2001; ++i)
        logger().info ("playback", std::to_string (i));

    // Asking for more entries than are held returns what there is.
    const auto all = logger().recentEntries (5000);
    ASSERT_EQ (all.size(), 2000u);
    EXPECT_EQ (all.front().message, "1");
    EXPECT_EQ (all.back().message, "2000");

    const auto newest = logger().recentEntries (3);
    ASSERT_EQ (newest.size(), 3u);
    EXPECT_EQ (newest[0].message, "1998");
    EXPECT_EQ (newest[2].message, "2000");

    EXPECT_TRUE (logger().recentEntries (0).empty());
    logger().clear();
    EXPECT_TRUE (logger().recentEntries (10).empty());
}

TEST_F (LoggerTest, writesToTheFileOnlyWhatIsLoggedAfterThePathIsSet)
{
    logger().info ("startup", "memory only");
    // Logging without a path must leave the disk alone, so the folder is checked for other files
    // too.
    EXPECT_FALSE (logFile().exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    logger().setLogFile (logFile().getFullPathName().toStdString());
    logger().info ("startup", "to the file");
    const std::string text = fileText();
    EXPECT_EQ (text.find ("memory only"), std::string::npos);
    EXPECT_NE (text.find ("startup: to the file\n"), std::string::npos);

    // A file deleted between lines is recreated by the next one.
    logFile().deleteFile();
    logger().info ("startup", "again");
    EXPECT_NE (fileText().find ("startup: again\n"), std::string::npos);

    logger().setLogFile ({});
    logger().info ("startup", "off again");
    EXPECT_EQ (fileText().find ("off again"), std::string::npos);
}

TEST_F (LoggerTest, keepsEntriesInMemoryWhenTheFileCannotBeOpened)
{
    // A path below a regular file cannot be opened whoever runs the test.
    const juce::File blocker = folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    logger().setLogFile (blocker.getChildFile ("tavro.log").getFullPathName().toStdString());

    logger().warning ("startup", "cannot reach the disk");
    ASSERT_EQ (logger().recentEntries (1).size(), 1u);
    // The failed open reaches the caller neither as an exception nor as a lost entry.
    EXPECT_EQ (logger().recentEntries (1)[0].message, "cannot reach the disk");
}

TEST_F (LoggerTest, keepsEveryLineWholeWhenManyThreadsLog)
{
    logger().setLogFile (logFile().getFullPathName().toStdString());
    constexpr int threads = 4;
    constexpr int perThread = 200;
    const std::string payload (300, 'x');

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([t, &payload] {
            for (int i = 0; i < perThread; ++i)
                Logger::instance().info ("link", std::to_string (t) + ":" + payload);
        });
    for (auto& worker : workers)
        worker.join();

    // 4 * 200 = 800 entries, well under the 2000 that are kept, so a lower count means lost
    // entries.
    EXPECT_EQ (logger().recentEntries (5000).size(), size_t (threads * perThread));

    juce::StringArray lines;
    lines.addLines (logFile().loadFileAsString());
    lines.removeEmptyStrings();
    // Interleaved writes would change the number of lines or break up a payload, which the line
    // count and the ending check would show.
    ASSERT_EQ (lines.size(), threads * perThread);
    for (const auto& line : lines)
        EXPECT_TRUE (line.endsWith (":" + juce::String (payload))) << line;
}

TEST (LoggerFormat, formatsTimestampsInUtcWithThreeDigitMilliseconds)
{
    // -1 checks rounding for times before 1970: it belongs to the previous second with 999 ms,
    // where plain truncation would give second 0 and a negative remainder.
    const std::pair<int64_t, const char*> cases[] = {
        { 0, "1970-01-01T00:00:00.000Z" },
        { 59, "1970-01-01T00:00:00.059Z" },
        { 1000, "1970-01-01T00:00:01.000Z" },
        { 1772355907042, "2026-03-01T09:05:07.042Z" },
        { -1, "1969-12-31T23:59:59.999Z" },
    };
    for (const auto& [ms, expected] : cases)
        EXPECT_EQ (Logger::formatTimestamp (ms), expected) << ms;
}

TEST (LoggerFormat, namesLevelsWithInfoForUnknownValues)
{
    const std::pair<int, const char*> cases[] = {
        { 0, "trace" }, { 1, "debug" }, { 2, "info" }, { 3, "warning" }, { 7, "info" }, { -1, "info" },
    };
    for (const auto& [level, expected] : cases)
        EXPECT_EQ (tavro::app::logLevelName (level), expected) << level;
}

TEST (LoggerFormat, redactsPathsToTheirNameAndSeparatorCount)
{
    // Both kinds of slash count on every platform, and it is separators that are counted, not
    // folders: C:\Data\Music\Albums\song.mp3 has four, the one after the drive included. A path
    // that ends in a separator has an empty name.
    const std::pair<const char*, const char*> cases[] = {
        { "", "<empty>" },
        { "song.mp3", "<0 dirs>/song.mp3" },
        { "C:\\Data\\Music\\Albums\\song.mp3", "<4 dirs>/song.mp3" },
        { "D:\\Music\\", "<2 dirs>/" },
        { "a/b\\c", "<2 dirs>/c" },
        { "/home/listener/Music/Café/01 – Ünïcode.flac", "<5 dirs>/01 – Ünïcode.flac" },
        { "/", "<1 dirs>/" },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (tavro::app::redactPath (path), expected) << path;
}
