// The window's chrome as a person uses it: the real player on a private X server, playing
// in the Tavro through the default output, driven by real keys and clicks from xdotool
// aimed with the window's, the sidebar's and the track list's layout code. What a person
// notices is checked: the desktop's media controls pausing and naming the track, the
// list's rows and its playing mark on screen, the journey entered in the log.

#include "ui/MainComponent.h"
#include "ui/chrome/SidebarComponent.h"
#include "ui/chrome/TitleBarComponent.h"
#include "ui/library/TrackListModel.h"

#include "app/MediaBus.h"
#include "ui/RealPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavro::app::ui;
using namespace tavro::test;
using View = MainComponent::View;

namespace
{
// How many times the log says the Tavro was entered.
int journeysEntered (const RealPlayer& run)
{
    const auto log = playerDataFolder (run.home.folder).getChildFile ("logs/tavro.log").loadFileAsString();
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (log))
        count += line.contains ("] playback: entered the Tavro over ") ? 1 : 0;

    return count;
}

// The end of the player's log, for a failure that depends on what it did at start-up.
juce::String logTail (const RealPlayer& run)
{
    const auto lines = juce::StringArray::fromLines (playerDataFolder (run.home.folder).getChildFile ("logs/tavro.log").loadFileAsString());
    juce::StringArray tail;
    for (int i = std::max (0, lines.size() - 30); i < lines.size(); ++i)
        tail.add (lines[i]);
    return "the player's log ends:\n" + tail.joinIntoString ("\n");
}

// Text in the text colour: bright pixels, which no background, card or placeholder has.
int textPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    return countPixels (image, area, [] (juce::Colour c) { return c.getBrightness() > 0.6f; });
}

// The title cell of a row of the track list (My Tavro's, or the search's) on the screen. The
// first 50 tracks are titled "Track 01" to "Track 50", which is also their order in "My Tavro".
juce::Rectangle<int> trackRowOnScreen (const RealPlayer& run, int row)
{
    const auto window = MainComponent::layoutFor (run.bounds(), View::Tracks);
    const auto list = layoutTrackList (window.content.getWidth(), window.content.getHeight(), false);
    const auto table = list.table + window.content.getPosition();
    return run.screen (juce::Rectangle<int> (table.getX() + trackListColumns()[0].width,
                                             table.getY() + TrackListLayout::tableHeaderHeight + row * TrackListLayout::rowHeight,
                                             300, TrackListLayout::rowHeight).reduced (0, 6));
}
} // namespace

