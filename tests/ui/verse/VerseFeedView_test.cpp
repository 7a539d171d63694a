// The Verse page over a gateway that records what it is told: where a click in a row lands,
// with and without a scroll bar, which shares can be listened to, resonance the gateway
// stores or refuses, and entering and leaving the Verse as the page shows and hides.

#include "ui/verse/VerseFeedView.h"

#include "core/verse/CatalogueGateway.h"
#include "core/verse/VerseGateway.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using Zone = VerseFeedView::Zone;

namespace
{
// Answers from the public fields a test sets and keeps a record of the calls. Entering, leaving
// and reading the feed share one list, so their order can be checked; resonance requests go into a
// list of their own.
class ScriptedGateway final : public VerseGateway
{
public:
    bool isAvailable() override { return true; }
    std::string statusText() override { return {}; }
    bool enterVerse() override { events.push_back ("enter"); return true; }
    void leaveVerse() override { events.push_back ("leave"); }
    // Stays false even after enterVerse, so the tests judge entering and leaving by the recorded
    // events.
    bool isInVerse() const override { return false; }
    // Returns a copy: what the page changes in its rows does not reach this list, and a later
    // change to the list reaches the page only when it reads the feed again.
    std::vector<VerseShare> feed() override { events.push_back ("feed"); return shares; }
    VerseShareCheck checkShare (const std::string&) override { return {}; }
    bool share (const std::string&, const std::optional<std::string>&) override { return false; }
    VerseRightsBasis rightsBasisFor (const VerseTrackReference&) override { return VerseRightsBasis::unavailable; }
    bool setResonated (const std::string& shareId, bool resonated) override
    {
        // Recorded before the answer is given, so a refused request appears in the list as well.
        resonances.emplace_back (shareId, resonated);
        return ! refusesResonance;
    }

    std::vector<VerseShare> shares;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, bool>> resonances;
    bool refusesResonance = false;
};

// The count and the listener's own mark are set independently, which lets a test build a share
// that is marked although its count is 0.
VerseShare shareOf (const std::string& id, VerseRightsBasis basis, int resonateCount = 3, bool resonated = false)
{
    VerseShare share;
    share.shareId = id;
    share.track.title = "Title " + id;
    share.track.artist = "Artist";
    share.sharerDisplayName = "A listener";
    share.listenerCount = 5;
    share.resonateCount = resonateCount;
    share.rightsBasis = basis;
    share.userResonated = resonated;
    return share;
}

// The gateways are declared before the page that is built on them. Members are destroyed in
// reverse order, so the page goes first and can still reach them while it is torn down.
struct VerseFeedViewTest : ::testing::Test
{
    ScriptedGateway gateway;
    OfflineCatalogueGateway catalogue;
    std::unique_ptr<VerseFeedView> page;
    std::vector<std::string> listened;

    // Set gateway.shares before calling this, because refresh() reads the feed here without the
    // page being shown. A second call destroys the previous page, and references to it become
    // invalid.
    VerseFeedView& makePage (int width, int height)
    {
        page = std::make_unique<VerseFeedView> (gateway, catalogue);
        page->onListen = [this] (const VerseShare& share) { listened.push_back (share.shareId); };
        page->setSize (width, height);
        page->refresh();
        return *page;
    }

    // A click at x in the row's own coordinates, as the list box hands it over.
    void clickRow (int row, int x)
    {
        page->listBoxItemClicked (row, tavro::test::mouseEventAt (*page, { (float) x, 40.0f }));
    }
};
} // namespace

