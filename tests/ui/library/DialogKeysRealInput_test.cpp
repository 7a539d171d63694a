// The keyboard around the window's dialogs and menus, as a person meets it: the real player
// playing in the Tavro on a private X server with a window manager, driven by xdotool, with
// click points from the window's, the pages' and the dialogs' layout code. What the person
// notices is checked: typed text where it belongs, the desktop's media controls, journeys in
// the log, rows in the player's database.

#include "core/infra/Database.h"
#include "ui/MainComponent.h"
#include "ui/chrome/SidebarComponent.h"
#include "ui/library/CollectionGridLayout.h"
#include "ui/library/LibraryMenus.h"
#include "ui/library/TrackInfoModel.h"
#include "ui/library/TrackListModel.h"
#include "ui/playback/NowPlayingModel.h"
#include "ui/theme/TavroPromptOverlay.h"

#include "app/MediaBus.h"
#include "ui/PopupMenus.h"
#include "ui/RealPlayer.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tavro::app::ui;
using namespace tavro::test;
using View = MainComponent::View;

namespace
{
// The playing player and where its parts lie on the screen.
struct KeysRun
{
    explicit KeysRun (XDisplay::Desktop desktop = XDisplay::Desktop::withManager)
        : run (desktop), tag (desktop == XDisplay::Desktop::bare ? "bare-" : "")
    {
    }

    // A kept screenshot of this run: runs side by side on the bare server and under a manager
    // write files of their own.
    juce::File shot (const juce::String& name) const { return keptScreenshot (tag + name); }

    bool start()
    {
        if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isEmpty())
            return run.fail ("no session bus");
        run.audible = true;
        if (! run.start ({}))
            return false;
        busName = mediaPlayerBusName (run.player->processId());
        if (busName.isEmpty())
            return run.fail ("the player is not on the session bus");
        return waitForPlaybackStatus (busName, "Playing") || run.fail ("the player does not play");
    }

    bool status (const char* state) const { return waitForPlaybackStatus (busName, state); }

    // How many times the log says the Tavro was entered.
    int journeysEntered() const
    {
        const auto log = playerDataFolder (run.home.folder).getChildFile ("logs/tavro.log").loadFileAsString();
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines (log))
            count += line.contains ("] playback: entered the Tavro over ") ? 1 : 0;
        return count;
    }

    std::vector<std::string> query (const std::string& sql) const
    {
        std::vector<std::string> texts;
        tavro::app::Database database;
        if (! database.open (run.databaseFile().getFullPathName().toStdString()))
            return texts;
        auto statement = database.prepare (sql);
        while (statement.step())
            texts.push_back (statement.columnText (0));
        return texts;
    }

    WindowLayout window (View view) const { return MainComponent::layoutFor (run.bounds(), view); }

    juce::Point<int> onPage (View view, juce::Point<int> inPage) const
    {
        return run.screen (window (view).content.getPosition() + inPage);
    }

    bool clickSidebar (NavigationTarget target) const
    {
        const auto sidebar = window (View::Tracks).sidebar;
        for (const auto& row : SidebarComponent::layoutFor (sidebar.getWidth(), sidebar.getHeight(), 1, true).rows)
            if (row.target == target)
                return run.display.click (run.screen (row.bounds.getCentre() + sidebar.getPosition()));
        return false;
    }

    // A row of the track list (playlist buttons or not), on the screen.
    juce::Rectangle<int> trackRow (View view, int row) const
    {
        const auto content = window (view).content;
        const auto table = layoutTrackList (content.getWidth(), content.getHeight(), view == View::Playlist).table;
        return run.screen (juce::Rectangle<int> (table.getX() + trackListColumns()[0].width,
                                                 table.getY() + TrackListLayout::tableHeaderHeight + row * TrackListLayout::rowHeight,
                                                 300, TrackListLayout::rowHeight).reduced (0, 6)
                           + content.getPosition());
    }

    // Now Playing's "Add to Playlist" button, on the screen.
    juce::Point<int> addToPlaylistButton() const
    {
        const auto content = window (View::NowPlaying).content;
        return run.screen (layoutNowPlaying (content.withZeroOrigin(), false, true).addToPlaylist.getCentre() + content.getPosition());
    }

    // Text in the text colour: bright pixels, which no background, card or field has.
    static int textPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        return countPixels (image, area, [] (juce::Colour c) { return c.getBrightness() > 0.6f; });
    }

    bool showsText (juce::Rectangle<int> area, const juce::String& screenshot, bool text = true) const
    {
        return run.display.waitForCapture (shot (screenshot), [&] (const juce::Image& image) {
            return (textPixels (image, area) > 20) == text;
        }).isValid();
    }

    // The list of all tracks, its rows drawn.
    bool openTracks() const
    {
        return clickSidebar (NavigationTarget::Tracks) && showsText (trackRow (View::Tracks, 2), "keys-tracks.png");
    }

    // A prompt's card is up, over the whole window.
    bool showsPrompt (const juce::String& screenshot) const
    {
        const auto card = run.screen (TavroPromptOverlay::layoutFor (TavroPromptOverlay::textEntry, run.bounds()).card);
        return run.display.waitForCapture (shot (screenshot), [&] (const juce::Image& image) {
            return coloursClose (image.getPixelAt (card.getX() + 4, card.getCentreY()), TavroPalette::surface, 3);
        }).isValid();
    }

    // An empty playlist "Road Trip" stored beside the player, as its menus show it.
    std::optional<tavro::app::PlaylistSummary> storeRoadTrip() const
    {
        tavro::app::Database database;
        if (! database.open (run.databaseFile().getFullPathName().toStdString())
            || ! database.exec ("INSERT INTO playlists (id, name, created_at, updated_at) VALUES ('road', 'Road Trip', 0, 0)"))
            return std::nullopt;

        tavro::app::PlaylistSummary roadTrip;
        roadTrip.name = "Road Trip";
        return roadTrip;
    }

    std::string playlistSizes() const
    {
        std::string text;
        for (const auto& row : query ("SELECT p.name || ':' || COUNT(i.track_id) FROM playlists p LEFT JOIN playlist_items i "
                                      "ON i.playlist_id = p.id GROUP BY p.id ORDER BY p.name"))
            text += row + " ";
        return text;
    }

    RealPlayer run;
    const juce::String tag;
    juce::String busName;
};

