#include "core/link/LinkState.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavro::app;

namespace
{
DiscoveredPeer peer (const std::string& id, const std::string& address, int64_t atMs)
{
    DiscoveredPeer result;
    result.device.id = id;
    result.device.name = id;
    result.address = address;
    result.port = 47754;
    result.lastSeenMs = atMs;
    return result;
}

bool isListed (const LinkState& state, const std::string& id)
{
    return state.discoveredPeer (id).has_value();
}
} // namespace

TEST (LinkState, FloodsFromSomeAddressesReplaceOnlyTheirOwnEntriesAndLeaveAnotherAddresssDevices)
{
    LinkState state ("Me");
    const std::set<std::string> paired { "paired-on-flooder" };
    int64_t now = 1000;

    state.rememberPeer (peer ("honest", "10.0.0.3", now++), paired);
    state.rememberPeer (peer ("paired-on-flooder", "10.0.0.2", now++), paired);

    // One address with 10,000 ids: it keeps its share, its newest, and the
    // paired device among them.
    for (int i = 0; i < 10000; ++i)
        state.rememberPeer (peer ("flood-" + std::to_string (i), "10.0.0.2", now++), paired);

    EXPECT_TRUE (isListed (state, "honest"));
    EXPECT_TRUE (isListed (state, "paired-on-flooder"));
    EXPECT_TRUE (isListed (state, "flood-9999"));
    EXPECT_FALSE (isListed (state, "flood-9984")) << "the one address keeps its newest entries alone";
    EXPECT_EQ (state.discoveredDevices ("Me").size(), 2 + LinkState::maximumPeersPerAddress - 1);

    // Many addresses, each up to its share: the list fills to its total
    // bound, taking from the fullest addresses, never the honest device.
    for (int host = 0; host < 64; ++host)
        for (int i = 0; i < 40; ++i)
            state.rememberPeer (peer ("host-" + std::to_string (host) + "-" + std::to_string (i), "10.0.1." + std::to_string (host), now++), paired);

    EXPECT_EQ (state.discoveredDevices ("Me").size(), LinkState::maximumPeers);
    EXPECT_EQ (state.knownAddressCount(), LinkState::maximumPeers);
    EXPECT_TRUE (isListed (state, "honest"));
    EXPECT_TRUE (isListed (state, "paired-on-flooder"));
    EXPECT_TRUE (isListed (state, "host-63-39"));

    // A device moving to a full address takes the place of that address's oldest.
    state.rememberPeer (peer ("honest", "10.0.1.63", now++), paired);
    EXPECT_EQ (state.discoveredPeer ("honest")->address, "10.0.1.63");
    EXPECT_EQ (state.discoveredDevices ("Me").size(), LinkState::maximumPeers);
}

