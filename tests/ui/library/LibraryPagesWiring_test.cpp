// The library pages and actions as the window's content wires them: the grids open their
// items into the track list, the playlist actions reach the open playlist, and the
// add-folder action runs the desktop's chooser.

#include "ui/MainComponent.h"

#include "support/ScopedEnvironment.h"
#include "support/SyntheticMouse.h"
#include "ui/FakeChoosers.h"
#include "ui/FolderChooser.h"
#include "ui/library/CollectionGridView.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/LibraryMenus.h"
#include "ui/library/LibraryPagesFixture.h"
#include "ui/library/TrackInfoDialog.h"
#include "ui/library/TrackListView.h"
#include "ui/playback/NowPlayingView.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::mouseEventAt;
using tavro::test::pumpMessages;
using tavro::test::pumpUntil;
using View = MainComponent::View;

namespace
{
class LibraryPagesWiringTest : public tavro::test::LibraryPagesTest
{
protected:
    void SetUp() override
    {
        LibraryPagesTest::SetUp();
        content = std::make_unique<MainComponent> (windowServices());
        content->setSize (1440, 900);
        content->watchTrackListRereads ([this]
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++trackListRereadsBegun;
        });
    }

    void TearDown() override
    {
        content.reset();
        pumpMessages();
        LibraryPagesTest::TearDown();
    }

    // A left click on the grid's first item.
    static void openFirst (CollectionGridView& page)
    {
        auto& grid = page.getGrid();
        grid.mouseUp (mouseEventAt (grid, { 20.0f, 20.0f }));
    }

    TavroPromptOverlay* prompt() const
    {
        for (auto* child : content->getChildren())
            if (auto* overlay = dynamic_cast<TavroPromptOverlay*> (child))
                return overlay;
        return nullptr;
    }

    void answerPrompt (const juce::String& text)
    {
        ASSERT_NE (prompt(), nullptr);
        if (auto* editor = prompt()->getEditor())
            editor->setText (text);
        prompt()->getConfirmButton()->triggerClick();
        pumpMessages();
    }

    std::unique_ptr<MainComponent> content;
    // Search results or the open playlist read again off the message thread after library changes.
    std::atomic<int> trackListRereadsBegun { 0 };
};
} // namespace

TEST_F (LibraryPagesWiringTest, EachGridRefreshesAsItShowsAndOpensItsItemsIntoTheTrackList)
{
    ASSERT_FALSE (addTrack ("One", "Ann", "Blue", "Ann").empty());
    ASSERT_FALSE (addTrack ("Two", "Ann", "Blue", "Ann").empty());
    const auto mix = library->createPlaylist ("Mix");
    ASSERT_TRUE (mix.has_value());

    content->showView (View::Albums);
    EXPECT_TRUE (content->albumsPage().isVisible());
    EXPECT_EQ (content->albumsPage().getEntryCount(), 1);
    EXPECT_EQ (content->albumsPage().getBounds(), MainComponent::layoutFor (content->getLocalBounds(), View::Albums).content);
    openFirst (content->albumsPage());
    EXPECT_EQ (content->currentView(), View::AlbumTracks);
    EXPECT_EQ (content->trackListHeader().sourceKey, "album:Blue");
    EXPECT_EQ (content->chromeState().sidebarEntry, NavigationTarget::Albums);   // opening keeps the highlight

    content->showView (View::Artists);
    openFirst (content->artistsPage());
    EXPECT_EQ (content->currentView(), View::ArtistTracks);
    EXPECT_EQ (content->trackListHeader().sourceKey, "artist:Ann");

    content->showView (View::Playlists);
    openFirst (content->playlistsPage());
    EXPECT_EQ (content->currentView(), View::Playlist);
    EXPECT_EQ (content->getOpenPlaylistId(), *mix);
    EXPECT_EQ (content->trackListHeader().title, "Mix");

    // The grid on show follows the library, read off the message thread.
    content->showView (View::Albums);
    ASSERT_FALSE (addTrack ("Three", "Cy", "Red").empty());
    deliverLibraryChange();
    EXPECT_TRUE (pumpUntil ([&] { return content->albumsPage().getEntryCount() == 2; }));
}