juce::String sized (const juce::String& name, const RealPlayer& run)
{
    return name + "-" + juce::String (run.geometry.width) + "x" + juce::String (run.geometry.height) + ".png";
}
} // namespace

// The editor opens from a row's menu with the keyboard in its first field; the window's
// shortcuts do nothing behind it, Tab and shift+Tab go round its own controls, and "Reset to
// File Tags" on a track without edits puts the file's tags back over what was typed.
TEST (DialogKeysRealInput, theTrackInformationEditorKeepsTheKeysToItself)
{
    KeysRun keys;
    ASSERT_TRUE (keys.start()) << keys.run.error;
    auto& display = keys.run.display;

    ASSERT_TRUE (display.key ("space"));
    ASSERT_TRUE (keys.status ("Paused"));
    ASSERT_TRUE (keys.openTracks());
    ASSERT_TRUE (display.click (keys.trackRow (View::Tracks, 0).getCentre(), 3));
    ASSERT_TRUE (chooseFromOpenedMenu (display, keys.run.player->processId(), keys.run.window, 7,
                                       buildTrackListMenu (false, false), "keys-track-menu.png"));

    for (const juce::String size : { "1440x900", "1180x720" })
    {
        if (size == "1180x720")
        {
            ASSERT_TRUE (keys.run.resize (1180, 720));
        }
        const auto editor = layoutTrackInfo (keys.run.bounds());
        const auto artist = keys.run.screen (editor.artist);
        ASSERT_TRUE (display.waitForCapture (keptScreenshot ("keys-editor-opening-" + size + ".png"), [&] (const juce::Image& image) {
            const auto corner = keys.run.screen (editor.card.getPosition() + juce::Point<int> (4, 60));
            return coloursClose (image.getPixelAt (corner.x, corner.y), TavroPalette::surface, 3);
        }).isValid()) << "the editor is not open at " << size;

        if (size == "1440x900")
        {
            // Shortcuts first, then typing without a click: all of it lands in the editor.
            for (const auto* shortcut : { "ctrl+r", "ctrl+Right", "ctrl+shift+l", "ctrl+f", "space" })
                ASSERT_TRUE (display.key (shortcut));
            ASSERT_TRUE (display.key ("ctrl+a"));
            ASSERT_TRUE (display.type ("Typed Artist"));
            ASSERT_TRUE (display.key ("Tab"));
            ASSERT_TRUE (display.type ("Typed Album"));
            ASSERT_TRUE (keys.showsText (keys.run.screen (editor.album), "keys-editor-typed-1440x900.png"))
                << "Tab did not reach the album field";
            EXPECT_TRUE (keys.showsText (artist, "keys-editor-typed-1440x900.png")) << "the artist field did not take the typing";
            EXPECT_EQ (keys.journeysEntered(), 1) << "ctrl+R entered a journey behind the editor";
            EXPECT_TRUE (playerProperty (keys.busName, "PlaybackStatus").contains ("'Paused'")) << "a key played behind the editor";

            // The track has no edits: the reset puts the file's (empty) artist back.
            ASSERT_TRUE (display.click (keys.run.screen (editor.resetButton.getCentre())));
            EXPECT_TRUE (keys.showsText (artist, "keys-editor-reset-1440x900.png", false)) << "the reset kept what was typed";
        }
        else
        {
            (void) display.capture (keptScreenshot ("keys-editor-1180x720.png"));
            // From the first field shift+Tab reaches the editor's own last control, "Cancel",
            // which Return presses.
            ASSERT_TRUE (display.click (artist.getCentre()));
            ASSERT_TRUE (display.key ("shift+Tab"));
            ASSERT_TRUE (display.key ("Return"));
            EXPECT_TRUE (display.waitForCapture (keptScreenshot ("keys-editor-closed-1180x720.png"), [&] (const juce::Image& image) {
                const auto corner = keys.run.screen (editor.card.getPosition() + juce::Point<int> (4, 60));
                return ! coloursClose (image.getPixelAt (corner.x, corner.y), TavroPalette::surface, 3);
            }).isValid()) << "shift+Tab left the editor";
        }
    }

    // Closed, the window's keys act again.
    ASSERT_TRUE (display.key ("space"));
    EXPECT_TRUE (keys.status ("Playing"));
    EXPECT_TRUE (keys.query ("SELECT COUNT(*) FROM track_metadata_overrides") == std::vector<std::string> { "0" });
    EXPECT_EQ (keys.run.stop(), 0);
}

