/*
 * Checks the line of text that scanStatusText makes from a ScanProgress: a file count with a
 * percentage while a scan runs, then how many files were added and seen, or nothing when both
 * counts are zero.
 */
#include "ui/chrome/ScanStatusText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tavro::app;
using tavro::app::ui::scanStatusText;

TEST (ScanStatusText, ShowsARunningScansShareRoundedHalvesToEvenButWholeOnlyAtTheEndThenItsCounts)
{
    const auto running = [] (int seen, double fraction)
    {
        ScanProgress progress;
        progress.running = true;
        progress.filesSeen = seen;
        progress.fraction = fraction;
        return progress;
    };

    // Eighths are exact in binary, so 12.5, 37.5 and 62.5 are true ties and go to the even
    // neighbour: 12, 38 and 62. Plain rounding would turn 99.51 into 100; here 99 stays until the
    // fraction reaches 1. NaN counts as 0, and 7.0 is held at 100.
    const std::pair<ScanProgress, const char*> cases[] = {
        { running (120, 0.45), "Indexing: 120 files, 45%" },
        { running (0, 0.0), "Indexing: 0 files, 0%" },
        { running (8, 0.125), "Indexing: 8 files, 12%" },   // 12.5
        { running (8, 0.375), "Indexing: 8 files, 38%" },   // 37.5
        { running (8, 0.625), "Indexing: 8 files, 62%" },   // 62.5
        { running (3, 1.0), "Indexing: 3 files, 100%" },
        { running (60000, 0.9951), "Indexing: 60000 files, 99%" },   // whole only at the last file
        { running (60000, 0.9999), "Indexing: 60000 files, 99%" },
        { running (3, std::numeric_limits<double>::quiet_NaN()), "Indexing: 3 files, 0%" },
        { running (3, 7.0), "Indexing: 3 files, 100%" },
    };
    for (const auto& [progress, text] : cases)
        EXPECT_EQ (scanStatusText (progress), juce::String (text)) << text;

    ScanProgress finished;
    finished.filesSeen = 120;
    finished.added = 12;
    finished.fraction = 1.0;
    EXPECT_EQ (scanStatusText (finished), juce::String ("12 added, 120 seen"));

    finished.filesSeen = 0;
    finished.added = 0;
    EXPECT_TRUE (scanStatusText (finished).isEmpty());
}