// A scan sends a change for every batch it stores; the page on show must neither reread the
// library on the message thread for each nor miss the last one.
TEST_F (LibraryPagesWiringTest, AStreamOfLibraryChangesComesToFewReadsAndEndsOnTheLastState)
{
    for (const auto page : { View::Albums, View::Artists })
    {
        auto& grid = page == View::Albums ? content->albumsPage() : content->artistsPage();
        content->showView (page);
        const auto shownBefore = grid.getEntryCount();
        const auto readsBegun = std::make_shared<std::atomic<int>> (0); // a read may begin after this block
        grid.watchBackgroundReads ([readsBegun] { ++*readsBegun; });

        constexpr int changes = 40;
        const auto tag = std::to_string ((int) page);
        for (int i = 0; i < changes; ++i)
        {
            const auto n = tag + "-" + std::to_string (i);
            ASSERT_FALSE (addTrack ("Song " + n, "Artist " + n, "Album " + n).empty());
            deliverLibraryChange();
            // No read on the message thread: nothing new shows until a read off it is handed back.
            EXPECT_EQ (grid.getEntryCount(), shownBefore);
        }

        // How many reads the changes come to is the loader's rule, checked with gates of its own.
        EXPECT_TRUE (pumpUntil ([&] { return grid.getEntryCount() == shownBefore + changes; }));
        EXPECT_GE (*readsBegun, 1);
    }
}

// Search results and an open playlist follow a scan as the grids do: no read on the message
// thread for each change, few reads in all, and the last state shown in the end.
TEST_F (LibraryPagesWiringTest, SearchResultsAndAnOpenPlaylistFollowAStreamOfChangesOffTheMessageThread)
{
    const auto mix = library->createPlaylist ("Mix");
    ASSERT_TRUE (mix.has_value());
    constexpr int changes = 40;

    for (const bool playlist : { false, true })
    {
        if (playlist)
            content->openPlaylist (*mix, "Mix");
        else
            content->searchTextChanged ("Tune");
        const auto shown = content->currentView();
        const auto key = content->trackListHeader().sourceKey;
        const auto readsBefore = trackListRereadsBegun.load();
        auto& list = content->trackListPage();
        ASSERT_EQ (list.getNumRows(), 0);

        for (int i = 0; i < changes; ++i)
        {
            const auto id = addTrack ("Tune " + std::to_string (i) + (playlist ? " b" : " a"));
            ASSERT_FALSE (id.empty());
            if (playlist)
                ASSERT_TRUE (libraryStore->addToPlaylist (*mix, { id }));
            deliverLibraryChange();
            EXPECT_EQ (list.getNumRows(), 0) << "read on the message thread";
        }

        EXPECT_TRUE (pumpUntil ([&] { return list.getNumRows() == changes; }, 20000));
        EXPECT_EQ (content->currentView(), shown);
        EXPECT_EQ (content->trackListHeader().sourceKey, key);
        // How many reads the changes come to is the loader's rule, checked with gates of its own.
        EXPECT_GE (trackListRereadsBegun - readsBefore, 1);
    }

    // The open playlist goes: the playlists page comes back.
    ASSERT_TRUE (libraryStore->deletePlaylist (*mix));
    deliverLibraryChange();
    EXPECT_TRUE (pumpUntil ([&] { return content->currentView() == View::Playlists; }));
    EXPECT_TRUE (content->getOpenPlaylistId().empty());
}

