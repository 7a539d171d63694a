/*
 * Drives a TrackListView over a real library store in a temporary database and checks what it
 * hands to its callbacks, what it paints and what its rows hold. The fixture opens the services,
 * makes the view and installs callbacks that write into Calls, so a test acts on the view and then
 * compares that record. Rows come from row(), with no stored track behind them, or from addTrack()
 * where a refresh or a cover has to be read back from the store. Pixel checks read a snapshot in
 * the view's own coordinates. Where covers must have arrived, the test pumps messages until the
 * loader reports nothing pending.
 */
#include "ui/library/TrackListView.h"

#include "core/library/EmbeddedTags.h"
#include "core/library/ExtractedMetadata.h"
#include "ui/WindowServices.h"
#include "ui/library/TrackListModel.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroLookAndFeel.h"

#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;

namespace
{

using tavro::test::pumpUntil;

// JPEG is lossy, so a cover's colour comes back only roughly: tests that read it compare against
// thresholds, not exact values.
std::vector<std::uint8_t> jpegOf (juce::Colour colour, int side = 120)
{
    juce::Image image (juce::Image::RGB, side, side, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream bytes;
    juce::JPEGImageFormat().writeImageToStream (image, bytes);
    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    // Copies the bytes out, because data points into the stream's buffer, which goes when the
    // function returns.
    return { data, data + bytes.getDataSize() };
}

// A double click's or a right click's mouse event on nothing in particular.
juce::MouseEvent mouseEvent (juce::Component& on, juce::ModifierKeys modifiers = {})
{
    // One time serves as both the event's and the mouse-down's. The click count is 1 even for a
    // double click, since the tests call the view's handlers directly.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, modifiers,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on, now, {}, now, 1, false);
}

// The record the installed callbacks write. The first three fields hold the latest play only,
// while the vectors grow with each call, so a test assigns {} when it needs a fresh start.
struct Calls
{
    std::vector<std::string> ids;
    // Empty when the list was played from its beginning or entered as a Tavro; otherwise the id of
    // the track to start from.
    std::optional<std::string> start;
    // Carries the prefix "tavro " when it came through onEnterTavro, which tells the two ways of
    // playing apart.
    std::string sourceKey;
    // From and to, as positions in the playlist, not as rows of the sorted table.
    std::vector<std::pair<int, int>> moves;
    std::vector<int> removals;
    std::vector<std::pair<std::string, bool>> resonances;
    std::vector<std::vector<std::string>> sent;
    std::vector<std::string> shown;   // track ids handed to the track callbacks, with the callback's name
};

struct TrackListViewTest : ::testing::Test, tavro::test::WindowServices
{
    juce::TemporaryFile scratch { ".db" };
    TavroLookAndFeel lookAndFeel;
    std::unique_ptr<TrackListView> view;
    Calls calls;

    void SetUp() override
    {
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs,
        // with view still null.
        ASSERT_TRUE (open (scratch.getFile())) << database.lastError();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        view = std::make_unique<TrackListView> (*library);
        // Tests rely on this size: the empty-list text is looked for around x = 610, half of 1220,
        // and the covers in sight are counted from the height of 724.
        view->setSize (1220, 724);
        install (*view);
    }

    void TearDown() override
    {
        // The view goes first, while the look and feel and the library it was built on still
        // exist.
        view.reset();
        // lookAndFeel is a member of the fixture, so it must stop being the default before the
        // fixture is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        close();
    }

    // Sets every recording callback anew, so a test that cleared one can call this again to
    // restore it. It leaves canSendToDevice alone: a test sets that itself.
    void install (TrackListView& list)
    {
        list.onPlayOrdered = [this] (auto ids, auto start, auto key) { calls.ids = ids; calls.start = start; calls.sourceKey = key; };
        // Clears start, so that one left by an earlier play is not taken for part of this call.
        list.onEnterTavro = [this] (auto ids, auto key) { calls.ids = ids; calls.start.reset(); calls.sourceKey = "tavro " + key; };
        list.onResonate = [this] (auto id, bool on) { calls.resonances.emplace_back (id, on); };
        list.onRemoveFromPlaylist = [this] (int position) { calls.removals.push_back (position); };
        list.onMoveInPlaylist = [this] (int from, int to) { calls.moves.emplace_back (from, to); };
        list.onSendToDevice = [this] (auto ids) { calls.sent.push_back (ids); };
        list.onShowInformation = [this] (const LibraryTrack& t) { calls.shown.push_back ("information " + t.id); };
        list.onShareToVerse = [this] (const LibraryTrack& t) { calls.shown.push_back ("verse " + t.id); };
        list.onAddToPlaylist = [this] (const LibraryTrack& t) { calls.shown.push_back ("playlist " + t.id); };
        list.onPlayNext = [this] (const LibraryTrack& t) { calls.shown.push_back ("next " + t.id); };
        list.onShowInExplorer = [this] (const LibraryTrack& t) { calls.shown.push_back ("folder " + t.id); };
    }

    // A stored track (its file need not exist), with a cover when one is given.
    LibraryTrack addTrack (const std::string& title, std::vector<std::uint8_t> cover = {})
    {
        ExtractedMetadata metadata;
        metadata.title = title;
        metadata.artist = "Band";
        metadata.album = "Record";
        metadata.durationSeconds = 61.0;
        metadata.codec = "mp3";
        if (! cover.empty())
            metadata.artwork = EmbeddedArtwork { "image/jpeg", std::move (cover) };
        // The Uuid gives each call a path of its own, so two tracks with the same title are still
        // two files.
        const auto file = scratch.getFile().getSiblingFile (juce::String (title) + juce::Uuid().toString() + ".mp3");
        const auto id = libraryStore->upsertTrack (file, metadata, std::nullopt, std::nullopt, std::nullopt);
        // A failure is recorded without stopping the helper; the fallbacks below then return a
        // default LibraryTrack instead of reading an empty optional.
        EXPECT_TRUE (id.has_value());
        return libraryStore->trackById (id.value_or ("")).value_or (LibraryTrack());
    }

    // A row with no stored track behind it. An empty title falls back to the id, so a test that
    // wants a row without a title has to clear it afterwards.
    static TrackListRow row (const std::string& id, const std::string& title = {})
    {
        TrackListRow track;
        track.id = id;
        track.title = title.empty() ? id : title;
        return track;
    }

    static std::vector<std::string> idsOf (const std::vector<TrackListRow>& rows)
    {
        std::vector<std::string> ids;
        for (const auto& r : rows)
            ids.push_back (r.id);
        return ids;
    }

    // Painted at scale 1, so a pixel of the image has the same coordinates as the point in the
    // view.
    juce::Image snapshot() { return view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f); }

    // The middle of a row's cell in the view's coordinates.
    juce::Point<int> cellCentre (int row, int columnId)
    {
        auto& table = view->getTable();
        // The cell is relative to the table's top left, so the table's own position is added: a
        // cell centre at (50, 12) in a table at (0, 100) is (50, 112) in the view.
        const auto cell = table.getCellPosition (columnId, row, true);
        return table.getBounds().getTopLeft() + cell.getCentre();
    }
};

TEST_F (TrackListViewTest, EnablesTheListButtonsByTheRowCountAndShowsThePlaylistButtonsByTheKey)
{
    EXPECT_TRUE (view->getEnterButton().isEnabled()) << "enabled until the first list";
    EXPECT_FALSE (view->getMoveUpButton().isVisible());

    // Entering needs two rows and playing in order needs one. The playlist buttons go by the
    // prefix "playlist:" with its colon: "playlist" alone hides them, while "playlist:" with
    // nothing after it shows them.
    struct Case { size_t rows; std::string key; bool enter, playInOrder, playlist; };
    const Case cases[] = {
        { 0, "my-tavro:all", false, false, false },
        { 1, "album:Record", false, true, false },
        { 2, "playlist:p1", true, true, true },
        { 3, "playlist", true, true, false },
        { 2, "playlist:", true, true, true },
    };
    for (const auto& c : cases)
    {
        std::vector<TrackListRow> rows;
        for (size_t i = 0; i < c.rows; ++i)
            rows.push_back (row (std::to_string (i)));
        view->setTracks (rows, { "Title", "Subtitle", c.key });
        EXPECT_EQ (view->getEnterButton().isEnabled(), c.enter) << c.key;
        EXPECT_EQ (view->getPlayInOrderButton().isEnabled(), c.playInOrder) << c.key;
        for (auto* button : { &view->getMoveUpButton(), &view->getMoveDownButton(), &view->getRemoveButton() })
            EXPECT_EQ (button->isVisible(), c.playlist) << c.key;

        bool hasRemove = false;
        // Kept in a local because the iterator refers to the menu while it walks it.
        const auto menu = view->contextMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            hasRemove = hasRemove || it.getItem().itemID == TrackListMenuItem::removeFromPlaylist;
        EXPECT_EQ (hasRemove, c.playlist) << c.key;
    }

    // "Nothing here yet." shows through the transparent table when the list is empty.
    view->setTracks ({}, { "Empty", "0 tracks", "my-tavro:all" });
    const auto image = snapshot();
    bool textDrawn = false;
    // One bright pixel is enough, and both loops stop at the first. The area searched is centred
    // on the view's width.
    for (int y = 100; y < 130 && ! textDrawn; ++y)
        for (int x = 500; x < 720 && ! textDrawn; ++x)
            textDrawn = image.getPixelAt (x, y).getBrightness() > 0.4f;
    EXPECT_TRUE (textDrawn);
}

TEST_F (TrackListViewTest, PlayButtonsDoubleClicksAndTheMenuPassTheIdsInTheOrderShown)
{
    // The titles are chosen so that sorting gives b, a, c, which differs from the loaded order a,
    // b, c; ids passed in the loaded order would fail.
    view->setTracks ({ row ("a", "b-title"), row ("b", "a-title"), row ("c", "c-title") }, { "T", "S", "album:X" });
    view->sortOrderChanged (TrackListColumn::title, true);
    EXPECT_EQ (idsOf (view->shownRows()), (std::vector<std::string> { "b", "a", "c" }));

    view->getPlayInOrderButton().onClick();
    EXPECT_EQ (calls.ids, (std::vector<std::string> { "b", "a", "c" }));
    EXPECT_FALSE (calls.start.has_value());
    EXPECT_EQ (calls.sourceKey, "album:X");

    // Row 2 is "c" in either order, so it is the ids compared below that show the sorting was
    // kept.
    view->cellDoubleClicked (2, TrackListColumn::album, mouseEvent (view->getTable()));
    EXPECT_EQ (calls.start, std::optional<std::string> ("c"));
    EXPECT_EQ (calls.ids, (std::vector<std::string> { "b", "a", "c" }));

    calls = {};
    // With three rows, 3 is the first index past the end; -1 lies before the start.
    view->cellDoubleClicked (3, TrackListColumn::title, mouseEvent (view->getTable()));
    view->cellDoubleClicked (-1, TrackListColumn::title, mouseEvent (view->getTable()));
    EXPECT_TRUE (calls.ids.empty()) << "rows outside the list are ignored";

    view->getEnterButton().onClick();
    EXPECT_EQ (calls.sourceKey, "tavro album:X");

    // Resonance: the mark's column toggles the row's state; other columns only select.
    view->cellClicked (0, TrackListColumn::resonance, mouseEvent (view->getTable()));
    view->cellClicked (0, TrackListColumn::title, mouseEvent (view->getTable()));
    // Row 0 is "b" after the sort. A single entry shows that the click on the title column added
    // none.
    EXPECT_EQ (calls.resonances, (std::vector<std::pair<std::string, bool>> { { "b", true } }));
}

TEST_F (TrackListViewTest, ASortedPlaylistMovesAndRemovesTheTracksShown)
{
    // Positions 0, 1, 2 in the playlist; sorted by title the table shows 2, 0, 1.
    view->setTracks ({ row ("p0", "Bravo"), row ("p1", "Charlie"), row ("p2", "Alpha") }, { "List", "", "playlist:x" });
    view->sortOrderChanged (TrackListColumn::title, true);
    // Maps each table row to its place in the playlist: row 0 shows position 2, row 1 position 0
    // and row 2 position 1.
    EXPECT_EQ (view->shownPositions(), (std::vector<int> { 2, 0, 1 }));

    auto& table = view->getTable();
    table.selectRow (0);   // "Alpha", the playlist's last item
    // From position 2 of 0 to 2, down has nowhere to go and reports nothing, up reports 2 to 1,
    // and removing reports 2. The callbacks only record, so the list and the selection stay as
    // they were between clicks.
    view->getMoveDownButton().onClick();
    view->getMoveUpButton().onClick();
    view->getRemoveButton().onClick();
    EXPECT_EQ (calls.moves, (std::vector<std::pair<int, int>> { { 2, 1 } })) << "the last item cannot move down";
    EXPECT_EQ (calls.removals, (std::vector<int> { 2 }));

    table.selectRow (1);   // "Bravo", the first item
    view->getMoveUpButton().onClick();
    // The neighbour is the next one in the playlist, not in the table: "Bravo" goes from position
    // 0 to 1, whatever the sort shows around it.
    view->getMoveDownButton().onClick();
    EXPECT_EQ (calls.moves.back(), (std::pair<int, int> { 0, 1 }));
    EXPECT_EQ (calls.moves.size(), 2u) << "the first item cannot move up";

    // The menu acts on the same positions.
    const auto target = view->menuTargetFor (2).value();   // "Charlie", position 1
    view->menuItemChosen (TrackListMenuItem::moveUp, target);
    view->menuItemChosen (TrackListMenuItem::removeFromPlaylist, target);
    EXPECT_EQ (calls.moves.back(), (std::pair<int, int> { 1, 0 }));
    EXPECT_EQ (calls.removals.back(), 1);

    table.deselectAllRows();
    // Three moves and two removals by now, so the sum must still be 5 after the clicks.
    const auto before = calls.moves.size() + calls.removals.size();
    view->getMoveUpButton().onClick();
    view->getRemoveButton().onClick();
    EXPECT_EQ (calls.moves.size() + calls.removals.size(), before) << "nothing selected, nothing done";
}

TEST_F (TrackListViewTest, TheMenuOffersSendingOnlyWhenItCanAndActsOnTheRowItOpenedOn)
{
    // Builds the menu afresh on each call, so it reflects the query and the callback as they are
    // at that moment.
    const auto hasSend = [this]
    {
        const auto menu = view->contextMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == TrackListMenuItem::sendToDevice)
                return true;
        return false;
    };

