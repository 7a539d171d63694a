// The window's content with its title bar and sidebar: where they go, what
// they are told at construction, what their clicks do, and the desktop push
// that every playback snapshot passes through.

#include "ui/MainComponent.h"

#include "core/platform/UserName.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticMouse.h"
#include "ui/WindowServices.h"
#include "ui/chrome/SidebarComponent.h"
#include "ui/chrome/TitleBarComponent.h"
#include "ui/library/TrackListView.h"
#include "ui/playback/NowPlayingView.h"
#include "ui/playback/TransportBar.h"
#include "ui/playback/WaveformComponent.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::mouseEventAt;
using View = MainComponent::View;

namespace
{
struct WindowChromeTest : ::testing::Test, tavro::test::WindowServices
{
    tavro::test::ScratchFolder scratch;
    std::unique_ptr<MainComponent> content;
    int64_t now = 1'700'000'000'000;

    void SetUp() override
    {
        ASSERT_TRUE (open (scratch.file ("library.db"))) << database.lastError();
        content = std::make_unique<MainComponent> (windowServices());
        content->setDesktopClock ([this] { return now; });
        content->setSize (1440, 900);
    }

    void TearDown() override
    {
        content.reset();
        close();
    }

    std::string addTrack (const std::string& title)
    {
        return addSilentTrack (scratch.file (title + ".wav"), title);
    }

    void click (juce::Component& component, juce::Point<int> at)
    {
        const auto event = mouseEventAt (component, at.toFloat());
        component.mouseMove (event);
        component.mouseUp (event);
    }

    static void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

    // The component of that class among the children (and their children) of the parent.
    template <typename Wanted>
    static Wanted* find (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* found = dynamic_cast<Wanted*> (child))
                return found;
            if (auto* found = find<Wanted> (*child))
                return found;
        }
        return nullptr;
    }
};
} // namespace

TEST (WindowChromeLayout, GivesTheRightColumnToNowPlayingAndTheLabOnlyWhenWide)
{
    const View allViews[] = { View::NowPlaying, View::Tracks, View::Albums, View::Artists, View::Playlists,
                              View::RecentlyAdded, View::Resonated, View::Search, View::AlbumTracks,
                              View::ArtistTracks, View::Playlist, View::Catalogue, View::Verse, View::Link,
                              View::Settings, View::About, View::Lab };

    for (const auto view : allViews)
    {
        const bool hasColumn = view == View::NowPlaying || view == View::Lab;
        const auto wide = MainComponent::layoutFor ({ 0, 0, 1180, 720 }, view);
        const auto narrow = MainComponent::layoutFor ({ 0, 0, 1179, 720 }, view);

        EXPECT_EQ (wide.rightColumn, hasColumn) << (int) view;
        EXPECT_EQ (wide.content.getWidth(), hasColumn ? 600 : 960) << (int) view;
        EXPECT_FALSE (narrow.rightColumn) << (int) view;
        EXPECT_EQ (narrow.content.getWidth(), 959) << (int) view;
    }
}

