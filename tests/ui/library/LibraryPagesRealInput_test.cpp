// The library pages as a person uses them: the real player on a private X server, driven by
// xdotool, with click points computed from the pages' layout code, the look and feel and the
// window's geometry, and effects read back from the player's own database.

#include "core/infra/Database.h"
#include "ui/MainComponent.h"
#include "ui/SystemOpener.h"
#include "ui/library/CollectionGridLayout.h"
#include "ui/library/LibraryMenus.h"
#include "ui/library/TrackInfoModel.h"
#include "ui/library/TrackListModel.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/TavroTheme.h"

#include "app/PlayerProcess.h"
#include "support/FixtureFiles.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticMouse.h"
#include "support/XDisplay.h"
#include "ui/PopupMenus.h"

#include <gtest/gtest.h>

using namespace tavro::app::ui;
using namespace tavro::test;
using View = MainComponent::View;

namespace
{
juce::File databaseOf (const ScratchFolder& home)
{
    return home.folder.getChildFile (".local/share/RivividEdezi/Tavro/tavro-library.db");
}

// The first column of every row the query gives, read from the player's database while it runs.
std::vector<std::string> queryTexts (const ScratchFolder& home, const std::string& sql)
{
    std::vector<std::string> texts;
    tavro::app::Database database;
    if (! databaseOf (home).existsAsFile() || ! database.open (databaseOf (home).getFullPathName().toStdString()))
        return texts;
    auto statement = database.prepare (sql);
    while (statement.step())
        texts.push_back (statement.columnText (0));
    return texts;
}

// The player in its window on the display, focused, with the window's geometry.
struct RunningPlayer
{
    RunningPlayer (const XDisplay& displayToUse, const ScratchFolder& home, juce::StringArray arguments,
                   std::map<std::string, std::string> environment = {})
        : display (displayToUse)
    {
        arguments.add ("--silent");
        environment["DISPLAY"] = display.name();
        process = std::make_unique<PlayerProcess> (home.folder, arguments, environment);
        const auto shown = display.waitForFocusedWindow (process->processId());
        if (! shown.has_value())
            return;
        window = shown->id;
        geometry = shown->geometry;

        // Ready for input once the window has painted its content: the root window's black
        // gives way to the palette's background in the middle of the page area.
        if (geometry.has_value())
        {
            const auto middle = geometry->toScreen (pageArea (View::NowPlaying).getCentre());
            if (! display.waitForCapture (captures.file ("ready.png"), [&] (const juce::Image& image) {
                    return coloursClose (image.getPixelAt (middle.x, middle.y), TavroPalette::background, 2);
                }).isValid())
                geometry.reset();
        }
    }

    ~RunningPlayer()
    {
        process->signal (SIGTERM);
        (void) process->wait();
    }

    bool ready() const { return geometry.has_value(); }

    // A point of the page area (the window's content below the chrome) on the screen.
    juce::Point<int> onPage (View view, juce::Point<int> inPage) const
    {
        const auto content = MainComponent::layoutFor ({ 0, 0, geometry->width, geometry->height }, view).content;
        return geometry->toScreen (content.getPosition() + inPage);
    }

    juce::Rectangle<int> pageArea (View view) const
    {
        return MainComponent::layoutFor ({ 0, 0, geometry->width, geometry->height }, view).content;
    }

    // The first visible window of the player other than its main one (a menu, a dialog).
    unsigned long otherWindow() const { return waitForOtherWindow (display, process->processId(), window); }

    const XDisplay& display;
    ScratchFolder captures;
    std::unique_ptr<PlayerProcess> process;
    unsigned long window = 0;
    std::optional<WindowGeometry> geometry;
};


// Real audio files with their own tags, copied into a folder of that name.
juce::File musicFolder (const ScratchFolder& scratch, const juce::String& name)
{
    const auto folder = scratch.file (name);
    (void) folder.createDirectory();
    for (const auto* name : { "tagged.flac", "lame-tagged.mp3", "03 - Ogg Band - Ogg Song.ogg" })
        (void) fixture (name).copyFileTo (folder.getChildFile (name));
    return folder;
}
} // namespace

