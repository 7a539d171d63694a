// The track list as a person uses it: the real player on a private X server over a folder
// of real MP3 files with covers (one damaged), sorted, played, marked and played again from
// its menu with xdotool, with click points computed from the window's and the page's layout
// code. What the person would notice is checked: the row the covers put first, the desktop's
// media controls naming the track, the red marks on screen, the mark stored.

#include "core/infra/Database.h"
#include "ui/MainComponent.h"
#include "ui/library/TrackListModel.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroTheme.h"

#include "app/MediaBus.h"
#include "app/PlayerProcess.h"
#include "app/ToneFile.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticMouse.h"
#include "support/XDisplay.h"

#include <gtest/gtest.h>

using namespace tavro::app::ui;
using namespace tavro::test;

namespace
{

// A 600 x 600 cover in one colour, as JPEG bytes written to the file.
void writeCover (const juce::File& file, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 600, 600, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream bytes;
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (image, bytes));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));
}

// A tagged MP3 with its cover, as a listener's encoder writes it.
void writeTaggedMp3 (const juce::File& folder, const juce::String& title, const juce::String& artist,
                     const juce::File& cover)
{
    const auto wav = folder.getChildFile (title + ".wav");
    writeTone (wav, 20.0, 330.0);
    const auto lame = runInTest (juce::StringArray { "lame", "--quiet", "--resample", "44.1", "-b", "64", "--tt", title, "--ta",
                                                     artist, "--tl", "Record", "--ti", cover.getFullPathName(),
                                                     wav.getFullPathName(),
                                                     folder.getChildFile (title + ".mp3").getFullPathName() },
                                  { 120000, {}, true });
    ASSERT_EQ (lame.exitCode, 0) << title << ": " << lame.failure << lame.text;
    ASSERT_TRUE (wav.deleteFile());
}

bool isRed (juce::Colour colour)
{
    return coloursClose (colour, TavroPalette::red, 12);
}

// Does what a person does again when nothing happened: on a loaded machine xdotool can be
// held back between the two clicks of a double click, or a click can land while a menu
// is still settling. Only for actions that do the same when done twice.
template <typename Action, typename Effect>
bool retryUntil (Action&& action, Effect&& effect, int attempts = 4)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (action() && waitUntil (effect, 15000))
            return true;
    return false;
}

} // namespace

