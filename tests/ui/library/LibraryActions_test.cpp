/*
 * Tests the menus of the library pages and the actions behind their items, without putting a real
 * menu on screen. Menus are flattened into text lines and compared, while a choice is handed to
 * the actions as the item id the user would have picked. Prompts open as children of a plain
 * component, where the helpers find them, fill them in and click their buttons. Results are then
 * read from the library, the playback snapshot, the two recording fakes, and the counters that the
 * fixture's callbacks raise. Those counters run on through a test, so expected values build on the
 * steps before.
 */
#include "ui/library/LibraryActions.h"

#include "ui/library/LibraryMenus.h"
#include "ui/library/LibraryPagesFixture.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::pumpMessages;

namespace
{
using Lines = std::vector<std::string>;

// The menu as lines: "id text" per item (flags shown when not enabled and unticked), "--" per separator.
Lines linesOf (const juce::PopupMenu& menu)
{
    // Order is kept, so comparing the result with an expected list checks ids, texts and positions
    // at once.
    Lines lines;
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        const auto& item = items.getItem();
        if (item.isSeparator)
        {
            // Separators have no id or text worth comparing, so the loop moves on before a line is
            // built from them.
            lines.push_back ("--");
            continue;
        }
        auto line = std::to_string (item.itemID) + " " + item.text.toStdString();
        // The suffix marks a disabled or a ticked item. An expected line without it, such as "1
        // Play", therefore also asserts that the item is enabled and unticked.
        if (! item.isEnabled || item.isTicked)
            line += " [flags]";
        lines.push_back (line);
    }
    return lines;
}

// A link with paired devices that records what it was asked to send.
class PairedLink final : public TavroLinkService
{
public:
    // A test may change this and the device list between calls; the getters read both afresh each
    // time.
    bool available = true;
    std::vector<DeviceRecord> paired;
    // One entry per sendTracks call, in call order: the device id, then the track ids as they were
    // passed.
    std::vector<std::pair<std::string, std::vector<std::string>>> sent;

    void addListener (Listener*) override {}
    void removeListener (Listener*) override {}
    bool isAvailable() const override { return available; }
    std::string unavailableReason() const override { return {}; }
    std::vector<DeviceRecord> discoveredDevices() const override { return paired; }
    std::vector<DeviceRecord> pairedDevices() const override { return paired; }
    std::optional<std::string> beginPairing (const std::string&) override { return std::nullopt; }
    bool confirmPairing (const std::string&) override { return false; }
    bool revokeDevice (const std::string&) override { return false; }
    std::vector<std::string> sendTracks (const std::string& deviceId, const std::vector<std::string>& ids) override
    {
        // Recorded before the fixed transfer id is returned, so a test can count calls as well as
        // look at what they carried.
        sent.emplace_back (deviceId, ids);
        return { "transfer" };
    }
    std::vector<LinkTransfer> transfers() const override { return {}; }
    bool cancelTransfer (const std::string&) override { return false; }
    std::vector<std::string> messages() const override { return {}; }
};

// A Verse that answers every check with the status given and records shares.
class ScriptedVerse final : public VerseGateway
{
public:
    // Set by the test before the action runs. The track id passed to checkShare plays no part in
    // the answer.
    VerseShareCheck answer;
    bool shareSucceeds = true;
    std::vector<std::string> shared;

    bool isAvailable() override { return true; }
    std::string statusText() override { return {}; }
    bool enterVerse() override { return true; }
    void leaveVerse() override {}
    bool isInVerse() const override { return true; }
    std::vector<VerseShare> feed() override { return {}; }
    VerseShareCheck checkShare (const std::string&) override { return answer; }
    bool share (const std::string& trackId, const std::optional<std::string>&) override
    {
        // The attempt is recorded even when shareSucceeds is false, which lets a test tell "asked
        // and refused" from "never asked".
        shared.push_back (trackId);
        return shareSucceeds;
    }
    VerseRightsBasis rightsBasisFor (const VerseTrackReference&) override { return VerseRightsBasis::unavailable; }
    bool setResonated (const std::string&, bool) override { return false; }
};

