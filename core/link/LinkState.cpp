/*
 * Keeps what the link's threads share behind one mutex: devices heard, their last addresses, the
 * one pending pairing and the transfer list. A pairing enters through offerPairingFromPeer or
 * replacePendingPairing, is marked by confirmLocally and confirmByPeer, and leaves through
 * storeAndCompletePairing, a cancel, expiry or replacement. Getters return copies, so callers hold
 * nothing of the state once the lock is gone. The methods named Locked, keepAddress and listedSend
 * take no lock themselves and need the mutex held by their caller.
 */
#include "core/link/LinkState.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <tuple>

namespace tavro::app
{
namespace
{
    // Makes room for the entry of id, heard from address: when the address
    // already has its share, its own entry quiet the longest goes; when the
    // map is full, that of the address with the most entries. A paired
    // device's entry goes last. So a flood from one address replaces only
    // its own entries, and one from many only theirs before a device that
    // another address announces.
    template <typename Map, typename Seen>
    void makeRoom (Map& map, const std::string& id, const std::string& address,
                   const std::set<std::string>& pairedIds, Seen seen)
    {
        // The entry of id itself is not counted, since the caller overwrites it and it takes no
        // further place.
        size_t atAddress = 0;

        for (const auto& [key, entry] : map)
            if (key != id && seen (entry).first == address)
                ++atAddress;

        const bool addressFull = atAddress >= LinkState::maximumPeersPerAddress;

        // A known id needs no room in a full map, as it replaces its own entry. It still needs
        // room when its address is full, because it may be moving there from another address.
        if (! addressFull && (map.count (id) > 0 || map.size() < LinkState::maximumPeers))
            return;

        // Only a full map needs to know which address holds the most.
        std::map<std::string, size_t> entriesByAddress;

        if (! addressFull)
            for (const auto& [key, entry] : map)
                ++entriesByAddress[seen (entry).first];

        // The lowest rank goes first: unpaired before paired, then the larger crowd, then the
        // entry seen longest ago. The crowd is negated for this: addresses with 5 and 2 entries
        // give -5 and -2, so one of the 5 goes. With a full address all candidates share it, and
        // the crowd is left at 0.
        const auto rank = [&] (const auto& entry)
        {
            const auto [entryAddress, seenMs] = seen (entry.second);
            const auto crowd = addressFull ? 0 : entriesByAddress[entryAddress];
            return std::tuple (pairedIds.count (entry.first) > 0, -(int64_t) crowd, seenMs);
        };

        auto victim = map.end();
        std::tuple<bool, int64_t, int64_t> victimRank;

        for (auto entry = map.begin(); entry != map.end(); ++entry)
        {
            if (entry->first == id || (addressFull && seen (entry->second).first != address))
                continue;

            // victimRank means nothing until a victim is set, hence the test for end first. On
            // equal ranks the earlier key stays the victim.
            if (const auto entryRank = rank (*entry); victim == map.end() || entryRank < victimRank)
            {
                victim = entry;
                victimRank = entryRank;
            }
        }

        if (victim != map.end())
            map.erase (victim);
    }

    // The attempt number tells apart two pairings with the same device, key and code. The
    // confirmed flags are left out, since they change while the pairing stays the same.
    bool samePairing (const PendingPairing& a, const PendingPairing& b)
    {
        return a.attempt == b.attempt && a.deviceId == b.deviceId && a.publicKey == b.publicKey && a.code == b.code
            && a.address == b.address && a.port == b.port;
    }

    // A steady clock, so that setting the device's time neither prolongs nor ends a pairing or a
    // quiet address.
    int64_t monotonicMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }
} // namespace

LinkState::LinkState (std::string localName, int64_t limitMs) : deviceName (std::move (localName)), pairingLimitMs (limitMs) {}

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
    // Room is made before the write: afterwards the new entry would already have taken the map
    // over its bound.
    makeRoom (hostAddresses, id, address, pairedIds,
              [] (const KnownAddress& entry) { return std::pair<const std::string&, int64_t> (entry.address, entry.seenMs); });

    hostAddresses[id] = KnownAddress { address, seenMs };
}