// A list opened while a reread of the one before is under way is not replaced by what that
// reread finds.
TEST_F (LibraryPagesWiringTest, AListOpenedDuringARereadKeepsItsOwnRows)
{
    ASSERT_FALSE (addTrack ("Tune").empty());
    content->searchTextChanged ("Tune");
    ASSERT_EQ (content->trackListPage().getNumRows(), 1);

    // The reread of "Tune" begins off the message thread; nothing it finds can be handed over
    // before the loop runs again, which it does only after the next search is on show.
    const auto rereadsBefore = trackListRereadsBegun.load();
    deliverLibraryChange();
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (trackListRereadsBegun == rereadsBefore && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::yield();
    ASSERT_GT (trackListRereadsBegun, rereadsBefore) << "the reread did not begin";
    content->searchTextChanged ("Nothing like it");
    ASSERT_EQ (content->trackListPage().getNumRows(), 0);

    // Another change: its reread begins only once the stale one has ended, and the list shows
    // what it finds. Anything the stale one brought is delivered before, while the loop runs.
    ASSERT_FALSE (addTrack ("Nothing like it").empty());
    deliverLibraryChange();
    bool showedTheStaleRows = false;
    ASSERT_TRUE (pumpUntil ([&] {
        const auto& rows = content->trackListPage().shownRows();
        showedTheStaleRows = showedTheStaleRows || content->trackListHeader().sourceKey != "search:Nothing like it"
                             || std::any_of (rows.begin(), rows.end(), [] (const auto& row) { return row.title == "Tune"; });
        return rows.size() == 1 && rows[0].title == "Nothing like it";
    }, 60000));
    EXPECT_FALSE (showedTheStaleRows);
}

// The listener's own playlist edits show on the playlists page as soon as they are made,
// without waiting for a read off the message thread.
TEST_F (LibraryPagesWiringTest, TheListenersPlaylistEditsShowOnThePlaylistsPageAtOnce)
{
    content->showView (View::Playlists);
    content->playlistsPage().getNewPlaylistButton()->triggerClick();
    pumpMessages();
    answerPrompt ("Road Trip");
    ASSERT_EQ (content->playlistsPage().getEntryCount(), 1);
    const auto id = content->playlistsPage().getGrid().shownPlaylists()[0].id;

    content->libraryActions().playlistMenuChosen (PlaylistMenuItem::rename, id, "Road Trip");
    answerPrompt ("Long Road");
    ASSERT_EQ (content->playlistsPage().getEntryCount(), 1);
    EXPECT_EQ (content->playlistsPage().getGrid().shownPlaylists()[0].name, "Long Road");

    content->libraryActions().playlistMenuChosen (PlaylistMenuItem::deletePlaylist, id, "Long Road");
    answerPrompt ({});
    EXPECT_EQ (content->playlistsPage().getEntryCount(), 0);
    EXPECT_EQ (content->currentView(), View::Playlists);
}

TEST_F (LibraryPagesWiringTest, NewPlaylistFromThePlaylistsPageShowsItsTile)
{
    content->showView (View::Playlists);
    ASSERT_NE (content->playlistsPage().getNewPlaylistButton(), nullptr);
    content->playlistsPage().getNewPlaylistButton()->triggerClick();
    pumpMessages();

    answerPrompt ("Road Trip");
    ASSERT_EQ (content->playlistsPage().getEntryCount(), 1);
    EXPECT_EQ (content->playlistsPage().getGrid().shownPlaylists()[0].name, "Road Trip");
    EXPECT_EQ (content->currentView(), View::Playlists);
}

TEST_F (LibraryPagesWiringTest, RenamingAndDeletingTheOpenPlaylistMoveThePage)
{
    const auto mix = library->createPlaylist ("Mix");
    ASSERT_TRUE (mix.has_value());
    content->openPlaylist (*mix, "Mix");

    content->libraryActions().playlistMenuChosen (PlaylistMenuItem::rename, *mix, "Mix");
    answerPrompt ("Mixed");
    EXPECT_EQ (content->currentView(), View::Playlist);
    EXPECT_EQ (content->trackListHeader().title, "Mixed");

    content->libraryActions().playlistMenuChosen (PlaylistMenuItem::deletePlaylist, *mix, "Mixed");
    answerPrompt ({});
    EXPECT_TRUE (content->getOpenPlaylistId().empty());
    EXPECT_EQ (content->currentView(), View::Playlists);
    EXPECT_EQ (content->playlistsPage().getEntryCount(), 0);
}

TEST_F (LibraryPagesWiringTest, AMovedTrackKeepsTheSelectionSoEachPressMovesItOnePlace)
{
    std::vector<std::string> ids;
    for (const auto* title : { "One", "Two", "Three", "Four" })
        ids.push_back (addTrack (title));
    const auto mix = library->createPlaylist ("Mix");
    ASSERT_TRUE (mix.has_value() && library->addToPlaylist (*mix, ids));
    content->openPlaylist (*mix, "Mix");

    auto& list = content->trackListPage();
    const auto playlistOrder = [&] {
        std::vector<std::string> titles;
        for (const auto& track : library->tracksForPlaylist (*mix))
            titles.push_back (track.title);
        return titles;
    };

    list.getTable().selectRow (0);
    for (int press = 0; press < 3; ++press)
        list.getMoveDownButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (playlistOrder(), (std::vector<std::string> { "Two", "Three", "Four", "One" }));
    EXPECT_EQ (list.getTable().getNumSelectedRows(), 1);
    EXPECT_EQ (list.getTable().getSelectedRow(), 3);

    list.getMoveUpButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (playlistOrder(), (std::vector<std::string> { "Two", "Three", "One", "Four" }));
    EXPECT_EQ (list.getTable().getSelectedRow(), 2);

    // The playlist read again keeps the selection; another list starts with none.
    content->openPlaylist (*mix, "Mix");
    EXPECT_EQ (list.getTable().getSelectedRow(), 2);
    content->navigate (NavigationTarget::Tracks);
    EXPECT_EQ (list.getTable().getNumSelectedRows(), 0);
}

TEST_F (LibraryPagesWiringTest, SendingWithoutALinkShowsTheLinkPage)
{
    const auto one = addTrack ("One");
    content->libraryActions().showSendToDevicePicker ({ one });
    EXPECT_EQ (content->currentView(), View::Link);
}

TEST_F (LibraryPagesWiringTest, AddingAFolderTakesTheDesktopChoosersAnswerExactly)
{
    tavro::test::FakeChoosers fakes;
    const auto chosen = fakes.scratch.file ("Live \"at\" $HOME\nfolder ");
    ASSERT_TRUE (chosen.createDirectory());
    fakes.install ("zenity", "'%s\\n' '" + chosen.getFullPathName() + "'");
    const tavro::test::ScopedEnvironment path ("PATH", fakes.searchPath().toStdString());

    // ctrl + R on an empty library asks for a folder.
    EXPECT_TRUE (content->keyPressed (juce::KeyPress ('r', juce::ModifierKeys::ctrlModifier, 0)));
    ASSERT_NE (content->lastFolderChooser(), nullptr);
    EXPECT_EQ (content->lastFolderChooser()->program(), FolderChooser::Program::zenity);

    ASSERT_TRUE (tavro::test::pumpUntil ([this] { return ! library->watchedFolders().empty(); }, 20000));
    EXPECT_EQ (juce::String::fromUTF8 (library->watchedFolders()[0].path.c_str()), chosen.getFullPathName());
    EXPECT_TRUE (fakes.arguments().contains ("--title=Choose a folder of music"));
}

TEST_F (LibraryPagesWiringTest, TheTrackListsInformationSendingAndSharingReachTheirActions)
{
    const auto one = addTrack ("One", "Ann", "Blue");
    content->navigate (NavigationTarget::Tracks);
    auto& list = content->trackListPage();
    ASSERT_EQ (list.shownRows().size(), 1u);
    const auto track = library->trackById (list.shownRows()[0].id).value();

    // "Track Information": the editor over the window; a save shows the new artist in the list.
    list.onShowInformation (track);
    TrackInfoDialog* dialog = nullptr;
    for (auto* child : content->getChildren())
        if (auto* found = dynamic_cast<TrackInfoDialog*> (child))
            dialog = found;
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), content->getLocalBounds());
    dialog->editor (TrackInfoDialog::artist).setText ("Bea");
    dialog->saveButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (list.shownRows()[0].artist, "Bea");

    // Sending without a link shows the link page.
    list.onSendToDevice ({ one });
    EXPECT_EQ (content->currentView(), View::Link);
    EXPECT_FALSE (list.canSendToDevice());

    // Sharing from the list says why it cannot, whatever the Verse's reason.
    list.onShareToVerse (track);
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getKind(), TavroPromptOverlay::notice);
    EXPECT_EQ (prompt()->getTitle(), "Cannot Share to Verse");
    prompt()->getCancelButton().triggerClick();
    pumpMessages();
}

TEST_F (LibraryPagesWiringTest, NowPlayingAddsAndSharesOnlyTheCurrentTrack)
{
    const auto one = addPlayableTrack ("One");
    auto& page = content->nowPlayingPage();

    // Nothing plays: neither asks for anything.
    page.onAddToPlaylist();
    page.onShareToVerse();
    EXPECT_EQ (prompt(), nullptr);

    playback->playOrdered ({ one }, std::nullopt, "my-tavro:all");
    playback->notifyListeners();
    ASSERT_TRUE (content->lastPlaybackState().current.has_value());

    // The offline Verse asks Now Playing's listener to sign in; "Sign In" answers as the
    // Verse page's does.
    page.onShareToVerse();
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getKind(), TavroPromptOverlay::signInNotice);
    EXPECT_EQ (prompt()->getTitle(), "Share to Verse");
    prompt()->getConfirmButton()->triggerClick();
    pumpMessages();
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getKind(), TavroPromptOverlay::notice);
    EXPECT_EQ (prompt()->getTitle(), "Sign In");
    prompt()->getCancelButton().triggerClick();
    pumpMessages();
}
