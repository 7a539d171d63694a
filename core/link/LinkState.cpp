#include "core/link/LinkState.h"

#include <algorithm>

namespace tavro::app
{
namespace
{
    // Drops the entry that has been quiet longest, a paired device's last.
    template <typename Map, typename SeenAt>
    void dropOldest (Map& map, const std::set<std::string>& pairedIds, SeenAt seenAt)
    {
        auto victim = map.end();
        bool victimPaired = true;

        for (auto entry = map.begin(); entry != map.end(); ++entry)
        {
            const bool paired = pairedIds.count (entry->first) > 0;

            if (victim == map.end() || (victimPaired && ! paired)
                || (paired == victimPaired && seenAt (entry->second) < seenAt (victim->second)))
            {
                victim = entry;
                victimPaired = paired;
            }
        }

        if (victim != map.end())
            map.erase (victim);
    }

    bool samePairing (const PendingPairing& a, const PendingPairing& b)
    {
        return a.deviceId == b.deviceId && a.code == b.code && a.address == b.address;
    }
} // namespace

LinkState::LinkState (std::string localName) : deviceName (std::move (localName)) {}

std::string LinkState::localName() const
{
    const std::lock_guard lock (mutex);
    return deviceName;
}

void LinkState::setLocalName (std::string name)
{
    const std::lock_guard lock (mutex);
    deviceName = std::move (name);
}

std::vector<DeviceRecord> LinkState::discoveredDevices (const std::string& ownId) const
{
    const std::lock_guard lock (mutex);
    std::vector<DeviceRecord> devices;

    for (const auto& [id, peer] : discovered)
        if (id != ownId)
            devices.push_back (peer.device);

    return devices;
}

std::optional<DiscoveredPeer> LinkState::discoveredPeer (const std::string& id) const
{
    const std::lock_guard lock (mutex);
    const auto found = discovered.find (id);
    return found != discovered.end() ? std::optional (found->second) : std::nullopt;
}

void LinkState::keepAddress (const std::string& id, const std::string& address, int64_t seenMs,
                             const std::set<std::string>& pairedIds)
{
    if (hostAddresses.count (id) == 0 && hostAddresses.size() >= maximumPeers)
        dropOldest (hostAddresses, pairedIds, [] (const KnownAddress& entry) { return entry.seenMs; });

    hostAddresses[id] = KnownAddress { address, seenMs };
}

void LinkState::rememberPeer (DiscoveredPeer peer, const std::set<std::string>& pairedIds)
{
    const std::lock_guard lock (mutex);
    const auto id = peer.device.id;

    if (discovered.count (id) == 0 && discovered.size() >= maximumPeers)
        dropOldest (discovered, pairedIds, [] (const DiscoveredPeer& entry) { return entry.lastSeenMs; });

    keepAddress (id, peer.address, peer.lastSeenMs, pairedIds);
    discovered[id] = std::move (peer);
}

void LinkState::rememberAddress (const std::string& id, const std::string& address, int64_t nowMs,
                                 const std::set<std::string>& pairedIds)
{
    const std::lock_guard lock (mutex);
    keepAddress (id, address, nowMs, pairedIds);
}

void LinkState::forgetDiscovered()
{
    const std::lock_guard lock (mutex);
    discovered.clear();
}

size_t LinkState::knownAddressCount() const
{
    const std::lock_guard lock (mutex);
    return hostAddresses.size();
}

std::optional<LinkAddress> LinkState::addressOf (const std::string& id, int fallbackPort) const
{
    const std::lock_guard lock (mutex);

    if (const auto peer = discovered.find (id); peer != discovered.end())
        return LinkAddress { peer->second.address, peer->second.port };

    if (const auto known = hostAddresses.find (id); known != hostAddresses.end())
        return LinkAddress { known->second.address, fallbackPort };

    return std::nullopt;
}

std::optional<PendingPairing> LinkState::pendingPairing() const
{
    const std::lock_guard lock (mutex);
    return pending;
}

void LinkState::replacePendingPairing (PendingPairing pairing)
{
    const std::lock_guard lock (mutex);
    pending = std::move (pairing);
}

std::optional<PendingPairing> LinkState::confirmLocally (const std::string& deviceId)
{
    const std::lock_guard lock (mutex);

    if (! pending.has_value() || pending->deviceId != deviceId)
        return std::nullopt;

    pending->localConfirmed = true;
    return pending;
}

std::optional<PendingPairing> LinkState::confirmByPeer (const std::string& deviceId, const std::string& fromAddress)
{
    const std::lock_guard lock (mutex);

    if (! pending.has_value() || pending->deviceId != deviceId || pending->address != fromAddress)
        return std::nullopt;

    pending->peerConfirmed = true;
    return pending;
}

void LinkState::completePairing (const PendingPairing& pairing, int64_t nowMs, const std::set<std::string>& pairedIds)
{
    const std::lock_guard lock (mutex);
    keepAddress (pairing.deviceId, pairing.address, nowMs, pairedIds);

    if (pending.has_value() && samePairing (*pending, pairing))
        pending.reset();
}

void LinkState::addTransfer (LinkTransfer transfer)
{
    const std::lock_guard lock (mutex);
    transferList.push_back (std::move (transfer));

    if (transferList.size() > maximumTransfers)
        transferList.erase (transferList.begin(), transferList.end() - (std::ptrdiff_t) maximumTransfers);
}

std::vector<LinkTransfer> LinkState::transfers() const
{
    const std::lock_guard lock (mutex);
    return transferList;
}

bool LinkState::cancelTransfer (const std::string& transferId)
{
    const std::lock_guard lock (mutex);
    const auto found = std::find_if (transferList.begin(), transferList.end(),
                                     [&] (const LinkTransfer& transfer) { return transfer.id == transferId; });

    if (found == transferList.end())
        return false;

    found->state = TransferState::cancelled;
    return true;
}

std::optional<LinkTransfer> LinkState::failedTransfer (const std::string& transferId) const
{
    const std::lock_guard lock (mutex);
    const auto found = std::find_if (transferList.begin(), transferList.end(), [&] (const LinkTransfer& transfer)
                                     { return transfer.id == transferId && transfer.state == TransferState::failed; });

    return found != transferList.end() ? std::optional (*found) : std::nullopt;
}

} // namespace tavro::app