void LinkState::rememberPeer (DiscoveredPeer peer, const std::set<std::string>& pairedIds)
{
    const std::lock_guard lock (mutex);
    const auto id = peer.device.id;

    // The two maps are bounded separately, so a device can lose its place in one and keep it in
    // the other. The peer is moved last because its address and time are still read before that.
    makeRoom (discovered, id, peer.address, pairedIds,
              [] (const DiscoveredPeer& entry) { return std::pair<const std::string&, int64_t> (entry.address, entry.lastSeenMs); });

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
    // hostAddresses stays, so addressOf can still answer for these devices, with the fallback
    // port.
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

    // A discovered entry comes first because it carries the device's own port; a remembered
    // address has none and takes the caller's.
    if (const auto peer = discovered.find (id); peer != discovered.end())
        return LinkAddress { peer->second.address, peer->second.port };

    if (const auto known = hostAddresses.find (id); known != hostAddresses.end())
        return LinkAddress { known->second.address, fallbackPort };

    return std::nullopt;
}

// The limit itself is already too late: with 1000 ms, a pairing is live at 999 and over at 1000.
// An expired one may still sit in pending, so the other methods ask here before they use it.
bool LinkState::isLiveLocked() const
{
    return pending.has_value() && monotonicMs() - pendingSinceMs < pairingLimitMs;
}

// The new number is written into the caller's object too, which is how replacePendingPairing
// returns a pairing that samePairing will later recognise.
void LinkState::replacePendingLocked (PendingPairing& pairing)
{
    pairing.attempt = ++pairingAttempts;
    pending = pairing;
    pendingSinceMs = monotonicMs();
    clearFailedActivityLocked();
}

std::optional<PendingPairing> LinkState::pendingPairing() const
{
    const std::lock_guard lock (mutex);
    return isLiveLocked() ? pending : std::nullopt;
}

PendingPairing LinkState::replacePendingPairing (PendingPairing pairing)
{
    const std::lock_guard lock (mutex);
    // Unlike a peer's offer, this replaces even a live pairing, and it ends the quiet of the
    // address so that the peer's hellos are heard again.
    quietAddresses.erase (pairing.address);
    replacePendingLocked (pairing);
    return pairing;
}

bool LinkState::isQuietLocked (const std::string& address, int64_t nowMs) const
{
    // An entry can outlast its time, as ended ones are removed only at the next cancel, so being
    // in the map is not enough.
    const auto quiet = quietAddresses.find (address);
    return quiet != quietAddresses.end() && nowMs < quiet->second;
}

bool LinkState::isQuietAddress (const std::string& address) const
{
    const std::lock_guard lock (mutex);
    return isQuietLocked (address, monotonicMs());
}

bool LinkState::offerPairingFromPeer (PendingPairing pairing)
{
    const std::lock_guard lock (mutex);

    if (isQuietLocked (pairing.address, monotonicMs()))
        return false;

    // The shown device saying hello again: it is heard, and nothing changes.
    // A new attempt would restart the clock, and a new key would change the
    // code under the listener's eyes.
    if (isLiveLocked())
        return pending->deviceId == pairing.deviceId && pending->address == pairing.address
            && pending->publicKey == pairing.publicKey;

    // Reached with nothing pending or with an expired pairing not yet cleared, which is
    // overwritten here.
    replacePendingLocked (pairing);
    return true;
}

std::optional<PendingPairing> LinkState::confirmLocally (const PendingPairing& shown)
{
    const std::lock_guard lock (mutex);

    // The pairing must be the one that was on screen: a confirm that arrives after another took
    // its place must not approve a code the user never saw.
    if (! isLiveLocked() || ! samePairing (*pending, shown))
        return std::nullopt;

    pending->localConfirmed = true;
    return pending;
}