// Joins real library and playback services over a scratch database with a component standing in
// for the window, and turns the callbacks of LibraryActions into values a test can compare.
class LibraryActionsTest : public tavro::test::LibraryPagesTest
{
protected:
    void SetUp() override
    {
        // The base opens the services first, because makeActions dereferences library and
        // playback.
        LibraryPagesTest::SetUp();
        windowComponent->setSize (1180, 720);
        actions = makeActions (*verse, link);
    }

    void TearDown() override
    {
        // The actions were built on the window component and the services, so they go first, then
        // the window. Messages still queued are delivered before the base closes the services.
        actions.reset();
        windowComponent.reset();
        pumpMessages();
        LibraryPagesTest::TearDown();
    }

    // Builds actions over the given Verse and link, with callbacks that write into this fixture.
    // Two objects made in one test share the same counters. The caller keeps both services alive
    // longer than the result, which is why tests declare their fake before the actions.
    std::unique_ptr<LibraryActions> makeActions (VerseGateway& verseToUse, TavroLinkService& linkToUse)
    {
        auto made = std::make_unique<LibraryActions> (LibraryActions::Services { *library, *playback, verseToUse, linkToUse },
                                                      *windowComponent);
        made->onPlaylistsChanged = [this] { ++playlistRefreshes; };
        // Asked when needed rather than stored, so a test can change openId after the actions
        // exist.
        made->openPlaylistId = [this] { return openId; };
        made->onReopenPlaylist = [this] (const std::string& id, const juce::String& name) { reopened.emplace_back (id, name); };
        // Clearing openId imitates a page that forgets its deleted playlist; later actions then
        // find no playlist open.
        made->onOpenPlaylistDeleted = [this] { openId.clear(); ++openDeleted; };
        made->onShowLink = [this] { ++linkShown; };
        made->onShared = [this] { ++sharedShown; };
        made->onSignIn = [this] { ++signIns; };
        return made;
    }

    // Looks at direct children of the window component and returns the first overlay, or null when
    // none is open. Null is thus also the proof that a prompt has closed.
    TavroPromptOverlay* prompt() const
    {
        for (auto* child : windowComponent->getChildren())
            if (auto* overlay = dynamic_cast<TavroPromptOverlay*> (child))
                return overlay;
        return nullptr;
    }

    // Types into the open text prompt and confirms; false when no text prompt is open.
    bool answerPrompt (const juce::String& text)
    {
        // The editor separates a text prompt from a notice or a confirmation, which would
        // otherwise be clicked through by mistake.
        auto* overlay = prompt();
        if (overlay == nullptr || overlay->getEditor() == nullptr)
            return false;
        overlay->getEditor()->setText (text);
        // JUCE's triggerClick posts a message instead of clicking at once, so the result exists
        // only after the messages are pumped.
        overlay->getConfirmButton()->triggerClick();
        pumpMessages();
        // True means that the prompt closed, not that the answer was accepted: a blank name closes
        // it too.
        return prompt() == nullptr;
    }

    // Clicks confirm or cancel on whatever prompt is open and reports whether it closed; false as
    // well when there was none.
    bool confirmPrompt (bool confirmed)
    {
        auto* overlay = prompt();
        if (overlay == nullptr)
            return false;
        // The confirm button comes as a pointer and the cancel button as a reference, so passing
        // true presupposes a prompt that has a confirm button. Plain notices are closed with
        // false.
        juce::Button& button = confirmed ? *overlay->getConfirmButton() : overlay->getCancelButton();
        button.triggerClick();
        pumpMessages();
        return prompt() == nullptr;
    }

    // Reads the library anew, so it shows what was stored and not what a prompt displayed. With
    // duplicate names the first match is returned.
    std::optional<PlaylistSummary> playlistNamed (const std::string& name)
    {
        for (const auto& playlist : library->playlists())
            if (playlist.name == name)
                return playlist;
        return std::nullopt;
    }

