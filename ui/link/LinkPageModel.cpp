/*
 * Turns the link service's state into plain data for the page, then into texts, rectangles and
 * click results, without drawing anything or calling the service to change something. readLinkPage
 * takes a snapshot, countsOf reduces it to what affects the geometry, and layoutLinkPage turns
 * those counts and the page size into rectangles. linkPageClickAt then joins the snapshot and the
 * layout, using a row's index as the index into the matching device or transfer list. No state is
 * kept between calls, so a layout fits the snapshot whose counts it was made from.
 */
#include "ui/link/LinkPageModel.h"

#include "core/library/EmbeddedTags.h"
#include "core/link/TavroLinkService.h"

#include <algorithm>
#include <unordered_set>

namespace tavro::app::ui
{
namespace
{
constexpr int sideMargin = 32;
constexpr int titleTop = 24;
constexpr int titleHeight = 36;
constexpr int contentTop = 68;
constexpr int contentHeightLess = 48 + 44;   // the content area ends 24 px above the page's bottom
constexpr int leadingSpace = 44;
constexpr int pairingCardHeight = 124;
constexpr int pairingCardGap = 12;
constexpr int thisDeviceHeight = 116;
constexpr int sectionGap = 18;
constexpr int controlRow = 36;
constexpr int controlsHeight = 3 * controlRow;
constexpr int listHeader = 28;

// An empty list still gets the height of one row. The extra 56 is the 28 px header plus 28 px left
// free under the last row, since rowsIn starts rows right after the header.
int nearbyHeight (std::size_t count)    { return (int) std::max<std::size_t> (count, 1) * LinkPageLayout::nearbyRowHeight + 56; }
int pairedHeight (std::size_t count)    { return (int) std::max<std::size_t> (count, 1) * LinkPageLayout::pairedRowHeight + listHeader; }
// Unlike the two device lists, no row is reserved for zero transfers; callers leave the whole
// section out in that case.
int transfersHeight (std::size_t count) { return (int) count * LinkPageLayout::transferRowHeight + listHeader; }

// Cuts bands off the top of an area; each band is clipped to what remains.
struct BandCutter
{
    juce::Rectangle<int> area;
    // Top of the next band. It may run past the area's bottom, which is how later bands learn that
    // no room is left.
    int y;

