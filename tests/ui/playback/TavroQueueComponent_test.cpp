/*
 * Checks the queue list: the arithmetic that turns a height into rows and back, the labels and
 * counts for each mode, scrolling, the mouse, and how odd titles are drawn. Rows run from the
 * current track through the upcoming ones to a label band and the tracks already played, and the
 * band uses up a row index of its own. Double clicks and hovering depend on that arithmetic, so
 * the static tests come first and the fixture tests build on the same pixel positions. In those a
 * snapshot set on the queue rebuilds the list, and its entries are read back.
 */
#include "ui/playback/TavroQueueComponent.h"

#include "support/ScratchFolder.h"
#include "support/SyntheticMouse.h"
#include "ui/WindowServices.h"
#include "ui/playback/PlaybackTexts.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using Rows = TavroQueueComponent::Rows;
using Kind = Rows::Entry::Kind;

namespace
{
LibraryTrack track (const std::string& id, const std::string& title = "Song")
{
    LibraryTrack t;
    t.id = id;
    t.title = title;
    t.durationSeconds = 200.0;
    return t;
}

// The prefixes keep ids apart between the lists. Leaving out the current track keeps the optional
// empty, which moves the upcoming rows to index 0.
PlaybackSnapshot snapshotWith (bool hasCurrent, int upcoming, int recent, tavro::PlaybackMode mode = tavro::PlaybackMode::ordered)
{
    PlaybackSnapshot snapshot;
    snapshot.mode = mode;
    if (hasCurrent)
        snapshot.current = track ("current");
    for (int i = 0; i < upcoming; ++i)
        snapshot.upcoming.push_back (track (juce::String ("up-" + juce::String (i)).toStdString()));
    for (int i = 0; i < recent; ++i)
        snapshot.recent.push_back (track (juce::String ("recent-" + juce::String (i)).toStdString()));
    return snapshot;
}

// The queue is built on the library, so it is destroyed before the services close. Closing in
// TearDown also comes before the scratch folder, a member, is removed.
struct QueueTest : ::testing::Test, tavro::test::WindowServices
{
    tavro::test::ScratchFolder scratch;
    std::unique_ptr<TavroQueueComponent> queue;

    void SetUp() override
    {
        ASSERT_TRUE (open (scratch.file ("library.db"))) << database.lastError();
        queue = std::make_unique<TavroQueueComponent> (*library);
        queue->setSize (340, 420);
    }

    void TearDown() override
    {
        queue.reset();
        close();
    }
};
} // namespace