    // Keeps the order the library gives, so comparisons cover the order of the tracks too.
    std::vector<std::string> trackIdsOf (const std::string& playlistId)
    {
        std::vector<std::string> ids;
        for (const auto& track : library->tracksForPlaylist (playlistId))
            ids.push_back (track.id);
        return ids;
    }

    TavroLookAndFeel lookAndFeel;
    std::unique_ptr<juce::Component> windowComponent = std::make_unique<juce::Component>();
    std::unique_ptr<LibraryActions> actions;
    // Empty stands for no open playlist.
    std::string openId;
    int playlistRefreshes = 0, openDeleted = 0, linkShown = 0, sharedShown = 0, signIns = 0;
    // The id and new name from each onReopenPlaylist call, oldest first.
    std::vector<std::pair<std::string, juce::String>> reopened;
};
} // namespace

TEST (LibraryMenus, AreBuiltWithTheirIdsTextsAndSeparators)
{
    // With no playlists there is a single item and no separator after it.
    EXPECT_EQ (linesOf (addToPlaylistMenu ({})), (Lines { "1 New Playlist..." }));

    // Playlist ids start at 2, after "New Playlist...", so Road gets 2 and the long name 3.
    PlaylistSummary road, rain;
    road.name = "Road";
    rain.name = std::string (10000, 'r');
    const auto withTwo = linesOf (addToPlaylistMenu ({ road, rain }));
    ASSERT_EQ (withTwo.size(), 3u);
    EXPECT_EQ (withTwo[1], "2 Road");
    // A very long name is cut short with an ellipsis: no menu as wide as ten thousand letters.
    EXPECT_EQ (withTwo[2], "3 " + std::string (79, 'r') + "\xe2\x80\xa6");

    EXPECT_EQ (linesOf (playlistMenu()),
               (Lines { "1 Play", "2 Enter the Tavro", "--", "3 Rename", "4 Duplicate", "--", "5 Delete Playlist" }));

    DeviceRecord phone, tablet;
    phone.name = "Phone";
    tablet.name = "Tab\xff" "let";   // not UTF-8 from a stranger: shown, not dropped
    // The invalid byte comes out as U+FFFD, whose UTF-8 form is EF BF BD, and the letters around
    // it survive. Device ids start at 1, as no other item precedes them.
    EXPECT_EQ (linesOf (sendToDeviceMenu ({ phone, tablet })), (Lines { "1 Phone", "2 Tab\xef\xbf\xbdlet" }));
    EXPECT_TRUE (linesOf (sendToDeviceMenu ({})).empty());

    // The second argument is the number of playlists shown. With two of them, ids 2 and 3 map to
    // indexes 0 and 1.
    EXPECT_EQ (playlistOfItem (2, 2), std::optional<std::size_t> (0));
    EXPECT_EQ (playlistOfItem (3, 2), std::optional<std::size_t> (1));
    // 0 is what a JUCE menu reports when dismissed, 1 is "New Playlist...", and 4 lies just past
    // the second playlist.
    for (int outside : { 0, 1, 4, -1, 1 << 30 })
        EXPECT_FALSE (playlistOfItem (outside, 2).has_value()) << outside;
    // Devices have no leading item, so id 2 is index 1 and id 3 is already past the end of two.
    EXPECT_EQ (deviceOfItem (2, 2), std::optional<std::size_t> (1));
    for (int outside : { 0, 3, -2 })
        EXPECT_FALSE (deviceOfItem (outside, 2).has_value()) << outside;
}