    view->setTracks ({ row ("a"), row ("b") }, { "T", "S", "playlist:x" });
    EXPECT_FALSE (hasSend()) << "no query installed";
    view->canSendToDevice = [] { return false; };
    EXPECT_FALSE (hasSend());
    view->canSendToDevice = [] { return true; };
    EXPECT_TRUE (hasSend());
    view->onSendToDevice = nullptr;
    EXPECT_FALSE (hasSend()) << "no one to send through";
    // Puts onSendToDevice back for the items chosen below; canSendToDevice still answers true.
    install (*view);

    const auto target = view->menuTargetFor (1).value();
    EXPECT_FALSE (view->menuTargetFor (2).has_value());
    // 0 is what JUCE reports for a menu closed without a choice. The lists are compared whole, so
    // an extra entry from it would fail, and none of these items may move or remove anything, as
    // the check after the reload shows.
    for (const int item : { 1, 9, 10, 11, 6, 7, 8, 12, 0 })
        view->menuItemChosen (item, target);
    EXPECT_EQ (calls.start, std::optional<std::string> ("b"));
    EXPECT_EQ (calls.sent, (std::vector<std::vector<std::string>> { { "b" } }));
    EXPECT_EQ (calls.shown, (std::vector<std::string> { "next b", "playlist b", "verse b", "information b",
                                                        "information b", "folder b" }));

