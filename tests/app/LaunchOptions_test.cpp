/*
 * Checks how command line arguments become LaunchOptions, from defaults through text, numbers and
 * paths to flags. Most tests pass one string through parse(), which has to be split into arguments
 * first; the last two pass a ready StringArray, where no splitting or unquoting may happen. The
 * table tests compare every listed field on each row, so a row also shows that an option leaves
 * the others at their defaults.
 */
#include "app/LaunchOptions.h"

#include <gtest/gtest.h>

#include <cmath>

using tavro::app::LaunchOptions;
using tavro::app::parseLaunchOptions;

namespace
{
// Absolute, as juce::File expects. Relative paths in the tests must resolve against it, and the
// expected values are built from it too.
const juce::File cwd ("/work/somewhere");

LaunchOptions parse (const juce::String& commandLine)
{
    return parseLaunchOptions (commandLine, cwd);
}
} // namespace

// These values are what the tables below repeat for options a row does not give, so a changed
// default must be changed there as well.
TEST (LaunchOptions, DefaultsWithoutArguments)
{
    const auto options = parse ("");
    EXPECT_TRUE (options.dataSuffix.isEmpty());
    EXPECT_FALSE (options.isScreenshotRun());
    EXPECT_EQ (options.screenshotWidth, 1440);
    EXPECT_EQ (options.screenshotHeight, 900);
    EXPECT_FLOAT_EQ (options.screenshotScale, 1.0f);
    EXPECT_FALSE (options.silent);
    EXPECT_EQ (options.addFolder, juce::File());
    EXPECT_FALSE (options.enterTavro);
    EXPECT_EQ (options.seekSeconds, 0.0);
    EXPECT_TRUE (options.view.isEmpty());
    EXPECT_TRUE (options.visualPreview.isEmpty());
    EXPECT_TRUE (options.visualLayers.isEmpty());
}

// A command line and the values expected from it. An option that is absent or has no value is
// expected as empty text.
struct TextCase
{
    const char* commandLine;
    const char* view;
    const char* dataSuffix;
    const char* visualLayers;
    bool enterTavro;
};

TEST (LaunchOptions, ReadsTextValuesAfterEqualsOrAsTheNextArgument)
{
    // A value is taken from the next argument only if that does not begin with "-", so in the
    // third row --enter-tavro is still read as a flag. Quotes keep "my albums" together and are
    // removed. Unknown options and stray words change nothing.
    const TextCase cases[] = {
        { "--view=albums", "albums", "", "", false },
        { "--view albums", "albums", "", "", false },
        { "--view --enter-tavro", "", "", "", true },             // the next argument begins with "-"
        { "--view", "", "", "", false },                          // last argument: no value
        { "--view=a=b", "a=b", "", "", false },                   // only the first "=" separates
        { "--view=first --view=second", "first", "", "", false }, // the first occurrence wins
        { "--view= next", "next", "", "", false },                // empty after "=": the next argument
        { "\"--view\" \"my albums\"", "my albums", "", "", false },
        { "--View=albums", "", "", "", false },                   // case matters
        { "--views=albums", "", "", "", false },
        { "--data-suffix test --visual-layers=RINGS", "", "test", "RINGS", false },
        { "--enter-tavro --visual-layers skeleton", "", "", "skeleton", true },
        { "--unknown=1 --other stray", "", "", "", false },
    };

    for (const auto& c : cases)
    {
        // Names the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE (c.commandLine);
        const auto options = parse (c.commandLine);
        EXPECT_EQ (options.view, juce::String (c.view));
        EXPECT_EQ (options.dataSuffix, juce::String (c.dataSuffix));
        EXPECT_EQ (options.visualLayers, juce::String (c.visualLayers));
        EXPECT_EQ (options.enterTavro, c.enterTavro);
    }
}

// Expected numbers for one command line; 1440, 900, 1.0 and 0.0 stand for options not given.
struct NumberCase
{
    const char* commandLine;
    int width;
    int height;
    float scale;
    double seek;
};

TEST (LaunchOptions, ReadsNumbersAsTheirLeadingNumericPart)
{
    // An option that is present but unreadable gives 0, not its default: "abc" makes the width 0
    // rather than 1440. Reading stops at the first character that does not fit, so 12px is 12, 3.9
    // as a width is 3, 7e is 7.0 and 0x10 is 0. A width too large for an int becomes the largest
    // int, and negative numbers are kept.
    const NumberCase cases[] = {
        { "--screenshot-width=1920 --screenshot-height 1080", 1920, 1080, 1.0f, 0.0 },
        { "--screenshot-width abc", 0, 900, 1.0f, 0.0 },
        { "--screenshot-width=12px --screenshot-height=-40", 12, -40, 1.0f, 0.0 },
        { "--screenshot-width=99999999999", 2147483647, 900, 1.0f, 0.0 },
        { "--screenshot-width=3.9", 3, 900, 1.0f, 0.0 },
        { "--screenshot-scale=1.5x --seek=30", 1440, 900, 1.5f, 30.0 },
        { "--screenshot-scale=+2 --seek=-3.5", 1440, 900, 2.0f, -3.5 },
        { "--seek=1.5e2", 1440, 900, 1.0f, 150.0 },
        { "--seek=.5", 1440, 900, 1.0f, 0.5 },
        { "--seek=7e", 1440, 900, 1.0f, 7.0 },
        { "--seek=1e999", 1440, 900, 1.0f, 0.0 },   // infinite values count as 0
        { "--seek=inf", 1440, 900, 1.0f, 0.0 },
        { "--seek=nan", 1440, 900, 1.0f, 0.0 },
        { "--seek=0x10", 1440, 900, 1.0f, 0.0 },
        { "--seek", 1440, 900, 1.0f, 0.0 },
        { "--screenshot-scale", 1440, 900, 0.0f, 0.0 }, // present without a value: 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        const auto options = parse (c.commandLine);
        EXPECT_EQ (options.screenshotWidth, c.width);
        EXPECT_EQ (options.screenshotHeight, c.height);
        EXPECT_FLOAT_EQ (options.screenshotScale, c.scale);
        EXPECT_DOUBLE_EQ (options.seekSeconds, c.seek);
        // Guards the rows with 1e999, inf and nan: a seek position must stay finite whatever was
        // typed.
        EXPECT_TRUE (std::isfinite (options.seekSeconds));
    }
}