TEST (TrackListRealInput, sortsPlaysMarksAndPlaysFromTheMenu)
{
    if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isEmpty())
        GTEST_SKIP() << "no session bus";

    ScratchFolder home;
    const auto music = home.folder.getChildFile ("music");
    const auto covers = home.folder.getChildFile ("covers");
    ASSERT_TRUE (music.createDirectory() && covers.createDirectory());

    // By artist the list opens on Bravo; by title it begins with Alpha, and descending with
    // Delta. Each first row is told by its cover; Charlie's cover is cut short.
    struct Song { const char* title; const char* artist; juce::Colour cover; bool damaged; };
    const Song songs[] = {
        { "Alpha", "Dune", juce::Colour (0xffff0000), false },
        { "Bravo", "Anvil", juce::Colour (0xff00ff00), false },
        { "Charlie", "Brass", juce::Colour (0xff0000ff), true },
        { "Delta", "Cello", juce::Colour (0xffffff00), false },
    };
    for (const auto& song : songs)
    {
        const auto cover = covers.getChildFile (juce::String (song.title) + ".jpg");
        writeCover (cover, song.cover);
        if (song.damaged)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (cover.loadFileAsData (bytes));
            ASSERT_TRUE (cover.replaceWithData (bytes.getData(), bytes.getSize() / 3));
        }
        writeTaggedMp3 (music, song.title, song.artist, cover);
    }

    XDisplay display;
    ASSERT_TRUE (display.started());
    const std::map<std::string, std::string> onDisplay { { "DISPLAY", display.name() } };
    const auto dataFolder = home.folder.getChildFile (".local/share/RivividEdezi/Tavro");

    {
        PlayerProcess scan (home.folder, { "--silent", "--add-folder=" + music.getFullPathName() }, onDisplay);
        ASSERT_TRUE (scan.started());
        ASSERT_TRUE (waitUntil ([&] {
            return dataFolder.getChildFile ("logs/tavro.log").loadFileAsString().contains ("scan finished: 4 files seen, 4 added");
        }, 60000)) << scan.outputSoFar();
        scan.signal (SIGTERM);
        ASSERT_EQ (scan.wait().exitCode, 0);
    }

    PlayerProcess player (home.folder, { "--silent", "--view=tracks" }, onDisplay);
    ASSERT_TRUE (player.started());
    const auto shown = display.waitForFocusedWindow (player.processId());
    ASSERT_TRUE (shown.has_value()) << player.outputSoFar();
    const auto window = shown->id;
    const auto geometry = std::optional<WindowGeometry> (shown->geometry);

    // Where the page, its table and the rows' parts are on the screen.
    const auto content = MainComponent::layoutFor ({ 0, 0, geometry->width, geometry->height },
                                                    MainComponent::View::Tracks).content;
    const auto table = layoutTrackList (content.getWidth(), content.getHeight(), false).table + content.getPosition();
    const auto markWidth = trackListColumns()[0].width;
    const auto rowY = [&] (int row)
    {
        return table.getY() + TrackListLayout::tableHeaderHeight + row * TrackListLayout::rowHeight + TrackListLayout::rowHeight / 2;
    };
    const auto thumbnail = [&] (int row)
    {
        const auto cell = layoutTitleCell (300, TrackListLayout::rowHeight).thumbnail.getCentre().toInt();
        return geometry->toScreen ({ table.getX() + markWidth + cell.x, rowY (row) });
    };
    const auto markColumn = [&] (int row) { return geometry->toScreen ({ table.getX() + markWidth / 2, rowY (row) }); };
    const auto resonance = [&] (int row) { return geometry->toScreen ({ table.getRight() - 20, rowY (row) }); };
    const auto titleHeader = geometry->toScreen ({ table.getX() + markWidth + 40,
                                                   table.getY() + TrackListLayout::tableHeaderHeight / 2 });

    const auto firstCoverIs = [&] (const char* name, juce::Colour colour)
    {
        const auto at = thumbnail (0);
        return display.waitForCapture (keptScreenshot (juce::String ("track-list-") + name + ".png"),
                                       [&] (const juce::Image& image) { return coloursClose (image.getPixelAt (at.x, at.y), colour, 24); })
            .isValid();
    };

    ASSERT_TRUE (firstCoverIs ("opened", songs[1].cover)) << "the list opens by artist, its covers loaded";
    ASSERT_TRUE (display.click (titleHeader));
    ASSERT_TRUE (firstCoverIs ("by-title", songs[0].cover));
    ASSERT_TRUE (display.click (titleHeader));
    ASSERT_TRUE (firstCoverIs ("by-title-descending", songs[3].cover));

    // A double click plays the list from that row.
    const auto busName = mediaPlayerBusName (player.processId());
    ASSERT_TRUE (busName.isNotEmpty()) << "the player is not on the session bus";
    const auto controlsName = [&] (const char* title)
    {
        return [&busName, title] { return playerProperty (busName, "Metadata").contains ("<'" + juce::String (title) + "'>"); };
    };
    EXPECT_TRUE (retryUntil ([&] { return display.click (thumbnail (0) + juce::Point<int> (120, 0), 1, 2); },
                             controlsName ("Delta")))
        << playerProperty (busName, "Metadata");
    // The playing row, and only it, has the red triangle where the origin dot was and the red
    // bar along its left edge (an origin dot can be red too; the bar is the playing mark's own).
    const auto playingMark = markColumn (0);
    const auto leftEdge = [&] (int row) { return geometry->toScreen ({ table.getX(), rowY (row) }); };
    EXPECT_TRUE (display.waitForCapture (keptScreenshot ("track-list-playing.png"), [&] (const juce::Image& image) {
        return isRed (image.getPixelAt (playingMark.x, playingMark.y))
            && isRed (image.getPixelAt (leftEdge (0).x, leftEdge (0).y))
            && ! isRed (image.getPixelAt (leftEdge (1).x, leftEdge (1).y));
    }).isValid()) << "the playing row is not marked, or another row is";

    // Its resonance mark fills in red and is stored.
    ASSERT_TRUE (display.click (resonance (0)));
    const auto mark = resonance (0);
    EXPECT_TRUE (display.waitForCapture (keptScreenshot ("track-list-resonated.png"), [&] (const juce::Image& image) {
        return isRed (image.getPixelAt (mark.x, mark.y));
    }).isValid()) << "the mark is not filled";
    {
        tavro::app::Database database;
        ASSERT_TRUE (database.open (dataFolder.getChildFile ("tavro-library.db").getFullPathName().toStdString()));
        EXPECT_TRUE (waitUntil ([&] {
            return database.queryInt64 ("SELECT COUNT(*) FROM resonates_local r JOIN tracks t ON t.id = r.track_id "
                                        "WHERE t.title = 'Delta'").value_or (0) == 1;
        }));
    }

    // The menu of another row: its first item, "Play".
    TavroLookAndFeel lookAndFeel;
    int itemWidth = 0, itemHeight = 0;
    lookAndFeel.getIdealPopupMenuItemSize ("Play", false, -1, itemWidth, itemHeight);
    const auto pageHeader = geometry->toScreen (content.getPosition() + juce::Point<int> (40, 60));
    const auto playFromTheMenu = [&]
    {
        // A menu left open by an attempt that missed goes first.
        if (display.visibleWindows (player.processId()).size() > 1)
        {
            display.click (pageHeader);
            waitUntil ([&] { return display.visibleWindows (player.processId()).size() == 1; }, 5000);
        }
        if (! display.click (thumbnail (1) + juce::Point<int> (120, 0), 3))
            return false;
        unsigned long menu = 0;
        std::optional<WindowGeometry> menuGeometry;
        if (! waitUntil ([&] {
                for (const auto candidate : display.visibleWindows (player.processId()))
                    if (candidate != window)
                        menu = candidate;
                return menu != 0 && (menuGeometry = display.geometry (menu)).has_value();
            }))
            return false;
        const juce::Point<int> play { menuGeometry->x + menuGeometry->width / 2,
                                      menuGeometry->y + lookAndFeel.getPopupMenuBorderSize() + itemHeight / 2 };
        return display.moveTo (play) && display.capture (keptScreenshot ("track-list-menu.png")) && display.click (play);
    };
    EXPECT_TRUE (retryUntil (playFromTheMenu, controlsName ("Charlie")))
        << playerProperty (busName, "Metadata") << player.outputSoFar();

    player.signal (SIGTERM);
    EXPECT_EQ (player.wait().exitCode, 0);
}