    // The list was reloaded while the menu was open: its playlist items do nothing now.
    view->setTracks ({ row ("c"), row ("a") }, { "T", "S", "playlist:x" });
    // The target still names "b" at position 1, where "a" now stands. Acting on the position alone
    // would remove or move the wrong track.
    view->menuItemChosen (TrackListMenuItem::removeFromPlaylist, target);
    view->menuItemChosen (TrackListMenuItem::moveUp, target);
    EXPECT_TRUE (calls.removals.empty() && calls.moves.empty());

    // Playing from a stale menu still plays the list shown, from the track clicked.
    view->menuItemChosen (TrackListMenuItem::play, target);
    EXPECT_EQ (calls.ids, (std::vector<std::string> { "c", "a" }));
    // So start can name a track that is not among the ids passed with it.
    EXPECT_EQ (calls.start, std::optional<std::string> ("b"));

    // With one row, entering the Tavro from the menu does nothing.
    view->setTracks ({ row ("solo") }, { "T", "S", "album:y" });
    // The play above left "playlist:x" in sourceKey; without clearing it the check below could not
    // pass.
    calls = {};
    view->menuItemChosen (TrackListMenuItem::enterTavro, view->menuTargetFor (0).value());
    EXPECT_TRUE (calls.sourceKey.empty());
}