TEST (LibraryPagesRealInput, ctrlROnAnEmptyLibraryAddsTheFolderTypedIntoTheFrameworksDialog)
{
    XDisplay display;
    ASSERT_TRUE (display.started());
    ScratchFolder home, noPrograms;
    const auto folder = musicFolder (home, "Real Music ");   // a name that ends in a space

    // No zenity or kdialog on the search path, only the "ip" that sets up the player's network
    // namespace: the framework's own dialog asks.
    const auto ip = SystemOpener::findProgram ("ip", SystemOpener::searchPath());
    ASSERT_TRUE (ip.createSymbolicLink (noPrograms.file ("ip"), true));
    RunningPlayer player (display, home, { "--view=albums" }, { { "PATH", noPrograms.path() } });
    ASSERT_TRUE (player.ready()) << player.process->outputSoFar();

    ASSERT_TRUE (display.key ("ctrl+r"));
    const auto dialog = player.otherWindow();
    ASSERT_NE (dialog, 0u) << "no folder dialog opened";
    ASSERT_TRUE (display.focus (dialog));
    std::optional<WindowGeometry> dialogGeometry;
    ASSERT_TRUE (waitUntil ([&] { return (dialogGeometry = display.geometry (dialog)).has_value(); }));

    // The file name field, as the framework lays out its browser: 50 px in from its left (for
    // its label), 8 px inside the content, its middle 15 px above the browser's bottom, which
    // lies 46 px above the content's (26 px of buttons and 20 of margin). The folder's whole
    // path replaces its text.
    const juce::Point<int> nameField { 1 + 8 + 50 + (dialogGeometry->width - 2 - 16 - 50) / 2, dialogGeometry->height - 1 - 46 - 15 };
    ASSERT_TRUE (display.click (dialogGeometry->toScreen (nameField)));
    ASSERT_TRUE (display.key ("ctrl+a"));
    ASSERT_TRUE (display.type (folder.getFullPathName()));

    // "Open" sits at the bottom right of the dialog as the framework lays it out: 16 px in
    // from the content's right edge, in a 26 px row 10 px above its bottom, as wide as its
    // text needs plus 16; the window's border is one pixel.
    TavroLookAndFeel lookAndFeel;
    juce::TextButton open ("Open");
    const auto openWidth = lookAndFeel.getTextButtonWidthToFitText (open, 26) + 16;
    const juce::Point<int> openCentre { dialogGeometry->width - 1 - 16 - openWidth / 2, dialogGeometry->height - 1 - 10 - 13 };
    (void) display.capture (keptScreenshot ("folder-dialog.png"));
    ASSERT_TRUE (display.click (dialogGeometry->toScreen (openCentre)));

    // The folder, its name's final space included, is watched, and its tracks are stored.
    ASSERT_TRUE (waitUntil ([&] { return queryTexts (home, "SELECT COUNT(*) FROM tracks") == std::vector<std::string> { "3" }; }, 60000))
        << player.process->outputSoFar();
    EXPECT_EQ (queryTexts (home, "SELECT path FROM library_roots"), (std::vector<std::string> { folder.getFullPathName().toStdString() }));

    // The albums page, still on show, has their tiles: the first album's cover in its picture box.
    const auto firstPicture = player.onPage (View::Albums, { 16 + 10 + 74, CollectionGridGeometry::headerHeight + 10 + 74 });
    const auto shot = display.waitForCapture (keptScreenshot ("albums-after-adding.png"), [&] (const juce::Image& image) {
        return ! coloursClose (image.getPixelAt (firstPicture.x, firstPicture.y), TavroPalette::background, 8);
    });
    EXPECT_TRUE (shot.isValid()) << "no album tile was drawn";
}