    // y advances by the full height even when the band is clipped, so an overfull page doesn't
    // pull later sections up. With the bottom at 300 and y at 280, a 40 px band gets 20 px and y
    // becomes 320; the next band is empty at 300.
    juce::Rectangle<int> band (int height)
    {
        const int top = std::min (y, area.getBottom());
        const int clipped = std::clamp (area.getBottom() - top, 0, std::max (0, height));
        y += height;
        return { area.getX(), top, area.getWidth(), clipped };
    }
};

// Rows of the given height from a list's top after its header.
std::vector<juce::Rectangle<int>> rowsIn (juce::Rectangle<int> list, int pageBottom, std::size_t count, int rowHeight)
{
    std::vector<juce::Rectangle<int>> rows;
    rows.reserve (count);
    const int first = list.getY() + listHeader;

    for (std::size_t i = 0; i < count; ++i)
    {
        // Rows beyond the page bottom collapse to zero height there but stay in the vector, so its
        // indexes keep matching the data. An empty rectangle contains no point, so such rows can't
        // be hit.
        const int top = std::min (first + (int) i * rowHeight, pageBottom);
        rows.push_back ({ list.getX(), top, list.getWidth(), std::clamp (pageBottom - top, 0, rowHeight) });
    }

    return rows;
}
} // namespace

// The order of the tests is the priority: a pending pairing code hides a search that is running at
// the same time.
LinkPageState linkPageStateOf (const TavroLinkService& service)
{
    if (! service.isAvailable())
        return LinkPageState::unavailable;
    if (service.pendingPairingCode().has_value())
        return LinkPageState::pairing;
    if (service.isSearching())
        return LinkPageState::searching;
    return LinkPageState::idle;
}

// Matches by id and keeps the discovery order. Entries repeated in the discovered list stay
// repeated.
std::vector<DeviceRecord> nearbyUnpairedDevices (const std::vector<DeviceRecord>& discovered,
                                                 const std::vector<DeviceRecord>& paired)
{
    std::unordered_set<std::string> pairedIds;
    for (const auto& device : paired)
        pairedIds.insert (device.id);

    std::vector<DeviceRecord> nearby;
    for (const auto& device : discovered)
        if (pairedIds.count (device.id) == 0)
            nearby.push_back (device);

    return nearby;
}

LinkPageData readLinkPage (const TavroLinkService& service)
{
    LinkPageData data;
    data.state = linkPageStateOf (service);

    // The remaining fields keep their defaults here, so readers of the data must check the state
    // first.
    if (data.state == LinkPageState::unavailable)
    {
        data.unavailableReason = service.unavailableReason();
        return data;
    }

    data.localDeviceName = service.localDeviceName();
    // Kept apart from the state, because a search can go on while the state reads pairing.
    data.searching = service.isSearching();
    data.pending = service.pendingPairing();
    data.activity = service.pairingActivity();
    data.paired = service.pairedDevices();
    // Needs data.paired filled in by the line before it; otherwise paired devices would show up as
    // nearby too.
    data.nearby = nearbyUnpairedDevices (service.discoveredDevices(), data.paired);
    data.transfers = service.transfers();
    return data;
}

// Picks at most one card, the first that applies: a pairing attempt being started, then a pending
// pairing, then a failed start. A pending pairing therefore hides an earlier failure, and a new
// attempt hides both.
std::optional<PairingCardTexts> pairingCardOf (const LinkPageData& data)
{
    using Step = PairingActivity::Step;
    const auto& activity = data.activity;
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

    const auto deviceText = [&] (const std::string& name, const std::string& id, const std::string& address)
    {
        // Falls back to the id, so a device without a name can still be told apart.
        const auto shownName = linkDisplayText (name.empty() ? id : name);
        return address.empty() ? shownName : shownName + dot + linkDisplayText (address);
    };

    if (data.state == LinkPageState::unavailable)
        return std::nullopt;

    if (activity.step == Step::beginning)
        return PairingCardTexts { "Contacting the other device" + ellipsis,
                                  deviceText (activity.deviceName, activity.deviceId, activity.address), {}, {}, false };

    if (data.pending.has_value())
    {
        const auto& pending = *data.pending;
        PairingCardTexts texts { "Confirm this code appears on the other device",
                                 deviceText (pending.device.name, pending.deviceId, pending.address),
                                 linkDisplayText (pending.code), {}, false, true };

        // The ids are compared so that confirming one device doesn't label the card of another.
        // While that step runs it wins over the waiting text.
        if (activity.step == Step::confirming && activity.deviceId == pending.deviceId)
            texts.status = "Confirming" + ellipsis;
        else if (pending.localConfirmed)
            texts.status = "Waiting for the other device" + ellipsis;

        return texts;
    }

    if (activity.step == Step::beginFailed)
        return PairingCardTexts { "The other device did not answer; pairing could not begin",
                                  deviceText (activity.deviceName, activity.deviceId, activity.address), {}, {}, true };

    return std::nullopt;
}

// Stacks prompt, device line and code band from the top. For a 124 px card at y 0 they span 12 to
// 30, 34 to 52 and 52 to 112.
PairingCardLayout layoutPairingCard (juce::Rectangle<int> card)
{
    PairingCardLayout layout;
    const auto inner = card.reduced (16, 0);
    layout.prompt = inner.withTrimmedTop (12).withHeight (18).getIntersection (card);
    layout.device = inner.withTop (layout.prompt.getBottom() + 4).withHeight (18).getIntersection (card);
    // The max keeps the band's bottom from rising above its top when the card is clipped short.
    auto codeBand = inner.withTop (layout.device.getBottom()).withBottom (std::max (layout.device.getBottom(), card.getBottom() - 12));
    // Takes the right part off codeBand, so the code gets the rest. An inner width of 600 gives
    // 280 for status and 320 for code; 468 is split into 234 each.
    layout.status = codeBand.removeFromRight (std::min (codeBand.getWidth() / 2, 280));
    layout.code = codeBand;
    return layout;
}

LinkPageCounts countsOf (const LinkPageData& data)
{
    // Asks pairingCardOf itself, so space is reserved exactly when there is a card to show.
    return { pairingCardOf (data).has_value(), data.nearby.size(), data.paired.size(), data.transfers.size() };
}

// Cuts the sections from top to bottom, so the order of the band calls is the order on the page.
// requiredLinkPageHeight adds up the same bands and must change along with them.
LinkPageLayout layoutLinkPage (int width, int height, const LinkPageCounts& counts)
{
    LinkPageLayout layout;
    const int innerWidth = std::max (width - 2 * sideMargin, 0);

    layout.title = { sideMargin, titleTop, innerWidth, std::min (std::max (height - 48, 0), titleHeight) };
    // At a page height of 600 the content is 508 px high and ends at 576. Below 92 px it is empty
    // rather than negative.
    layout.content = { sideMargin, contentTop, innerWidth, std::max (std::max (height - 48, 0) - 44, 0) };

    BandCutter cut { layout.content, layout.content.getY() };
    cut.band (leadingSpace);

    if (counts.pairing)
    {
        layout.pairingCard = cut.band (pairingCardHeight);
        cut.band (pairingCardGap);
    }

    layout.thisDevice = cut.band (thisDeviceHeight);
    cut.band (sectionGap);
    layout.nearby = cut.band (nearbyHeight (counts.nearby));
    cut.band (sectionGap);
    layout.controls = cut.band (controlsHeight);
    cut.band (sectionGap);
    layout.paired = cut.band (pairedHeight (counts.paired));

    if (counts.transfers > 0)
    {
        cut.band (sectionGap);
        layout.transfers = cut.band (transfersHeight (counts.transfers));
    }

    const int bottom = layout.content.getBottom();

    // The controls, one 36 px row each, 28 px high.
    const auto controlIn = [&] (int row, int controlWidth)
    {
        const int top = layout.controls.getY() + row * controlRow;
        // Measured against the controls band as clipped, so a control shrinks to nothing when the
        // page is too short for its row.
        const int rest = std::max (0, layout.controls.getBottom() - top);
        const int controlHeight = std::max (0, std::min (rest, controlRow) - 8);
        return juce::Rectangle<int> (layout.controls.getX(), std::min (top + 4, bottom), std::max (0, controlWidth),
                                     controlHeight);
    };
    layout.toggle = controlIn (0, layout.controls.getWidth());
    layout.searchButton = controlIn (1, std::min (layout.controls.getWidth(), 190));
    layout.confirmButton = controlIn (2, std::min (layout.controls.getWidth(), 200));
    // Cancel shares the third row with confirm. On a 400 px wide page confirm spans 32 to 232 and
    // cancel starts at 244 with its full 120 px; at 328 px wide, 52 px remain for it.
    const int cancelLeft = std::min (layout.confirmButton.getRight() + 12, layout.controls.getRight());
    layout.cancelPairingButton = controlIn (2, std::min (layout.controls.getRight() - cancelLeft, 120))
                                     .withX (cancelLeft);

    layout.nearbyRows = rowsIn (layout.nearby, bottom, counts.nearby, LinkPageLayout::nearbyRowHeight);
    layout.pairedRows = rowsIn (layout.paired, bottom, counts.paired, LinkPageLayout::pairedRowHeight);
    layout.transferRows = rowsIn (layout.transfers, bottom, counts.transfers, LinkPageLayout::transferRowHeight);
    return layout;
}

// The page height at which no section is clipped. With no card and no transfers it is 498 px plus
// one nearby and one paired row; a pairing card adds 136.
int requiredLinkPageHeight (const LinkPageCounts& counts)
{
    int bands = leadingSpace + (counts.pairing ? pairingCardHeight + pairingCardGap : 0) + thisDeviceHeight + sectionGap
              + nearbyHeight (counts.nearby) + sectionGap + controlsHeight + sectionGap + pairedHeight (counts.paired);

    if (counts.transfers > 0)
        bands += sectionGap + transfersHeight (counts.transfers);

    return bands + contentHeightLess;
}

LinkPageHit hitTestLinkPage (const LinkPageLayout& layout, juce::Point<int> point)
{
    using Kind = LinkPageHit::Kind;

    const auto find = [&] (const std::vector<juce::Rectangle<int>>& rows, Kind kind) -> std::optional<LinkPageHit>
    {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].contains (point))
                return LinkPageHit { kind, i };
        return std::nullopt;
    };

    if (auto hit = find (layout.nearbyRows, Kind::nearby))
        return *hit;
    if (auto hit = find (layout.pairedRows, Kind::paired))
        return *hit;
    if (auto hit = find (layout.transferRows, Kind::transfer))
        return *hit;
    return {};
}