TEST (LaunchOptions, ResolvesPathsAgainstTheWorkingDirectory)
{
    // Becomes /work/somewhere/shot.png, and asking for a screenshot turns silent on without
    // --silent.
    auto options = parse ("--screenshot=shot.png");
    EXPECT_EQ (options.screenshotFile, cwd.getChildFile ("shot.png"));
    EXPECT_TRUE (options.silent);

    // An absolute path is kept as it is, while the relative folder beside it is still resolved.
    options = parse ("--screenshot /tmp/abs.png --add-folder music");
    EXPECT_EQ (options.screenshotFile, juce::File ("/tmp/abs.png"));
    EXPECT_EQ (options.addFolder, cwd.getChildFile ("music"));

    // A screenshot without a value names the working directory itself.
    options = parse ("--screenshot");
    EXPECT_EQ (options.screenshotFile, cwd);
    EXPECT_TRUE (options.isScreenshotRun());
    EXPECT_TRUE (options.silent);

    // Unlike --screenshot, a missing value here means no folder at all, not the working directory.
    options = parse ("--add-folder");
    EXPECT_EQ (options.addFolder, juce::File());

    options = parse ("--add-folder=/srv/music");
    EXPECT_EQ (options.addFolder, juce::File ("/srv/music"));
}

// The implication runs one way: a screenshot makes the run silent, but --silent alone does not
// make it a screenshot run. Flags are case sensitive, like the other options.
TEST (LaunchOptions, SilentIsAFlagOfItsOwnOrImpliedByAScreenshot)
{
    EXPECT_TRUE (parse ("--silent").silent);
    EXPECT_FALSE (parse ("--silent").isScreenshotRun());
    EXPECT_TRUE (parse ("--screenshot shot.png --silent").silent);
    EXPECT_FALSE (parse ("--SILENT").silent);
}

// The space in the path needs no quotes here, because each array element is already one whole
// argument.
TEST (LaunchOptions, ReadsSeparateArgumentsWithoutSplittingThem)
{
    const juce::StringArray arguments { "--add-folder", "/music/with space", "--view=my albums" };
    const auto options = parseLaunchOptions (arguments, cwd);
    EXPECT_EQ (options.addFolder, juce::File ("/music/with space"));
    EXPECT_EQ (options.view, juce::String ("my albums"));
}

TEST (LaunchOptions, TakesEachArgumentAsTheSystemPassedIt)
{
    // Spaces at either end and quote marks are part of the folder's name and must survive, whereas
    // quotes in a single command line string are removed. An empty argument after --add-folder
    // gives no folder.
    const struct
    {
        juce::StringArray arguments;
        juce::File folder;
    } cases[] = {
        { { "--add-folder=/music/Music " }, juce::File ("/music/Music ") },
        { { "--add-folder", "/music/Music " }, juce::File ("/music/Music ") },
        { { "--add-folder", " Music" }, cwd.getChildFile (" Music") },
        { { "--add-folder", "\"Quoted\"" }, cwd.getChildFile ("\"Quoted\"") },
        { { "--add-folder='single'" }, cwd.getChildFile ("'single'") },
        { { "--add-folder", "", "--silent" }, juce::File() },
    };
    for (const auto& c : cases)
    {
        // The separator makes an empty argument visible: the last row prints as
        // --add-folder||--silent.
        SCOPED_TRACE (c.arguments.joinIntoString ("|"));
        // Compares the full path text, so one lost space or quote mark fails the row; no folder is
        // the empty string.
        EXPECT_EQ (parseLaunchOptions (c.arguments, cwd).addFolder.getFullPathName(), c.folder.getFullPathName());
    }

    // Every other option reads as before from arguments given one by one.
    const auto options = parseLaunchOptions (juce::StringArray { "--data-suffix", "test", "--seek=30", "--view", "--enter-tavro",
                                                                 "--screenshot-width", "800", "--silent" },
                                             cwd);
    EXPECT_EQ (options.dataSuffix, juce::String ("test"));
    EXPECT_EQ (options.seekSeconds, 30.0);
    // The argument after --view begins with "-", so the view stays empty and the flag still
    // counts.
    EXPECT_EQ (options.view, juce::String());
    EXPECT_TRUE (options.enterTavro);
    EXPECT_EQ (options.screenshotWidth, 800);
    EXPECT_TRUE (options.silent);
}