TEST (LibraryPagesRealInput, aNewPlaylistGetsItsTileAndIsRenamedFromItsMenu)
{
    XDisplay display;
    ASSERT_TRUE (display.started());
    ScratchFolder home;
    RunningPlayer player (display, home, { "--view=playlists" });
    ASSERT_TRUE (player.ready()) << player.process->outputSoFar();

    const auto page = player.pageArea (View::Playlists);
    const auto layout = layoutCollectionPage (page.getWidth(), page.getHeight(), true);
    ASSERT_TRUE (display.click (player.onPage (View::Playlists, layout.newPlaylistButton.getCentre())));

    // The prompt's field has the keyboard with "My Playlist" in it, selected: the typed name replaces it.
    const auto promptLayout = TavroPromptOverlay::layoutFor (TavroPromptOverlay::textEntry, { 0, 0, player.geometry->width, player.geometry->height });
    ASSERT_TRUE (display.waitForCapture (keptScreenshot ("new-playlist-prompt.png"), [&] (const juce::Image& image) {
        const auto card = player.geometry->toScreen (promptLayout.card.getCentre());
        return ! coloursClose (image.getPixelAt (card.x, card.y), TavroPalette::background, 4);
    }).isValid());
    ASSERT_TRUE (display.type ("Road Trip"));
    ASSERT_TRUE (display.key ("Return"));

    ASSERT_TRUE (waitUntil ([&] { return queryTexts (home, "SELECT name FROM playlists") == std::vector<std::string> { "Road Trip" }; }));

    // Its tile: the placeholder picture in the first cell.
    const auto tileCentre = player.onPage (View::Playlists, layout.viewport.getPosition() + juce::Point<int> (10 + 74, 10 + 74));
    ASSERT_TRUE (display.waitForCapture (keptScreenshot ("playlists-with-tile.png"), [&] (const juce::Image& image) {
        return ! coloursClose (image.getPixelAt (tileCentre.x - 40, tileCentre.y - 60), TavroPalette::background, 4);
    }).isValid()) << "no playlist tile was drawn";

    // A right click on the tile opens its menu; "Rename" is its third item after one separator.
    ASSERT_TRUE (display.click (tileCentre, 3));
    const auto menu = player.otherWindow();
    ASSERT_NE (menu, 0u) << "the playlist's menu did not open";
    std::optional<WindowGeometry> menuGeometry;
    ASSERT_TRUE (waitUntil ([&] { return (menuGeometry = display.geometry (menu)).has_value(); }));
    ASSERT_TRUE (chooseMenuItem (display, player.process->processId(), menu, *menuGeometry, 3, playlistMenu(), "playlist-menu.png"));

    ASSERT_TRUE (waitUntil ([&] {
        const auto image = display.captureImage (keptScreenshot ("rename-prompt.png"));
        const auto card = player.geometry->toScreen (promptLayout.card.getCentre());
        return image.isValid() && ! coloursClose (image.getPixelAt (card.x, card.y), TavroPalette::background, 4);
    }));
    // Opened from the menu's item, the prompt has the keyboard too, the old name selected.
    ASSERT_TRUE (display.type ("Long Drive"));
    (void) display.capture (keptScreenshot ("rename-typed.png"));
    ASSERT_TRUE (display.key ("Return"));

    EXPECT_TRUE (waitUntil ([&] { return queryTexts (home, "SELECT name FROM playlists") == std::vector<std::string> { "Long Drive" }; }));
}