TEST (LinkState, APeersFilesNeverPushOutASendAndEndedEntriesGoFirst)
{
    LinkState state ("Me");
    const auto transfer = [] (const std::string& id, TransferState transferState)
    {
        LinkTransfer result;
        result.id = id;
        result.state = transferState;
        return result;
    };
    const auto ids = [&]
    {
        std::vector<std::string> listed;
        for (const auto& t : state.transfers())
            listed.push_back (t.id);
        return listed;
    };
    const auto isListed = [&] (const std::string& id) { const auto l = ids(); return std::find (l.begin(), l.end(), id) != l.end(); };

    state.addSend (transfer ("waits", TransferState::offered));
    state.addSend (transfer ("runs", TransferState::transferring));
    state.addSend (transfer ("sent", TransferState::completed));

    for (size_t i = 0; i < 2 * LinkState::maximumTransfers; ++i)
        state.addReceived (transfer ("in-" + std::to_string (i), TransferState::completed));

    EXPECT_EQ (ids().size(), LinkState::maximumTransfers);
    EXPECT_TRUE (isListed ("waits") && isListed ("runs") && isListed ("sent"));
    EXPECT_EQ (ids().back(), "in-1999");

    // A send of this device's own makes room with the oldest ended entry, its own or a peer's.
    state.addSend (transfer ("next", TransferState::offered));
    EXPECT_FALSE (isListed ("sent"));
    state.addSend (transfer ("after", TransferState::offered));
    EXPECT_FALSE (isListed ("in-" + std::to_string (LinkState::maximumTransfers + 3)));
    EXPECT_EQ (ids().size(), LinkState::maximumTransfers);

    // A peer's file id that equals a send's is never taken for the send.
    state.addReceived (transfer ("runs", TransferState::completed));
    auto update = transfer ("runs", TransferState::verifying);
    EXPECT_TRUE (state.updateTransfer (update));
    EXPECT_EQ (state.transfers()[1].state, TransferState::verifying);
    EXPECT_EQ (state.transfers().back().state, TransferState::completed);

    // Cancelling is for sends alone: a peer's file that shares a send's id stays as it
    // is, and one no send shares cannot be cancelled.
    state.addReceived (transfer ("in-only", TransferState::completed));
    EXPECT_TRUE (state.cancelTransfer ("runs"));
    EXPECT_FALSE (state.cancelTransfer ("in-only"));
    const auto list = state.transfers();
    EXPECT_EQ (list[1].state, TransferState::cancelled);
    EXPECT_EQ (list[list.size() - 2].state, TransferState::completed);
    EXPECT_EQ (list.back().state, TransferState::completed);

    // When every entry waits or runs, sends still list and a peer's file does not.
    LinkState busy ("Me");
    for (size_t i = 0; i < LinkState::maximumTransfers + 5; ++i)
        busy.addSend (transfer ("s" + std::to_string (i), TransferState::offered));
    busy.addReceived (transfer ("in", TransferState::completed));
    EXPECT_EQ (busy.transfers().size(), LinkState::maximumTransfers + 5);
    EXPECT_EQ (busy.transfers().back().id, "s" + std::to_string (LinkState::maximumTransfers + 4));
}

TEST (LinkState, TheShownDevicesHelloChangesNothingAndACancelQuietsItsAddress)
{
    LinkState state ("Me");
    const auto pairing = [] (const std::string& id, const std::string& address, const std::string& key)
    {
        PendingPairing result;
        result.deviceId = id;
        result.address = address;
        result.publicKey = key;
        result.code = "code of " + key;
        return result;
    };

    ASSERT_TRUE (state.offerPairingFromPeer (pairing ("phone", "10.0.0.5", "key")));
    const auto shown = *state.pendingPairing();

    const struct
    {
        const char* what;
        PendingPairing hello;
        bool heard;
    } whileShown[] = {
        { "the shown device again", pairing ("phone", "10.0.0.5", "key"), true },
        { "the shown device with another key", pairing ("phone", "10.0.0.5", "other key"), false },
        { "the shown id from another address", pairing ("phone", "10.0.0.6", "key"), false },
        { "another id from the same address", pairing ("tablet", "10.0.0.5", "key"), false },
    };

    for (const auto& c : whileShown)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (state.offerPairingFromPeer (c.hello), c.heard);
        const auto pending = state.pendingPairing();
        ASSERT_TRUE (pending.has_value());
        EXPECT_EQ (pending->attempt, shown.attempt);
        EXPECT_EQ (pending->publicKey, "key");
        EXPECT_EQ (pending->code, shown.code);
    }

    // Cancelled: that address is quiet under any id; others are heard.
    EXPECT_TRUE (state.cancelPendingPairing (shown));
    EXPECT_TRUE (state.isQuietAddress ("10.0.0.5"));
    EXPECT_FALSE (state.offerPairingFromPeer (pairing ("phone", "10.0.0.5", "key")));
    EXPECT_FALSE (state.offerPairingFromPeer (pairing ("new id", "10.0.0.5", "new key")));
    EXPECT_FALSE (state.pendingPairing().has_value());
    EXPECT_TRUE (state.offerPairingFromPeer (pairing ("tablet", "10.0.0.6", "key")));

    // Until the listener begins a pairing with a device there.
    (void) state.replacePendingPairing (pairing ("phone", "10.0.0.5", "key"));
    EXPECT_FALSE (state.isQuietAddress ("10.0.0.5"));
    EXPECT_TRUE (state.offerPairingFromPeer (pairing ("phone", "10.0.0.5", "key")));
}
