#include "ui/library/CollectionGridView.h"

#include "support/SyntheticMouse.h"
#include "ui/library/LibraryPagesFixture.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroTheme.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::coloursClose;
using tavro::test::mouseEventAt;
using tavro::test::pumpMessages;
using tavro::test::pumpUntil;

namespace
{
struct Opened
{
    juce::String first, second;
    bool operator== (const Opened&) const = default;
};

struct MenuAsked
{
    std::string id;
    juce::String name;
    juce::Point<int> where;
};

class CollectionGridTest : public tavro::test::LibraryPagesTest
{
protected:
    // A page of the kind at the size, refreshed, recording what it asks for and counting the
    // covers it decodes.
    std::unique_ptr<CollectionGridView> makePage (CollectionKind kind, int width = 1000, int height = 700)
    {
        auto page = std::make_unique<CollectionGridView> (*library, kind, [this] (const std::string& artworkId)
        {
            ++coversDecoded;
            return readAlbumCover (*library, artworkId);
        });
        page->setSize (width, height);
        page->onOpen = [this] (juce::String first, juce::String second) { opened.push_back ({ first, second }); };
        page->onPlaylistMenu = [this] (std::string id, juce::String name, juce::Point<int> where)
        {
            menus.push_back ({ std::move (id), name, where });
        };
        page->refresh();
        return page;
    }

    // A release of the button at a point of the grid.
    static void release (CollectionGridView& page, juce::Point<int> at, bool right = false)
    {
        auto& grid = page.getGrid();
        grid.mouseUp (mouseEventAt (grid, at.toFloat(), false, std::nullopt,
                                    right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier));
    }

    // The grid painted alone, over the page's background.
    static juce::Image pictureOfGrid (CollectionGridView& page, juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (TavroPalette::background);
        g.setOrigin (-area.getPosition());
        g.reduceClipRegion (area);
        page.getGrid().paint (g);
        return image;
    }

    TavroLookAndFeel lookAndFeel;
    std::vector<Opened> opened;
    std::vector<MenuAsked> menus;
    std::atomic<int> coversDecoded { 0 };
};
} // namespace

TEST_F (CollectionGridTest, ReadsItsOwnKindOnRefreshAndCountsTheEntries)
{
    ASSERT_FALSE (addTrack ("One", "Ann", "Blue").empty());
    ASSERT_FALSE (addTrack ("Two", "Ann", "Green").empty());
    ASSERT_FALSE (addTrack ("Three", "Bob", "Green").empty());
    ASSERT_TRUE (library->createPlaylist ("Mix").has_value());

    CollectionGridView albums (*library, CollectionKind::albums);
    EXPECT_EQ (albums.getEntryCount(), 0);   // nothing until the first refresh
    EXPECT_EQ (albums.getGrid().itemCount(), 0);
    albums.refresh();
    EXPECT_EQ (albums.getEntryCount(), 2);
    EXPECT_EQ (albums.getGrid().shownAlbums()[0].album, "Blue");
    EXPECT_TRUE (albums.getGrid().shownArtists().empty());
    EXPECT_TRUE (albums.getGrid().shownPlaylists().empty());

    auto artists = makePage (CollectionKind::artists);
    EXPECT_EQ (artists->getEntryCount(), 2);
    EXPECT_EQ (artists->getGrid().shownArtists()[0].name, "Ann");
    EXPECT_EQ (artists->getGrid().shownArtists()[0].trackCount, 2);
    EXPECT_TRUE (artists->getGrid().shownAlbums().empty());

    auto playlists = makePage (CollectionKind::playlists);
    EXPECT_EQ (playlists->getEntryCount(), 1);
    ASSERT_TRUE (library->createPlaylist ("Later").has_value());
    EXPECT_EQ (playlists->getEntryCount(), 1);   // as at the last refresh
    playlists->refresh();
    EXPECT_EQ (playlists->getEntryCount(), 2);

    // A kind outside the three reads nothing and shows an empty grid.
    auto other = makePage (static_cast<CollectionKind> (5));
    EXPECT_EQ (other->getEntryCount(), 0);
    EXPECT_EQ (other->getGrid().getHeight(), 228);
}

TEST_F (CollectionGridTest, OnlyThePlaylistsPageHasTheNewPlaylistButtonAtTheHeadersRight)
{
    auto albums = makePage (CollectionKind::albums);
    auto artists = makePage (CollectionKind::artists);
    auto playlists = makePage (CollectionKind::playlists);
    EXPECT_EQ (albums->getNewPlaylistButton(), nullptr);
    EXPECT_EQ (artists->getNewPlaylistButton(), nullptr);
    ASSERT_NE (playlists->getNewPlaylistButton(), nullptr);

    auto& button = *playlists->getNewPlaylistButton();
    EXPECT_EQ (button.getName(), "New Playlist");
    EXPECT_EQ (button.getStyle(), TavroButton::Style::secondary);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (816, 14, 160, 36));

    int asked = 0;
    button.onClick();   // unset: nothing
    playlists->onNewPlaylist = [&asked] { ++asked; };
    button.onClick();
    EXPECT_EQ (asked, 1);

    // Below the header the grid spans the viewport; an empty grid is one cell high.
    EXPECT_EQ (albums->getViewport().getBounds(), juce::Rectangle<int> (16, 76, 968, 624));
    EXPECT_EQ (albums->getGrid().getWidth(), 968);
    EXPECT_EQ (albums->getGrid().getHeight(), 228);
    EXPECT_EQ (artists->getGrid().getHeight(), 60);
}