TEST_F (TrackListViewTest, MarksEveryRowOfThePlayingTrackAndRefreshesOnlyTheFirst)
{
    auto first = addTrack ("Song");
    const auto other = addTrack ("Other");
    // The same track stands in rows 0 and 2, as a playlist may hold it twice.
    view->setTracks (listRowsOf ({ first, other, first }), { "T", "S", "playlist:x" });
    view->setPlayingTrackId (first.id);

    const auto image = snapshot();
    const auto redInRow = [&image, this] (int row)
    {
        const auto point = cellCentre (row, TrackListColumn::album);
        // A row counts as marked when red exceeds blue by more than 8 in the middle of its album
        // cell; a neutral grey, with the two equal, does not.
        return image.getPixelAt (point.x, point.y).getRed() > image.getPixelAt (point.x, point.y).getBlue() + 8;
    };
    EXPECT_TRUE (redInRow (0));
    EXPECT_FALSE (redInRow (1));
    EXPECT_TRUE (redInRow (2));

    // The store is changed first: refreshTrack is expected to bring that new state into the row.
    ASSERT_TRUE (libraryStore->setResonates (first.id, true));
    view->refreshTrack (first.id);
    EXPECT_TRUE (view->shownRows()[0].resonated);
    EXPECT_FALSE (view->shownRows()[2].resonated) << "a second row of the track waits for the next load";

    // A track removed meanwhile keeps its old row.
    ASSERT_TRUE (libraryStore->eraseTrack (other.id));
    view->refreshTrack (other.id);
    EXPECT_EQ (view->shownRows()[1].title, "Other");

    view->setPlayingTrackId (std::nullopt);
    EXPECT_FALSE (view->playingTrack().has_value());
}