TEST_F (LibraryActionsTest, NewPlaylistCreatesANamedPlaylistButNotABlankOne)
{
    std::vector<std::string> created;
    actions->promptNewPlaylist ([&created] (std::string id) { created.push_back (id); });
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getTitle(), "New Playlist");
    EXPECT_EQ (prompt()->getEditor()->getText(), "My Playlist");
    // Spaces alone count as blank: the prompt closes, but nothing is created, the follow-up is not
    // called and the page is not refreshed.
    ASSERT_TRUE (answerPrompt ("   "));
    EXPECT_TRUE (library->playlists().empty());
    EXPECT_TRUE (created.empty());
    EXPECT_EQ (playlistRefreshes, 0);

    // An empty function is a permitted follow-up; the playlist is still created, under its trimmed
    // name, and the page refreshed.
    actions->promptNewPlaylist ({});   // without a follow-up
    ASSERT_TRUE (answerPrompt ("  Late Night  "));
    ASSERT_EQ (library->playlists().size(), 1u);
    EXPECT_EQ (library->playlists()[0].name, "Late Night");
    EXPECT_EQ (playlistRefreshes, 1);

    // The library keeps all 10000 letters; shortening belongs to the menu's text alone.
    const std::string longName (10000, 'n');
    actions->promptNewPlaylist ([&created] (std::string id) { created.push_back (id); });
    ASSERT_TRUE (answerPrompt (juce::String (longName)));
    // One id in total, since the blank answer gave none and the second prompt had no follow-up.
    ASSERT_EQ (created.size(), 1u);
    EXPECT_TRUE (playlistNamed (longName).has_value());
}

TEST_F (LibraryActionsTest, AddToPlaylistAppliesTheChoiceToTheListAsShown)
{
    const auto one = addTrack ("One"), two = addTrack ("Two");
    const auto bId = library->createPlaylist ("B"), cId = library->createPlaylist ("C");
    ASSERT_TRUE (bId && cId);
    const auto shown = library->playlists();   // B, C

    // A playlist created while the menu was open sorts first; the choice still means C.
    ASSERT_TRUE (library->createPlaylist ("A").has_value());
    // Item 3 is index 1, which is C in the list as shown. Looked up in the current list A, B, C,
    // the same index would wrongly hit B.
    actions->addToPlaylistChosen (AddToPlaylistMenuItem::firstPlaylist + 1, shown, { one, two });
    EXPECT_EQ (trackIdsOf (*cId), (std::vector<std::string> { one, two }));
    EXPECT_TRUE (trackIdsOf (*bId).empty());
    EXPECT_EQ (playlistRefreshes, 1);

    // 4 is one past the two playlists shown. Id 1 is left out because it opens a prompt.
    for (int nothing : { 0, 4, 99, -1 })
        actions->addToPlaylistChosen (nothing, shown, { one });
    EXPECT_EQ (trackIdsOf (*cId).size(), 2u);
    EXPECT_EQ (playlistRefreshes, 1);
    EXPECT_EQ (prompt(), nullptr);

    // A playlist deleted meanwhile takes nothing; the page is refreshed all the same.
    ASSERT_TRUE (library->deletePlaylist (*bId));
    actions->addToPlaylistChosen (AddToPlaylistMenuItem::firstPlaylist, shown, { one });
    EXPECT_EQ (playlistRefreshes, 2);

    // "New Playlist..." asks for a name, creates it with the tracks and refreshes the page.
    actions->addToPlaylistChosen (AddToPlaylistMenuItem::newPlaylist, shown, { two });
    ASSERT_TRUE (answerPrompt ("Fresh"));
    const auto fresh = playlistNamed ("Fresh");
    ASSERT_TRUE (fresh.has_value());
    EXPECT_EQ (trackIdsOf (fresh->id), (std::vector<std::string> { two }));
    // At least one more refresh is required; whether creating and adding each cause one is left
    // open.
    EXPECT_GE (playlistRefreshes, 3);
}

