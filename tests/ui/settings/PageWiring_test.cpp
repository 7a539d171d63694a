// What the window's content does when the settings, about and Verse pages call back: the
// pages they lead to, the reduced-motion flag, and the Verse's sign-in notice.

#include "ui/MainComponent.h"

#include "core/infra/SettingsStore.h"
#include "support/ScratchFolder.h"
#include "ui/WindowServices.h"
#include "ui/settings/AboutView.h"
#include "ui/settings/SettingsView.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/WidgetTestSupport.h"
#include "ui/verse/ForthcomingView.h"
#include "ui/verse/VerseFeedView.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using View = MainComponent::View;

namespace
{
// Builds a real MainComponent over a new scratch database for each test, works its pages through
// their buttons and callbacks, and checks the view, the stores and the playback that result. The
// services have to be open before the content is made from them, and the content has to go before
// they close. Tests reach a page by its type among the content's direct children, so a page nested
// deeper would not be found.
struct PageWiringTest : ::testing::Test, tavro::test::WindowServices
{
    tavro::test::ScratchFolder scratch;
    std::unique_ptr<MainComponent> content;

    void SetUp() override
    {
        // A failure here skips the test body, but TearDown still runs, with content null, which
        // reset() accepts.
        ASSERT_TRUE (open (scratch.file ("library.db"))) << database.lastError();
        content = std::make_unique<MainComponent> (windowServices());
        content->setSize (1440, 900);
    }

    void TearDown() override
    {
        content.reset();
        close();
    }

    // Returns the first child of the type. A reference cannot be null, so a missing page is
    // recorded as a failure and the throw ends the test.
    template <typename Page>
    Page& page()
    {
        for (auto* child : content->getChildren())
            if (auto* found = dynamic_cast<Page*> (child))
                return *found;
        ADD_FAILURE() << "no such page";
        throw std::logic_error ("no such page");
    }

    // Reads the page's own flag; isShowing() would also need a parent on the desktop, where the
    // fixture never puts the content.
    template <typename Page>
    bool showing() { return page<Page>().isVisible(); }
};
} // namespace

TEST_F (PageWiringTest, SettingsAboutAndBackLeadToTheirPagesEachRefreshedAsItShows)
{
    content->showView (View::Settings);
    EXPECT_TRUE (showing<SettingsView>());

    // Written straight to the store, with no library notice from the test: the count of 1 checks
    // that showing the already current view reads again.
    ASSERT_TRUE (libraryStore->addRoot ("/media/listener/Music").has_value());
    content->showView (View::Settings);   // shown again: read again
    EXPECT_EQ (page<SettingsView>().content().watchedFolders().size(), 1u);

    page<SettingsView>().content().aboutButton().triggerClick();
    // triggerClick() only posts the click, so the messages have to run before its effect can be
    // checked.
    tavro::test::pumpMessages();
    EXPECT_EQ (content->currentView(), View::About);
    EXPECT_TRUE (showing<AboutView>());
    EXPECT_FALSE (showing<SettingsView>());
    EXPECT_EQ (content->chromeState().sidebarEntry, NavigationTarget::Settings);

    page<AboutView>().content().backButton().triggerClick();
    tavro::test::pumpMessages();
    EXPECT_EQ (content->currentView(), View::Settings);
}

TEST_F (PageWiringTest, ReducedMotionReachesTheWindowAndTheLabSwitchLeavesOnlyTheLabPage)
{
    auto& settingsPage = page<SettingsView>();
    settingsPage.content().reducedMotionToggle().triggerClick();
    tavro::test::pumpMessages();
    EXPECT_TRUE (content->isReducedMotion());
    // The fallback is false, so true proves that the choice was stored.
    EXPECT_TRUE (settings->getBool ("appearance.reducedMotion", false));

    // Switching the lab off on another page changes no page; on the lab page it goes back
    // to Now Playing.
    auto& labToggle = settingsPage.content().labToggle();
    content->showView (View::Settings);
    // A synchronous notification runs the callback before the call returns, so no messages need
    // pumping.
    labToggle.setToggleState (true, juce::sendNotificationSync);
    labToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (content->currentView(), View::Settings);

    content->showView (View::Lab);
    // The toggle was left off above, and setting an unchanged state notifies nobody: it has to go
    // on before going off can count.
    labToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (content->currentView(), View::Lab);
    labToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (content->currentView(), View::NowPlaying);
}

TEST_F (PageWiringTest, ClearingTheHistoryKeepsTheJourneyUnderWayFromComingBackAtShutdown)
{
    const auto a = addSilentTrack (scratch.file ("a.wav"), "A");
    const auto b = addSilentTrack (scratch.file ("b.wav"), "B");
    ASSERT_TRUE (playback->enterTavro ({ a, b }, "my-tavro:all", 3u));
    // Shows that a saved journey exists; without it the check after clearing would prove nothing.
    ASSERT_TRUE (sessions->loadCurrent ({ a, b }).has_value());

    content->showView (View::Settings);
    page<SettingsView>().content().clearHistoryButton().triggerClick();
    tavro::test::pumpMessages();
    ASSERT_FALSE (sessions->loadCurrent ({ a, b }).has_value());

    playback->next();
    playback->saveSession();   // what the shutdown does
    EXPECT_FALSE (sessions->loadCurrent ({ a, b }).has_value());
    // Clearing takes away what is saved, not what is playing: the journey goes on in memory.
    EXPECT_TRUE (playback->playbackSession().current().has_value());
}

TEST_F (PageWiringTest, ListeningToAnyShareOpensTheCataloguePageAndSignInShowsItsNotice)
{
    content->showView (View::Verse);
    auto& feed = page<VerseFeedView>();
    ASSERT_TRUE (feed.isVisible());
    EXPECT_TRUE (verse->isInVerse());
    ASSERT_FALSE (feed.shares().empty());

    feed.onListen (feed.shares().back());
    EXPECT_EQ (content->currentView(), View::Catalogue);
    EXPECT_TRUE (showing<ForthcomingView>());
    EXPECT_FALSE (verse->isInVerse());
    EXPECT_EQ (page<ForthcomingView>().card().title, "Korvane Didir");

    // Called while the catalogue page shows, so the notice is looked for over the window's
    // content, not in the feed.
    feed.onSignIn();
    TavroPromptOverlay* notice = nullptr;
    for (auto* child : content->getChildren())
        if (auto* overlay = dynamic_cast<TavroPromptOverlay*> (child))
            notice = overlay;
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->getTitle(), "Sign In");
    EXPECT_EQ (notice->getMessage(), "Account sign-in is not available in this build. When Korvane Didir catalogue auth "
                                     "ships, Sign In will open here.");
    // The notice owns itself, so it is closed here while its parent still exists.
    notice->close();
}
