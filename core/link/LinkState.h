#pragma once

#include "core/link/LinkRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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
// socket or database work while holding it (but for the store of
// storeAndCompletePairing); results are copies, so a caller works on them
// outside the lock.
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
//   pending -> none             storeAndCompletePairing (the device is stored),
//                              cancelPendingPairing (the listener cancels),
//                              pendingPairingLimitMs after it began (expirePendingPairing
//                              drops it; until then it already reads as none)
// A pairing this side begins replaces any other. While one is pending, a
// "hello" is refused unless it comes from the pending device at the pending
// address with the pending key: the code commits to nothing until both keys
// are known, so a host that picks its key after seeing the player's can make
// its code equal the one on screen, and a hello that took the pending
// pairing's place would put it on the card under any name. That device's
// repeated hello changes nothing: the attempt, the clock, the key and the
// code stay, so repeating it never holds the slot past the limit. Each
// pairing and each pairing activity has its own attempt number, so that the
// end of an earlier one never touches a later one for the same device.
//
// A pairing the listener cancels makes its address quiet: hellos from there
// are refused for cancelledAddressQuietMs, whatever id they name, unless the
// listener begins a pairing with a device at that address.
//
// Storing the device of a confirmed pairing is the one database write made
// under the lock: it and the check that the pairing is still the one
// confirmed are one step, so a Cancel either comes first and nothing is
// stored, or finds the pairing already complete.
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
    static constexpr int64_t cancelledAddressQuietMs = 600000;
    static constexpr size_t maximumQuietAddresses = 256;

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
    // pending, with a new attempt number, and its address is no longer quiet.
    // Returns it as stored.
    PendingPairing replacePendingPairing (PendingPairing pairing);

    // A peer's "hello" made this pairing: it becomes the pending one, with a
    // new attempt number, when none is pending and its address is not quiet.
    // The pending device's own hello again (same id, address and key) is
    // taken and changes nothing. False otherwise, and nothing changes.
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

    // While that attempt is still the pending pairing, and in the same step
    // under the lock: store (the device's write) runs, and when it succeeds
    // the device's address is kept and the pairing ends. False when the
    // attempt was no longer pending (store never ran) or store failed (the
    // pairing stays).
    [[nodiscard]] bool storeAndCompletePairing (const PendingPairing& pairing, int64_t nowMs,
                                                const std::set<std::string>& pairedIds,
                                                const std::function<bool()>& store);

    // For tests: runs on the confirming thread once a pairing is confirmed on
    // both sides, just before the step that stores it. Set it before any
    // pairing runs; it runs outside the lock and may cancel.
    void setBeforeStoringPairing (std::function<void()> hook);

    // The listener cancelled the pairing shown: it ends, unless another
    // attempt has taken its place, and its address turns quiet. True when it
    // ended.
    bool cancelPendingPairing (const PendingPairing& shown);

    // Whether hellos from that address are refused because the listener
    // cancelled a pairing there.
    bool isQuietAddress (const std::string& address) const;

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

    // The listed send with that id becomes cancelled, whatever its state;
    // false when no send has it (a peer's file is not the listener's to cancel).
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
    bool isQuietLocked (const std::string& address, int64_t nowMs) const;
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
    std::map<std::string, int64_t> quietAddresses;     // address -> monotonic end of its quiet
    std::function<void()> beforeStoringPairing;
    PairingActivity activity;
    uint64_t activityAttempts = 0;
    std::vector<ListedTransfer> transferList;
};

} // namespace tavro::app
