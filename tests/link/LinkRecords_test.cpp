/*
 * Pins the text forms of device types, permission sets and transfer states, and the behaviour of
 * the link service that is never available. The texts are checked in both directions where a
 * parser exists, so a name changed on one side alone fails here. Unrecognised texts and
 * out-of-range enum values must give a fallback, not an error. No database, socket or shared state
 * is involved, so the tests can run in any order.
 */
#include "core/link/LinkRecords.h"
#include "core/link/UnavailableTavroLinkService.h"

#include <gtest/gtest.h>

using namespace tavro::app;

TEST (LinkRecords, DeviceTypesRoundTripAndUnknownTextsFallBack)
{
    for (auto type : { LinkDeviceType::windows, LinkDeviceType::ios, LinkDeviceType::android, LinkDeviceType::studio })
        EXPECT_EQ (parseLinkDeviceType (linkDeviceTypeName (type)), type);

    // Matching is case-sensitive, so a capital W is enough to miss "windows".
    EXPECT_EQ (parseLinkDeviceType ("Windows"), LinkDeviceType::unknown);
    EXPECT_EQ (parseLinkDeviceType ("unknown"), LinkDeviceType::unknown);
    EXPECT_EQ (parseLinkDeviceType (""), LinkDeviceType::unknown);
    EXPECT_EQ (linkDeviceTypeName (static_cast<LinkDeviceType> (9)), "unknown");
    EXPECT_EQ (linkDeviceTypeName (LinkDeviceType::unknown), "unknown");
}

TEST (LinkRecords, PermissionTextsAreSubstringsNotAList)
{
    const auto both = parseLinkPermissions ("receive,send");
    EXPECT_TRUE (both.receive);
    EXPECT_TRUE (both.send);
    EXPECT_FALSE (both.browse);

    // "resend-later" grants send because those four letters start at its third character.
    EXPECT_TRUE (parseLinkPermissions ("resend-later").send);
    EXPECT_EQ (parseLinkPermissions ("RECEIVE,SEND"), (LinkPermissions { false, false, false, false, false }));
    EXPECT_EQ (parseLinkPermissions (""), (LinkPermissions { false, false, false, false, false }));

    // A default-constructed set is not an empty one: receive is already on, unlike the all-false
    // set below.
    EXPECT_EQ (formatLinkPermissions ({}), "receive");
    EXPECT_EQ (formatLinkPermissions ({ true, true, true, true, true }), "receive,send,browse,notes,control");
    EXPECT_EQ (formatLinkPermissions ({ false, false, false, false, false }), "");
}

TEST (LinkRecords, EveryPermissionSetSurvivesFormattingAndParsing)
{
    // Five flags make 2^5 = 32 sets; bits = 5, for example, turns on the first and third.
    // Substring parsing can round-trip them because no permission name contains another.
    for (int bits = 0; bits < 32; ++bits)
    {
        const LinkPermissions set { (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, (bits & 16) != 0 };
        EXPECT_EQ (parseLinkPermissions (formatLinkPermissions (set)), set) << bits;
    }
}

TEST (LinkRecords, TransferStateNames)
{
    EXPECT_EQ (transferStateName (TransferState::offered), "offered");
    EXPECT_EQ (transferStateName (static_cast<TransferState> (42)), "offered");
    EXPECT_EQ (transferStateName (TransferState::declined), "declined");
    EXPECT_EQ (transferStateName (TransferState::verifying), "verifying");
}

TEST (UnavailableTavroLinkService, SaysSoAndDoesNothing)
{
    UnavailableTavroLinkService link ("Studio PC");
    EXPECT_FALSE (link.isAvailable());
    EXPECT_FALSE (link.unavailableReason().empty());
    EXPECT_EQ (link.localDeviceName(), "Studio PC");
    EXPECT_TRUE (link.discoveredDevices().empty());
    EXPECT_TRUE (link.pairedDevices().empty());
    EXPECT_FALSE (link.beginPairing ("abc").has_value());
    EXPECT_FALSE (link.confirmPairing ("abc"));
    EXPECT_TRUE (link.sendTracks ("abc", { "t1" }).empty());
    EXPECT_TRUE (link.transfers().empty());
    EXPECT_FALSE (link.isDiscoverable());
    EXPECT_FALSE (link.isSearching());
    EXPECT_FALSE (link.renameDevice ("abc", "x"));

    // An empty name is replaced, while a given one is kept as it is.
    EXPECT_EQ (UnavailableTavroLinkService ("").localDeviceName(), "This device");
}
