/*
 * Checks the link page at two levels: the free functions that turn a service's state into page
 * data, rectangles, card texts and click actions, and the TavroLinkView that joins them to a
 * service. The model tests work on plain values and need no component. The view tests set fields
 * on a fake service, have the page read them through refresh() or its listener, and compare the
 * calls the service recorded. Painting is part of the order: confirm and cancel act on the pairing
 * last painted, so a test that skips the paint expects no call. Triggered button clicks arrive
 * through the message loop, which is run briefly after them.
 */
#include "ui/link/TavroLinkView.h"

#include "ui/link/FakeLinkService.h"

#include "core/link/UnavailableTavroLinkService.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroPromptOverlay.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using Click = LinkPageClick::Kind;

namespace
{
DeviceRecord device (const std::string& id, const std::string& name, LinkDeviceType type = LinkDeviceType::android)
{
    DeviceRecord record;
    record.id = id;
    record.name = name;
    record.type = type;
    return record;
}

// The track id is derived from the transfer id, so transfer ("1", ...) carries "track-1", the text
// expected where a title is empty. The defaults give 0 of 100 bytes and the title "Song".
LinkTransfer transfer (const std::string& id, TransferState state, int64_t bytes = 0, int64_t size = 100,
                       const std::string& title = "Song")
{
    LinkTransfer t;
    t.id = id;
    t.state = state;
    t.bytesTransferred = bytes;
    t.manifest.fileSizeBytes = size;
    t.manifest.title = title;
    t.manifest.trackId = "track-" + id;
    return t;
}

struct LinkViewTest : ::testing::Test
{
    tavro::test::FakeLinkService service;
    // Declared after the service so that it is destroyed first: the page removes its listener from
    // the service on the way out. A pointer rather than a plain member lets a test destroy the
    // page early and look at the service afterwards.
    std::unique_ptr<TavroLinkView> page;

    void SetUp() override
    {
        page = std::make_unique<TavroLinkView> (service);
        // The expected rectangles and the scrolling checks depend on the page having a size; a new
        // component is 0 x 0.
        page->setSize (960, 724);
    }

    // Paints the page as the screen would, so that it knows what it drew.
    juce::Image paintPage() { return page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f); }

    // Goes straight to the page's click handler, without a mouse event. Tests take the point from
    // currentLayout(), so both must use the same coordinates.
    void clickAt (juce::Point<int> point, bool right = false) { page->contentClicked (point, right, {}); }
};
} // namespace

TEST (LinkPageModel, StatesFollowTheServiceInOrder)
{
    tavro::test::FakeLinkService service;
    EXPECT_EQ (linkPageStateOf (service), LinkPageState::idle);
    service.searching = true;
    EXPECT_EQ (linkPageStateOf (service), LinkPageState::searching);
    // The service is still searching here, so this also fixes the precedence: a pending code
    // outranks a running search.
    service.pendingCode = "123456";
    EXPECT_EQ (linkPageStateOf (service), LinkPageState::pairing);

    UnavailableTavroLinkService unavailable ("Here");
    EXPECT_EQ (linkPageStateOf (unavailable), LinkPageState::unavailable);
    const auto data = readLinkPage (unavailable);
    EXPECT_EQ (data.unavailableReason, unavailable.unavailableReason());
    EXPECT_FALSE (data.unavailableReason.empty());
}

TEST (LinkPageModel, NearbyListsOnlyDevicesNotPaired)
{
    // Devices are matched by id, not by name: "b" is dropped although its paired record has
    // another name. The paired "z", which is not nearby, adds nothing, and the remaining devices
    // keep their order.
    const auto nearby = nearbyUnpairedDevices ({ device ("a", "A"), device ("b", "B"), device ("c", "C") },
                                               { device ("b", "B paired"), device ("z", "Z") });
    ASSERT_EQ (nearby.size(), 2u);
    EXPECT_EQ (nearby[0].id, "a");
    EXPECT_EQ (nearby[1].id, "c");
}