// A name prompt opened from a menu's item has the keyboard with its text selected, so the typed
// name replaces "My Playlist"; after a menu closes the window's keys act without a click. On a
// desktop and on the bare server, where no manager hands the focus back after a menu.
class MenuKeysRealInput : public ::testing::TestWithParam<XDisplay::Desktop>
{
};

INSTANTIATE_TEST_SUITE_P (Desktops, MenuKeysRealInput, ::testing::Values (XDisplay::Desktop::withManager, XDisplay::Desktop::bare),
                          [] (const auto& info) { return std::string (info.param == XDisplay::Desktop::bare ? "bare" : "withManager"); });

TEST_P (MenuKeysRealInput, menusLeaveTheKeysToThePromptOrTheWindow)
{
    KeysRun keys (GetParam());
    const auto& tag = keys.tag;
    ASSERT_TRUE (keys.start()) << keys.run.error;
    auto& display = keys.run.display;
    const auto pid = keys.run.player->processId();

    // "Play Next" clicked in the list's row menu: ctrl+R and space act at once.
    ASSERT_TRUE (keys.openTracks());
    ASSERT_TRUE (display.click (keys.trackRow (View::Tracks, 1).getCentre(), 3));
    ASSERT_TRUE (chooseFromOpenedMenu (display, pid, keys.run.window, 1, buildTrackListMenu (false, false), tag + "keys-row-play-next.png"));
    ASSERT_TRUE (display.key ("ctrl+r"));
    EXPECT_TRUE (waitUntil ([&] { return keys.journeysEntered() == 2; })) << "ctrl+R after a closed menu did nothing";
    ASSERT_TRUE (display.key ("space"));
    EXPECT_TRUE (keys.status ("Paused")) << "space after a closed menu did nothing";

    // Now Playing's "Add to Playlist", then "New Playlist...": the name typed at once.
    ASSERT_TRUE (keys.clickSidebar (NavigationTarget::NowPlaying));
    ASSERT_TRUE (display.click (keys.addToPlaylistButton()));
    ASSERT_TRUE (chooseFromOpenedMenu (display, pid, keys.run.window, 0, addToPlaylistMenu ({}), tag + "keys-add-menu.png"));
    ASSERT_TRUE (keys.showsPrompt ("keys-prompt-opening.png"));
    ASSERT_TRUE (display.type ("Road Trip"));
    (void) display.capture (keys.shot (sized ("keys-prompt-typed", keys.run)));
    ASSERT_TRUE (display.key ("Return"));
    EXPECT_TRUE (waitUntil ([&] { return keys.playlistSizes() == "Road Trip:1 "; })) << keys.playlistSizes();

    // The same menu again, into that playlist: the keys act as soon as it has closed.
    ASSERT_TRUE (display.click (keys.addToPlaylistButton()));
    tavro::app::PlaylistSummary roadTrip;
    roadTrip.name = "Road Trip";
    ASSERT_TRUE (chooseFromOpenedMenu (display, pid, keys.run.window, 1, addToPlaylistMenu ({ roadTrip }), tag + "keys-add-menu-again.png"));
    EXPECT_TRUE (waitUntil ([&] { return keys.playlistSizes().find (":2 ") != std::string::npos; })) << keys.playlistSizes();
    ASSERT_TRUE (display.key ("space"));
    EXPECT_TRUE (keys.status ("Playing")) << "space after the menu did nothing";

    // At the smaller size, from the list's row menu: "Add to Playlist...", then "New Playlist...".
    ASSERT_TRUE (keys.run.resize (1180, 720));
    ASSERT_TRUE (keys.openTracks());
    ASSERT_TRUE (display.click (keys.trackRow (View::Tracks, 1).getCentre(), 3));
    ASSERT_TRUE (chooseFromOpenedMenu (display, pid, keys.run.window, 4, buildTrackListMenu (false, false), tag + "keys-row-menu.png"));
    // Opened from the row's menu, the playlists' menu lies inside the window.
    ASSERT_TRUE (chooseFromMenuInWindow (display, keys.run.geometry, 0, addToPlaylistMenu ({ roadTrip }), tag + "keys-row-add-menu.png"));
    ASSERT_TRUE (keys.showsPrompt ("keys-prompt-opening-small.png"));
    ASSERT_TRUE (display.type ("Long Drive"));
    (void) display.capture (keys.shot (sized ("keys-prompt-typed", keys.run)));
    ASSERT_TRUE (display.key ("Return"));
    EXPECT_TRUE (waitUntil ([&] { return keys.playlistSizes() == "Long Drive:1 Road Trip:2 "; })) << keys.playlistSizes();
    ASSERT_TRUE (display.key ("space"));
    EXPECT_TRUE (keys.status ("Paused"));
    EXPECT_EQ (keys.run.stop(), 0);
}