TEST (ChromeRealInput, keysWorkFromTheStartAndTheSidebarAndSearchShowTheirLists)
{
    if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isEmpty())
        GTEST_SKIP() << "no session bus";

    RealPlayer run;
    run.audible = true;
    ASSERT_TRUE (run.start ({})) << run.error;
    const auto busName = mediaPlayerBusName (run.player->processId());
    ASSERT_TRUE (busName.isNotEmpty()) << "the player is not on the session bus";
    ASSERT_TRUE (waitForPlaybackStatus (busName, "Playing")) << logTail (run);

    // Right after the window opens, with nothing clicked, space pauses and resumes.
    ASSERT_TRUE (run.display.key ("space"));
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Paused")) << "space did not reach the window's shortcuts" << run.keysLog();
    ASSERT_TRUE (run.display.key ("space"));
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Playing"))
        << "now " << playerProperty (busName, "PlaybackStatus") << "; " << logTail (run) << run.keysLog();

    const auto window = MainComponent::layoutFor (run.bounds(), View::Tracks);
    const auto sidebarRow = [&] (NavigationTarget target)
    {
        for (const auto& row : SidebarComponent::layoutFor (window.sidebar.getWidth(), window.sidebar.getHeight(), 1, true).rows)
            if (row.target == target)
                return run.screen (row.bounds.getCentre() + window.sidebar.getPosition());
        return juce::Point<int>();
    };

    const auto rowArea = [&] (int row) { return trackRowOnScreen (run, row); };
    // A spot of a row where no text reaches: tinted red only on the playing row (every
    // row's origin dot is red already).
    const auto emptySpotOf = [&] (int row) { return rowArea (row).getTopRight() + juce::Point<int> (-20, 8); };
    const auto tinted = [] (juce::Colour c) { return c.getRed() > c.getGreen() + 8; };
    const auto titleArea = run.screen (layoutTrackList (window.content.getWidth(), window.content.getHeight(), false).title
                                       + window.content.getPosition());

    ASSERT_TRUE (run.display.click (sidebarRow (NavigationTarget::Tracks)));
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("chrome-1440x900-tracks.png"), [&] (const juce::Image& image) {
        return textPixels (image, titleArea) > 20 && textPixels (image, rowArea (0)) > 20 && textPixels (image, rowArea (2)) > 20;
    }).isValid()) << "the Tracks row did not open My Tavro with its rows";

    // A double click on the third row plays it, and its row is marked.
    EXPECT_TRUE (waitUntil ([&] {
        return run.display.click (rowArea (2).getCentre(), 1, 2)
            && waitUntil ([&] { return playerProperty (busName, "Metadata").contains ("<'Track 03'>"); }, 10000);
    }, 60000)) << playerProperty (busName, "Metadata");
    const auto playing = emptySpotOf (2), other = emptySpotOf (1);
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("chrome-1440x900-playing.png"), [&] (const juce::Image& image) {
        return tinted (image.getPixelAt (playing.x, playing.y)) && ! tinted (image.getPixelAt (other.x, other.y));
    }).isValid()) << "the playing row is not marked";

    // Ctrl+F, then a title typed with a space in it: the search page lists that one track,
    // and the space stays in the box instead of pausing.
    ASSERT_TRUE (run.display.key ("ctrl+f"));
    ASSERT_TRUE (run.display.type ("Track 07"));
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("chrome-1440x900-search.png"), [&] (const juce::Image& image) {
        return textPixels (image, rowArea (0)) > 20 && textPixels (image, rowArea (1)) == 0;
    }).isValid()) << "the search did not list the one track";
    // Waited for: the tracks are five seconds long, and on a busy machine the status can read
    // "Paused" for a moment between one and the next. A typed space that paused would stay.
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Playing"))
        << "a typed space paused: now " << playerProperty (busName, "PlaybackStatus") << "; " << logTail (run) << run.keysLog();

    // A click on the sidebar's empty space takes the keys back from the search box.
    const auto belowRows = run.screen (window.sidebar.getPosition() + juce::Point<int> (100, 380));
    ASSERT_TRUE (run.display.click (belowRows));
    ASSERT_TRUE (run.display.key ("space"));
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Paused")) << "space after a click on the sidebar did not pause";

    // Ctrl+R enters the Tavro over the whole library, a second time after the start's.
    ASSERT_EQ (journeysEntered (run), 1);
    ASSERT_TRUE (run.display.key ("ctrl+r"));
    EXPECT_TRUE (waitUntil ([&] { return journeysEntered (run) == 2; })) << "ctrl+R entered no journey";
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Playing"));

    // The gear opens the settings and leaves the keys with the window: the title bar hands
    // them to no field of its own.
    const auto gear = TitleBarComponent::layoutFor (window.titleBar.getWidth(), window.titleBar.getHeight()).settingsButton;
    ASSERT_TRUE (run.display.click (run.screen (gear.getCentre() + window.titleBar.getPosition())));
    ASSERT_TRUE (run.display.key ("space"));
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Paused")) << "space after a click on the gear did not pause";
    ASSERT_TRUE (run.display.key ("space"));
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Playing"));

    // Now Playing at the window's smallest size, the right column beside it.
    ASSERT_TRUE (run.display.click (sidebarRow (NavigationTarget::NowPlaying)));
    ASSERT_TRUE (run.resize (1180, 720));
    const auto small = MainComponent::layoutFor (run.bounds(), View::NowPlaying);
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("chrome-1180x720-now-playing.png"), [&] (const juce::Image& image) {
        return textPixels (image, run.screen (small.queue.reduced (20))) > 20;
    }).isValid()) << "the window did not show Now Playing with its right column at 1180 x 720";

    EXPECT_EQ (run.stop(), 0);
}

// A key held down past the display's repeat delay (660 ms unless the server is told
// otherwise), as a loaded machine's xdotool can hold one, types its character once: "Track 07"
// typed that way finds its one track, where a repeated "r" would find none.
TEST (ChromeRealInput, aKeyHeldDownPastTheRepeatDelayTypesOnce)
{
    RealPlayer run;
    ASSERT_TRUE (run.start ({})) << run.error;

    ASSERT_TRUE (run.display.key ("ctrl+f"));
    ASSERT_TRUE (run.display.type ("T"));
    ASSERT_TRUE (run.display.holdKey ("r", 2.0));
    ASSERT_TRUE (run.display.type ("ack 07"));
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("search-held-key.png"), [&] (const juce::Image& image) {
        return textPixels (image, trackRowOnScreen (run, 0)) > 20 && textPixels (image, trackRowOnScreen (run, 1)) == 0;
    }).isValid()) << "the search did not list the one track: the held key typed more than one character";

    EXPECT_EQ (run.stop(), 0);
}