TransferRowAction transferRowActionFor (TransferState state)
{
    switch (state)
    {
        case TransferState::transferring:
        case TransferState::verifying: return TransferRowAction::cancel;
        case TransferState::failed:    return TransferRowAction::retry;
        default:                       return TransferRowAction::none;
    }
}

// A nearby device or a transfer reacts to either mouse button, a paired device to the right one
// alone. Anything else gives a default click.
LinkPageClick linkPageClickAt (const LinkPageData& data, const LinkPageLayout& layout, juce::Point<int> point,
                               bool rightButton)
{
    using Kind = LinkPageClick::Kind;

    if (data.state == LinkPageState::unavailable)
        return {};

    const auto hit = hitTestLinkPage (layout, point);

    switch (hit.kind)
    {
        case LinkPageHit::Kind::nearby:
            // Data and layout arrive separately, so the index is checked in case the layout was
            // made for a longer list.
            if (hit.index < data.nearby.size())
                return { Kind::beginPairing, data.nearby[hit.index].id, {} };
            break;

        case LinkPageHit::Kind::paired:
            if (rightButton && hit.index < data.paired.size())
                return { Kind::pairedDeviceMenu, data.paired[hit.index].id, data.paired[hit.index] };
            break;

        case LinkPageHit::Kind::transfer:
            if (hit.index < data.transfers.size())
            {
                const auto& transfer = data.transfers[hit.index];
                switch (transferRowActionFor (transfer.state))
                {
                    case TransferRowAction::cancel: return { Kind::cancelTransfer, transfer.id, {} };
                    case TransferRowAction::retry:  return { Kind::retryTransfer, transfer.id, {} };
                    case TransferRowAction::none:   break;
                }
            }
            break;

        case LinkPageHit::Kind::none:
            break;
    }

    return {};
}