TEST_F (CollectionGridTest, AGridTallerThanItsViewportIsAsWideAsWhatTheScrollBarLeaves)
{
    for (int i = 0; i < 40; ++i)
        ASSERT_FALSE (addTrack ("Song", "Artist " + std::to_string (i), "Album " + std::to_string (i)).empty());

    auto albums = makePage (CollectionKind::albums, 1000, 700);
    auto& viewport = albums->getViewport();
    EXPECT_TRUE (viewport.isVerticalScrollBarShown());
    EXPECT_EQ (albums->getGrid().getWidth(), viewport.getMaximumVisibleWidth());
    EXPECT_LT (albums->getGrid().getWidth(), 968);
    const auto columns = tileColumns (albums->getGrid().getWidth());
    EXPECT_EQ (albums->getGrid().getHeight(), (40 + columns - 1) / columns * 228);

    auto artists = makePage (CollectionKind::artists, 1000, 700);
    EXPECT_EQ (artists->getGrid().getHeight(), 40 * 60);
}

TEST_F (CollectionGridTest, OpensTheItemReleasedOnWithTheTextsOfItsKind)
{
    ASSERT_FALSE (addTrack ("One", "Ann", "Blue").empty());
    ASSERT_FALSE (addTrack ("Two", "Bob", "Green", "Various People").empty());
    const auto mix = library->createPlaylist ("Mix");
    ASSERT_TRUE (mix.has_value());

    auto albums = makePage (CollectionKind::albums);
    release (*albums, { 170, 100 });
    release (*albums, { 10, 10 }, true);           // a right click on an album opens it too
    release (*albums, { 400, 10 });                // the empty cell after the last tile
    release (*albums, { -1, 10 });                 // dragged out left of the grid
    release (*albums, { 10, -1 });                 // or above it
    EXPECT_EQ (opened, (std::vector<Opened> { { "Green", "Various People" }, { "Blue", "Ann" } }));

    opened.clear();
    auto artists = makePage (CollectionKind::artists);
    release (*artists, { 300, 61 });
    release (*artists, { 300, 120 });              // below the last row
    release (*artists, { 300, -30 });
    EXPECT_EQ (opened, (std::vector<Opened> { { "Bob", "" } }));

    opened.clear();
    auto playlists = makePage (CollectionKind::playlists);
    release (*playlists, { 20, 20 });
    release (*playlists, { 20, 20 }, true);
    EXPECT_EQ (opened, (std::vector<Opened> { { juce::String (*mix), "Mix" } }));
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menus[0].id, *mix);
    EXPECT_EQ (menus[0].name, "Mix");
    EXPECT_EQ (menus[0].where, playlists->getGrid().localPointToGlobal (juce::Point<int> (20, 20)));

    // Without a menu to show, a right click opens the playlist.
    opened.clear();
    playlists->onPlaylistMenu = nullptr;
    release (*playlists, { 20, 20 }, true);
    EXPECT_EQ (opened.size(), 1u);
    playlists->onOpen = nullptr;
    release (*playlists, { 20, 20 });
    EXPECT_EQ (opened.size(), 1u);
}