// A menu opened from another menu's item stays open until the listener picks from it. As the
// row's menu closes, the window is brought forward; on a loaded desktop the server's word of the
// window's new place comes once "Add to Playlist..." has opened the playlists' menu, and the
// framework dismisses a pop-up window that the pointer is not over whenever such word of the
// window it belongs to arrives. Here that word comes for sure: while the menu is open, the
// pointer away from it, the window is made a pixel narrower and wide again (the server's word
// of each comes before the pointer's next move). The menu is still there to pick "Road Trip"
// from, and the track lands in the playlist.
TEST_P (MenuKeysRealInput, aMenuOpenedFromAMenuStaysOpenAsTheWindowChanges)
{
    KeysRun keys (GetParam());
    ASSERT_TRUE (keys.start()) << keys.run.error;
    auto& display = keys.run.display;
    const auto pid = keys.run.player->processId();
    const auto stored = keys.storeRoadTrip();
    ASSERT_TRUE (stored.has_value());
    const auto& roadTrip = *stored;
    const auto items = addToPlaylistMenu ({ roadTrip });
    const auto width = keys.run.geometry.width, height = keys.run.geometry.height;
    // Over the sidebar, below its rows: nothing there answers the pointer.
    const auto away = keys.run.screen (juce::Point<int> (20, keys.run.geometry.height - 200));

    ASSERT_TRUE (keys.openTracks());
    for (int round = 1; round <= 3; ++round)
    {
        const auto what = "round " + juce::String (round);
        ASSERT_TRUE (display.click (keys.trackRow (View::Tracks, round).getCentre(), 3)) << what;
        ASSERT_TRUE (chooseFromOpenedMenu (display, pid, keys.run.window, 4, buildTrackListMenu (false, false),
                                           keys.tag + "keys-stays-row-menu.png")) << what;
        const auto menu = waitForMenuInWindow (display, keys.run.geometry, items, keys.tag + "keys-stays-menu.png");
        ASSERT_TRUE (menu.has_value()) << what << ": the playlists' menu did not open";
        ASSERT_FALSE (juce::Rectangle<int> (menu->x, menu->y, menu->width, menu->height).contains (away)) << what;

        ASSERT_TRUE (display.moveTo (away));
        ASSERT_TRUE (keys.run.resize (width - 1, height) && keys.run.resize (width, height)) << what;
        EXPECT_TRUE (chooseMenuItemInWindow (display, *menu, 1, items, keys.tag + "keys-stays-menu-chosen.png"))
            << what << ": the playlists' menu closed by itself";
        EXPECT_TRUE (waitUntil ([&] { return keys.playlistSizes() == "Road Trip:" + std::to_string (round) + " "; }))
            << what << ": " << keys.playlistSizes();
    }
    EXPECT_EQ (keys.run.stop(), 0);
}