TEST_F (LibraryActionsTest, PlaylistPlayAndEnterNeedEnoughTracks)
{
    // Playback needs real audio files, unlike the tests that only move ids around.
    const auto one = addPlayableTrack ("One"), two = addPlayableTrack ("Two");
    const auto empty = library->createPlaylist ("Empty"), single = library->createPlaylist ("Single"),
               pair = library->createPlaylist ("Pair");
    ASSERT_TRUE (empty && single && pair);
    ASSERT_TRUE (library->addToPlaylist (*single, { one }));
    // Added in the reverse of their creation order, so that starting with "Two" proves playlist
    // order is followed.
    ASSERT_TRUE (library->addToPlaylist (*pair, { two, one }));

    // Playing needs at least one track and entering the Tavro more than one, so neither call may
    // start anything.
    actions->playlistMenuChosen (PlaylistMenuItem::play, *empty, "Empty");
    actions->playlistMenuChosen (PlaylistMenuItem::enterTavro, *single, "Single");
    EXPECT_FALSE (playback->makeSnapshot().current.has_value());

    actions->playlistMenuChosen (PlaylistMenuItem::play, *pair, "Pair");
    auto snapshot = playback->makeSnapshot();
    ASSERT_TRUE (snapshot.current.has_value());
    EXPECT_EQ (snapshot.current->id, two);   // the first in playlist order
    EXPECT_EQ (snapshot.sourceKey, "playlist:" + *pair);
    EXPECT_NE (snapshot.mode, tavro::PlaybackMode::tavro);

    // Entering from a playlist that is already playing switches the mode and keeps the same source
    // key.
    actions->playlistMenuChosen (PlaylistMenuItem::enterTavro, *pair, "Pair");
    snapshot = playback->makeSnapshot();
    EXPECT_EQ (snapshot.mode, tavro::PlaybackMode::tavro);
    EXPECT_EQ (snapshot.sourceKey, "playlist:" + *pair);

    // 6 is just past "Delete Playlist", the last item with id 5.
    for (int nothing : { 0, 6, -3 })
        actions->playlistMenuChosen (nothing, *pair, "Pair");
    EXPECT_EQ (prompt(), nullptr);
    // Playing and entering leave playlists unchanged, so the page has no reason to refresh.
    EXPECT_EQ (playlistRefreshes, 0);
}

TEST_F (LibraryActionsTest, RenameReopensTheOpenPlaylistOnlyWhenTheLibraryTookTheName)
{
    const auto mine = library->createPlaylist ("Mine"), other = library->createPlaylist ("Other");
    ASSERT_TRUE (mine && other);

    // Not the open playlist: renamed, page refreshed, nothing reopened.
    openId = *mine;
    actions->playlistMenuChosen (PlaylistMenuItem::rename, *other, "Other");
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getTitle(), "Rename Playlist");
    EXPECT_EQ (prompt()->getEditor()->getText(), "Other");
    ASSERT_TRUE (answerPrompt ("Others"));
    EXPECT_TRUE (playlistNamed ("Others").has_value());
    EXPECT_TRUE (reopened.empty());
    EXPECT_EQ (playlistRefreshes, 1);

    // The open playlist: shown again under its new name.
    actions->playlistMenuChosen (PlaylistMenuItem::rename, *mine, "Mine");
    ASSERT_TRUE (answerPrompt ("Ours"));
    ASSERT_EQ (reopened.size(), 1u);
    EXPECT_EQ (reopened[0], (std::pair<std::string, juce::String> { *mine, "Ours" }));

    // A blank answer changes nothing.
    actions->playlistMenuChosen (PlaylistMenuItem::rename, *mine, "Ours");
    ASSERT_TRUE (answerPrompt (" "));
    EXPECT_TRUE (playlistNamed ("Ours").has_value());

    // Refused (the playlist went while the prompt was open): the page keeps the stored name.
    actions->playlistMenuChosen (PlaylistMenuItem::rename, *mine, "Ours");
    // Deleted after the prompt opened and before it is answered, so the rename reaches a library
    // that no longer has the playlist.
    ASSERT_TRUE (library->deletePlaylist (*mine));
    ASSERT_TRUE (answerPrompt ("Never Stored"));
    // Still the one entry from "Ours", which covers the blank answer above as well as this
    // refusal.
    EXPECT_EQ (reopened.size(), 1u);
    EXPECT_FALSE (playlistNamed ("Never Stored").has_value());
}

