/*
 * Drives the main window's content over library, playback, settings and session services on a
 * scratch database, and checks what it shows and what it passes on. Cases go in by start keys,
 * sidebar targets, key presses, page callbacks and playback notifications, then read back the
 * current view, the highlighted entry, the list header or a recorded desktop. A fixture opens the
 * services before each case and closes them after it. Library changes are announced by hand, and
 * where a list is read again off the message thread the case runs the message loop until the
 * result shows.
 */
#include "ui/MainComponent.h"

#include "ui/WindowServices.h"
#include "ui/chrome/NavigationTarget.h"
#include "ui/library/TrackInfoDialog.h"
#include "ui/library/TrackListLoads.h"
#include "ui/library/TrackListModel.h"
#include "ui/library/TrackListView.h"
#include "ui/playback/LivingCurrentRenderer.h"
#include "ui/playback/NowPlayingView.h"
#include "ui/playback/TransportBar.h"
#include "ui/playback/WaveformComponent.h"
#include "ui/theme/ModalLayer.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/TavroTheme.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using tavro::app::ui::MainComponent;
using tavro::test::pumpUntil;

namespace
{
// Every service the window takes, over a database in a scratch folder, with
// no audio device.
struct MainComponentTest : ::testing::Test, tavro::test::WindowServices
{
    juce::TemporaryFile scratch { ".db" };

    void SetUp() override
    {
        // A fatal failure here makes the test framework leave out the case's body, so no case runs
        // on services that did not open.
        ASSERT_TRUE (open (scratch.getFile())) << database.lastError();
    }

    void TearDown() override
    {
        // The services must let go of their files first: the WAVs are deleted just below, and
        // `scratch` is destroyed before the WindowServices base, because members go before bases.
        close();

        for (const auto& file : files)
            file.deleteFile();
    }

    // A real, short WAV (five seconds unless told) stored as one track of the length given; its id.
    std::string addTrack (const std::string& title, const std::string& artist = "Band",
                          const std::string& album = "Record", double durationSeconds = 5.0, double fileSeconds = 5.0)
    {
        // The random part keeps two tracks of the same title in separate files.
        const auto file = scratch.getFile().getSiblingFile (juce::String (title) + "-" + juce::Uuid().toString() + ".wav");
        // Noted before the file is written, so TearDown removes it even when storing the track
        // fails.
        files.push_back (file);
        // The stored length and the WAV's real length are separate, so a case can total half an
        // hour of music over a file of five seconds.
        return addSilentTrack (file, title, artist, album, durationSeconds, fileSeconds);
    }

    std::vector<juce::File> files;

    std::unique_ptr<MainComponent> makeWindowContent()
    {
        // Cases keep the result in a local, so the window goes at the end of the body, before
        // TearDown closes the services.
        return std::make_unique<MainComponent> (windowServices());
    }

    // What the library's listeners hear after an edit, delivered now.
    void deliverLibraryChange()
    {
        // The notice is only marked as pending here; the next call delivers it at once, without a
        // message loop. What a page then reads again on another thread still has to be waited for
        // with pumpUntil.
        library->notifyChanged();
        library->handleUpdateNowIfNeeded();
    }
};

// The window's first child of that class; null when it has none.
template <typename Child>
Child* childOf (juce::Component& parent)
{
    // Looks at direct children only and takes the first match; a component nested deeper is not
    // found.
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<Child*> (child))
            return found;

    return nullptr;
}

juce::String separator()
{
    // Taken from the window's own code, so the expected subtitles follow it if the separator
    // changes.
    return ui::subtitleSeparator();
}
} // namespace

TEST_F (MainComponentTest, StartsOnNowPlayingAndShowsThePageOfEachStartKey)
{
    auto content = makeWindowContent();
    EXPECT_EQ (content->currentView(), MainComponent::View::NowPlaying);

    // Keys match exactly: another case, a trailing space or an empty key all end on Now Playing.
    // "tracks" and "library" lead to the same view.
    const std::pair<const char*, MainComponent::View> cases[] = {
        { "tracks", MainComponent::View::Tracks },          { "library", MainComponent::View::Tracks },
        { "albums", MainComponent::View::Albums },          { "artists", MainComponent::View::Artists },
        { "playlists", MainComponent::View::Playlists },    { "recently-added", MainComponent::View::RecentlyAdded },
        { "resonated", MainComponent::View::Resonated },    { "tavro-lab", MainComponent::View::Lab },
        { "settings", MainComponent::View::Settings },      { "about", MainComponent::View::About },
        { "korvane-didir", MainComponent::View::Catalogue },{ "korvane-verse", MainComponent::View::Verse },
        { "tavro-link", MainComponent::View::Link },        { "now-playing", MainComponent::View::NowPlaying },
        { "Tracks", MainComponent::View::NowPlaying },      { "", MainComponent::View::NowPlaying },
        { "albums ", MainComponent::View::NowPlaying },
    };

    for (const auto& [key, view] : cases)
    {
        // Starting from Albums each time shows that an unknown key really moves to Now Playing and
        // does not just leave the page as it was.
        content->showViewByKey ("albums");
        content->showViewByKey (key);
        EXPECT_EQ (content->currentView(), view) << key;
    }
}

