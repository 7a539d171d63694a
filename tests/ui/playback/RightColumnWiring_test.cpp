// The right column and the lab page inside the window's content: where they go, which
// snapshots reach them, and the insight panel's way to the lab.

#include "ui/MainComponent.h"
#include "ui/chrome/SidebarComponent.h"

#include "support/ScratchFolder.h"
#include "support/SyntheticMouse.h"
#include "ui/WindowServices.h"
#include "ui/playback/NowPlayingView.h"
#include "ui/playback/TavroInsightPanel.h"
#include "ui/playback/TavroLabTexts.h"
#include "ui/playback/TavroLabView.h"
#include "ui/playback/TavroQueueComponent.h"
#include "ui/theme/StatRow.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using View = MainComponent::View;

namespace
{
// Holds the whole window content at 1440 x 900 over a scratch library, so the tests see the real
// wiring between playback, the column and the lab page.
struct RightColumnTest : ::testing::Test, tavro::test::WindowServices
{
    tavro::test::ScratchFolder scratch;
    std::unique_ptr<MainComponent> content;

    void SetUp() override
    {
        ASSERT_TRUE (open (scratch.file ("library.db"))) << database.lastError();
        // With its timer stopped, playback does not tick by itself between steps; tests call
        // notifyListeners when they want a snapshot sent.
        playback->stopTimer();
        content = std::make_unique<MainComponent> (windowServices());
        content->setSize (1440, 900);
    }

    void TearDown() override
    {
        // The content uses the services, so it is destroyed before they close.
        content.reset();
        close();
    }

    // Returns the ids in the order the tracks were added: 2 gives those of "Track 0" and "Track
    // 1".
    std::vector<std::string> addTracks (int count)
    {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i)
        {
            const juce::String number (i);
            ids.push_back (addSilentTrack (scratch.file ("t" + number + ".wav"), ("Track " + number).toStdString()));
        }
        return ids;
    }

    // Looks the row up by its label, not its index. The fallback differs from "-", so a missing
    // row cannot pass for an empty value.
    juce::String labValue (const char* label) const
    {
        for (const auto& row : content->labPage().statRows())
            if (row->getLabel() == label)
                return row->getValue();
        return "(no row)";
    }
};
} // namespace

TEST_F (RightColumnTest, StandsBesideNowPlayingAndTheLabOnlyWhenWide)
{
    auto& queue = content->queueComponent();
    auto& panel = content->insightPanelComponent();
    const auto expected = MainComponent::layoutFor (content->getLocalBounds(), View::NowPlaying);

    EXPECT_TRUE (queue.isVisible() && panel.isVisible());
    EXPECT_EQ (queue.getBounds(), expected.queue);
    EXPECT_EQ (panel.getBounds(), expected.insightPanel);
    EXPECT_EQ (panel.getHeight(), 216);

    content->showView (View::Tracks);
    EXPECT_FALSE (queue.isVisible() || panel.isVisible());
    EXPECT_EQ (queue.getBounds(), expected.queue);   // kept while hidden

    content->showView (View::Lab);
    EXPECT_TRUE (queue.isVisible() && panel.isVisible() && content->labPage().isVisible());
    EXPECT_EQ (content->labPage().getWidth(), 860);

    // One pixel below 1180 the column gives up its room. At 1440 the page leaves 580 pixels to the
    // rest of the window, at 1179 only 220, so it grows from 860 to 959 in a narrower window.
    content->setSize (1179, 900);
    EXPECT_FALSE (queue.isVisible() || panel.isVisible());
    EXPECT_EQ (content->labPage().getWidth(), 959);

    // The queue and the panel lie above the sidebar and under every page.
    const auto& children = content->getChildren();
    // JUCE draws later children in front of earlier ones, so rising indexes prove the stacking
    // order.
    EXPECT_LT (children.indexOf (&content->sidebarComponent()), children.indexOf (&queue));
    EXPECT_LT (children.indexOf (&queue), children.indexOf (&panel));
    EXPECT_LT (children.indexOf (&panel), children.indexOf (&content->labPage()));
}

TEST_F (RightColumnTest, TheInsightLinkOpensTheLab)
{
    auto& panel = content->insightPanelComponent();
    const auto link = panel.labLinkBounds().getCentre().toFloat();
    // The event goes straight to the panel, so its position is in the panel's own coordinates.
    panel.mouseUp (tavro::test::mouseEventAt (panel, link));

    EXPECT_EQ (content->currentView(), View::Lab);
    EXPECT_TRUE (content->labPage().isVisible());
}

TEST_F (RightColumnTest, SnapshotsReachTheColumnAlwaysAndTheLabWhileItShows)
{
    const auto ids = addTracks (10);
    // The seed is given explicitly so that the lab's "Seed" row has a known value to show.
    ASSERT_TRUE (playback->enterTavro (ids, "my-tavro:all", 77u));
    playback->notifyListeners();

    EXPECT_EQ (content->queueComponent().getTrackCount(), 9);   // the current track and 8 to come
    EXPECT_EQ (content->insightPanelComponent().statRows()[0]->getValue(), "1 of 10");
    EXPECT_EQ (labValue ("Seed"), "-");   // hidden: not fed

    // No notification follows these two skips, so the lab can only learn of them when it is shown.
    playback->skip();
    playback->skip();

    // Shown after the journey moved, it holds the current values at once.
    content->showView (View::Lab);
    EXPECT_EQ (labValue ("Seed"), "77");
    EXPECT_EQ (labValue ("Skips"), "2");

    // Now that the lab is visible, an ordinary notification has to reach it, raising the count
    // from 2 to 3.
    playback->skip();
    playback->notifyListeners();
    EXPECT_EQ (labValue ("Skips"), "3");
}

TEST_F (RightColumnTest, TheLabShowsTheVisualisersRealFrameCostAndDetail)
{
    const auto ids = addTracks (3);
    ASSERT_TRUE (playback->enterTavro (ids, "my-tavro:all", 5u));
    playback->notifyListeners();

    // A frame of the Now Playing page's Ruredo Vizaror, drawn and timed.
    (void) content->renderSnapshot (1.0f);
    auto& nowPlaying = content->nowPlayingPage();
    // Read before the view changes, as the value the lab must repeat. A cost of zero would mean
    // that no frame had been timed and the comparison proved nothing.
    const double cost = nowPlaying.visualFrameCostMs();
    ASSERT_GT (cost, 0.0);

    content->showView (View::Lab);
    // Ticks arrive only while messages are dispatched; at 12 Hz one comes about every 83 ms, so
    // 300 ms leaves room for about three.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);   // the 12 Hz timer ticks
    playback->notifyListeners();

    // Compares with the cost saved earlier, so those ticks must not have replaced the last real
    // frame's figure while the lab was in front.
    EXPECT_EQ (labValue ("Visualiser frame"), labFixedText (cost, 2) + " ms");
    EXPECT_EQ (labValue ("Visualiser detail"), labDetailText (nowPlaying.visualDetailLevel()));
}