std::optional<PendingPairing> LinkState::confirmByPeer (const std::string& deviceId, const std::string& fromAddress)
{
    const std::lock_guard lock (mutex);

    if (! isLiveLocked() || pending->deviceId != deviceId || pending->address != fromAddress)
        return std::nullopt;

    // The copy returned shows whether this side has confirmed as well, which answerConfirm uses to
    // decide whether to complete the pairing.
    pending->peerConfirmed = true;
    return pending;
}

bool LinkState::isPending (const PendingPairing& pairing) const
{
    const std::lock_guard lock (mutex);
    return isLiveLocked() && samePairing (*pending, pairing);
}

void LinkState::setBeforeStoringPairing (std::function<void()> hook)
{
    const std::lock_guard lock (mutex);
    beforeStoringPairing = std::move (hook);
}

bool LinkState::storeAndCompletePairing (const PendingPairing& pairing, int64_t nowMs,
                                         const std::set<std::string>& pairedIds, const std::function<bool()>& store)
{
    // The hook is copied under the lock but run without it, so it may call this object. The
    // pairing can change meanwhile, which is why it is checked only afterwards.
    if (const auto hook = [this] { const std::lock_guard lock (mutex); return beforeStoringPairing; }())
        hook();

    const std::lock_guard lock (mutex);

    // store runs last and under the mutex, so no cancel can fall between the check and the
    // storing; it must not call this object, or it would wait for its own lock. If two threads
    // complete the same pairing, the second finds nothing pending and gets false.
    if (! isLiveLocked() || ! samePairing (*pending, pairing) || ! store())
        return false;

    keepAddress (pairing.deviceId, pairing.address, nowMs, pairedIds);
    pending.reset();
    clearFailedActivityLocked();
    return true;
}

bool LinkState::cancelPendingPairing (const PendingPairing& shown)
{
    const std::lock_guard lock (mutex);
    const auto nowMs = monotonicMs();

    if (! isLiveLocked() || ! samePairing (*pending, shown))
        return false;

    // Only the listener's cancels make entries: a stranger cannot grow the
    // map, but the oldest quiet goes first should it ever fill.
    for (auto entry = quietAddresses.begin(); entry != quietAddresses.end();)
        entry = entry->second <= nowMs ? quietAddresses.erase (entry) : std::next (entry);

    // Every quiet lasts equally long, so the one that ends soonest is also the oldest. An address
    // already listed only has its end moved and needs no room.
    if (quietAddresses.size() >= maximumQuietAddresses && quietAddresses.count (pending->address) == 0)
        quietAddresses.erase (std::min_element (quietAddresses.begin(), quietAddresses.end(),
                                                [] (const auto& a, const auto& b) { return a.second < b.second; }));

    quietAddresses[pending->address] = nowMs + cancelledAddressQuietMs;
    pending.reset();
    return true;
}

bool LinkState::expirePendingPairing()
{
    const std::lock_guard lock (mutex);

    // True only for the call that really clears an expired pairing; a live one or none at all
    // gives false.
    if (! pending.has_value() || isLiveLocked())
        return false;

    pending.reset();
    return true;
}

PairingActivity LinkState::pairingActivity() const
{
    const std::lock_guard lock (mutex);
    return activity;
}

PairingActivity LinkState::startPairingActivity (PairingActivity newActivity)
{
    const std::lock_guard lock (mutex);
    // The number marks this start, and the returned copy is what finishPairingActivity later
    // compares with the current activity.
    newActivity.attempt = ++activityAttempts;
    activity = newActivity;
    return newActivity;
}

void LinkState::finishPairingActivity (const PairingActivity& started, PairingActivity next)
{
    const std::lock_guard lock (mutex);

    // A result that comes after the activity was replaced or cleared is dropped instead of
    // overwriting the newer one.
    if (activity == started)
        activity = std::move (next);
}

void LinkState::clearFailedPairingActivity()
{
    const std::lock_guard lock (mutex);
    clearFailedActivityLocked();
}

void LinkState::clearFailedActivityLocked()
{
    // Only a failure is cleared; an activity in any other step stays, so its thread can still
    // finish it.
    if (activity.step == PairingActivity::Step::beginFailed)
        activity = {};
}