TEST_F (LibraryActionsTest, DuplicateAndDeleteWithAndWithoutTheOpenPlaylist)
{
    const auto one = addTrack ("One");
    const auto mine = library->createPlaylist ("Mine"), other = library->createPlaylist ("Other");
    ASSERT_TRUE (mine && other);
    ASSERT_TRUE (library->addToPlaylist (*mine, { one }));

    actions->playlistMenuChosen (PlaylistMenuItem::duplicate, *mine, "Mine");
    // The copy takes the old name with " (Copy)" added, and its own id.
    const auto copy = playlistNamed ("Mine (Copy)");
    ASSERT_TRUE (copy.has_value());
    EXPECT_EQ (trackIdsOf (copy->id), (std::vector<std::string> { one }));
    EXPECT_EQ (playlistRefreshes, 1);

    // Set only now, so the duplicate above ran with no playlist open.
    openId = *mine;

    // Not confirmed: nothing.
    actions->playlistMenuChosen (PlaylistMenuItem::deletePlaylist, *mine, "Mine");
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getKind(), TavroPromptOverlay::destructiveConfirmation);
    ASSERT_TRUE (confirmPrompt (false));
    EXPECT_TRUE (playlistNamed ("Mine").has_value());
    EXPECT_EQ (playlistRefreshes, 1);

    // Another playlist: the page is refreshed, the open one stays.
    actions->playlistMenuChosen (PlaylistMenuItem::deletePlaylist, *other, "Other");
    ASSERT_TRUE (confirmPrompt (true));
    EXPECT_FALSE (playlistNamed ("Other").has_value());
    EXPECT_EQ (openDeleted, 0);
    EXPECT_EQ (openId, *mine);
    EXPECT_EQ (playlistRefreshes, 2);

    // The open one: forgotten, and the playlists page comes back.
    actions->playlistMenuChosen (PlaylistMenuItem::deletePlaylist, *mine, "Mine");
    ASSERT_TRUE (confirmPrompt (true));
    EXPECT_FALSE (playlistNamed ("Mine").has_value());
    // Both callbacks run for the open playlist: this one once, and the refresh that takes the
    // count from 2 to 3.
    EXPECT_EQ (openDeleted, 1);
    EXPECT_EQ (playlistRefreshes, 3);

    // Refused by the library (gone already): nothing.
    actions->playlistMenuChosen (PlaylistMenuItem::deletePlaylist, *mine, "Mine");
    ASSERT_TRUE (confirmPrompt (true));
    // Unlike adding to a vanished playlist, a refused deletion does not refresh the page.
    EXPECT_EQ (playlistRefreshes, 3);
}

TEST_F (LibraryActionsTest, SendingWithoutALinkOrAPairedDeviceShowsTheLinkPage)
{
    const auto one = addTrack ("One");
    // Each of the four picker calls ends at the link page, so no device menu opens that the test
    // would have to answer.
    actions->showSendToDevicePicker ({ one });   // the unavailable link
    EXPECT_EQ (linkShown, 1);

    PairedLink paired;
    // Shares the fixture's counters with the first object, so linkShown goes on from 1.
    auto withLink = makeActions (*verse, paired);
    withLink->showSendToDevicePicker ({ one });   // available, nothing paired
    EXPECT_EQ (linkShown, 2);

    DeviceRecord phone, tablet;
    phone.id = "00aa";
    phone.name = "Phone";
    tablet.id = "00bb";
    tablet.name = "Tablet";
    paired.paired = { phone, tablet };
    withLink->showSendToDevicePicker ({});        // nothing to send
    EXPECT_EQ (linkShown, 3);
    paired.available = false;
    withLink->showSendToDevicePicker ({ one });
    EXPECT_EQ (linkShown, 4);

    // The choice is made from the devices as shown.
    withLink->sendToDeviceChosen (2, { phone, tablet }, { one });
    for (int nothing : { 0, 3, -1 })
        withLink->sendToDeviceChosen (nothing, { phone, tablet }, { one });
    ASSERT_EQ (paired.sent.size(), 1u);
    EXPECT_EQ (paired.sent[0].first, "00bb");
    EXPECT_EQ (paired.sent[0].second, (std::vector<std::string> { one }));
}

