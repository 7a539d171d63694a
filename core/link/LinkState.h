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
// most maximumPeersPerAddress heard from one address, so that a host at one
// address cannot push out the devices another announces (what goes first is
// the entry quiet the longest of the address that is full, or of the one
// with the most entries; a paired device's last: its address is what sending
// to it falls back on). A datagram's source address is whatever its sender
// wrote, so a host that forges many addresses can still evict other devices.
// The transfer list holds at most maximumTransfers entries besides this
// device's own sends that wait or run, which are never dropped (the oldest
// ended entries go first, and a peer's files push out no send).
//
// The pairing in progress moves:
//   none -> pending            replacePendingPairing (this side begins),
//                              offerPairingFromPeer (a "hello")
//   pending -> pending          confirmLocally, confirmByPeer (set a flag)
//   pending -> none             completePairing (the device is stored),
//                              cancelPendingPairing (the listener cancels),
//                              pendingPairingLimitMs after it began (expirePendingPairing
//                              drops it; until then it already reads as none)
// A pairing this side begins replaces any other. While one is pending, a
// "hello" is refused unless it comes from the pending device at the pending
// address: the code commits to nothing until both keys are known, so a host
// that picks its key after seeing the player's can make its code equal the
// one on screen, and a hello that took the pending pairing's place would put
// it on the card under any name. Each pairing and each pairing activity has
// its own attempt number, so that the end of an earlier one never touches a
// later one for the same device.
//
// Beside it, what this side's own pairing steps are doing (PairingActivity),
// for the link page while they run off the message thread.
class LinkState
{
public:
    static constexpr size_t maximumPeers = 256;
    static constexpr size_t maximumPeersPerAddress = 16;
    static constexpr size_t maximumTransfers = 1000;
    static constexpr int64_t pendingPairingLimitMs = 120000;

    // A pairing that has not completed pairingLimitMs after it began ends.
    explicit LinkState (std::string localName, int64_t pairingLimitMs = pendingPairingLimitMs);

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
    // The pending pairing; nothing once it has ended or outlived the limit.
    std::optional<PendingPairing> pendingPairing() const;

    // This side began this pairing: it becomes the pending one, whatever was
    // pending, with a new attempt number. Returns it as stored.
    PendingPairing replacePendingPairing (PendingPairing pairing);

    // A peer's "hello" made this pairing: it becomes the pending one, with a
    // new attempt number, unless another pairing is pending that is not with
    // the same device at the same address; false then, and nothing changes.
    [[nodiscard]] bool offerPairingFromPeer (PendingPairing pairing);

    // This side's user confirmed the pairing shown to them: sets the flag and
    // returns the pairing as it now stands; nothing when the pending pairing
    // is not that attempt.
    std::optional<PendingPairing> confirmLocally (const PendingPairing& shown);

    // The other side's "confirm" arrived from fromAddress: sets the flag and
    // returns the pairing as it now stands; nothing when no pairing with that
    // device is pending or the pending one was reached at another address
    // (any host that heard the id would otherwise confirm in its place).
    std::optional<PendingPairing> confirmByPeer (const std::string& deviceId, const std::string& fromAddress);

    // Whether that attempt is still the pending pairing.
    bool isPending (const PendingPairing& pairing) const;

    // The device of this pairing was stored: keeps its address and ends the
    // pairing, unless a newer one has replaced it meanwhile.
    void completePairing (const PendingPairing& pairing, int64_t nowMs, const std::set<std::string>& pairedIds);

    // The listener cancelled the pairing shown: it ends, unless another
    // attempt has taken its place. True when it ended.
    bool cancelPendingPairing (const PendingPairing& shown);

    // Ends a pending pairing that has outlived the limit; true when one ended.
    bool expirePendingPairing();

    PairingActivity pairingActivity() const;

    // A pairing step of this side begins: it becomes the activity with a new
    // attempt number, returned for finishPairingActivity.
    PairingActivity startPairingActivity (PairingActivity activity);

    // The step that started as `started` has ended: the activity becomes
    // next, unless another step has begun meanwhile.
    void finishPairingActivity (const PairingActivity& started, PairingActivity next);

    // A failure to begin is shown until something newer happens: a pairing
    // becomes pending or ends, or the listener searches again.
    void clearFailedPairingActivity();

    // ---- transfers -------------------------------------------------------------------
    // Lists a send of this device's own. When the list is full the oldest
    // entry that has ended goes; a send that waits or runs never goes, so
    // while every entry is one the list holds more than maximumTransfers.
    void addSend (LinkTransfer transfer);

    // Lists a file a peer sent. When the list is full the oldest entry that
    // has ended and came from a peer goes; when there is none, the new entry
    // is not listed: a peer's files never push out a send.
    void addReceived (LinkTransfer transfer);

    // The listed send with that id takes the new state, byte count, manifest
    // and error, unless it was cancelled meanwhile; false when it is
    // cancelled or not listed.
    bool updateTransfer (const LinkTransfer& transfer);

    // Whether the listed send with that id was cancelled.
    bool isTransferCancelled (const std::string& transferId) const;
    std::vector<LinkTransfer> transfers() const;

    // The first transfer with that id becomes cancelled; false when none has it.
    bool cancelTransfer (const std::string& transferId);

    // A copy of the first failed send with that id.
    std::optional<LinkTransfer> failedTransfer (const std::string& transferId) const;

private:
    struct KnownAddress
    {
        std::string address;
        int64_t seenMs = 0;
    };

    struct ListedTransfer
    {
        LinkTransfer transfer;
        bool received = false;     // a peer's file, its id chosen by the peer
    };

    void keepAddress (const std::string& id, const std::string& address, int64_t seenMs,
                      const std::set<std::string>& pairedIds);
    void clearFailedActivityLocked();
    bool isLiveLocked() const;
    void replacePendingLocked (PendingPairing& pairing);
    std::vector<ListedTransfer>::iterator listedSend (const std::string& transferId);
    std::vector<ListedTransfer>::const_iterator listedSend (const std::string& transferId) const;

    mutable std::mutex mutex;
    std::string deviceName;
    std::map<std::string, DiscoveredPeer> discovered;
    std::map<std::string, KnownAddress> hostAddresses;
    const int64_t pairingLimitMs;
    std::optional<PendingPairing> pending;
    int64_t pendingSinceMs = 0;         // monotonic
    uint64_t pairingAttempts = 0;
    PairingActivity activity;
    uint64_t activityAttempts = 0;
    std::vector<ListedTransfer> transferList;
};

} // namespace tavro::app