TEST_F (MainComponentTest, InstallsItsLookAndFeelForItsLifeAndReadsReducedMotion)
{
    // Stored before the window is made, because the flag is checked right after construction, with
    // no later notice of a change.
    ASSERT_TRUE (settings->setBool ("appearance.reducedMotion", true));

    {
        auto content = makeWindowContent();
        EXPECT_NE (dynamic_cast<ui::TavroLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        EXPECT_TRUE (content->isReducedMotion());
    }

    // The default look-and-feel belongs to the whole process, so the window must take its own out
    // again when it goes, or later components would still be drawn with it.
    EXPECT_EQ (dynamic_cast<ui::TavroLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (MainComponentTest, PushesToTheDesktopAtMostOnceIn900Milliseconds)
{
    // No clock is set here, so the case relies on its three notifications following one another
    // within 900 ms.
    auto content = makeWindowContent();

    // Nothing plays: the first snapshot clears the media controls, the next
    // ones inside the window are dropped.
    playback->notifyListeners();
    playback->notifyListeners();
    playback->notifyListeners();
    EXPECT_EQ (desktop.clears, 1);
    EXPECT_EQ (desktop.updates, 0);
    EXPECT_FALSE (content->lastPlaybackState().current.has_value());
}

TEST_F (MainComponentTest, ShowsTheCurrentTrackOnTheDesktop)
{
    const std::optional<std::string> id = addTrack ("Song");
    ASSERT_FALSE (id->empty());

    auto content = makeWindowContent();
    // A clock that stands still puts every later snapshot inside the pause, however slow the
    // machine is.
    content->setDesktopClock ([] { return int64_t { 1'000'000 }; });
    playback->playOrdered ({ *id }, std::nullopt, "my-tavro:all");
    playback->notifyListeners();

    // The window keeps every snapshot; the desktop got the track as it started
    // and nothing of the later ones inside the 900 ms.
    ASSERT_TRUE (content->lastPlaybackState().current.has_value());
    EXPECT_EQ (content->lastPlaybackState().current->id, *id);
    EXPECT_TRUE (content->lastPlaybackState().isPlaying);
    // Only the difference from this count matters; how many pushes the start itself took is left
    // open.
    const auto updatesAtStart = desktop.updates;
    playback->notifyListeners();
    EXPECT_EQ (desktop.updates, updatesAtStart);
    // Playback had a track before the first notification, so no snapshot without one ever reached
    // the desktop.
    EXPECT_EQ (desktop.clears, 0);
    EXPECT_TRUE (desktop.last.isPlaying);
    EXPECT_EQ (desktop.last.title, "Song");
    EXPECT_EQ (desktop.last.artist, "Band");
    EXPECT_EQ (desktop.last.album, "Record");
}

TEST_F (MainComponentTest, AnotherTrackReachesTheDesktopAtOnceAndTheSameTrackWaitsItsTurn)
{
    const std::string first = addTrack ("First");
    const std::string second = addTrack ("Second");
    ASSERT_FALSE (first.empty());
    ASSERT_FALSE (second.empty());

    auto content = makeWindowContent();
    // Milliseconds, moved on by hand, so the 900 ms pause is tested without waiting for it.
    int64_t now = 1'000'000;
    content->setDesktopClock ([&now] { return now; });

    // As at launch: the first tick clears the controls, and the resumed track comes
    // a moment later, well inside the pause.
    playback->notifyListeners();
    ASSERT_EQ (desktop.clears, 1);
    // Only 100 ms after the clear: a limit that looked at time alone would drop the resumed track.
    now += 100;
    playback->playOrdered ({ first, second }, first, "my-tavro:all");
    EXPECT_EQ (desktop.last.title, "First");
    EXPECT_TRUE (desktop.last.isPlaying);

    // The same track again inside the pause (the position moving on) is dropped;
    // the next track is not.
    const auto updatesWithFirst = desktop.updates;
    now += 100;
    playback->notifyListeners();
    EXPECT_EQ (desktop.updates, updatesWithFirst);
    now += 100;
    playback->next();
    EXPECT_GT (desktop.updates, updatesWithFirst);
    EXPECT_EQ (desktop.last.title, "Second");
    EXPECT_TRUE (desktop.last.isPlaying);
    EXPECT_EQ (desktop.clears, 1);

    // Once the pause is over, the same track's position goes out again.
    const auto updatesWithSecond = desktop.updates;
    // The push for "Second" came at 1'000'300, so the clock now reads 1'001'200. That is exactly
    // 900 ms later, and the push is due at 900 and not just beyond it.
    now += 900;
    playback->notifyListeners();
    EXPECT_EQ (desktop.updates, updatesWithSecond + 1);
}

TEST_F (MainComponentTest, APauseAPlayOrAnEditedTagReachesTheDesktopAtOnceAndAMovingPositionWaits)
{
    const std::string id = addTrack ("Song");
    ASSERT_FALSE (id.empty());

    auto content = makeWindowContent();
    int64_t now = 1'000'000;
    content->setDesktopClock ([&now] { return now; });
    playback->playOrdered ({ id }, id, "my-tavro:all");
    ASSERT_TRUE (desktop.last.isPlaying);

    // Each step comes 100 ms after the last, well inside the pause after a push.
    const auto pushesBefore = desktop.updates;
    now += 100;
    playback->pause();
    EXPECT_EQ (desktop.updates, pushesBefore + 1);
    EXPECT_FALSE (desktop.last.isPlaying);

    now += 100;
    playback->play();
    EXPECT_EQ (desktop.updates, pushesBefore + 2);
    EXPECT_TRUE (desktop.last.isPlaying);

    now += 100;
    TrackMetadataOverrides overrides;
    // The track and its playing state stay the same, so the changed text alone has to be enough to
    // pass the pause.
    overrides.artist = "Other Band";
    ASSERT_TRUE (library->setMetadataOverrides (id, overrides));
    playback->notifyListeners();
    EXPECT_EQ (desktop.updates, pushesBefore + 3);
    EXPECT_EQ (desktop.last.artist, "Other Band");

    now += 100;
    // Nothing but the position can differ from the last push, so this snapshot waits.
    playback->notifyListeners();
    EXPECT_EQ (desktop.updates, pushesBefore + 3);
}

TEST_F (MainComponentTest, ATrackChangeReachesTheDesktopOnceAsItPlaysAndAJumpOfThePositionAtOnce)
{
    // The lengths differ, 5 s and 2 s, so the desktop's duration tells which track it was read
    // from: "Second" with 5.0 would be a mixture of both.
    const std::string first = addTrack ("First", "Band", "Record", 5.0, 5.0);
    const std::string second = addTrack ("Second", "Band", "Record", 2.0, 2.0);
    ASSERT_FALSE (first.empty());
    ASSERT_FALSE (second.empty());

    auto content = makeWindowContent();
    int64_t now = 1'000'000;
    content->setDesktopClock ([&now] { return now; });
    playback->playOrdered ({ first, second }, first, "my-tavro:all");
    ASSERT_EQ (desktop.last.title, "First");

    // Each step 100 ms after the last, well inside the pause after a push. The second
    // track is opened while the first is still in the engine: the desktop hears of it
    // once, with its own length.
    const auto pushesBefore = desktop.updates;
    now += 100;
    playback->next();
    // Exactly one more: a push while the first track was still in the engine, followed by another
    // after it, would make two.
    EXPECT_EQ (desktop.updates, pushesBefore + 1);
    EXPECT_EQ (desktop.last.title, "Second");
    EXPECT_DOUBLE_EQ (desktop.last.durationSeconds, 2.0);
    EXPECT_TRUE (desktop.last.isPlaying);
    // Taken after the track change, so that only the seek below is counted.
    const auto jumpsBefore = desktop.last.positionJumps;

    now += 100;
    // Half of the 2 s track is 1.0 s. The raised jump count is what sets a seek apart from a
    // position that merely moved on.
    playback->seekToFraction (0.5);
    EXPECT_EQ (desktop.updates, pushesBefore + 2);
    EXPECT_DOUBLE_EQ (desktop.last.positionSeconds, 1.0);
    EXPECT_EQ (desktop.last.positionJumps, jumpsBefore + 1);

    now += 100;
    // The jump count has not changed since the last push, so the position waits again.
    playback->notifyListeners();
    EXPECT_EQ (desktop.updates, pushesBefore + 2);
}

TEST_F (MainComponentTest, KeysReachTheirActionsOnlyWithTheirModifiers)
{
    auto content = makeWindowContent();

    // Each of these presses has the wrong modifiers: the Lab needs both Ctrl and Shift, the right
    // arrow needs Ctrl, and the space bar must come alone. Returning false leaves the press for
    // other components to use.
    EXPECT_FALSE (content->keyPressed (juce::KeyPress ('l', juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (content->keyPressed (juce::KeyPress ('l', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (content->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_FALSE (content->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (content->currentView(), MainComponent::View::NowPlaying);

    EXPECT_TRUE (content->keyPressed (juce::KeyPress ('L', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (content->currentView(), MainComponent::View::Lab);

    // Play and pause with nothing loaded is used and changes nothing.
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // The press counts as used even though there is no track to move to.
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (playback->makeSnapshot().current.has_value());
}

TEST_F (MainComponentTest, RendersItsWholeAreaInThePaletteBackground)
{
    auto content = makeWindowContent();
    content->setSize (1180, 720);

    // The scale multiplies both sides: 1180 x 720 at 2.0 gives 2360 x 1440 pixels.
    const auto image = content->renderSnapshot (2.0f);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 2360);
    EXPECT_EQ (image.getHeight(), 1440);
    // At scale 2 this pixel is the point (1150, 10) of the window, near its top right corner,
    // where nothing is drawn over the background.
    EXPECT_EQ (image.getPixelAt (2300, 20).getARGB(), ui::TavroPalette::background.getARGB());

    // A window without area gives an invalid image, which callers have to check for.
    content->setSize (0, 0);
    EXPECT_FALSE (content->renderSnapshot (1.0f).isValid());
}

TEST_F (MainComponentTest, HasOneHelpMenuThatOpensTheAboutPage)
{
    auto content = makeWindowContent();
    content->setSize (1440, 900);

    juce::MenuBarComponent* menuBar = nullptr;
    for (auto* child : content->getChildren())
        if (auto* bar = dynamic_cast<juce::MenuBarComponent*> (child))
            menuBar = bar;

    ASSERT_NE (menuBar, nullptr);
    // The menu bar takes the full width and 24 px of height, from y 56 down to 80.
    EXPECT_EQ (menuBar->getBounds(), juce::Rectangle<int> (0, 56, 1440, 24));

    auto* model = menuBar->getModel();
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->getMenuBarNames(), juce::StringArray { "Help" });

    // The iterator walks this menu by reference, so the menu is kept in a local for as long as the
    // iterator is used.
    const auto menu = model->getMenuForIndex (0, "Help");
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    // Ids start at 1 because JUCE uses 0 for a menu closed without a choice.
    EXPECT_EQ (items.getItem().itemID, 1);
    EXPECT_EQ (items.getItem().text, juce::String ("About Vaviv Azuzoz"));
    EXPECT_TRUE (items.getItem().isEnabled);
    EXPECT_FALSE (items.next());

    // An id that no item has must change nothing; the real one follows.
    model->menuItemSelected (2, 0);
    EXPECT_EQ (content->currentView(), MainComponent::View::NowPlaying);
    model->menuItemSelected (1, 0);
    EXPECT_EQ (content->currentView(), MainComponent::View::About);
}

TEST_F (MainComponentTest, CtrlREntersTheTavroOverTheWholeLibraryOnceItHoldsTwoTracks)
{
    auto content = makeWindowContent();
    const juce::KeyPress ctrlR ('r', juce::ModifierKeys::ctrlModifier, 0);

    // No library change is delivered in this case, so the key press has to see the tracks as they
    // are stored at that moment.
    ASSERT_FALSE (addTrack ("One").empty());
    // Used, although too few tracks are there to start anything.
    EXPECT_TRUE (content->keyPressed (ctrlR));
    EXPECT_EQ (playback->makeSnapshot().tavroState, nullptr);   // one track: nothing

    ASSERT_FALSE (addTrack ("Two").empty());
    EXPECT_TRUE (content->keyPressed (ctrlR));
    const auto snapshot = playback->makeSnapshot();
    EXPECT_EQ (snapshot.mode, tavro::PlaybackMode::tavro);
    EXPECT_EQ (snapshot.sourceKey, "my-tavro:all");
    EXPECT_TRUE (snapshot.current.has_value());
    EXPECT_EQ (content->currentView(), MainComponent::View::NowPlaying);
}

TEST_F (MainComponentTest, TheWindowShowsTheJourneyWithoutHoldingACopyOfIt)
{
    auto content = makeWindowContent();
    for (const auto* title : { "One", "Two", "Three" })
        ASSERT_FALSE (addTrack (title).empty());
    ASSERT_TRUE (content->keyPressed (juce::KeyPress ('r', juce::ModifierKeys::ctrlModifier, 0)));

    const auto* journey = playback->playbackSession().tavro();
    ASSERT_NE (journey, nullptr);
    // The same address means that the snapshot shares the session's own state and holds no copy.
    EXPECT_EQ (playback->makeSnapshot().tavroState.get(), journey);

    // Every page has had the journey's snapshots; once the journey's save (which
    // holds it while it is encoded) is done, the next track still moves the
    // session's own state, without a copy.
    sessions->finishSaves();
    const auto before = journey->history.size();
    playback->next();
    // A state still held elsewhere would have to be copied before it could change, and the address
    // would differ. This is asserted before `journey` is read again, since the old state might be
    // gone by then.
    ASSERT_EQ (playback->playbackSession().tavro(), journey);
    // Shows that the journey really moved on, as an unchanged state would keep its address too.
    EXPECT_GT (journey->history.size(), before);
}

// placementOf is static and works from the view alone, so this case needs neither the fixture nor
// a window.
TEST (MainComponentPlacement, GivesEachViewItsPageTabAndSidebarEntry)
{
    using View = MainComponent::View;
    using Page = MainComponent::Page;
    using ui::NavigationTarget;
    using ui::ProductArea;
    // No entry of its own: showing such a view leaves the sidebar's highlight where it was.
    const std::optional<NavigationTarget> kept;

    // Several views share the one track list page and differ only in what is loaded into it. About
    // borrows the Settings entry. The two cast values stand for no view and must give no page, the
    // My Tavro tab and no entry.
    const std::pair<View, MainComponent::ViewPlacement> cases[] = {
        { View::NowPlaying,    { Page::NowPlaying, false, ProductArea::MyTavro, NavigationTarget::NowPlaying } },
        { View::Tracks,        { Page::TrackList, false, ProductArea::MyTavro, kept } },
        { View::Albums,        { Page::AlbumsGrid, true, ProductArea::MyTavro, NavigationTarget::Albums } },
        { View::Artists,       { Page::ArtistsGrid, true, ProductArea::MyTavro, NavigationTarget::Artists } },
        { View::Playlists,     { Page::PlaylistsGrid, true, ProductArea::MyTavro, NavigationTarget::Playlists } },
        { View::RecentlyAdded, { Page::TrackList, false, ProductArea::MyTavro, kept } },
        { View::Resonated,     { Page::TrackList, false, ProductArea::MyTavro, kept } },
        { View::Search,        { Page::TrackList, false, ProductArea::MyTavro, kept } },
        { View::AlbumTracks,   { Page::TrackList, false, ProductArea::MyTavro, kept } },
        { View::ArtistTracks,  { Page::TrackList, false, ProductArea::MyTavro, kept } },
        { View::Playlist,      { Page::TrackList, false, ProductArea::MyTavro, kept } },
        { View::Catalogue,     { Page::Forthcoming, false, ProductArea::KorvaneDidir, kept } },
        { View::Verse,         { Page::VerseFeed, true, ProductArea::KorvaneVerse, kept } },
        { View::Link,          { Page::Link, false, ProductArea::MyTavro, NavigationTarget::RevirOduv } },
        { View::Settings,      { Page::Settings, true, ProductArea::MyTavro, NavigationTarget::Settings } },
        { View::About,         { Page::About, true, ProductArea::MyTavro, NavigationTarget::Settings } },
        { View::Lab,           { Page::Lab, true, ProductArea::MyTavro, kept } },
        { static_cast<View> (17), { Page::None, false, ProductArea::MyTavro, kept } },
        { static_cast<View> (-1), { Page::None, false, ProductArea::MyTavro, kept } },
    };

    for (const auto& [view, placement] : cases)
        EXPECT_EQ (MainComponent::placementOf (view), placement) << static_cast<int> (view);
}

TEST_F (MainComponentTest, ShowViewMovesTheSidebarHighlightOnlyForViewsThatHaveAnEntry)
{
    using View = MainComponent::View;
    using ui::NavigationTarget;
    using ui::ProductArea;
    auto content = makeWindowContent();

    // Each step: the View shown, then the tab and the highlighted entry it leaves.
    const std::tuple<View, ProductArea, NavigationTarget> steps[] = {
        { View::Albums,    ProductArea::MyTavro,      NavigationTarget::Albums },
        { View::Lab,       ProductArea::MyTavro,      NavigationTarget::Albums },
        { View::Catalogue, ProductArea::KorvaneDidir, NavigationTarget::Albums },
        { View::Verse,     ProductArea::KorvaneVerse, NavigationTarget::Albums },
        { View::Playlist,  ProductArea::MyTavro,      NavigationTarget::Albums },
        { View::About,     ProductArea::MyTavro,      NavigationTarget::Settings },
        { View::Link,      ProductArea::MyTavro,      NavigationTarget::RevirOduv },
        { View::Search,    ProductArea::MyTavro,      NavigationTarget::RevirOduv },
        { View::NowPlaying, ProductArea::MyTavro,     NavigationTarget::NowPlaying },
    };

    // The steps run in order on one window, and each builds on the one before: Lab, Catalogue,
    // Verse and Playlist keep the Albums entry from the first step, and Search keeps the one that
    // Link set.
    for (const auto& [view, tab, entry] : steps)
    {
        content->showView (view);
        EXPECT_EQ (content->currentView(), view);
        EXPECT_EQ (content->chromeState().tab, tab) << static_cast<int> (view);
        EXPECT_EQ (content->chromeState().sidebarEntry, entry) << static_cast<int> (view);
    }
}

TEST_F (MainComponentTest, NavigateLoadsTheSidebarsListsAndHighlightsTheEntryClicked)
{
    using View = MainComponent::View;
    using ui::NavigationTarget;
    ASSERT_FALSE (addTrack ("Alpha").empty());
    auto content = makeWindowContent();

    // The target, the View it shows, the entry left highlighted, and the list's title
    // when the target loads one.
    const std::tuple<NavigationTarget, View, NavigationTarget, const char*> cases[] = {
        { NavigationTarget::Library,       View::Tracks,        NavigationTarget::Library,       "My Tavro" },
        { NavigationTarget::Flow,          View::NowPlaying,    NavigationTarget::NowPlaying,    nullptr },
        { NavigationTarget::Tracks,        View::Tracks,        NavigationTarget::Tracks,        "My Tavro" },
        { NavigationTarget::Albums,        View::Albums,        NavigationTarget::Albums,        nullptr },
        { NavigationTarget::Artists,       View::Artists,       NavigationTarget::Artists,       nullptr },
        { NavigationTarget::Playlists,     View::Playlists,     NavigationTarget::Playlists,     nullptr },
        { NavigationTarget::RecentlyAdded, View::RecentlyAdded, NavigationTarget::RecentlyAdded, "Recently Added" },
        { NavigationTarget::Resonated,     View::Resonated,     NavigationTarget::Resonated,     "Resonated" },
        { NavigationTarget::Devices,       View::Link,          NavigationTarget::RevirOduv,     nullptr },
        { NavigationTarget::Settings,      View::Settings,      NavigationTarget::Settings,      nullptr },
        { NavigationTarget::RevirOduv,     View::Link,          NavigationTarget::RevirOduv,     nullptr },
        { NavigationTarget::NowPlaying,    View::NowPlaying,    NavigationTarget::NowPlaying,    nullptr },
    };

    for (const auto& [target, view, entry, title] : cases)
    {
        // Unlike showView, navigate also moves the highlight for the list views: Tracks ends
        // highlighted here. Flow and Devices end on another entry than the one asked for,
        // NowPlaying and RevirOduv.
        content->navigate (target);
        EXPECT_EQ (content->currentView(), view) << static_cast<int> (target);
        EXPECT_EQ (content->chromeState().sidebarEntry, entry) << static_cast<int> (target);
        // A target without a title loads no list, so the header still holds the previous list's
        // texts and is not checked.
        if (title != nullptr)
        {
            EXPECT_EQ (content->trackListHeader().title, juce::String (title)) << static_cast<int> (target);
        }
    }

    // Values the sidebar does not know change nothing.
    content->navigate (NavigationTarget::Albums);
    // The table above has twelve targets, so 12 lies just past the last when they are counted from
    // 0, and -1 lies before the first.
    content->navigate (static_cast<ui::NavigationTarget> (12));
    content->navigate (static_cast<ui::NavigationTarget> (-1));
    EXPECT_EQ (content->currentView(), View::Albums);
    EXPECT_EQ (content->chromeState().sidebarEntry, NavigationTarget::Albums);
}

TEST_F (MainComponentTest, StartKeysGoThroughTheSidebarsEntries)
{
    ASSERT_FALSE (addTrack ("Alpha").empty());
    auto content = makeWindowContent();

    // This key highlights Tracks, while navigating to the Library target highlights Library,
    // although both show the same list.
    content->showViewByKey ("library");
    EXPECT_EQ (content->chromeState().sidebarEntry, ui::NavigationTarget::Tracks);
    EXPECT_EQ (content->trackListHeader().sourceKey, "my-tavro:all");

    content->showViewByKey ("resonated");
    // The source key shows that a start key loads the list too, and does not only switch the page.
    EXPECT_EQ (content->trackListHeader().sourceKey, "my-tavro:resonated");

    content->showViewByKey ("RESONATED");
    EXPECT_EQ (content->currentView(), MainComponent::View::NowPlaying);
}

TEST_F (MainComponentTest, ListHeadersOfAnEmptyLibrary)
{
    // The loaders are called on the library directly, without a window, and give back the rows and
    // the header together.
    const auto check = [] (const ui::TrackListLoad& list, const char* title, const juce::String& subtitle,
                           const char* sourceKey)
    {
        EXPECT_TRUE (list.rows.empty());
        EXPECT_EQ (list.header.title, juce::String (title));
        EXPECT_EQ (list.header.subtitle, subtitle);
        EXPECT_EQ (list.header.sourceKey, sourceKey);
    };

    // With no tracks, "no music yet" stands where the total time would be. Recently Added, albums
    // and artists show no time at all.
    check (ui::loadAllTracks (*library), "My Tavro", "0 tracks" + separator() + "no music yet", "my-tavro:all");
    check (ui::loadRecentlyAdded (*library), "Recently Added", "0 tracks", "my-tavro:recently-added");
    check (ui::loadResonated (*library), "Resonated", "Nothing has resonated yet", "my-tavro:resonated");
    check (ui::loadAlbum (*library, "Record", "Band"), "Record", "Band" + separator() + "0 tracks", "album:Record");
    check (ui::loadArtist (*library, "Band"), "Band", "0 tracks", "artist:Band");
    // An id that no playlist has gives an empty list under the name passed in, not an error.
    check (ui::loadPlaylist (*library, "no-such-id", "Gone"), "Gone", "0 tracks" + separator() + "no music yet",
           "playlist:no-such-id");
    // The spaces around the text are kept in both the subtitle and the source key.
    check (ui::loadSearch (*library, " Alpha "), "Search", "Nothing matched \" Alpha \"", "search: Alpha ");
}

TEST_F (MainComponentTest, ListHeadersCountTheirRowsAndTotalTheirTime)
{
    // The lengths passed are the stored ones; each WAV is still five seconds long.
    const auto alpha = addTrack ("Alpha", "Band", "Record", 1800.0);
    const auto beta = addTrack ("Beta", "Band", "Record", 60.0);
    const auto solo = addTrack ("Gamma Solo", "Søren", "Ünïcode Album", 30.0);
    ASSERT_FALSE (alpha.empty() || beta.empty() || solo.empty());

    // The library's whole time: 31 minutes 30 seconds.
    const auto all = ui::loadAllTracks (*library);
    EXPECT_EQ (all.rows.size(), 3u);
    // 1800 + 60 + 30 s make 1890 s, and the 30 s beyond the last full minute are dropped and not
    // rounded up.
    EXPECT_EQ (all.header.subtitle, "3 tracks" + separator() + "31 minutes");

    const auto album = ui::loadAlbum (*library, "Record", "Band");
    EXPECT_EQ (album.header.subtitle, "Band" + separator() + "2 tracks");
    // The title goes through fromUTF8 because a juce::String made from a plain literal expects
    // ASCII. The source key is a std::string, so its bytes are compared with the literal directly.
    EXPECT_EQ (ui::loadAlbum (*library, juce::String::fromUTF8 ("Ünïcode Album"), "").header.sourceKey,
               "album:Ünïcode Album");

    const auto artist = ui::loadArtist (*library, juce::String::fromUTF8 ("Søren"));
    EXPECT_EQ (artist.header.title, juce::String::fromUTF8 ("Søren"));
    EXPECT_EQ (artist.header.subtitle, "1 track");
    EXPECT_EQ (artist.header.sourceKey, "artist:Søren");

    ASSERT_TRUE (library->setResonates (beta, true));
    // One marked track gives an ordinary count, in the singular, in place of the sentence shown
    // when nothing has resonated.
    EXPECT_EQ (ui::loadResonated (*library).header.subtitle, "1 track");
    EXPECT_EQ (ui::loadRecentlyAdded (*library).header.subtitle, "3 tracks");

    // "Gamma" is found in a title, while "Band" is the artist of Alpha and Beta, so the search
    // covers both; the noun follows the count.
    EXPECT_EQ (ui::loadSearch (*library, "Gamma").header.subtitle, "1 match for \"Gamma\"");
    EXPECT_EQ (ui::loadSearch (*library, "Band").header.subtitle, "2 matches for \"Band\"");

    // A playlist totals its own rows, a track standing twice counted twice: 1 hour 1 minute.
    const auto playlist = library->createPlaylist ("Road Trip");
    ASSERT_TRUE (playlist.has_value());
    ASSERT_TRUE (library->addToPlaylist (*playlist, { alpha, beta, alpha }));
    const auto trip = ui::loadPlaylist (*library, *playlist, "Road Trip");
    EXPECT_EQ (trip.rows.size(), 3u);
    EXPECT_EQ (trip.header.title, juce::String ("Road Trip"));
    // Alpha counts twice: 1800 + 60 + 1800 s make 3660 s, which is 1 hour and 1 minute.
    EXPECT_EQ (trip.header.subtitle, "3 tracks" + separator() + "1 hour 1 minute");
    EXPECT_EQ (trip.header.sourceKey, "playlist:" + *playlist);
}

TEST_F (MainComponentTest, OpenPlaylistFollowsARenameAndLeavesWhenThePlaylistGoes)
{
    const auto track = addTrack ("Alpha");
    const auto playlist = library->createPlaylist ("Road Trip");
    ASSERT_TRUE (playlist.has_value());
    ASSERT_TRUE (library->addToPlaylist (*playlist, { track }));
    auto content = makeWindowContent();
    // Puts the highlight on a known entry, so the check after openPlaylist can tell that opening a
    // playlist leaves it alone.
    content->navigate (ui::NavigationTarget::Albums);

    content->openPlaylist (*playlist, "Road Trip");
    EXPECT_EQ (content->currentView(), MainComponent::View::Playlist);
    EXPECT_EQ (content->getOpenPlaylistId(), *playlist);
    EXPECT_EQ (content->trackListHeader().title, juce::String ("Road Trip"));
    EXPECT_EQ (content->chromeState().sidebarEntry, ui::NavigationTarget::Albums);

    // Read again off the message thread.
    ASSERT_TRUE (library->renamePlaylist (*playlist, "Night Drive"));
    deliverLibraryChange();
    // The new title appears only once that read has come back, hence the wait on the message loop.
    EXPECT_TRUE (pumpUntil ([&] { return content->trackListHeader().title == juce::String ("Night Drive"); }));
    EXPECT_EQ (content->currentView(), MainComponent::View::Playlist);
    // The key is built from the playlist's id and not from its name, so a rename does not change
    // it.
    EXPECT_EQ (content->trackListHeader().sourceKey, "playlist:" + *playlist);

    ASSERT_TRUE (library->deletePlaylist (*playlist));
    deliverLibraryChange();
    // With the playlist gone there is nothing left to show, so the window falls back to the grid
    // of playlists, and this time the highlight moves along.
    EXPECT_TRUE (pumpUntil ([&] { return content->currentView() == MainComponent::View::Playlists; }));
    EXPECT_TRUE (content->getOpenPlaylistId().empty());
    EXPECT_EQ (content->chromeState().sidebarEntry, ui::NavigationTarget::Playlists);
}

TEST_F (MainComponentTest, BlankSearchTextLeavesTheSearchPageWithItsLastResults)
{
    ASSERT_FALSE (addTrack ("Alpha").empty());
    auto content = makeWindowContent();
    content->navigate (ui::NavigationTarget::Albums);

    content->searchTextChanged ("Alp");
    EXPECT_EQ (content->currentView(), MainComponent::View::Search);
    // Checked without running the message loop: a typed search loads its rows before
    // searchTextChanged returns.
    EXPECT_EQ (content->trackListHeader().subtitle, "1 match for \"Alp\"");

    // Typing on reruns the query, and so does a library change while the page shows.
    content->searchTextChanged ("Alpx");
    EXPECT_EQ (content->trackListHeader().subtitle, "Nothing matched \"Alpx\"");
    ASSERT_FALSE (addTrack ("Alpx Beat").empty());
    deliverLibraryChange();
    EXPECT_TRUE (pumpUntil ([&] { return content->trackListHeader().subtitle == "1 match for \"Alpx\""; }));

    // Blank: back to Tracks without a load, so the list keeps the search's rows and texts.
    content->searchTextChanged (" \t ");
    // Only the page switches. The header still names the last real query, "Alpx", and the
    // highlight stays on Albums, since showing Tracks does not move it.
    EXPECT_EQ (content->currentView(), MainComponent::View::Tracks);
    EXPECT_EQ (content->getSearchText(), juce::String (" \t "));
    EXPECT_EQ (content->trackListHeader().sourceKey, "search:Alpx");
    EXPECT_EQ (content->chromeState().sidebarEntry, ui::NavigationTarget::Albums);

    // Elsewhere a blank text only changes the text.
    content->navigate (ui::NavigationTarget::Artists);
    // The window is on Artists here, so clearing the field must not throw the listener out to
    // Tracks.
    content->searchTextChanged ("");
    EXPECT_EQ (content->currentView(), MainComponent::View::Artists);
    EXPECT_TRUE (content->getSearchText().isEmpty());
}

TEST_F (MainComponentTest, AVeryLongSearchTextMatchesNothingAndIsShownWhole)
{
    auto content = makeWindowContent();
    ASSERT_FALSE (addTrack ("Alpha").empty());

    // Each text is 10000 characters long, for instance 3333 x 3 + 1 for the second and 2500 x 4
    // for the last. They cover one long word, many short words, characters of several bytes,
    // combining accents, and signs that have a meaning in SQL or full-text patterns and must be
    // taken literally.
    const juce::String texts[] = {
        juce::String::repeatedString ("x", 10000),
        juce::String::repeatedString ("ab ", 3333) + "a",
        juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9f\x98\x80"), 10000),
        juce::String::repeatedString (juce::String::fromUTF8 ("e\xcc\x81"), 5000),
        juce::String::repeatedString ("\"*%_", 2500),
    };

    for (const auto& text : texts)
    {
        content->searchTextChanged (text);
        EXPECT_EQ (content->currentView(), MainComponent::View::Search);
        // The failure message prints only the first eight characters, as the whole text would
        // flood the output.
        EXPECT_EQ (content->trackListHeader().subtitle, "Nothing matched \"" + text + "\"") << text.substring (0, 8);
        EXPECT_EQ (content->trackListHeader().sourceKey, "search:" + text.toStdString());
    }
}

TEST_F (MainComponentTest, TheEmptyLibraryFlagFollowsTheLibrary)
{
    auto content = makeWindowContent();
    EXPECT_TRUE (content->isLibraryEmpty());

    const auto id = addTrack ("Alpha");
    ASSERT_FALSE (id.empty());
    // The flag follows the library's notice, and it has changed by the time the notice has been
    // delivered, with no message loop needed.
    deliverLibraryChange();
    EXPECT_FALSE (content->isLibraryEmpty());

    // Erased through the store beneath the library, so the change is announced by hand afterwards.
    ASSERT_TRUE (libraryStore->eraseTrack (id));
    deliverLibraryChange();
    EXPECT_TRUE (content->isLibraryEmpty());
}

TEST_F (MainComponentTest, ThePlaybackViewsCallbacksReachTheControllerAndThePageSwitch)
{
    const auto first = addTrack ("One");
    const auto second = addTrack ("Two");
    auto content = makeWindowContent();
    content->setSize (1440, 900);
    // The two references below are taken without a check, so missing views have to stop the case
    // here.
    ASSERT_NE (childOf<ui::NowPlayingView> (*content), nullptr);
    ASSERT_NE (childOf<ui::TransportBar> (*content), nullptr);
    // The callbacks are called directly, as the views would call them, which tests the wiring
    // without mouse events.
    auto& page = *childOf<ui::NowPlayingView> (*content);
    auto& bar = *childOf<ui::TransportBar> (*content);
    playback->playOrdered ({ first, second }, first, "my-tavro:all");

    using Check = std::function<bool (const PlaybackSnapshot&)>;
    // Makes a check that keeps its own copy of the id, so it does not depend on the string passed
    // in.
    const auto isCurrent = [] (const std::string& id) -> Check
    {
        return [id] (const PlaybackSnapshot& s) { return s.current.has_value() && s.current->id == id; };
    };
    const auto resonated = [] (bool on) -> Check
    {
        return [on] (const PlaybackSnapshot& s) { return s.current.has_value() && s.current->resonated == on; };
    };

    // The rows run in order on one player and each starts from the state the last one left: next
    // is undone by previous, the page's resonate by the bar's, and mute by unmute. The tracks last
    // 5 s, so seeking to 0.5 means 2.5 s and 0.2 means 1.0 s, with 0.2 s allowed for playback
    // moving on. The volume 0.25 is exact in float and double, so it can be compared with ==.
    const struct
    {
        const char* row;
        std::function<void()> act;
        Check holds;
    } rows[] = {
        { "page: play/pause", [&] { page.onPlayPause(); }, [] (const PlaybackSnapshot& s) { return ! s.isPlaying; } },
        { "page: play/pause again", [&] { page.onPlayPause(); }, [] (const PlaybackSnapshot& s) { return s.isPlaying; } },
        { "page: next", [&] { page.onNext(); }, isCurrent (second) },
        { "page: previous", [&] { page.onPrevious(); }, isCurrent (first) },
        { "page: resonate", [&] { page.onResonate(); }, resonated (true) },
        { "bar: resonate mark", [&] { bar.onResonate(); }, resonated (false) },
        { "bar: mute", [&] { bar.onToggleMute(); }, [] (const PlaybackSnapshot& s) { return s.muted; } },
        { "bar: unmute", [&] { bar.onToggleMute(); }, [] (const PlaybackSnapshot& s) { return ! s.muted; } },
        { "bar: volume", [&] { bar.onVolumeChanged (0.25f); },
          [&] (const PlaybackSnapshot& s) { return s.volume == 0.25f && settings->getDouble ("audio.volume", 0.0) == 0.25; } },
        { "bar: seek", [&] { bar.onSeek (0.5); }, [] (const PlaybackSnapshot& s) { return std::abs (s.position - 2.5) < 0.2; } },
        { "page: seek", [&] { page.onSeek (0.2); }, [] (const PlaybackSnapshot& s) { return std::abs (s.position - 1.0) < 0.2; } },
        { "page: enter the Tavro", [&] { page.onEnterTavro(); },
          [] (const PlaybackSnapshot& s) { return s.mode == tavro::PlaybackMode::tavro && s.sourceKey == "my-tavro:all"; } },
    };

    for (const auto& row : rows)
    {
        row.act();
        // Reads a new snapshot from the controller itself, so the result does not depend on what
        // the window was last told.
        EXPECT_TRUE (row.holds (playback->makeSnapshot())) << row.row;
    }

    // Add to Playlist and Share to Verse are the library actions' (LibraryPagesWiring_test.cpp).
    EXPECT_FALSE (bar.onLivingCurrentToggled);

    // Both ways of opening the visual start from Albums, where the page is hidden, so each has to
    // bring it back by itself.
    for (auto open : { std::function<void()> ([&] { bar.onExpandVisual(); }), std::function<void()> ([&] { page.onOpenVisual(); }) })
    {
        content->showViewByKey ("albums");
        ASSERT_EQ (content->currentView(), MainComponent::View::Albums);
        EXPECT_FALSE (page.isVisible());
        open();
        EXPECT_EQ (content->currentView(), MainComponent::View::NowPlaying);
        EXPECT_TRUE (page.isVisible());
    }
}

TEST_F (MainComponentTest, HandsEverySnapshotToThePageAndTheBarAndLaysThemOut)
{
    auto content = makeWindowContent();
    content->setSize (1180, 720);
    ASSERT_NE (childOf<ui::NowPlayingView> (*content), nullptr);
    ASSERT_NE (childOf<ui::TransportBar> (*content), nullptr);
    auto& page = *childOf<ui::NowPlayingView> (*content);
    auto& bar = *childOf<ui::TransportBar> (*content);
    // The bar takes the lowest 96 px of the window: 720 - 96 = 624.
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 624, 1180, 96));
    EXPECT_TRUE (bar.isVisible());
    EXPECT_TRUE (page.isVisible());

    // An empty library: the page offers to add a folder, and stops once a track is stored.
    EXPECT_TRUE (page.isLibraryEmpty());
    const auto id = addTrack ("Song", "");
    deliverLibraryChange();
    EXPECT_FALSE (page.isLibraryEmpty());

    playback->playOrdered ({ id }, id, "my-tavro:all");
    playback->notifyListeners();
    EXPECT_EQ (page.getState().trackId, id);
    // The track was stored with an empty artist, and the page puts this text in its place.
    EXPECT_EQ (page.getState().artist, "Unknown artist");
    EXPECT_EQ (bar.getState().title, "Song");
    // A cast from null gives null, so the one assertion below covers both a missing child and one
    // of another class.
    auto* strip = dynamic_cast<ui::WaveformComponent*> (bar.findChildWithID ("waveform"));
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getPeaks(), playback->currentWaveform());

    // The layers value is clamped and reaches the page's visual.
    auto* visual = dynamic_cast<ui::LivingCurrentRenderer*> (page.findChildWithID ("visual"));
    ASSERT_NE (visual, nullptr);
    // Values are held between 0 and 5: 9 becomes 5, -3 becomes 0, and 2 passes unchanged.
    content->setVisualLayers (9);
    EXPECT_EQ (visual->visualLayers(), 5);
    content->setVisualLayers (2);
    EXPECT_EQ (visual->visualLayers(), 2);
    content->setVisualLayers (-3);
    EXPECT_EQ (visual->visualLayers(), 0);
}

namespace
{
// The window's one track list page.
ui::TrackListView& trackListOf (MainComponent& content)
{
    auto* list = childOf<ui::TrackListView> (content);
    // ASSERT macros work only in functions that return nothing, so this throws instead; the test
    // framework reports the exception as a failure of the calling case.
    if (list == nullptr)
        throw std::runtime_error ("no track list page");
    return *list;
}

std::vector<std::string> idsShown (const ui::TrackListView& list)
{
    // The ids come in the order shown, so comparing them also checks sorting and moves.
    std::vector<std::string> ids;
    for (const auto& row : list.shownRows())
        ids.push_back (row.id);
    return ids;
}
} // namespace

TEST_F (MainComponentTest, TheTrackListPlaysFromItsRowsAndMarksThePlayingOne)
{
    const auto alpha = addTrack ("Alpha");
    const auto beta = addTrack ("Beta");
    auto content = makeWindowContent();
    content->navigate (ui::NavigationTarget::Tracks);
    auto& list = trackListOf (*content);
    EXPECT_TRUE (list.isVisible());
    EXPECT_EQ (idsShown (list), (std::vector<std::string> { alpha, beta }));
    EXPECT_EQ (list.shownHeader().sourceKey, "my-tavro:all");

    // The list hands over its rows as shown, the track to start with and the source key; playback
    // takes all three as given.
    list.onPlayOrdered (idsShown (list), beta, list.shownHeader().sourceKey);
    // The mark on the playing row comes from a snapshot, so one is sent before the mark is
    // checked.
    playback->notifyListeners();
    const auto snapshot = playback->makeSnapshot();
    ASSERT_TRUE (snapshot.current.has_value());
    EXPECT_EQ (snapshot.current->id, beta);
    EXPECT_EQ (snapshot.sourceKey, "my-tavro:all");
    EXPECT_EQ (list.playingTrack(), std::optional<std::string> (beta));

    list.onEnterTavro (idsShown (list), "my-tavro:all");
    EXPECT_EQ (playback->makeSnapshot().mode, tavro::PlaybackMode::tavro);

    // The resonance mark is stored and the row read again.
    list.onResonate (alpha, true);
    // Looked up in the store and then in the row, since a row changed only on the screen would
    // lose its mark at the next load.
    EXPECT_TRUE (libraryStore->isResonated (alpha));
    EXPECT_TRUE (list.shownRows()[0].resonated);

    // No device is paired (the link is unavailable here): the menu offers no sending.
    ASSERT_TRUE (list.canSendToDevice);
    EXPECT_FALSE (list.canSendToDevice());
}

TEST_F (MainComponentTest, TheTrackListEditsTheOpenPlaylistAtThePositionsItWasLoadedWith)
{
    const auto first = addTrack ("Charlie");
    const auto second = addTrack ("Alpha");
    const auto third = addTrack ("Bravo");
    const auto playlist = library->createPlaylist ("Mix");
    ASSERT_TRUE (playlist.has_value());
    ASSERT_TRUE (library->addToPlaylist (*playlist, { first, second, third }));
    auto content = makeWindowContent();
    content->openPlaylist (*playlist, "Mix");
    auto& list = trackListOf (*content);

    // Sorted by title, the table shows Alpha (position 1), Bravo (2), Charlie (0).
    list.sortOrderChanged (ui::TrackListColumn::title, true);
    ASSERT_EQ (idsShown (list), (std::vector<std::string> { second, third, first }));

    // Row 1 of the sorted table is Bravo, at playlist position 2, and the button has to move
    // position 2 to 1, giving Charlie, Bravo, Alpha. Using the row number as the position would
    // have moved Alpha instead.
    list.getTable().selectRow (1);   // Bravo
    list.getMoveUpButton().onClick();
    EXPECT_EQ (idsShown (list), (std::vector<std::string> { first, third, second })) << "reloaded in playlist order";

    list.getTable().selectRow (0);   // Charlie, now at position 0
    // The reload after the move put the rows back in playlist order, so row and position agree
    // again; removing position 0 leaves Bravo and Alpha.
    list.getRemoveButton().onClick();
    EXPECT_EQ (idsShown (list), (std::vector<std::string> { third, second }));

    // Moves outside the playlist, and edits without an open playlist, do nothing.
    list.onMoveInPlaylist (1, 2);
    // Two tracks are left, at positions 0 and 1, so 2 lies past the end and -1 before the start.
    list.onMoveInPlaylist (-1, 0);
    EXPECT_EQ (idsShown (list), (std::vector<std::string> { third, second }));
    // Leaving the playlist before it is deleted means that no playlist is open when the removal is
    // asked for. The removal must then not touch the library's own three tracks.
    content->navigate (ui::NavigationTarget::Tracks);
    ASSERT_TRUE (library->deletePlaylist (*playlist));
    deliverLibraryChange();
    list.onRemoveFromPlaylist (0);
    EXPECT_EQ (list.shownRows().size(), 3u);
}

// Every text button of every page, prompt and dialog shows its whole caption, in the
// smallest window and the usual one: "ENTER THE TAV..." in a track list with room beside
// it was a fault.
TEST_F (MainComponentTest, EveryButtonShowsItsWholeCaptionInTheSmallestAndTheUsualWindow)
{
    const auto a = addTrack ("A");
    const auto b = addTrack ("B");
    const auto playlist = libraryStore->createPlaylist ("Road Trip", "");
    ASSERT_TRUE (playlist.has_value());
    ASSERT_TRUE (libraryStore->addToPlaylist (*playlist, { a, b }));
    ASSERT_TRUE (playback->enterTavro ({ a, b }, "my-tavro:all", 5u));

    const auto shownIn = [] (const juce::Component& component, const juce::Component& root)
    {
        // isVisible tells only about the component itself, so every parent up to the root is asked
        // as well. The root is left out, since this window content is never put on a desktop.
        for (auto* c = &component; c != &root; c = c->getParentComponent())
            if (c == nullptr || ! c->isVisible())
                return false;
        return true;
    };
    const auto checkButtons = [&] (const juce::Component& root, const juce::String& where)
    {
        // A std::function and not a plain lambda, because it has to call itself for the children.
        std::function<void (const juce::Component&)> visit = [&] (const juce::Component& component)
        {
            // A button's name is used as its caption, so the width it needs is worked out from the
            // name; buttons not shown are passed over.
            if (auto* button = dynamic_cast<const ui::TavroButton*> (&component); button != nullptr && shownIn (*button, root))
                EXPECT_GE (button->getWidth(), ui::TavroButton::widthToFit (button->getName()))
                    << "\"" << button->getName() << "\" on " << where;
            for (auto* child : component.getChildren())
                visit (*child);
        };
        visit (root);
    };

    for (const auto size : { juce::Point<int> (1180, 720), juce::Point<int> (1440, 900) })
    {
        // Each size gets a window of its own, so nothing is left over from the layout or the
        // dialogs of the size before.
        auto content = makeWindowContent();
        content->setSize (size.x, size.y);
        const auto at = juce::String (size.x) + " x " + juce::String (size.y);
        content->showView (MainComponent::View::NowPlaying);
        checkButtons (*content, "Now Playing (library empty: no) at " + at);

        using View = MainComponent::View;
        // The track list is not among these views; it is checked below with rows loaded, once for
        // the library and once for a playlist.
        for (const auto view : { View::Albums, View::Artists, View::Playlists, View::Catalogue, View::Verse,
                                 View::Link, View::Settings, View::About, View::Lab })
        {
            content->showView (view);
            checkButtons (*content, "view " + juce::String ((int) view) + " at " + at);
        }

        content->navigate (ui::NavigationTarget::Tracks);
        checkButtons (*content, "the track list at " + at);
        content->openPlaylist (*playlist, "Road Trip");
        checkButtons (*content, "a playlist at " + at);

        // The prompt, the confirmation and the track editor are opened on top of one another and
        // none is closed, so each check also covers the ones opened before it.
        ui::TavroPromptOverlay::showTextEntry (*content, "New Playlist", "My Playlist", [] (juce::String) {});
        checkButtons (*content, "a prompt at " + at);
        ui::TavroPromptOverlay::showDeleteConfirmation (*content, "Road Trip", [] (bool) {});
        checkButtons (*content, "a confirmation at " + at);
        ui::TrackInfoDialog::show (*content, *library, *library->trackById (a), [] {});
        checkButtons (*content, "the track editor at " + at);

        // They own themselves; at quit no message loop runs after the window's content goes,
        // so they go with it.
        std::vector<juce::Component::SafePointer<juce::Component>> layers;
        // A SafePointer turns null when its component is deleted, so the layers can still be asked
        // about after the window has gone.
        for (auto* child : content->getChildren())
            if (dynamic_cast<ui::ModalLayer*> (child) != nullptr)
                layers.emplace_back (child);
        // Makes sure that the loop after the reset has something to check: with no layers found it
        // would pass without testing anything.
        EXPECT_EQ (layers.size(), 3u);
        // A JUCE component does not delete its children when it is destroyed, so the layers must
        // see to that themselves as their parent goes.
        content.reset();
        for (const auto& layer : layers)
            EXPECT_EQ (layer.getComponent(), nullptr);
    }
}