// Rounds down, so 999 of 1000 bytes gives 99 and 100 means that all bytes have arrived.
int transferPercent (int64_t bytesTransferred, int64_t fileSizeBytes)
{
    // Avoids dividing by zero: for a size of 0, no bytes give 0 and one or more give 100.
    const int64_t size = std::max<int64_t> (fileSizeBytes, 1);

    if (bytesTransferred <= 0)
        return 0;
    if (bytesTransferred >= size)
        return 100;

    // bytes < size here, so bytes / size * 100 < 100; in 128 bits the product cannot overflow.
    return (int) ((__int128) bytesTransferred * 100 / size);
}

juce::String transferTitleText (const LinkTransfer& transfer)
{
    return linkDisplayText (transfer.manifest.title.empty() ? transfer.manifest.trackId : transfer.manifest.title);
}

juce::String linkDisplayText (const std::string& utf8)
{
    // Names and titles are made valid before conversion, because juce::String::fromUTF8 expects
    // well-formed UTF-8.
    const auto valid = toValidUtf8 (utf8);
    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}

// JUCE reports a dismissed menu as 0, so the item ids must not be 0.
juce::PopupMenu buildPairedDeviceMenu()
{
    juce::PopupMenu menu;
    menu.addItem (PairedDeviceMenu::removeItem, "Remove pairing");
    menu.addItem (PairedDeviceMenu::renameItem, juce::String::fromUTF8 ("Rename locally\xe2\x80\xa6"));
    return menu;
}

} // namespace tavro::app::ui
