#pragma once

#include "core/link/LinkRecords.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavro::app
{

// Where a device can be reached: an IPv4 address text and a TCP port.
struct LinkAddress
{
    std::string address;
    int port = 0;
};

// What the device link's two threads share: the devices heard announcing, the
// last known address of each device, the one pairing in progress, the
// transfers of this run and this device's name.
//
// Any thread. Every member takes the one mutex for its whole body and does no
// socket or database work while holding it; results are copies, so a caller
// works on them outside the lock.
//
// Everything here may be driven by strangers on the network, so every
// collection is bounded: both maps hold at most maximumPeers entries, and at
// most maximumPeersPerAddress heard from one address, so that no host can
// push out the devices another announces (what goes first is the entry
// quiet the longest of the address that is full, or of the one with the
// most entries; a paired device's last: its address is what sending to it
// falls back on); the transfer list keeps the newest maximumTransfers
// entries.
//
// The pairing in progress moves:
//   none -> pending            replacePendingPairing (beginning, or a "hello")
//   pending -> pending          confirmLocally, confirmByPeer (set a flag)
//   pending -> none             completePairing (the device is stored)
// A newer pairing replaces an older one whatever its flags.
class LinkState
{
public:
    static constexpr size_t maximumPeers = 256;
    static constexpr size_t maximumPeersPerAddress = 16;
    static constexpr size_t maximumTransfers = 1000;

    explicit LinkState (std::string localName);

    LinkState (const LinkState&) = delete;
    LinkState& operator= (const LinkState&) = delete;

    std::string localName() const;
    void setLocalName (std::string name);

    // ---- discovery -------------------------------------------------------------------
    // The record of every device heard announcing, in id order, without ownId.
    std::vector<DeviceRecord> discoveredDevices (const std::string& ownId) const;
    std::optional<DiscoveredPeer> discoveredPeer (const std::string& id) const;

    // Lists the peer (replacing an earlier entry for its id) and keeps its
    // address. pairedIds decides what goes when a map is full.
    void rememberPeer (DiscoveredPeer peer, const std::set<std::string>& pairedIds);

    // Keeps the address of a device heard from outside discovery (a pairing).
    void rememberAddress (const std::string& id, const std::string& address, int64_t nowMs,
                          const std::set<std::string>& pairedIds);

    // Empties the discovered devices; known addresses stay.
    void forgetDiscovered();

    size_t knownAddressCount() const;

    // The device's announced address and port; else its last known address
    // with fallbackPort; nothing when neither is known.
    std::optional<LinkAddress> addressOf (const std::string& id, int fallbackPort) const;

    // ---- pairing ---------------------------------------------------------------------
    std::optional<PendingPairing> pendingPairing() const;
    void replacePendingPairing (PendingPairing pairing);

    // This side's user confirmed: sets the flag and returns the pairing as it
    // now stands; nothing when no pairing with that device is pending.
    std::optional<PendingPairing> confirmLocally (const std::string& deviceId);

    // The other side's "confirm" arrived from fromAddress: sets the flag and
    // returns the pairing as it now stands; nothing when no pairing with that
    // device is pending or the pending one was reached at another address
    // (any host that heard the id would otherwise confirm in its place).
    std::optional<PendingPairing> confirmByPeer (const std::string& deviceId, const std::string& fromAddress);

    // The device of this pairing was stored: keeps its address and ends the
    // pairing, unless a newer one has replaced it meanwhile.
    void completePairing (const PendingPairing& pairing, int64_t nowMs, const std::set<std::string>& pairedIds);

    // ---- transfers -------------------------------------------------------------------
    // Appends, dropping the oldest entries beyond maximumTransfers.
    void addTransfer (LinkTransfer transfer);
    std::vector<LinkTransfer> transfers() const;

    // The first transfer with that id becomes cancelled; false when none has it.
    bool cancelTransfer (const std::string& transferId);

    // A copy of the first failed transfer with that id.
    std::optional<LinkTransfer> failedTransfer (const std::string& transferId) const;

private:
    struct KnownAddress
    {
        std::string address;
        int64_t seenMs = 0;
    };

    void keepAddress (const std::string& id, const std::string& address, int64_t seenMs,
                      const std::set<std::string>& pairedIds);

    mutable std::mutex mutex;
    std::string deviceName;
    std::map<std::string, DiscoveredPeer> discovered;
    std::map<std::string, KnownAddress> hostAddresses;
    std::optional<PendingPairing> pending;
    std::vector<LinkTransfer> transferList;
};

} // namespace tavro::app