namespace
{
    // A send that waits or runs: its thread will still update it.
    bool hasEnded (const LinkTransfer& transfer)
    {
        return transfer.state != TransferState::offered && transfer.state != TransferState::accepted
            && transfer.state != TransferState::transferring && transfer.state != TransferState::verifying;
    }
} // namespace

void LinkState::addSend (LinkTransfer transfer)
{
    const std::lock_guard lock (mutex);

    // New entries go to the back, so the first ended one is the oldest. When none has ended the
    // send is listed anyway and the list exceeds its limit; a later call brings it back. With a
    // limit of 3, four entries and two of them ended, both go and the new one makes three.
    while (transferList.size() >= maximumTransfers)
    {
        const auto oldest = std::find_if (transferList.begin(), transferList.end(),
                                          [] (const ListedTransfer& listed) { return hasEnded (listed.transfer); });

        if (oldest == transferList.end())
            break;

        transferList.erase (oldest);
    }

    transferList.push_back ({ std::move (transfer), false });
}

void LinkState::addReceived (LinkTransfer transfer)
{
    const std::lock_guard lock (mutex);

    // Only received entries make way here, and without one the new record is dropped: files from
    // peers can never push a send off the list.
    while (transferList.size() >= maximumTransfers)
    {
        const auto oldest = std::find_if (transferList.begin(), transferList.end(), [] (const ListedTransfer& listed)
                                          { return listed.received && hasEnded (listed.transfer); });

        if (oldest == transferList.end())
            return;

        transferList.erase (oldest);
    }

    transferList.push_back ({ std::move (transfer), true });
}

// Received entries are skipped because their ids are chosen by the peer and may equal that of a
// send.
std::vector<LinkState::ListedTransfer>::iterator LinkState::listedSend (const std::string& transferId)
{
    return std::find_if (transferList.begin(), transferList.end(), [&] (const ListedTransfer& listed)
                         { return ! listed.received && listed.transfer.id == transferId; });
}

std::vector<LinkState::ListedTransfer>::const_iterator LinkState::listedSend (const std::string& transferId) const
{
    return std::find_if (transferList.begin(), transferList.end(), [&] (const ListedTransfer& listed)
                         { return ! listed.received && listed.transfer.id == transferId; });
}

bool LinkState::updateTransfer (const LinkTransfer& transfer)
{
    const std::lock_guard lock (mutex);
    const auto found = listedSend (transfer.id);

    // A cancel is final: a progress report already on its way must not bring the transfer back. A
    // send no longer listed gives false as well.
    if (found == transferList.end() || found->transfer.state == TransferState::cancelled)
        return false;

    found->transfer = transfer;
    return true;
}

bool LinkState::isTransferCancelled (const std::string& transferId) const
{
    const std::lock_guard lock (mutex);
    const auto found = listedSend (transferId);
    return found != transferList.end() && found->transfer.state == TransferState::cancelled;
}

std::vector<LinkTransfer> LinkState::transfers() const
{
    const std::lock_guard lock (mutex);
    std::vector<LinkTransfer> list;
    list.reserve (transferList.size());

    for (const auto& listed : transferList)
        list.push_back (listed.transfer);

    return list;
}

bool LinkState::cancelTransfer (const std::string& transferId)
{
    const std::lock_guard lock (mutex);
    const auto found = listedSend (transferId);

    if (found == transferList.end())
        return false;

    // Only the mark is set; the sending side can see it through isTransferCancelled or the false
    // from updateTransfer.
    found->transfer.state = TransferState::cancelled;
    return true;
}

std::optional<LinkTransfer> LinkState::failedTransfer (const std::string& transferId) const
{
    const std::lock_guard lock (mutex);
    const auto found = listedSend (transferId);

    return found != transferList.end() && found->transfer.state == TransferState::failed ? std::optional (found->transfer)
                                                                                          : std::nullopt;
}

} // namespace tavro::app