TEST (VerseFeedZones, ResonateTakesTheLast104PixelsAndListenThe100BeforeThem)
{
    // In a row 800 wide Resonate begins at 800 - 104 = 696 and Listen at 696 - 100 = 596. The
    // boundaries are not clamped to the row: at width 90 Resonate begins at -14 and so takes x =
    // 0, and at width 150 Listen spans -54 to 45 and so takes x = -5.
    const struct { int x, width; Zone zone; } cases[] = {
        { 799, 800, Zone::resonate }, { 696, 800, Zone::resonate }, { 695, 800, Zone::listen },
        { 650, 800, Zone::listen },   { 596, 800, Zone::listen },   { 595, 800, Zone::none },
        { 0, 800, Zone::none },       { 0, 90, Zone::resonate },    { -5, 150, Zone::listen },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VerseFeedView::zoneAt (c.x, c.width), c.zone) << c.x << " of " << c.width;

    // The zones hold the painted buttons, whatever the row's width.
    for (const int width : { 400, 800, 1200 })
    {
        const auto row = VerseFeedView::layoutRow (width, VerseFeedView::rowHeight);
        EXPECT_EQ (VerseFeedView::zoneAt (row.resonateButton.getX(), width), Zone::resonate);
        // getRight() is the first pixel after the button, so the last one inside it is one less.
        EXPECT_EQ (VerseFeedView::zoneAt (row.resonateButton.getRight() - 1, width), Zone::resonate);
        EXPECT_EQ (VerseFeedView::zoneAt (row.listenButton.getX(), width), Zone::listen);
        EXPECT_EQ (VerseFeedView::zoneAt (row.listenButton.getRight() - 1, width), Zone::listen);
        // The 12 pixels right of the painted button still count as Resonate, so the zone of 104
        // holds a button of 92. The text ends at width - 216, which is 12 pixels before Listen's
        // zone begins.
        EXPECT_EQ (row.resonateButton.getRight(), width - 12);
        EXPECT_EQ (row.listenButton.getRight(), row.resonateButton.getX());
        EXPECT_EQ (row.text.getRight(), width - 12 - 204);
    }
}

TEST_F (VerseFeedViewTest, AClickOnThePaintedResonateButtonResonatesAlsoBesideAScrollBar)
{
    // Two rows fit into the page's height of 600 and thirty do not, which brings up the scroll bar
    // and narrows the rows.
    for (const int shareCount : { 2, 30 })
    {
        gateway.shares.clear();
        for (int i = 0; i < shareCount; ++i)
            gateway.shares.push_back (shareOf (juce::String ("s" + juce::String (i)).toStdString(), VerseRightsBasis::korvaneCatalogue));
        makePage (800, 600);

        const int rowWidth = page->listBox().getVisibleRowWidth();
        EXPECT_EQ (rowWidth < 800, shareCount == 30) << "a scroll bar only for the long feed";

        // The painted button's left edge, which in the list box's width would be Listen's.
        const auto buttons = VerseFeedView::layoutRow (rowWidth, VerseFeedView::rowHeight);
        // The fixture lives through both passes of the loop, so clicks recorded in the first would
        // otherwise be counted in the second.
        listened.clear();
        gateway.resonances.clear();
        // With a bar of 8 pixels, for example, rows are 792 wide, the button starts at 688 and
        // this click lands at 690. Measured against the full 800 it would fall short of 696 and
        // count as Listen, so the page has to use the visible row width.
        clickRow (0, buttons.resonateButton.getX() + 2);
        EXPECT_TRUE (listened.empty());
        ASSERT_EQ (gateway.resonances.size(), 1u);
        EXPECT_TRUE (page->shares()[0].userResonated);

        clickRow (1, buttons.listenButton.getCentreX());
        EXPECT_EQ (listened, std::vector<std::string> { "s1" });

        // A click on the text belongs to neither zone, so both records keep their single entry.
        clickRow (1, buttons.text.getCentreX());
        EXPECT_EQ (listened.size(), 1u);
        EXPECT_EQ (gateway.resonances.size(), 1u);
    }
}

TEST_F (VerseFeedViewTest, ListenOnlyForSharesTheListenerCanPlay)
{
    gateway.shares = { shareOf ("catalogue", VerseRightsBasis::korvaneCatalogue), shareOf ("own", VerseRightsBasis::listenersOwnCopy),
                       shareOf ("provider", VerseRightsBasis::licensedProvider), shareOf ("none", VerseRightsBasis::unavailable) };
    makePage (900, 600);

    // The four shares are rows 0 to 3; -1 and 4 are just outside and must be ignored. Of the rest,
    // only the catalogue share and the listener's own copy are passed on.
    for (int row = -1; row <= 4; ++row)
        page->listen (row);
    EXPECT_EQ (listened, (std::vector<std::string> { "catalogue", "own" }));

    page->onListen = nullptr;
    // Row 0 was playable a moment ago, so only the missing callback can keep the list at two.
    page->listen (0);   // nothing wired: nothing happens
    EXPECT_EQ (listened.size(), 2u);
}