TEST_F (TrackListViewTest, CoversArriveAfterThePaintWithoutBlockingIt)
{
    const auto red = addTrack ("Red", jpegOf (juce::Colours::red));
    auto broken = jpegOf (juce::Colours::blue);
    // Cut to a third, the data still begins like a JPEG but lacks the rest of its picture.
    broken.resize (broken.size() / 3);
    const auto damaged = addTrack ("Damaged", broken);
    const auto bare = addTrack ("Bare");
    view->setTracks (listRowsOf ({ red, damaged, bare }), { "Covers", "", "my-tavro:all" });

    const auto thumbnailCentre = [this] (int row)
    {
        auto& table = view->getTable();
        const auto cell = table.getCellPosition (TrackListColumn::title, row, true);
        // layoutTitleCell measures from the cell's own corner, so three offsets add up: the table
        // in the view, the cell in the table and the thumbnail in the cell.
        const auto box = layoutTitleCell (cell.getWidth(), cell.getHeight()).thumbnail.toNearestInt();
        return table.getBounds().getTopLeft() + cell.getTopLeft() + box.getCentre();
    };

    const auto point = thumbnailCentre (0);
    // No messages have been pumped since setTracks, so this paint shows what the view draws before
    // a cover is delivered.
    const auto first = snapshot();
    EXPECT_LT (first.getPixelAt (point.x, point.y).getRed(), 120) << "the placeholder, not the cover, on the first paint";

    juce::Image later;
    ASSERT_TRUE (pumpUntil ([&]
    {
        // Each try paints again, since an earlier snapshot cannot change. Red above 200 is well
        // clear of the limit of 120 used for the placeholder.
        later = snapshot();
        return later.getPixelAt (point.x, point.y).getRed() > 200;
    })) << "the cover arrives";
    // Low green rules out a white or grey pixel, which could pass the test on red alone.
    EXPECT_LT (later.getPixelAt (point.x, point.y).getGreen(), 60);

    ASSERT_TRUE (pumpUntil ([this] { return view->getThumbnails().pendingCount() == 0; }));
    // Gives messages already posted by the loader a moment to be handled before the last snapshot.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    later = snapshot();
    const auto placeholder = thumbnailCentre (1);
    EXPECT_LT (later.getPixelAt (placeholder.x, placeholder.y).getRed(), 120) << "a damaged cover shows the placeholder";
}