TEST_F (CollectionGridTest, TheHoverFollowsTheMouseOverItemsOnly)
{
    ASSERT_FALSE (addTrack ("One", "Ann", "Blue").empty());
    auto albums = makePage (CollectionKind::albums);
    auto& grid = albums->getGrid();

    grid.mouseMove (mouseEventAt (grid, { 20.0f, 20.0f }));
    EXPECT_EQ (grid.getHoveredIndex(), 0);
    EXPECT_EQ (grid.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    grid.mouseMove (mouseEventAt (grid, { 200.0f, 20.0f }));   // the empty cell beside it
    EXPECT_EQ (grid.getHoveredIndex(), -1);
    EXPECT_EQ (grid.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    grid.mouseMove (mouseEventAt (grid, { 20.0f, 20.0f }));
    grid.mouseExit (mouseEventAt (grid, { 20.0f, 20.0f }));
    EXPECT_EQ (grid.getHoveredIndex(), -1);
}

TEST_F (CollectionGridTest, DrawsCoversAndThePlaceholderForAMissingOrDamagedPicture)
{
    const auto teal = juce::Colour (0xff2080c0);
    auto damaged = tavro::test::pictureBytes (juce::Colours::red, 400, 300);
    ASSERT_GT (damaged.size(), 600u);
    damaged.resize (damaged.size() / 2);   // cut short in the middle of its data

    ASSERT_FALSE (addTrack ("One", "Ann", "A Cover", {}, tavro::test::pictureBytes (teal, 500, 400)).empty());
    ASSERT_FALSE (addTrack ("Two", "Ann", "B Damaged", {}, damaged).empty());
    ASSERT_FALSE (addTrack ("Three", "Band", "C None").empty());

    auto albums = makePage (CollectionKind::albums, 1000, 700);
    const auto centreOf = [] (int column) { return juce::Point<int> (column * 168 + 10 + 74, 10 + 74); };
    juce::Image picture;
    ASSERT_TRUE (pumpUntil ([&] {
        picture = pictureOfGrid (*albums, { 0, 0, 504, 228 });
        return coversDecoded == 2 && coloursClose (picture.getPixelAt (centreOf (0).x, centreOf (0).y), teal, 6);
    }));
    tavro::test::pumpMessages();
    picture = pictureOfGrid (*albums, { 0, 0, 504, 228 });
    // The placeholder's face, beside its centre dot, for the damaged and the missing picture.
    for (int column : { 1, 2 })
        EXPECT_TRUE (coloursClose (picture.getPixelAt (column * 168 + 10 + 30, 10 + 12), TavroPalette::raised)) << column;

    EXPECT_EQ (coversDecoded, 2);   // the album without a picture decodes nothing
}

// A scan rereads the page once a second: a paint must neither decode a cover on the message
// thread nor lose the ones it has.
TEST_F (CollectionGridTest, ACoverIsDecodedOffTheMessageThreadAndKeptAcrossRereads)
{
    for (int i = 0; i < 30; ++i)
    {
        const auto shade = juce::Colour ((juce::uint8) (i * 8), 90, 140);
        ASSERT_FALSE (addTrack ("Song", "Band", "Album " + std::to_string (100 + i), {},
                                  tavro::test::pictureBytes (shade)).empty());
    }

    auto albums = makePage (CollectionKind::albums, 1000, 700);
    auto& grid = albums->getGrid();
    const auto columns = tileColumns (grid.getWidth());
    const auto firstPicture = [&] { return pictureOfGrid (*albums, { 0, 0, 168, 228 }).getPixelAt (10 + 30, 10 + 12); };
    const auto firstShade = juce::Colour ((juce::uint8) 0, 90, 140);

    // Until the message loop hands a decoded cover over, the tile shows the placeholder.
    EXPECT_TRUE (coloursClose (firstPicture(), TavroPalette::raised));
    // The tiles in sight, three rows of the 700 px page, and no other.
    const auto decodedInSight = 3 * columns;
    ASSERT_TRUE (pumpUntil ([&] { return coversDecoded == decodedInSight && coloursClose (firstPicture(), firstShade, 6); }));
    tavro::test::pumpMessages();
    EXPECT_EQ (coversDecoded, decodedInSight);

    // Reread, at once or off the message thread: the covers stay and nothing is decoded again.
    albums->refresh();
    EXPECT_TRUE (coloursClose (firstPicture(), firstShade, 6));
    const auto readsBegun = std::make_shared<std::atomic<int>> (0); // the page's thread may outlast this block
    albums->watchBackgroundReads ([readsBegun] { ++*readsBegun; });
    albums->refreshInBackground();
    ASSERT_TRUE (pumpUntil ([&] { return *readsBegun == 1; }));
    pumpMessages();
    (void) pictureOfGrid (*albums, { 0, 0, grid.getWidth(), 3 * 228 });
    EXPECT_TRUE (coloursClose (firstPicture(), firstShade, 6));
    EXPECT_EQ (coversDecoded, decodedInSight);

    // Scrolled down by a row: only the row that comes into sight is decoded.
    albums->getViewport().setViewPosition (0, 228);
    ASSERT_TRUE (pumpUntil ([&] { return coversDecoded == decodedInSight + columns; }));
    tavro::test::pumpMessages();
    EXPECT_EQ (coversDecoded, decodedInSight + columns);
}

TEST_F (CollectionGridTest, AVeryLongPlaylistNameIsStoredWholeAndDrawnInItsTile)
{
    const std::string longName (10000, 'x');
    const auto id = library->createPlaylist (longName);
    ASSERT_TRUE (id.has_value());

    auto playlists = makePage (CollectionKind::playlists);
    ASSERT_EQ (playlists->getGrid().shownPlaylists().size(), 1u);
    EXPECT_EQ (playlists->getGrid().shownPlaylists()[0].name, longName);

    // The line stays inside its 148 px box: right of it the cell is background.
    const auto picture = pictureOfGrid (*playlists, { 0, 0, 168, 228 });
    EXPECT_TRUE (coloursClose (picture.getPixelAt (163, 179), TavroPalette::background));
    bool drawn = false;
    for (int x = 10; x < 158 && ! drawn; ++x)
        drawn = ! coloursClose (picture.getPixelAt (x, 179), TavroPalette::background, 30);
    EXPECT_TRUE (drawn);
}
