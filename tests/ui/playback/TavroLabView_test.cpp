/*
 * Checks the lab page from its parts up to the whole: the functions that format values, the
 * comparison with a plain shuffle, the layout, and then the view over a real controller and
 * library. The formatting and layout tests need no window or database. The view tests share a
 * fixture that opens the services on a scratch database, and they read results from the rows on
 * screen. Rows have one running index across both columns: 0 to 35 hold the statistics and 36 to
 * 42 the comparison, so inserting a row moves the indices used in all these tests.
 */
#include "ui/playback/TavroLabView.h"

#include "support/ScratchFolder.h"
#include "ui/WindowServices.h"
#include "ui/playback/TavroLabTexts.h"
#include "ui/theme/StatRow.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroTheme.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavro::app;
using namespace tavro::app::ui;

namespace
{
// Only distinctness matters to the comparison, so the ids are simply numbered: track-0, track-1
// and so on.
std::vector<std::string> distinctIds (int count)
{
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back (juce::String ("track-" + juce::String (i)).toStdString());
    return ids;
}

juce::String joined (const std::array<juce::String, labComparisonRowCount>& texts)
{
    juce::StringArray parts;
    for (const auto& text : texts)
        parts.add (text);
    return parts.joinIntoString ("|");
}

// Opens the services before the view and takes them down in reverse. The scratch folder is a
// member and would be destroyed before the WindowServices base, so closing in TearDown lets go of
// the database while its folder still exists.
struct LabViewTest : ::testing::Test, tavro::test::WindowServices
{
    tavro::test::ScratchFolder scratch;
    std::unique_ptr<TavroLabView> lab;

    void SetUp() override
    {
        ASSERT_TRUE (open (scratch.file ("library.db"))) << database.lastError();
        // One test runs the message loop, and a running timer could then call the controller in
        // the middle of it.
        playback->stopTimer();
        lab = std::make_unique<TavroLabView> (*playback, *audio, *library);
        lab->setSize (860, 724);
    }

    void TearDown() override
    {
        // The view was built on the controller, the audio and the library, so it goes before they
        // do. If open failed in SetUp, lab is null and the reset does nothing.
        lab.reset();
        close();
    }

    // first continues the numbering, so a second call does not reuse file names: after addTracks
    // (7), addTracks (1, 7) adds t7.wav as "Track 7" by "Artist 1" (7 % 3).
    std::vector<std::string> addTracks (int count, int first = 0)
    {
        std::vector<std::string> ids;
        for (int i = first; i < first + count; ++i)
        {
            const juce::String number (i);
            ids.push_back (addSilentTrack (scratch.file ("t" + number + ".wav"), ("Track " + number).toStdString(),
                                           ("Artist " + juce::String (i % 3)).toStdString()));
        }
        return ids;
    }

    juce::String value (const char* label) const
    {
        for (const auto& row : lab->statRows())
            if (row->getLabel() == label)
                return row->getValue();
        // A renamed or missing label fails here by name, instead of only as an empty string that
        // does not match.
        ADD_FAILURE() << "no row " << label;
        return {};
    }

    const StatRow& row (std::size_t index) const { return *lab->statRows()[index]; }

    juce::String comparisonValues() const
    {
        juce::StringArray parts;
        // The comparison rows follow the statistics in the same list, so the count of those is
        // where they start.
        for (std::size_t i = labStatsRowCount; i < lab->statRows().size(); ++i)
            parts.add (lab->statRows()[i]->getValue());
        return parts.joinIntoString ("|");
    }
};
} // namespace