TEST_F (WindowChromeTest, LaysOutTheChromeAndNamesTheListenerAndThisDevice)
{
    auto& titleBar = content->titleBarComponent();
    auto& sidebar = content->sidebarComponent();

    EXPECT_EQ (titleBar.getBounds(), juce::Rectangle<int> (0, 0, 1440, 56));
    EXPECT_EQ (sidebar.getBounds(), juce::Rectangle<int> (0, 80, 220, 724));
    EXPECT_TRUE (titleBar.isVisible() && sidebar.isVisible());
    EXPECT_FALSE (sidebar.isCompact());

    content->setSize (939, 720);
    EXPECT_EQ (sidebar.getBounds(), juce::Rectangle<int> (0, 80, 64, 544));
    EXPECT_TRUE (sidebar.isCompact());

    // The title bar and sidebar lie under the pages and the menu bar, which come later.
    const auto& children = content->getChildren();
    EXPECT_LT (children.indexOf (&titleBar), children.indexOf (&sidebar));
    for (auto* child : children)
    {
        if (child != &titleBar && child != &sidebar && dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
        {
            EXPECT_GT (children.indexOf (child), children.indexOf (&sidebar));
        }
    }

    EXPECT_EQ (titleBar.statusLabel(), "Test Machine");
    EXPECT_EQ (titleBar.statusDotState(), 0);   // an unavailable link is never discoverable

    const auto name = juce::String::fromUTF8 (userFullName().c_str());
    EXPECT_EQ (sidebar.profileNameText(), name.isEmpty() ? juce::String ("Listener") : name);
    EXPECT_EQ (sidebar.profileSubtitleText(), "LOCAL LIBRARY");
    ASSERT_EQ (sidebar.deviceRows().size(), 1u);
    EXPECT_EQ (sidebar.deviceRows()[0].name, "Test Machine");
    EXPECT_EQ (sidebar.deviceRows()[0].subtitle, "This device");
    EXPECT_TRUE (sidebar.deviceRows()[0].online);
    EXPECT_TRUE (sidebar.deviceRows()[0].secondFlag);
}

TEST_F (WindowChromeTest, TabsGearAndSidebarRowsShowTheirPages)
{
    auto& titleBar = content->titleBarComponent();
    auto& sidebar = content->sidebarComponent();
    const auto tab = [&] (ProductArea area) { return TitleBarComponent::tabBounds (area, 56).getCentre(); };
    const auto row = [&] (NavigationTarget target)
    {
        for (const auto& r : sidebar.currentLayout().rows)
            if (r.target == target)
                return r.bounds.getCentre();
        return juce::Point<int>();
    };

    click (titleBar, tab (ProductArea::KorvaneDidir));
    EXPECT_EQ (content->currentView(), View::Catalogue);
    click (titleBar, tab (ProductArea::KorvaneVerse));
    EXPECT_EQ (content->currentView(), View::Verse);
    EXPECT_EQ (titleBar.currentArea(), ProductArea::KorvaneVerse);
    click (titleBar, tab (ProductArea::MyTavro));
    EXPECT_EQ (content->currentView(), View::NowPlaying);

    titleBar.settingsGear().triggerClick();
    pumpMessages();
    EXPECT_EQ (content->currentView(), View::Settings);
    EXPECT_EQ (sidebar.selectedTarget(), NavigationTarget::Settings);

    click (sidebar, row (NavigationTarget::Albums));
    EXPECT_EQ (content->currentView(), View::Albums);
    EXPECT_EQ (titleBar.currentArea(), ProductArea::MyTavro);

    click (sidebar, row (NavigationTarget::Library));
    EXPECT_EQ (content->currentView(), View::Tracks);
    EXPECT_EQ (sidebar.selectedTarget(), NavigationTarget::Library);
    EXPECT_EQ (content->trackListHeader().title, "My Tavro");

    click (sidebar, row (NavigationTarget::RevirOduv));
    EXPECT_EQ (content->currentView(), View::Link);
    EXPECT_EQ (sidebar.selectedTarget(), NavigationTarget::RevirOduv);

    click (sidebar, row (NavigationTarget::Devices));
    EXPECT_EQ (content->currentView(), View::Link);
}

TEST_F (WindowChromeTest, TheSearchBoxSearchesAndABlankTextGoesBackToTracks)
{
    ASSERT_FALSE (addTrack ("Harbour Lights").empty());
    auto& box = content->titleBarComponent().searchField();

    box.insertTextAtCaret ("harbour ");
    pumpMessages();
    EXPECT_EQ (content->currentView(), View::Search);
    EXPECT_EQ (content->getSearchText(), "harbour ");
    EXPECT_EQ (content->trackListHeader().title, "Search");

    box.selectAll();
    box.deleteBackwards (false);
    pumpMessages();
    EXPECT_EQ (content->currentView(), View::Tracks);
    EXPECT_EQ (content->getSearchText(), "");

    // Ctrl+F is the window's: the box takes the focus (not observable without a window).
    EXPECT_TRUE (content->keyPressed (juce::KeyPress ('f', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (content->keyPressed (juce::KeyPress ('f', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (content->keyPressed (juce::KeyPress ('f')));
}

TEST_F (WindowChromeTest, PushesToTheDesktopEvery900MillisecondsOfItsClockEvenWhenTheClockStepsBack)
{
    const auto id = addTrack ("Song");
    ASSERT_FALSE (id.empty());

    // The start's first snapshot is pushed, and so is whatever the next one settles
    // (the engine's state, the track's length): a change of what the controls show
    // goes at once. From there only the position moves, and that waits its turn.
    playback->playOrdered ({ id }, std::nullopt, "my-tavro:all");
    EXPECT_GE (desktop.updates, 1);
    EXPECT_EQ (desktop.last.title, "Song");
    playback->notifyListeners();
    auto pushed = desktop.updates;

    now += 500;
    playback->notifyListeners();
    EXPECT_EQ (desktop.updates, pushed);

    // A stop inside the window takes the track away: that reaches the overlay at
    // once, and the snapshots after it without a track wait their turn.
    now += 300;
    playback->stop();
    EXPECT_EQ (desktop.clears, 1);
    now += 100;
    playback->notifyListeners();
    EXPECT_EQ (desktop.clears, 1);

    // The track again goes at once. Then the clock steps back an hour: the next
    // snapshot is still pushed, and the window counts from there.
    playback->playOrdered ({ id }, std::nullopt, "my-tavro:all");
    EXPECT_GT (desktop.updates, pushed);
    playback->notifyListeners();
    pushed = desktop.updates;
    now -= 3'600'000;
    playback->notifyListeners();
    EXPECT_EQ (desktop.updates, pushed + 1);
    now += 899;
    playback->notifyListeners();
    EXPECT_EQ (desktop.updates, pushed + 1);
    now += 1;
    playback->notifyListeners();
    EXPECT_EQ (desktop.updates, pushed + 2);
    EXPECT_EQ (desktop.clears, 1);
}

TEST_F (WindowChromeTest, OneSnapshotReachesEveryPage)
{
    const auto id = addTrack ("Song");
    ASSERT_FALSE (id.empty());

    auto* nowPlaying = find<NowPlayingView> (*content);
    auto* transportBar = find<TransportBar> (*content);
    auto* trackList = find<TrackListView> (*content);
    ASSERT_TRUE (nowPlaying != nullptr && transportBar != nullptr && trackList != nullptr);
    auto* strip = find<WaveformComponent> (*transportBar);
    ASSERT_NE (strip, nullptr);

    // The track plays and its peaks are measured (off the message thread).
    playback->playOrdered ({ id }, std::nullopt, "my-tavro:all");
    for (int i = 0; i < 400 && playback->currentWaveform().empty(); ++i)
        pumpMessages();
    const auto peaks = playback->currentWaveform();
    ASSERT_FALSE (peaks.empty());

    content->showView (View::Tracks);   // the pages hidden get it too
    playback->notifyListeners();
    EXPECT_EQ (nowPlaying->getState().title, "Song");
    EXPECT_EQ (transportBar->getState().title, "Song");
    EXPECT_EQ (strip->getPeaks(), peaks);
    EXPECT_EQ (trackList->playingTrack(), std::optional<std::string> (id));

    // Nothing current: the list's mark goes.
    playback->stop();
    EXPECT_EQ (trackList->playingTrack(), std::nullopt);
    EXPECT_FALSE (nowPlaying->getState().hasTrack);
    EXPECT_TRUE (strip->getPeaks().empty());
}
