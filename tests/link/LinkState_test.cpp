#include "core/link/LinkState.h"

#include <gtest/gtest.h>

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