// A key pressed right behind the one that chooses a menu's item, or with the click that does,
// in one command, as a quick hand chooses and plays on: the key reaches the window and acts,
// although the menu's window is still up and its item's answer still to come when it arrives.
// Space and ctrl+R after Now Playing's "Add to Playlist" menu and the list's row menu, each
// chosen with arrows and Return and with the mouse.
TEST_P (MenuKeysRealInput, aKeyPressedAsAMenuClosesReachesTheWindow)
{
    KeysRun keys (GetParam());
    ASSERT_TRUE (keys.start()) << keys.run.error;
    auto& display = keys.run.display;
    const auto pid = keys.run.player->processId();
    const auto stored = keys.storeRoadTrip();
    ASSERT_TRUE (stored.has_value());
    const auto& roadTrip = *stored;

    // The menu, how its second item is chosen, the key pressed with it; what the menu did and
    // what the key did after each.
    enum class Menu { addToPlaylist, trackRow };
    struct Pick
    {
        Menu menu;
        bool byMouse;
        const char* key;
        const char* roadTripSize;
        int journeys;
        const char* status;
    };
    const Pick picks[] = {
        { Menu::addToPlaylist, false, "space", "Road Trip:1 ", 1, "Paused" },
        { Menu::addToPlaylist, true, "ctrl+r", "Road Trip:2 ", 2, "Playing" },
        { Menu::trackRow, false, "space", "Road Trip:2 ", 2, "Paused" },
        { Menu::trackRow, false, "ctrl+r", "Road Trip:2 ", 3, "Playing" },
        { Menu::trackRow, true, "ctrl+r", "Road Trip:2 ", 4, "Playing" },
    };

    for (const auto& pick : picks)
    {
        const auto addMenu = pick.menu == Menu::addToPlaylist;
        const auto what = juce::String (addMenu ? "add menu" : "row menu") + (pick.byMouse ? " clicked, " : " by keys, ") + pick.key;
        if (addMenu)
        {
            ASSERT_TRUE (keys.clickSidebar (NavigationTarget::NowPlaying));
            ASSERT_TRUE (display.click (keys.addToPlaylistButton()));
        }
        else
        {
            ASSERT_TRUE (keys.openTracks());
            ASSERT_TRUE (display.click (keys.trackRow (View::Tracks, 1).getCentre(), 3));
        }

        const auto items = addMenu ? addToPlaylistMenu ({ roadTrip }) : buildTrackListMenu (false, false);
        if (pick.byMouse)
            ASSERT_TRUE (chooseFromOpenedMenu (display, pid, keys.run.window, 1, items, keys.tag + "keys-menu-with-key.png", { pick.key }))
                << what;
        else
            ASSERT_TRUE (chooseFromOpenedMenuByKeys (display, pid, keys.run.window, items, { "Down", "Return", pick.key },
                                                    keys.tag + "keys-menu-by-keys.png"))
                << what;

        EXPECT_TRUE (waitUntil ([&] { return keys.playlistSizes() == pick.roadTripSize; })) << what << ": " << keys.playlistSizes();
        EXPECT_TRUE (waitUntil ([&] { return keys.journeysEntered() == pick.journeys; })) << what << ": " << keys.journeysEntered();
        EXPECT_TRUE (keys.status (pick.status)) << what << ": the key pressed as the menu closed did nothing" << keys.run.keysLog();
    }
    EXPECT_EQ (keys.run.stop(), 0);
}