TEST (LibraryPagesRealInput, trackInformationFromTheListStoresANewArtistThatTheListShows)
{
    XDisplay display;
    ASSERT_TRUE (display.started());
    ScratchFolder home;
    // The player's command line is read trimmed, so this name ends in no space.
    const auto folder = musicFolder (home, "Real Music");
    const auto log = home.folder.getChildFile (".local/share/RivividEdezi/Tavro/logs/tavro.log");

    {
        PlayerProcess scan (home.folder, { "--silent", "--add-folder=" + folder.getFullPathName() }, { { "DISPLAY", display.name() } });
        ASSERT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains ("scan finished: 3 files seen, 3 added"); }, 60000))
            << scan.outputSoFar();
        scan.signal (SIGTERM);
        ASSERT_EQ (scan.wait().exitCode, 0);
    }

    // By artist the list opens on the FLAC file's row.
    RunningPlayer player (display, home, { "--view=tracks" });
    ASSERT_TRUE (player.ready()) << player.process->outputSoFar();
    const auto page = player.pageArea (View::Tracks);
    const auto table = layoutTrackList (page.getWidth(), page.getHeight(), false).table;
    const auto firstRowY = table.getY() + TrackListLayout::tableHeaderHeight + TrackListLayout::rowHeight / 2;
    const auto inFirstRow = player.onPage (View::Tracks, { table.getX() + trackListColumns()[0].width + 160, firstRowY });

    // The row's texts right of its picture, as the list draws them.
    const auto rowTexts = [&] (const juce::Image& image)
    {
        const auto left = player.onPage (View::Tracks, { table.getX() + trackListColumns()[0].width + 60, firstRowY - 12 });
        return image.getClippedImage ({ left.x, left.y, table.getWidth() - trackListColumns()[0].width - 120, 24 }).createCopy();
    };
    ASSERT_TRUE (display.click (inFirstRow));   // selected first, so that only its texts change later
    juce::Image before;
    ASSERT_TRUE (waitUntil ([&] {
        const auto shot = display.captureImage (keptScreenshot ("information-before.png"));
        if (! shot.isValid())
            return false;
        before = rowTexts (shot);
        return ! coloursClose (before.getPixelAt (10, 12), TavroPalette::background, 2);
    }));

    // "Track Information" in the row's menu.
    ASSERT_TRUE (display.click (inFirstRow, 3));
    const auto menu = player.otherWindow();
    ASSERT_NE (menu, 0u) << "the row's menu did not open";
    std::optional<WindowGeometry> menuGeometry;
    ASSERT_TRUE (waitUntil ([&] { return (menuGeometry = display.geometry (menu)).has_value(); }));
    ASSERT_TRUE (chooseMenuItem (display, player.process->processId(), menu, *menuGeometry, 7, buildTrackListMenu (false, false), "track-menu.png"));

    // The editor over the whole window, at both window sizes.
    auto editor = layoutTrackInfo ({ 0, 0, player.geometry->width, player.geometry->height });
    const auto cardCorner = player.geometry->toScreen (editor.card.getPosition() + juce::Point<int> (4, 60));
    ASSERT_TRUE (display.waitForCapture (keptScreenshot ("information-1440.png"), [&] (const juce::Image& image) {
        return coloursClose (image.getPixelAt (cardCorner.x, cardCorner.y), TavroPalette::surface, 3);
    }).isValid()) << "the editor did not open";
    ASSERT_TRUE (display.resize (player.window, 1180, 720));
    ASSERT_TRUE (waitUntil ([&] { return (player.geometry = display.geometry (player.window)).has_value() && player.geometry->width == 1180; }));
    editor = layoutTrackInfo ({ 0, 0, player.geometry->width, player.geometry->height });
    const auto smallCorner = player.geometry->toScreen (editor.card.getPosition() + juce::Point<int> (4, 60));
    ASSERT_TRUE (display.waitForCapture (keptScreenshot ("information-1180.png"), [&] (const juce::Image& image) {
        return coloursClose (image.getPixelAt (smallCorner.x, smallCorner.y), TavroPalette::surface, 3);
    }).isValid()) << "the editor did not follow the window";

    // A new artist, typed into its field, and "Save".
    ASSERT_TRUE (display.click (player.geometry->toScreen (editor.artist.getCentre())));
    ASSERT_TRUE (display.key ("ctrl+a"));
    ASSERT_TRUE (display.type ("Someone New"));
    ASSERT_TRUE (display.click (player.geometry->toScreen (editor.saveButton.getCentre())));

    EXPECT_TRUE (waitUntil ([&] {
        return queryTexts (home, "SELECT o.artist FROM track_metadata_overrides o JOIN tracks t ON t.id = o.track_id "
                                 "WHERE t.title = 'Flac Title'") == std::vector<std::string> { "Someone New" };
    })) << player.process->outputSoFar();

    // Back at the first size, the row shows other texts than before: its new artist.
    ASSERT_TRUE (display.resize (player.window, 1440, 900));
    ASSERT_TRUE (waitUntil ([&] { return (player.geometry = display.geometry (player.window)).has_value() && player.geometry->width == 1440; }));
    EXPECT_TRUE (waitUntil ([&] {
        const auto shot = display.captureImage (keptScreenshot ("information-after.png"));
        if (! shot.isValid())
            return false;
        const auto after = rowTexts (shot);
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                    return true;
        return false;
    })) << "the list still shows the old artist";
}