TEST_F (LibraryActionsTest, TheOfflineVerseAsksForSignInFromNowPlayingAndRefusesFromTheTrackList)
{
    const auto one = addTrack ("One");
    // Taken from the Verse itself, so the test does not depend on the wording. The check below
    // keeps the later comparisons from passing on two empty texts.
    const auto message = juce::String (verse->checkShare (one).message);
    ASSERT_TRUE (message.isNotEmpty());

    actions->shareToVerse (one, LibraryActions::ShareFrom::nowPlaying);
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getKind(), TavroPromptOverlay::signInNotice);
    EXPECT_EQ (prompt()->getTitle(), "Share to Verse");
    EXPECT_EQ (prompt()->getMessage(), message);
    // Confirming the sign-in notice is what calls onSignIn; opening it is not enough.
    ASSERT_TRUE (confirmPrompt (true));
    EXPECT_EQ (signIns, 1);

    actions->shareToVerse (one, LibraryActions::ShareFrom::trackList);
    ASSERT_NE (prompt(), nullptr);
    EXPECT_EQ (prompt()->getKind(), TavroPromptOverlay::notice);
    EXPECT_EQ (prompt()->getTitle(), "Cannot Share to Verse");
    EXPECT_EQ (prompt()->getMessage(), message);
    ASSERT_TRUE (confirmPrompt (false));
    // Still 1: the track list's plain notice offers no way to sign in.
    EXPECT_EQ (signIns, 1);
    EXPECT_EQ (sharedShown, 0);
}

TEST_F (LibraryActionsTest, ShareFollowsTheVersesAnswer)
{
    ScriptedVerse scripted;
    auto sharing = makeActions (scripted, link);

    struct Case
    {
        // A plain int, so the table can also hold 7, a status for which neither a share nor a
        // notice is expected.
        int status;
        LibraryActions::ShareFrom from;
        bool shareSucceeds;
        int shares, shown;                 // shares asked for, times the Verse page was shown
        std::optional<TavroPromptOverlay::Kind> notice;
    };
    const auto nowPlaying = LibraryActions::ShareFrom::nowPlaying;
    const auto trackList = LibraryActions::ShareFrom::trackList;
    const Case cases[] = {
        { VerseShareCheck::canShare, nowPlaying, true, 1, 1, std::nullopt },
        { VerseShareCheck::canShare, trackList, true, 1, 1, std::nullopt },
        { VerseShareCheck::canShare, nowPlaying, false, 1, 0, std::nullopt },   // refused late: no page, no notice
        { VerseShareCheck::signInRequired, nowPlaying, true, 0, 0, TavroPromptOverlay::signInNotice },
        { VerseShareCheck::signInRequired, trackList, true, 0, 0, TavroPromptOverlay::notice },
        { VerseShareCheck::localTrack, nowPlaying, true, 0, 0, TavroPromptOverlay::notice },
        { VerseShareCheck::noCloudReference, trackList, true, 0, 0, TavroPromptOverlay::notice },
        { VerseShareCheck::trackGone, nowPlaying, true, 0, 0, TavroPromptOverlay::notice },
        { 7, nowPlaying, true, 0, 0, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        // Status 0 carries no message. The others share one text, which the prompt must repeat
        // unchanged.
        scripted.answer = { c.status, c.status == 0 ? "" : "Why not, in the Verse's words." };
        scripted.shareSucceeds = c.shareSucceeds;
        // Emptied along with sharedShown, so each case's expected counts start from zero.
        scripted.shared.clear();
        sharedShown = 0;

        sharing->shareToVerse ("track-id", c.from);
        EXPECT_EQ ((int) scripted.shared.size(), c.shares);
        EXPECT_EQ (sharedShown, c.shown);
        // Fatal on a mismatch, because the checks below dereference the prompt.
        ASSERT_EQ (prompt() != nullptr, c.notice.has_value());
        if (c.notice.has_value())
        {
            EXPECT_EQ (prompt()->getKind(), *c.notice);
            EXPECT_EQ (prompt()->getMessage(), "Why not, in the Verse's words.");
            // Closed before the next case, whose prompt() would otherwise find this one.
            ASSERT_TRUE (confirmPrompt (false));
        }
    }
}