// Whatever gives an open menu's window the keyboard (here the test, as a press the framework
// handles on its own or a window manager might), the window takes it back while the menu is
// open: a menu's window that held it as it closed would leave it with nothing, and a key
// pressed then would be lost. The item chosen by keys, ctrl+R a moment after: it acts.
TEST_P (MenuKeysRealInput, theWindowTakesTheKeyboardBackFromAnOpenMenu)
{
    KeysRun keys (GetParam());
    ASSERT_TRUE (keys.start()) << keys.run.error;
    auto& display = keys.run.display;
    const auto pid = keys.run.player->processId();
    ASSERT_TRUE (keys.openTracks());

    ASSERT_TRUE (display.click (keys.trackRow (View::Tracks, 1).getCentre(), 3));
    const auto items = buildTrackListMenu (false, false);
    const auto menu = waitForOtherWindow (display, pid, keys.run.window);
    ASSERT_NE (menu, 0u);
    std::optional<WindowGeometry> geometry;
    ASSERT_TRUE (waitUntil ([&] { return (geometry = display.geometry (menu)).has_value(); }));
    ASSERT_TRUE (hoverMenuItem (display, *geometry, 0, items, keys.tag + "keys-menu-focused.png"));

    ASSERT_TRUE (display.xdotool ({ "windowfocus", juce::String ((juce::int64) menu) }));
    EXPECT_TRUE (waitUntil ([&] { return display.focusedWindow() == keys.run.window; }))
        << "the menu's window kept the keyboard" << keys.run.keysLog();

    // "Play Next", then ctrl+R as the menu's window goes.
    ASSERT_TRUE (display.xdotool ({ "key", "--clearmodifiers", "--delay", "0", "Down", "Return", "sleep", "0.02",
                                    "key", "--clearmodifiers", "ctrl+r" }));
    ASSERT_TRUE (menuCloses (display, pid, menu, 30000));
    EXPECT_TRUE (waitUntil ([&] { return keys.journeysEntered() == 2; })) << "ctrl+R did nothing" << keys.run.keysLog();
    EXPECT_EQ (keys.run.stop(), 0);
}

// Return and space pressed together, as a quick hand types the name and plays on: Return saves
// the name and closes the prompt before space is handled, so space reaches the window and
// pauses, and the name is stored as typed.
TEST (DialogKeysRealInput, aKeyPressedAsThePromptClosesReachesTheWindow)
{
    KeysRun keys;
    ASSERT_TRUE (keys.start()) << keys.run.error;
    auto& display = keys.run.display;

    ASSERT_TRUE (keys.clickSidebar (NavigationTarget::NowPlaying));
    ASSERT_TRUE (display.click (keys.addToPlaylistButton()));
    ASSERT_TRUE (chooseFromOpenedMenu (display, keys.run.player->processId(), keys.run.window, 0, addToPlaylistMenu ({}),
                                       "keys-together-menu.png"));
    ASSERT_TRUE (keys.showsPrompt ("keys-together-prompt.png"));
    ASSERT_TRUE (display.type ("Road Trip"));
    ASSERT_TRUE (display.keysAtOnce ({ "Return", "space" }));
    EXPECT_TRUE (waitUntil ([&] { return keys.playlistSizes() == "Road Trip:1 "; })) << keys.playlistSizes();
    EXPECT_TRUE (keys.status ("Paused")) << "space pressed as the prompt closed did nothing" << keys.run.keysLog();
    EXPECT_EQ (keys.run.stop(), 0);
}

