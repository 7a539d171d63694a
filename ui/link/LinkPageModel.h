#pragma once

#include "core/link/LinkRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{
class TavroLinkService;
}

// The link page's state, lists, geometry and hit testing as pure functions of the
// service's answers and the page's size: painting, layout, clicks and the tests
// share them.
namespace tavro::app::ui
{

enum class LinkPageState : int
{
    idle = 0,
    searching = 1,
    pairing = 2,
    unavailable = 3
};

// Unavailable, else pairing while a code is pending, else searching, else idle.
LinkPageState linkPageStateOf (const TavroLinkService& service);

// The discovered devices in their order, without those whose id is paired.
std::vector<DeviceRecord> nearbyUnpairedDevices (const std::vector<DeviceRecord>& discovered,
                                                 const std::vector<DeviceRecord>& paired);

// What the page shows, read from the service once for a paint or a click.
struct LinkPageData
{
    LinkPageState state = LinkPageState::idle;
    std::string unavailableReason;
    std::string localDeviceName;
    bool searching = false;
    std::optional<PendingPairing> pending;   // the code on the card, and whose it is
    PairingActivity activity;                // this side's pairing step, while it runs
    std::vector<DeviceRecord> nearby;     // discovered and not paired
    std::vector<DeviceRecord> paired;
    std::vector<LinkTransfer> transfers;
};
LinkPageData readLinkPage (const TavroLinkService& service);

// What the pairing card says: nothing when there is no card. While a pairing is
// begun it says so; while a code is pending it names the device and the address
// the code was made with (whom "Confirm Pairing" confirms), and once this side
// confirmed, that it waits; a pairing that could not begin says so until
// something newer happens.
struct PairingCardTexts
{
    juce::String prompt;
    juce::String device;    // the device's name (its id when it gave none) and address
    juce::String code;      // empty while no code is pending
    juce::String status;    // beside the code
    bool failed = false;    // the prompt reports a failure
    bool showsPending = false;  // the card shows the pending pairing's code
};
std::optional<PairingCardTexts> pairingCardOf (const LinkPageData& data);

// The card's lines, 16 px in from its sides: the prompt and the device 18 px high,
// 12 px from the top and 4 px apart; the code below them down to 12 px above the
// bottom, its status in the right part of the same band.
struct PairingCardLayout
{
    juce::Rectangle<int> prompt, device, code, status;
};
PairingCardLayout layoutPairingCard (juce::Rectangle<int> card);

// The page's bands for a page (or its scrolled content) of this size. Bands below
// the content area's bottom have no height; a row list holds one rectangle a row.
struct LinkPageLayout
{
    static constexpr int nearbyRowHeight = 36;
    static constexpr int pairedRowHeight = 36;
    static constexpr int transferRowHeight = 32;

    juce::Rectangle<int> title, content;
    juce::Rectangle<int> pairingCard;     // empty unless pairing
    juce::Rectangle<int> thisDevice, nearby, controls, paired, transfers;
    juce::Rectangle<int> toggle, searchButton, confirmButton;
    juce::Rectangle<int> cancelPairingButton;   // beside Confirm Pairing, 12 px to its right
    std::vector<juce::Rectangle<int>> nearbyRows, pairedRows, transferRows;
};

struct LinkPageCounts
{
    bool pairing = false;
    std::size_t nearby = 0, paired = 0, transfers = 0;
};
LinkPageCounts countsOf (const LinkPageData& data);

LinkPageLayout layoutLinkPage (int width, int height, const LinkPageCounts& counts);

// The height at which every band has its full size.
int requiredLinkPageHeight (const LinkPageCounts& counts);

// What a click at the point lands on.
struct LinkPageHit
{
    enum class Kind { none, nearby, paired, transfer };
    Kind kind = Kind::none;
    std::size_t index = 0;

    bool operator== (const LinkPageHit&) const = default;
};
LinkPageHit hitTestLinkPage (const LinkPageLayout& layout, juce::Point<int> point);

// What a click on a transfer row does: cancel one in flight, retry one that failed.
enum class TransferRowAction { none, cancel, retry };
TransferRowAction transferRowActionFor (TransferState state);

// What a click released at the point does: any button on a nearby device begins
// pairing with it; the right button on a paired device opens its menu (a left click
// there does nothing); a click on a transfer cancels or retries it. Nothing while the
// link is unavailable.
struct LinkPageClick
{
    enum class Kind { none, beginPairing, pairedDeviceMenu, cancelTransfer, retryTransfer };
    Kind kind = Kind::none;
    std::string id;          // the device's or the transfer's
    DeviceRecord device;     // the paired device, for its menu
};
LinkPageClick linkPageClickAt (const LinkPageData& data, const LinkPageLayout& layout, juce::Point<int> point,
                               bool rightButton);

// clamp (bytes x 100 / max (size, 1), 0, 100), rounded down; no overflow for any input.
int transferPercent (int64_t bytesTransferred, int64_t fileSizeBytes);

// The row's title: the manifest's title, or its track id when the title is empty.
juce::String transferTitleText (const LinkTransfer& transfer);

// A text that came over the network (or from the store), shown whatever its bytes.
juce::String linkDisplayText (const std::string& utf8);

// The paired device's menu and its two items.
struct PairedDeviceMenu
{
    static constexpr int removeItem = 1;
    static constexpr int renameItem = 2;
};
juce::PopupMenu buildPairedDeviceMenu();

} // namespace tavro::app::ui