TEST_F (VerseFeedViewTest, ResonanceChangesTheRowOnlyWhenTheGatewayStoredIt)
{
    gateway.shares = { shareOf ("a", VerseRightsBasis::unavailable, 3), shareOf ("b", VerseRightsBasis::unavailable, 0, true) };
    makePage (900, 600);

    // The gateway is asked first and the row follows its answer. After a refusal both the mark and
    // the count must be as before, or the page would show resonance that was not stored.
    gateway.refusesResonance = true;
    page->toggleResonate (0);
    EXPECT_FALSE (page->shares()[0].userResonated);
    EXPECT_EQ (page->shares()[0].resonateCount, 3);

    gateway.refusesResonance = false;
    // The same request succeeds now: the count goes from 3 to 4, and the next toggle takes it back
    // to 3.
    page->toggleResonate (0);
    EXPECT_TRUE (page->shares()[0].userResonated);
    EXPECT_EQ (page->shares()[0].resonateCount, 4);
    page->toggleResonate (0);
    EXPECT_FALSE (page->shares()[0].userResonated);
    EXPECT_EQ (page->shares()[0].resonateCount, 3);

    // A count that is already 0 stays there.
    page->toggleResonate (1);
    EXPECT_FALSE (page->shares()[1].userResonated);
    EXPECT_EQ (page->shares()[1].resonateCount, 0);

    // There are only rows 0 and 1, so this must not reach the gateway; the list below has no entry
    // for it.
    page->toggleResonate (2);
    // The first entry is the refused request and the second its repetition, both asking for true
    // because the refusal left the row unmarked.
    EXPECT_EQ (gateway.resonances, (std::vector<std::pair<std::string, bool>> {
                                       { "a", true }, { "a", true }, { "a", false }, { "b", false } }));
    // The feed was read once, when the page was made: resonance edits the rows in place.
    EXPECT_EQ (std::count (gateway.events.begin(), gateway.events.end(), "feed"), 1);
}

TEST_F (VerseFeedViewTest, ShowingEntersTheVerseAndReadsTheFeedAndHidingLeavesIt)
{
    page = std::make_unique<VerseFeedView> (gateway, catalogue);
    // Hiding a page that was not shown must not leave a Verse it did not enter.
    page->setVisible (false);
    EXPECT_TRUE (gateway.events.empty());

    // The share is added after the page was built, so it can appear only if showing the page reads
    // the feed.
    gateway.shares = { shareOf ("a", VerseRightsBasis::unavailable) };
    page->setVisible (true);
    // Order matters in this comparison: the Verse is entered before its feed is read.
    EXPECT_EQ (gateway.events, (std::vector<std::string> { "enter", "feed" }));
    EXPECT_EQ (page->getNumRows(), 1);

    page->setVisible (false);
    EXPECT_EQ (gateway.events.back(), "leave");
}

TEST_F (VerseFeedViewTest, AnEmptyFeedSaysSoAndHasNoRows)
{
    makePage (900, 600);
    EXPECT_EQ (page->getNumRows(), 0);

    // Painting rows that do not exist (a list box asks for its visible slots) draws nothing.
    juce::Image image (juce::Image::ARGB, 900, VerseFeedView::rowHeight, true);
    juce::Graphics g (image);
    // Row 0 is already past the end of an empty feed. It is passed as selected, so a selection
    // highlight painted before the range check would show.
    page->paintListBoxItem (0, g, 900, VerseFeedView::rowHeight, true);
    page->paintListBoxItem (-1, g, 900, VerseFeedView::rowHeight, false);
    // The image starts out fully transparent, so paint at this point would leave some alpha.
    EXPECT_EQ (image.getPixelAt (450, 40).getAlpha(), 0);
}