TEST (TavroLabTexts, FormatsEveryKindOfValue)
{
    struct Case
    {
        juce::String actual, expected;
    };

    // The pairs sit at the points where the text changes. A distance of 0 means there was no
    // repeat and gives the caller's own word. The general form keeps six significant digits, so
    // 1234567 turns into 1.23457e+06. Direction 0 counts as counter-clockwise, a detail level
    // above 2 as full, and a value that is not a number becomes a dash.
    const Case cases[] = {
        { labDirectionText (1), "clockwise (+1)" },
        { labDirectionText (0), "counter-clockwise (-1)" },
        { labDirectionText (-1), "counter-clockwise (-1)" },
        { labPercentText (0.125), "12.5%" },
        { labPercentText (0.03), "3.0%" },
        { labPercentText (0.0), "0.0%" },
        { labAverageDistanceText (0.0, "no repeats"), "no repeats" },
        { labAverageDistanceText (0.0, "-"), "-" },
        { labAverageDistanceText (3.0, "-"), "3.0" },
        { labAverageDistanceText (2.5, "-"), "2.5" },
        { labGeneralDistanceText (0.0, "no repeats"), "no repeats" },
        { labGeneralDistanceText (3.0, "no repeats"), "3" },
        { labGeneralDistanceText (2.5, "no repeats"), "2.5" },
        { labGeneralDistanceText (1234567.0, "-"), "1.23457e+06" },
        { labFixedText (8.0, 1), "8.0" },
        { labFixedText (0.5, 3), "0.500" },
        { labFixedText (std::numeric_limits<double>::quiet_NaN(), 2), "-" },
        { labDetailText (0), "minimal" },
        { labDetailText (1), "reduced" },
        { labDetailText (2), "full" },
        { labDetailText (7), "full" },
        { labDeviceNameText (""), "none" },
        { labDeviceNameText ("Null Output"), "Null Output" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected);

    EXPECT_EQ (labUnderrunsColour (0), TavroPalette::text);
    EXPECT_EQ (labUnderrunsColour (1), TavroPalette::red.brighter (0.3f));
}

TEST (TavroLabTexts, FillsTheRowsInTableOrder)
{
    LabStatsInput input;
    // The seed is the largest unsigned 32-bit value and the state is 2 to the power of 31, so a
    // conversion through a signed int would show -1 and a negative number.
    input.report.seed = 4294967295u;
    input.report.generatorState = 2147483648u;
    input.report.fibA = 3;
    input.report.fibB = 5;
    input.report.direction = -1;
    input.report.multiplier = 1.6180339;
    input.report.displacement = 0.25;
    // Small enough for a general format to switch to an exponent. The row must stay in fixed
    // notation with eight decimals, which rounds it to 0.00001235.
    input.report.turbulence = 0.000012345678;
    input.report.phase = 0.5;
    input.report.sourceSize = 10;
    input.report.skipRate = 0.125;
    input.report.minimumRepeatDistance = 3.0;
    // 3725 s is 3600 + 2 x 60 + 5, so 1:02:05. Minutes get two digits only when there are hours;
    // 65 s further down gives 1:05.
    input.report.sessionDurationSeconds = 3725.0;
    input.device.sampleRate = 44100.0;
    input.device.bufferSize = 480;
    input.device.cpuUsage = 0.03;
    input.device.underruns = 1;
    input.analyserRunning = true;
    input.features.momentum = 0.4567;
    input.visualiserFrameMs = 3.14159;
    input.visualiserDetail = 1;

    // The index is the row's place in the table, and the view pairs these texts with labels by
    // position. Fields left out above keep their defaults, which is how "no repeats" and "none"
    // come about.
    const auto texts = labStatsRowTexts (input);
    EXPECT_EQ (texts[0], "v1");
    EXPECT_EQ (texts[1], "4294967295");
    EXPECT_EQ (texts[2], "2147483648");
    EXPECT_EQ (texts[4], "3 / 5");
    EXPECT_EQ (texts[5], "counter-clockwise (-1)");
    EXPECT_EQ (texts[7], "1.6180");
    EXPECT_EQ (texts[8], "0.250000");
    EXPECT_EQ (texts[9], "0.00001235");
    EXPECT_EQ (texts[10], "0.50000000");
    EXPECT_EQ (texts[12], "10");
    EXPECT_EQ (texts[17], "12.5%");
    EXPECT_EQ (texts[18], "no repeats");
    EXPECT_EQ (texts[19], "3");
    EXPECT_EQ (texts[20], "-");
    EXPECT_EQ (texts[22], "1:02:05");
    EXPECT_EQ (texts[23], "none");
    EXPECT_EQ (texts[24], "44100 Hz");
    EXPECT_EQ (texts[25], "480 samples");
    EXPECT_EQ (texts[26], "3.0%");
    EXPECT_EQ (texts[27], "1");
    EXPECT_EQ (texts[28], "yes");
    EXPECT_EQ (texts[29], "0.457");
    EXPECT_EQ (texts[34], "3.14 ms");
    EXPECT_EQ (texts[35], "reduced");

    input.report.sessionDurationSeconds = 65.0;
    EXPECT_EQ (labStatsRowTexts (input)[22], "1:05");
}

TEST (TavroLabTexts, TheComparisonOverDistinctIdsGivesThePinnedNumbers)
{
    using tavro::compareTavroWithShuffle;
    const auto seed = TavroLabView::comparisonSeed;

    // The first number is the ids times 8: 8 x 8 = 64 and 50 x 8 = 400. The rest depends on the
    // fixed seed, so a change to the generator or to either selection method shows up here.
    EXPECT_EQ (joined (labComparisonRowTexts (compareTavroWithShuffle (distinctIds (8), 8, seed))), "64|0|19|8.0|7.9|2|1");
    EXPECT_EQ (joined (labComparisonRowTexts (compareTavroWithShuffle (distinctIds (50), 8, seed))), "400|0|151|50.0|42.4|6|1");

    tavro::TavroComparison comparison;
    const auto gold = TavroPalette::gold;
    const auto text = TavroPalette::text;
    // Rows 1, 3 and 5 are the Tavro's. A fresh comparison has no repeats, so row 1 starts gold; a
    // single repeat below takes the gold from it.
    EXPECT_EQ (labComparisonRowColours (comparison), (std::array<juce::Colour, 7> { text, gold, text, gold, text, gold, text }));
    comparison.tavroRepeatsInCycle = 1;
    EXPECT_EQ (labComparisonRowColours (comparison)[1], text);
}

TEST (TavroLabLayout, PlacesBothColumnsAndKeepsEverythingInsideAnySize)
{
    // At the window's opening size the page is 860 x 724: everything fits, the hint gets what remains.
    const auto layout = TavroLabView::layoutFor (860, 724, false);
    // Three gaps of 24 leave (860 - 72) / 2 = 394 for each column, and the right one starts at 24
    // + 394 + 24 = 442. Downwards, 14 rows of 24 from 110 end at 446; 12 more give the session
    // title at 458, and its 26 px lead to row 14 at 484.
    ASSERT_EQ (layout.rows.size(), 43u);
    EXPECT_EQ (layout.rows[0], juce::Rectangle<int> (24, 110, 394, 24));
    EXPECT_EQ (layout.rows[14], juce::Rectangle<int> (24, 484, 394, 24));   // "Tracks played"
    EXPECT_EQ (layout.rows[23], juce::Rectangle<int> (442, 110, 394, 24));  // "Audio device"
    EXPECT_EQ (layout.rows[36], juce::Rectangle<int> (442, 460, 394, 24));  // "Selections compared"
    EXPECT_EQ (layout.sessionTitle, juce::Rectangle<int> (24, 458, 394, 26));
    EXPECT_EQ (layout.comparisonTitle, juce::Rectangle<int> (442, 434, 394, 26));
    EXPECT_EQ (layout.button, juce::Rectangle<int> (442, 640, 210, 34));
    // Starts 8 below the button's end at 674 and stops 18 above the bottom of the page: 724 - 18 -
    // 682 = 24.
    EXPECT_EQ (layout.hint, juce::Rectangle<int> (442, 682, 394, 24));
    EXPECT_TRUE (TavroLabView::layoutFor (860, 724, true).hint.isEmpty());
    EXPECT_EQ (TavroLabView::requiredHeight(), 718);

    // Where the page scrolls anyway, the hint gets its full height below the button.
    EXPECT_EQ (TavroLabView::contentHeightFor (724), 724);
    EXPECT_EQ (TavroLabView::contentHeightFor (718), 718);
    EXPECT_EQ (TavroLabView::contentHeightFor (544), 766);
    EXPECT_EQ (TavroLabView::layoutFor (600, 766, false).hint.getHeight(), 40);

    for (const auto& [w, h] : { std::pair { 48, 30 }, std::pair { 0, 0 }, std::pair { 100, 200 } })
    {
        const auto small = TavroLabView::layoutFor (w, h, false);
        for (const auto& r : small.rows)
        {
            EXPECT_GE (r.getWidth(), 0);
            EXPECT_GE (r.getHeight(), 0);
            // Rows are cut off 18 px above the bottom, at 182 for a height of 200. For heights of
            // 30 and 0 that would leave less than 18, so 18 is the limit there.
            EXPECT_LE (r.getBottom(), std::max (h - 18, 18));
        }
    }
}

TEST_F (LabViewTest, ScrollsOnlyWhereThePageIsTooShort)
{
    EXPECT_EQ (lab->getContent().getHeight(), 724);
    EXPECT_FALSE (lab->getViewport().canScrollVertically());
    EXPECT_EQ (lab->getCompareButton().getBounds(), juce::Rectangle<int> (442, 640, 210, 34));

    // The window's smallest size: 600 x 544 beside the right column.
    lab->setSize (600, 544);
    EXPECT_EQ (lab->getContent().getHeight(), 766);
    EXPECT_TRUE (lab->getViewport().canScrollVertically());
    // Same place as on the wide page, 640 + 34, and below the visible 544 px, so the button is
    // reached by scrolling.
    EXPECT_EQ (lab->getCompareButton().getBottom(), 674);
    EXPECT_GT (lab->getCompareButton().getWidth(), 0);
}

TEST_F (LabViewTest, ShowsTheJourneyOverARealControllerAndLibrary)
{
    const auto ids = addTracks (10);
    // The skip needs a running journey, so entering comes first. It is what makes the skip count 1
    // and the rate more than zero.
    ASSERT_TRUE (playback->enterTavro (ids, "my-tavro:all", 4294967295u));
    playback->skip();

    // Carries no journey data, so the seed, the source size and the skips on screen must have come
    // from the controller.
    PlaybackSnapshot snapshot;
    snapshot.analyserRunning = false;
    lab->setVisualiserStats (4.256, 0);
    lab->setPlaybackState (snapshot);

    EXPECT_EQ (value ("Seed"), "4294967295");
    EXPECT_EQ (value ("Source size"), "10");
    EXPECT_EQ (value ("Skips"), "1");
    EXPECT_EQ (value ("Skip rate"), labPercentText (playback->labReport().skipRate));
    // Without this the line above would also pass if both sides were zero.
    EXPECT_NE (value ("Skip rate"), "0.0%");
    EXPECT_EQ (value ("Audio device"), "none");
    EXPECT_EQ (value ("Analyser running"), "no");
    EXPECT_EQ (value ("Visualiser frame"), "4.26 ms");
    EXPECT_EQ (value ("Visualiser detail"), "minimal");
    EXPECT_EQ (value ("Underruns"), "0");
    EXPECT_EQ (row (27).getValueColour(), TavroPalette::text);
}

TEST_F (LabViewTest, ComparesOnlyWithEightTracksOrMore)
{
    addTracks (7);
    lab->getCompareButton().triggerClick();
    // triggerClick only posts a message. Without running the loop, the dashes would be checked
    // before the click was handled and the test would prove nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (comparisonValues(), "-|-|-|-|-|-|-");
    EXPECT_FALSE (lab->isComparisonShown());
    EXPECT_FALSE (TavroLabView::layoutFor (860, 724, lab->isComparisonShown()).hint.isEmpty());

    // The eighth track reaches the minimum. Called directly, the comparison has filled the rows by
    // the time it returns.
    addTracks (1, 7);
    lab->runComparison();
    // The same numbers as for the made-up ids in the texts test: the library's own ids differ, but
    // only their count and the seed matter.
    EXPECT_EQ (comparisonValues(), "64|0|19|8.0|7.9|2|1");
    EXPECT_TRUE (lab->isComparisonShown());
}

TEST_F (LabViewTest, ComparesTheWholeLibraryAndColoursTheTavroGold)
{
    addTracks (50);
    lab->runComparison();

    EXPECT_EQ (comparisonValues(), "400|0|151|50.0|42.4|6|1");
    // The comparison starts at row 36, so its Tavro rows 1, 3 and 5 are 37, 39 and 41 here.
    EXPECT_EQ (row (37).getValueColour(), TavroPalette::gold);   // Tavro repeats in cycle, 0
    EXPECT_EQ (row (38).getValueColour(), TavroPalette::text);
    EXPECT_EQ (row (39).getValueColour(), TavroPalette::gold);
    EXPECT_TRUE (lab->isComparisonShown());
}