TEST (TavroQueueRows, HeightAndRowIndicesFollowTheBandsAtTheirEdges)
{
    // A list's height: 68 a row, the 44 px label band with recent rows, never below one row.
    EXPECT_EQ (Rows::heightFor (false, 0, 0), 68);
    EXPECT_EQ (Rows::heightFor (true, 0, 0), 68);
    EXPECT_EQ (Rows::heightFor (true, 3, 0), 272);
    EXPECT_EQ (Rows::heightFor (false, 0, 1), 68 + 44);
    EXPECT_EQ (Rows::heightFor (true, 8, 8), 68 * 17 + 44);

    // A y position and the row expected there, -1 for none. Tracing y = 248 with a current row and
    // two upcoming: 3 x 68 = 204 is the top of the label, 204 + 44 = 248 the top of the first
    // recent row, and the label has taken index 3, so the answer is 4. A band owns its top pixel
    // and not its bottom one: 67 is still row 0, 68 is row 1.
    struct Case
    {
        bool hasCurrent;
        std::size_t upcoming, recent;
        int y;
        int row;
    };

    const Case cases[] = {
        // With a current row: 0 current, 1..2 upcoming, 3 the label (never returned), 4.. recent.
        { true, 2, 2, 0, 0 },     { true, 2, 2, 67, 0 },    { true, 2, 2, 68, 1 },    { true, 2, 2, 135, 1 },
        { true, 2, 2, 136, 2 },   { true, 2, 2, 203, 2 },   { true, 2, 2, 204, -1 },  { true, 2, 2, 247, -1 },
        { true, 2, 2, 248, 4 },   { true, 2, 2, 315, 4 },   { true, 2, 2, 316, 5 },   { true, 2, 2, 383, 5 },
        { true, 2, 2, 384, -1 },  { true, 2, 2, -1, -1 },
        // Without one the upcoming rows start at 0.
        { false, 2, 1, 0, 0 },    { false, 2, 1, 67, 0 },   { false, 2, 1, 68, 1 },   { false, 2, 1, 136, -1 },
        { false, 2, 1, 179, -1 }, { false, 2, 1, 180, 3 },  { false, 2, 1, 247, 3 },  { false, 2, 1, 248, -1 },
        // Nothing already played: no label band, nothing below the last row.
        { true, 1, 0, 136, -1 },  { true, 0, 0, 68, -1 },   { false, 0, 0, 0, -1 },
        // Only recent rows: the label band comes first.
        { false, 0, 1, 43, -1 },  { false, 0, 1, 44, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Rows::rowIndexAt (c.y, c.hasCurrent, c.upcoming, c.recent), c.row)
            << "current " << c.hasCurrent << ", " << c.upcoming << " upcoming, " << c.recent << " recent, y " << c.y;
}

TEST (TavroQueueRows, HeaderCountsTracksInWords)
{
    EXPECT_EQ (TavroQueueComponent::trackCountText (0), "0 tracks");
    EXPECT_EQ (TavroQueueComponent::trackCountText (1), "1 track");
    EXPECT_EQ (TavroQueueComponent::trackCountText (9), "9 tracks");
}

TEST_F (QueueTest, NumbersRowsAndNamesThePlayedSectionByMode)
{
    queue->setPlaybackState (snapshotWith (true, 3, 2));
    auto entries = queue->getRows().entries();

    // One current, three upcoming, the label band and two recent make seven. The current track is
    // numbered 1 and the upcoming ones go on from it, while recent rows get a dash.
    ASSERT_EQ (entries.size(), 7u);
    EXPECT_EQ (entries[0].kind, Kind::current);
    EXPECT_EQ (entries[0].bounds, juce::Rectangle<int> (0, 0, queue->getRows().getWidth(), 68));
    juce::StringArray labels;
    for (const auto& entry : entries)
        labels.add (entry.label);
    EXPECT_EQ (labels.joinIntoString ("|"), "1|2|3|4|Already played|-|-");
    EXPECT_EQ (entries[4].kind, Kind::sectionLabel);
    EXPECT_EQ (entries[4].bounds.getHeight(), 44);
    EXPECT_EQ (entries[5].rowIndex, 5);
    // Current and upcoming only, 1 + 3; the two recent tracks are left out.
    EXPECT_EQ (queue->getTrackCount(), 4);

    queue->setPlaybackState (snapshotWith (false, 2, 1, tavro::PlaybackMode::tavro));
    // Has to be fetched again, because entries is a copy and does not follow the new snapshot.
    // With no current track the numbering starts at the first upcoming one.
    entries = queue->getRows().entries();
    labels.clear();
    for (const auto& entry : entries)
        labels.add (entry.label);
    EXPECT_EQ (labels.joinIntoString ("|"), "1|2|Already flowed|-");
    EXPECT_EQ (queue->getTrackCount(), 2);
}

TEST_F (QueueTest, AFullQueueScrollsAndCountsOnlyWhatIsToCome)
{
    queue->setPlaybackState (snapshotWith (true, 8, 8));

    // 17 rows of 68 and the band: 1156 + 44 = 1200, against 376 px of visible height.
    EXPECT_EQ (queue->getRows().getHeight(), 1200);
    EXPECT_EQ (queue->getTrackCount(), 9);
    EXPECT_EQ (queue->getViewport().getBounds(), juce::Rectangle<int> (2, 44, 336, 376));
    EXPECT_TRUE (queue->getViewport().canScrollVertically());
    EXPECT_FALSE (queue->getViewport().canScrollHorizontally());
    // The vertical scrollbar takes some of the width. Rows that kept the full 336 px would be
    // wider than the visible part and scroll sideways.
    EXPECT_EQ (queue->getRows().getWidth(), queue->getViewport().getMaximumVisibleWidth());

    // An empty queue keeps the height of one row although it has no entries, so height alone does
    // not tell how many rows there are.
    queue->setPlaybackState (PlaybackSnapshot());
    EXPECT_EQ (queue->getRows().getHeight(), 68);
    EXPECT_EQ (queue->getTrackCount(), 0);
    EXPECT_TRUE (queue->getRows().entries().empty());
}

TEST_F (QueueTest, DoubleClicksReachOnlyUpcomingAndRecentRows)
{
    // Kind and index go into one list, so the final comparison checks the order too and fails on
    // any extra call.
    std::vector<std::string> asked;
    queue->onPlayUpcoming = [&] (std::size_t index) { asked.push_back (juce::String ("upcoming " + juce::String (index)).toStdString()); };
    queue->onPlayRecent = [&] (std::size_t index) { asked.push_back (juce::String ("recent " + juce::String (index)).toStdString()); };
    queue->setPlaybackState (snapshotWith (true, 2, 2));
    auto& rows = queue->getRows();

    // With one current and two upcoming rows, upcoming tracks cover y 68 to 203, the label 204 to
    // 247 and recent ones 248 to 383. The callbacks get the place within their own list: row 4 is
    // recent 0 after taking off the current row, two upcoming and the label.
    const auto doubleClickAt = [&] (int y) { rows.mouseDoubleClick (tavro::test::mouseEventAt (rows, { 20.0f, (float) y })); };
    doubleClickAt (30);          // the current row
    doubleClickAt (210);         // the section label
    doubleClickAt (400);         // below every row
    doubleClickAt (100);         // upcoming 0
    doubleClickAt (180);         // upcoming 1
    doubleClickAt (250);         // recent 0
    doubleClickAt (320);         // recent 1

    EXPECT_EQ (asked, (std::vector<std::string> { "upcoming 0", "upcoming 1", "recent 0", "recent 1" }));

    // The row under the pointer is hovered, and nothing once it leaves.
    rows.mouseMove (tavro::test::mouseEventAt (rows, { 20.0f, 100.0f }));
    EXPECT_EQ (rows.hoveredRowIndex(), 1);
    rows.mouseMove (tavro::test::mouseEventAt (rows, { 20.0f, 210.0f }));
    EXPECT_EQ (rows.hoveredRowIndex(), -1);
    // Puts the hover on the current row first, so that leaving has something to clear; after the
    // label it was already -1.
    rows.mouseMove (tavro::test::mouseEventAt (rows, { 20.0f, 30.0f }));
    rows.mouseExit (tavro::test::mouseEventAt (rows, { 20.0f, 30.0f }));
    EXPECT_EQ (rows.hoveredRowIndex(), -1);
}

TEST_F (QueueTest, TextsFromStrangersStayOnTheirRow)
{
    // Titles and names can hold anything a tag or a peer put there.
    EXPECT_EQ (oneLineText ("Line one\nLine two\ttab\r", 400), "Line one Line two tab ");
    // Line breaks outside ASCII are replaced too. The literal is split because a hex escape takes
    // in all hex digits that follow, and b and c are hex digits.
    EXPECT_EQ (oneLineText (juce::String::fromUTF8 ("a\xc2\x85" "b\xe2\x80\xa8" "c"), 400), "a b c");
    EXPECT_EQ (oneLineText (juce::String::fromUTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"), 400),
               juce::String::fromUTF8 ("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"));
    // 200 characters are kept and one more is added to mark the cut, so the result is one longer
    // than the limit.
    EXPECT_EQ (oneLineText (juce::String::repeatedString ("x", 10000), 200).length(), 201);

    // A row with such a title paints only inside its own 68 px (the list below stays empty).
    auto snapshot = snapshotWith (true, 0, 0);
    snapshot.current->title = juce::String::repeatedString ("Very long\nname ", 2000).toStdString();
    snapshot.current->artist = "\x01\x02\n\n\n";
    queue->setPlaybackState (snapshot);
    auto& rows = queue->getRows();
    // Makes the list taller than its single row, after the snapshot that sets its height. At 68 px
    // anything painted below the row would fall outside the image and go unseen.
    rows.setSize (rows.getWidth(), 300);
    const auto image = rows.createComponentSnapshot (rows.getLocalBounds(), false, 1.0f);
    int marked = 0;
    // Starts just below the row, which ends at 68. The scale of 1 makes image and list coordinates
    // the same, and a pixel that was not painted stays fully transparent.
    for (int y = 70; y < 300; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            marked += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_EQ (marked, 0);
}