// "Move Down" pressed three times takes the selected track three places down, and "Move Up"
// three times brings it back.
TEST (DialogKeysRealInput, aPlaylistTrackTravelsOnePlacePerPress)
{
    KeysRun keys;
    ASSERT_TRUE (keys.start()) << keys.run.error;
    auto& display = keys.run.display;
    ASSERT_TRUE (display.key ("space"));   // paused, so that the playing mark stays where it is
    ASSERT_TRUE (keys.status ("Paused"));

    // A playlist of the first five tracks, written beside the player; the playlists page reads it when shown.
    {
        tavro::app::Database database;
        ASSERT_TRUE (database.open (keys.run.databaseFile().getFullPathName().toStdString()));
        ASSERT_TRUE (database.exec ("INSERT INTO playlists (id, name, created_at, updated_at) VALUES ('moves', 'Moves', 0, 0);"
                                    "INSERT INTO playlist_items (playlist_id, track_id, position, added_at) "
                                    "SELECT 'moves', id, ROW_NUMBER() OVER (ORDER BY title) - 1, 0 FROM tracks "
                                    "ORDER BY title LIMIT 5"));
    }
    const auto order = [&] {
        std::string titles;
        for (const auto& title : keys.query ("SELECT t.title FROM playlist_items i JOIN tracks t ON t.id = i.track_id "
                                             "WHERE i.playlist_id = 'moves' ORDER BY i.position"))
            titles += title + "|";
        return titles;
    };
    ASSERT_EQ (order(), "Track 01|Track 02|Track 03|Track 04|Track 05|");

    ASSERT_TRUE (keys.clickSidebar (NavigationTarget::Playlists));
    const auto grid = keys.window (View::Playlists).content;
    const auto page = layoutCollectionPage (grid.getWidth(), grid.getHeight(), true);
    const auto tile = keys.onPage (View::Playlists, page.viewport.getPosition() + juce::Point<int> (10 + 74, 10 + 74));
    ASSERT_TRUE (waitUntil ([&] {
        return display.click (tile) && keys.showsText (keys.trackRow (View::Playlist, 4), "keys-playlist.png");
    }, 60000)) << "the playlist did not open";

    const auto content = keys.window (View::Playlist).content;
    const auto buttons = layoutTrackList (content.getWidth(), content.getHeight(), true);
    ASSERT_TRUE (display.click (keys.trackRow (View::Playlist, 0).getCentre()));
    const auto press = [&] (juce::Rectangle<int> button, const std::string& expected) {
        return display.click (keys.run.screen (button.getCentre() + content.getPosition()))
               && waitUntil ([&] { return order() == expected; }, 15000);
    };
    EXPECT_TRUE (press (buttons.moveDown, "Track 02|Track 01|Track 03|Track 04|Track 05|")) << order();
    EXPECT_TRUE (press (buttons.moveDown, "Track 02|Track 03|Track 01|Track 04|Track 05|")) << order();
    EXPECT_TRUE (press (buttons.moveDown, "Track 02|Track 03|Track 04|Track 01|Track 05|")) << order();
    EXPECT_TRUE (keys.showsText (keys.trackRow (View::Playlist, 3), sized ("keys-playlist-three-down", keys.run)));

    ASSERT_TRUE (keys.run.resize (1180, 720));
    const auto small = keys.window (View::Playlist).content;
    const auto smallButtons = layoutTrackList (small.getWidth(), small.getHeight(), true);
    const auto pressSmall = [&] (const std::string& expected) {
        return display.click (keys.run.screen (smallButtons.moveUp.getCentre() + small.getPosition()))
               && waitUntil ([&] { return order() == expected; }, 15000);
    };
    EXPECT_TRUE (pressSmall ("Track 02|Track 03|Track 01|Track 04|Track 05|")) << order();
    EXPECT_TRUE (pressSmall ("Track 02|Track 01|Track 03|Track 04|Track 05|")) << order();
    EXPECT_TRUE (pressSmall ("Track 01|Track 02|Track 03|Track 04|Track 05|")) << order();
    EXPECT_TRUE (keys.showsText (keys.trackRow (View::Playlist, 0), sized ("keys-playlist-three-up", keys.run)));
    EXPECT_EQ (keys.run.stop(), 0);
}