TEST_F (TrackListViewTest, AsksForTheCoversInSightBeforeAnyPaint)
{
    // With no size there is no room for rows when the tracks are set. The resize that follows
    // brings them into sight, and no snapshot is taken, so the covers cannot have been asked for
    // by one.
    view->setSize (0, 0);
    std::vector<TrackListRow> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back (listRowOf (addTrack ("Song " + std::to_string (i), jpegOf (juce::Colour::fromHSV ((float) i / 30.0f, 1.0f, 1.0f, 1.0f)))));
    view->setTracks (rows, { "Covers", "", "my-tavro:all" });
    view->setSize (1220, 724);

    ASSERT_TRUE (pumpUntil ([this] { return view->getThumbnails().pendingCount() == 0; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The cast lets the test ask the view's own loader, so it sees just what the view had
    // requested.
    auto& thumbnails = const_cast<ThumbnailLoader&> (view->getThumbnails());
    // The division rounds down and the 1 adds the row cut off at the bottom: if the headers took
    // 124 and a row 44, 600 / 44 gives 13, so 14 rows. It must stay below 30 for the check to
    // cover rows out of sight.
    const auto inSight = (724 - TrackListLayout::headerHeight - TrackListLayout::tableHeaderHeight) / TrackListLayout::rowHeight + 1;
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ (thumbnails.imageFor (rows[(size_t) i].id, rows[(size_t) i].artworkId).isValid(), i < inSight) << i;
}

TEST_F (TrackListViewTest, GoesWithCoversStillLoading)
{
    std::vector<TrackListRow> rows;
    // Large covers take longer to decode. The step gives each its own colour without touching the
    // alpha: at i = 23 the sum is 0xffe6fe14.
    for (int i = 0; i < 24; ++i)
        rows.push_back (listRowOf (addTrack ("Song " + std::to_string (i), jpegOf (juce::Colour ((juce::uint32) (0xff000000 + i * 0x0a0b0c)), 600))));
    view->setTracks (rows, { "Covers", "", "my-tavro:all" });
    (void) snapshot();
    // Most covers are still waiting or being decoded: the view goes at once, and the
    // sanitizer trees check that its loader stops without touching what has gone.
    view.reset();
    // Runs whatever messages are left after the view has gone, so a late delivery would happen
    // inside this test.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST_F (TrackListViewTest, PaintsRowsOfEveryShape)
{
    // Passing means that painting such rows ends normally; how they look is not compared.
    auto huge = row ("huge", std::string (100000, 'W'));
    huge.artist = std::string (100000, 'x');
    auto unavailable = row ("gone", "Gone");
    unavailable.availability = TrackAvailability::missing;
    auto empty = row ("empty");
    // Needed because row() has put the id in as the title.
    empty.title.clear();
    view->setTracks ({ huge, unavailable, empty }, { juce::String::repeatedString ("Long ", 20000), "", "album:" });
    const auto image = snapshot();
    EXPECT_TRUE (image.isValid());
}

} // namespace