TEST (LinkPageModel, PercentagesStayWithinZeroAndAHundred)
{
    struct Case
    {
        int64_t bytes, size;
        int percent;
    };
    // Percentages round down, so 999 of 1000 is 99 and 100 appears only when the bytes reach the
    // size. A size of zero or less gives 100 once there are bytes and 0 without them. The
    // INT64_MAX rows rule out two shortcuts: bytes * 100 would overflow, and converting both
    // numbers to double would make INT64_MAX - 1 equal to INT64_MAX and show 100 too early.
    const Case cases[] = {
        { 0, 100, 0 },   { 50, 100, 50 },  { 999, 1000, 99 },  { 150, 100, 100 }, { 5, 0, 100 }, { 0, 0, 0 },
        { -5, 100, 0 },  { 1, -10, 100 },  { INT64_MAX - 1, INT64_MAX, 99 },       { INT64_MAX, 3, 100 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (transferPercent (c.bytes, c.size), c.percent) << c.bytes << " of " << c.size;

    EXPECT_EQ (transferTitleText (transfer ("1", TransferState::failed, 0, 1, "")), "track-1");
    EXPECT_EQ (transferTitleText (transfer ("1", TransferState::failed)), "Song");
    // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, and the text around
    // it survives.
    EXPECT_EQ (linkDisplayText ("bad \xff byte"), juce::String::fromUTF8 ("bad \xef\xbf\xbd byte"));
}

TEST (LinkPageModel, LaysOutTheBandsAndCountsTheirHeights)
{
    LinkPageCounts counts { false, 0, 0, 0 };
    // With no rows and no card the bands stack with 18 pixels between them: this device ends at
    // 112 + 116 = 228, nearby starts at 246 and ends at 338, controls run from 356 to 464 and
    // paired starts at 482.
    auto layout = layoutLinkPage (960, 724, counts);
    EXPECT_EQ (layout.title, juce::Rectangle<int> (32, 24, 896, 36));
    EXPECT_EQ (layout.content, juce::Rectangle<int> (32, 68, 896, 632));
    EXPECT_TRUE (layout.pairingCard.isEmpty());
    EXPECT_EQ (layout.thisDevice, juce::Rectangle<int> (32, 112, 896, 116));
    EXPECT_EQ (layout.nearby, juce::Rectangle<int> (32, 246, 896, 92));
    EXPECT_EQ (layout.controls, juce::Rectangle<int> (32, 356, 896, 108));
    EXPECT_EQ (layout.toggle, juce::Rectangle<int> (32, 360, 896, 28));
    EXPECT_EQ (layout.searchButton, juce::Rectangle<int> (32, 396, 190, 28));
    EXPECT_EQ (layout.confirmButton, juce::Rectangle<int> (32, 432, 200, 28));
    EXPECT_EQ (layout.cancelPairingButton, juce::Rectangle<int> (244, 432, 120, 28));
    EXPECT_EQ (layout.paired, juce::Rectangle<int> (32, 482, 896, 64));
    EXPECT_TRUE (layout.transfers.isEmpty());
    // The paired band ends at 482 + 64 = 546, and the 24 is the same margin that separates the
    // content from the page's bottom, 700 against 724.
    EXPECT_EQ (requiredLinkPageHeight (counts), 546 + 24);

    counts = { true, 2, 1, 3 };
    // The height of 2000 leaves room for every band, so no rectangle is cut short and the required
    // height can be compared with the last band's real bottom.
    layout = layoutLinkPage (960, 2000, counts);
    EXPECT_EQ (layout.pairingCard, juce::Rectangle<int> (32, 112, 896, 124));
    // The nearby band starts at 382 instead of 246, pushed down 136 by the card's 124 and a gap of
    // 12. Rows begin 28 below the band's top and are 36 high, which puts the second at 446.
    EXPECT_EQ (layout.nearbyRows[1], juce::Rectangle<int> (32, 382 + 28 + 36, 896, 36));
    EXPECT_EQ (layout.transfers.getHeight(), 3 * 32 + 28);
    EXPECT_EQ (requiredLinkPageHeight (counts), layout.transfers.getBottom() + 24);

    // Bands beyond the page's bottom have no height; nothing is negative at any size.
    layout = layoutLinkPage (20, 100, { true, 50, 50, 500 });
    // A width of 20 is less than the two side margins of 32 together, so plain subtraction would
    // give negative widths. The 68 is the content's top, the lowest bottom a row may be held to if
    // the content has no height.
    for (const auto& rows : { layout.nearbyRows, layout.pairedRows, layout.transferRows })
        for (const auto& r : rows)
            ASSERT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0 && r.getBottom() <= std::max (layout.content.getBottom(), 68));
}

// The card is chosen from two sources, the service's pending pairing and the page's own activity,
// and the cases fix which one wins. A beginning in progress hides a pending code, while a failed
// beginning shows only if no code is pending. The status line is filled only for a confirmation
// under way or one already given here.
TEST (LinkPageModel, ThePairingCardNamesWhomItPairsWithAndWhatIsRunning)
{
    using Step = PairingActivity::Step;
    const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

    PendingPairing pending;
    pending.deviceId = "phone-id";
    pending.device.name = "Kitchen Phone";
    pending.address = "192.168.1.23";
    pending.code = "004217";
    auto confirmedHere = pending;
    confirmedHere.localConfirmed = true;
    // Without a name the card falls back to the device id, so the user still sees whom the code
    // belongs to.
    auto unnamed = pending;
    unnamed.device.name.clear();

    const PairingActivity none;
    const PairingActivity beginning { Step::beginning, "tablet-id", "Tablet", "192.168.1.40" };
    const PairingActivity failed { Step::beginFailed, "tablet-id", "Tablet", "192.168.1.40" };
    const PairingActivity confirming { Step::confirming, "phone-id", "Kitchen Phone", "192.168.1.23" };

    const struct
    {
        const char* what;
        std::optional<PendingPairing> pending;
        PairingActivity activity;
        std::optional<PairingCardTexts> card;
    } cases[] = {
        { "nothing", std::nullopt, none, std::nullopt },
        { "a code", pending, none,
          PairingCardTexts { "Confirm this code appears on the other device", "Kitchen Phone" + dot + "192.168.1.23", "004217", "", false, true } },
        { "no name", unnamed, none,
          PairingCardTexts { "Confirm this code appears on the other device", "phone-id" + dot + "192.168.1.23", "004217", "", false, true } },
        { "confirming", pending, confirming,
          PairingCardTexts { "Confirm this code appears on the other device", "Kitchen Phone" + dot + "192.168.1.23", "004217", "Confirming" + ellipsis, false, true } },
        { "confirmed here", confirmedHere, none,
          PairingCardTexts { "Confirm this code appears on the other device", "Kitchen Phone" + dot + "192.168.1.23", "004217", "Waiting for the other device" + ellipsis, false, true } },
        { "beginning another", pending, beginning,
          PairingCardTexts { "Contacting the other device" + ellipsis, "Tablet" + dot + "192.168.1.40", "", "", false, false } },
        { "failed to begin", std::nullopt, failed,
          PairingCardTexts { "The other device did not answer; pairing could not begin", "Tablet" + dot + "192.168.1.40", "", "", true, false } },
        { "failed, then a code", pending, failed,
          PairingCardTexts { "Confirm this code appears on the other device", "Kitchen Phone" + dot + "192.168.1.23", "004217", "", false, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LinkPageData data;
        data.pending = c.pending;
        data.activity = c.activity;
        const auto card = pairingCardOf (data);
        ASSERT_EQ (card.has_value(), c.card.has_value());
        // The layout reserves the card's band from this count alone, so it has to agree with
        // pairingCardOf() in every case, or the card would lack a band or leave an empty one.
        EXPECT_EQ (countsOf (data).pairing, card.has_value());
        // Both sides are known to be empty here; reading the fields of an empty optional would be
        // undefined.
        if (! card.has_value())
            continue;
        EXPECT_EQ (card->prompt, c.card->prompt);
        EXPECT_EQ (card->device, c.card->device);
        EXPECT_EQ (card->code, c.card->code);
        EXPECT_EQ (card->status, c.card->status);
        EXPECT_EQ (card->failed, c.card->failed);
        EXPECT_EQ (card->showsPending, c.card->showsPending);
    }

    // Its lines lie inside the card, one under another; the code keeps the wider part.
    const auto box = layoutPairingCard ({ 32, 112, 896, 124 });
    // The card's padding is 16 at the sides and 12 above and below: 32 + 16 = 48 and 112 + 12 =
    // 124, and the code ends at 236 - 12 = 224. Lines are 18 high, with 4 between prompt and
    // device.
    EXPECT_EQ (box.prompt, juce::Rectangle<int> (48, 124, 864, 18));
    EXPECT_EQ (box.device, juce::Rectangle<int> (48, 146, 864, 18));
    EXPECT_EQ (box.code.getY(), 164);
    EXPECT_EQ (box.code.getBottom(), 224);
    EXPECT_EQ (box.status.getX(), box.code.getRight());
    EXPECT_GT (box.code.getWidth(), box.status.getWidth());
    // Both boxes are smaller than the padding itself, so each part has to be clamped at zero.
    for (const auto& tiny : { juce::Rectangle<int> (0, 0, 10, 20), juce::Rectangle<int> (5, 5, 0, 0) })
        for (const auto& part : { layoutPairingCard (tiny).prompt, layoutPairingCard (tiny).device, layoutPairingCard (tiny).code })
            EXPECT_TRUE (part.getWidth() >= 0 && part.getHeight() >= 0);
}

// Hit testing takes the same layout that drawing uses. What a click means then depends on the
// row's band, the mouse button and, for transfers, the state: running and verifying ones are
// cancelled, failed ones retried and completed ones left alone.
TEST (LinkPageModel, ClicksLandOnTheRowsTheLayoutDraws)
{
    LinkPageData data;
    data.state = LinkPageState::searching;
    data.nearby = { device ("n1", "Phone"), device ("n2", "Tablet") };
    data.paired = { device ("p1", "Laptop") };
    data.transfers = { transfer ("t1", TransferState::transferring), transfer ("t2", TransferState::failed),
                       transfer ("t3", TransferState::completed), transfer ("t4", TransferState::verifying) };
    const auto layout = layoutLinkPage (960, 2000, countsOf (data));

    struct Case
    {
        juce::Point<int> at;
        bool right;
        Click kind;
        std::string id;
    };
    // A nearby row begins pairing with either button, whereas a paired row answers only the right
    // one. The top left corner belongs to its row, but the bottom edge does not, since a
    // rectangle's bottom is exclusive.
    const Case cases[] = {
        { layout.nearbyRows[1].getCentre(), false, Click::beginPairing, "n2" },
        { layout.nearbyRows[0].getTopLeft(), true, Click::beginPairing, "n1" },
        { layout.pairedRows[0].getCentre(), false, Click::none, "" },
        { layout.pairedRows[0].getCentre(), true, Click::pairedDeviceMenu, "p1" },
        { layout.transferRows[0].getCentre(), false, Click::cancelTransfer, "t1" },
        { layout.transferRows[1].getCentre(), false, Click::retryTransfer, "t2" },
        { layout.transferRows[2].getCentre(), false, Click::none, "" },
        { layout.transferRows[3].getCentre(), false, Click::cancelTransfer, "t4" },
        { layout.thisDevice.getCentre(), false, Click::none, "" },
        { layout.nearbyRows[1].getBottomLeft(), false, Click::none, "" },   // just below the last row
    };

    for (const auto& c : cases)
    {
        const auto click = linkPageClickAt (data, layout, c.at, c.right);
        EXPECT_EQ (click.kind, c.kind) << c.at.toString();
        EXPECT_EQ (click.id, c.id) << c.at.toString();
    }

    // The click carries the whole device record, not just its id, because the menu's actions need
    // the name as well.
    EXPECT_EQ (linkPageClickAt (data, layout, layout.pairedRows[0].getCentre(), true).device.name, "Laptop");

    // The data and rows stay filled in, so it is the state alone that turns the click away.
    data.state = LinkPageState::unavailable;
    EXPECT_EQ (linkPageClickAt (data, layout, layout.nearbyRows[0].getCentre(), false).kind, Click::none);
}

TEST (LinkPageModel, ThePairedDeviceMenuHasTwoItems)
{
    juce::StringArray items;
    const auto menu = buildPairedDeviceMenu();
    // The ids are checked with the texts because the chosen id is what comes back from the menu.
    // Zero cannot be an item: JUCE returns it for a dismissed menu.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);

    EXPECT_EQ (items.joinIntoString ("|"), juce::String::fromUTF8 ("1 Remove pairing|2 Rename locally\xe2\x80\xa6"));
}

// Guards against confirming a code the user has not seen. The page remembers the device id and
// code it last painted, and a click goes through only if the service's pending pairing still
// matches both.
TEST_F (LinkViewTest, ConfirmShowsOnlyWhileACodeIsPendingAndConfirmsOnlyTheCodeDrawn)
{
    EXPECT_FALSE (page->getConfirmButton().isVisible());

    service.pendingId = "phone";
    service.pendingCode = "111111";
    page->refresh();
    EXPECT_TRUE (page->getConfirmButton().isVisible());

    // Clicked before the code was ever drawn: nothing is confirmed.
    page->confirmDrawnPairing();
    EXPECT_TRUE (service.calls.empty());

    paintPage();
    EXPECT_EQ (page->drawnPairingCode(), std::optional<std::string> ("111111"));

    // A stranger's hello replaces the pairing between the paint and the click.
    service.pendingId = "stranger";
    service.pendingCode = "222222";
    // triggerClick() only posts a message, so nothing happens until the dispatch loop has run.
    // Without that run the check for no calls would pass for the wrong reason.
    page->getConfirmButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_TRUE (service.calls.empty());

    // Once the new code is on screen, a click confirms that one.
    paintPage();
    page->confirmDrawnPairing();
    EXPECT_EQ (service.calls, (std::vector<std::string> { "confirm stranger" }));

    // The same code for another device is another pairing.
    paintPage();
    // The code stays "222222" and only the id changes, so comparing codes alone would confirm the
    // wrong device here.
    service.pendingId = "other";
    page->confirmDrawnPairing();
    EXPECT_EQ (service.calls.size(), 1u);

    // Dropped: the button goes and the page forgets the code it drew.
    service.pendingId.reset();
    service.pendingCode.reset();
    page->refresh();
    paintPage();
    EXPECT_FALSE (page->getConfirmButton().isVisible());
    EXPECT_FALSE (page->getCancelPairingButton().isVisible());
    EXPECT_FALSE (page->drawnPairingCode().has_value());

    // Cancel, beside Confirm, ends only the pairing drawn.
    service.pendingId = "phone";
    service.pendingCode = "333333";
    page->refresh();
    EXPECT_TRUE (page->getCancelPairingButton().isVisible());
    // Refreshed but not yet painted: there is no drawn pairing to cancel, so the count stays at
    // one.
    page->cancelDrawnPairing();
    EXPECT_EQ (service.calls.size(), 1u);
    paintPage();
    page->getCancelPairingButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (service.calls, (std::vector<std::string> { "confirm stranger", "cancel pairing phone" }));
}

TEST_F (LinkViewTest, HearsEveryChangeTheServiceReportsUntilItIsGone)
{
    // Any service, not only the network's: a change shows without waiting for the timer.
    ASSERT_EQ (service.listeners.size(), 1u);
    service.pendingId = "phone";
    service.pendingCode = "444444";
    // Setting the fake's fields notifies nobody, so the button is still hidden until the listener
    // is called.
    EXPECT_FALSE (page->getConfirmButton().isVisible());
    service.listeners.front()->linkStateChanged();
    EXPECT_TRUE (page->getConfirmButton().isVisible());

    page.reset();
    // A service that outlives the page would otherwise keep a pointer to a destroyed listener and
    // call it at the next change.
    EXPECT_TRUE (service.listeners.empty());
}

TEST_F (LinkViewTest, ControlsAndClicksReachTheService)
{
    // The laptop is both discovered and paired, so it must not appear as nearby; that is why one
    // nearby row is expected below.
    service.discovered = { device ("n1", "Phone"), device ("p1", "Laptop") };
    service.paired = { device ("p1", "Laptop", LinkDeviceType::windows) };
    service.transferList = { transfer ("t1", TransferState::failed) };
    page->refresh();

    page->getSearchButton().triggerClick();
    page->getDiscoverableToggle().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_FALSE (page->getDiscoverableToggle().getToggleState());

    const auto layout = page->currentLayout();
    ASSERT_EQ (layout.nearbyRows.size(), 1u);
    clickAt (layout.nearbyRows[0].getCentre());
    clickAt (layout.pairedRows[0].getCentre());
    clickAt (layout.transferRows[0].getCentre());

    // The left click on the paired row leaves no entry. The order also shows that both buttons
    // were handled before the row clicks.
    EXPECT_EQ (service.calls, (std::vector<std::string> { "search", "discoverable off", "begin n1", "retry t1" }));

    // The service changed the setting itself: the next refresh shows it, telling nobody.
    service.discoverable = true;
    page->refresh();
    // The toggle has to be set without a notification; otherwise the refresh would send the
    // service's own change back to it as a fifth call.
    EXPECT_TRUE (page->getDiscoverableToggle().getToggleState());
    EXPECT_EQ (service.calls.size(), 4u);
}

TEST_F (LinkViewTest, TheMenuRemovesAndRenamesThroughThePrompt)
{
    // Kept apart from service.paired, so the same record can be passed again after the service has
    // forgotten the device.
    const auto laptop = device ("p1", "Laptop");
    service.paired = { laptop };

    page->pairedDeviceMenuChosen (0, laptop);   // dismissed
    EXPECT_TRUE (service.calls.empty());

    // Runs one rename from the menu choice to the confirm button. The prompt is found among the
    // page's children, the last overlay winning, and must start with the device's current name.
    const auto rename = [&] (const juce::String& typed)
    {
        page->pairedDeviceMenuChosen (PairedDeviceMenu::renameItem, laptop);
        TavroPromptOverlay* prompt = nullptr;
        for (auto* child : page->getChildren())
            if (auto* overlay = dynamic_cast<TavroPromptOverlay*> (child))
                prompt = overlay;
        // A failed ASSERT returns from this lambda only, not from the test, but it does keep the
        // null prompt from being used below.
        ASSERT_NE (prompt, nullptr);
        EXPECT_EQ (prompt->getTitle(), "Rename Device");
        ASSERT_NE (prompt->getEditor(), nullptr);
        EXPECT_EQ (prompt->getEditor()->getText(), "Laptop");
        prompt->getEditor()->setText (typed);
        prompt->getConfirmButton()->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    };

    // Names are trimmed before use: only spaces leave nothing to send, and "  Office  " arrives as
    // "Office".
    rename ("   ");
    EXPECT_TRUE (service.calls.empty());
    rename ("  Office  ");
    EXPECT_EQ (service.calls, (std::vector<std::string> { "rename p1 to Office" }));

    page->pairedDeviceMenuChosen (PairedDeviceMenu::removeItem, laptop);
    EXPECT_TRUE (service.paired.empty());

    // Forgotten before the menu answered: the call fails quietly.
    page->pairedDeviceMenuChosen (PairedDeviceMenu::removeItem, laptop);
    EXPECT_EQ (service.calls.back(), "revoke p1");
}

TEST_F (LinkViewTest, ScrollsToEveryPairedDeviceAndTransfer)
{
    for (int i = 0; i < 50; ++i)
    {
        const juce::String n (i);
        service.paired.push_back (device (("p" + n).toStdString(), ("Device " + n).toStdString()));
    }
    for (int i = 0; i < 500; ++i)
        service.transferList.push_back (transfer (juce::String (i).toStdString(), TransferState::failed));
    page->refresh();

    EXPECT_TRUE (page->getViewport().canScrollVertically());
    const auto layout = page->currentLayout();
    // Rows past the bottom of the space they are given lose their height, so a full 32 for the
    // last of 500 shows that the layout was made for the grown content and not for the 724 of the
    // page.
    EXPECT_EQ (layout.transferRows.back().getHeight(), 32);
    EXPECT_EQ (page->getContent().getHeight(), layout.transferRows.back().getBottom() + 24);

    // Where everything fits, the content is the page.
    service.paired.clear();
    service.transferList.clear();
    page->refresh();
    EXPECT_FALSE (page->getViewport().canScrollVertically());
    EXPECT_EQ (page->getContent().getBounds(), page->getLocalBounds());

    // Unavailable, it shows only the reason, without controls or anything to scroll to.
    UnavailableTavroLinkService unavailable ("Here");
    TavroLinkView unavailablePage (unavailable);
    // Even an empty page needs 570 pixels with its bands, so not scrolling at 300 shows that an
    // unavailable page does not count them.
    unavailablePage.setSize (960, 300);
    EXPECT_FALSE (unavailablePage.getViewport().canScrollVertically());
    EXPECT_FALSE (unavailablePage.getSearchButton().isVisible());
    EXPECT_FALSE (unavailablePage.getDiscoverableToggle().isVisible());
    EXPECT_FALSE (unavailablePage.getConfirmButton().isVisible());
}

TEST_F (LinkViewTest, TextsFromOtherMachinesNeverLeaveTheirRows)
{
    // Seven characters repeated 2500 times make 17500, with a line break and a control character
    // in each repeat, so neither length nor line breaks may push the text out of its row.
    const auto huge = juce::String::repeatedString ("name\n\x01 ", 2500).toStdString();
    service.discovered = { device ("n1", huge), device ("n2", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x8e\xb5") };
    service.transferList = { transfer ("t1", TransferState::transferring, 10, 100, huge) };
    page->refresh();

    const auto image = paintPage();
    const auto layout = page->currentLayout();

    // The gap between the two nearby rows and the next band stays empty.
    const auto gapTop = layout.nearbyRows[1].getBottom();
    // Each pixel is compared with the one at x = 0 on the same line, in the margin left of the
    // content, so the test needs no fixed background colour. The snapshot has scale 1, which lets
    // layout coordinates serve as pixel positions.
    for (int y = gapTop + 22; y < layout.controls.getY(); ++y)
        for (int x = layout.content.getX(); x < layout.content.getRight(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y), image.getPixelAt (0, y)) << x << ", " << y;
}
