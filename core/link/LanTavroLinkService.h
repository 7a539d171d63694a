#pragma once

#include "core/link/LinkResponder.h"
#include "core/link/LinkState.h"
#include "core/link/LinkWire.h"
#include "core/link/LinkWorker.h"
#include "core/link/TransferPace.h"
#include "core/link/TavroLinkService.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace tavro::app
{

class DeviceStore;
class LibraryStore;
class LinkSessions;
class SettingsStore;
struct LibraryTrack;

// The device link over the local network: this device's lasting identity,
// announcements every 2 s while discoverable, the devices heard announcing,
// pairing by a six-digit code, sending library tracks to paired devices, and
// the answering of connections on the service port (pairing, and offers from
// paired devices, whose files are checked and dropped).
//
// Threads: the public operations are called on the message thread and none
// of them waits on the network there except beginPairing and confirmPairing,
// which block their caller and are for other threads (and tests). Sends run
// on the thread "TavroLinkSend", one track after another, and the pairing
// steps the listener starts (beginPairingAsync, confirmPairingAsync) on
// "TavroLinkPair", so that a slow transfer does not hold up a pairing; each
// wait is bounded (pairing at most 5 + 5 s to begin and 5 + 10 s to confirm;
// a track at most 8 s to connect, 10 s for the answer to its offer, 10 s
// in which the receiver takes none of the file, the rate floor over the file as a whole,
// and 30 s for the verdict, and once a peer has stopped answering the call's
// remaining tracks fail without connecting), and ends within a poll slice
// when the service is destroyed or the transfer is cancelled. The thread
// "TavroLinkNetwork"
// announces, receives announcements (at most maximumDatagramsPerPass a pass)
// and accepts every waiting connection, then waits 80 ms; it never waits on a
// peer, so announcements keep their period whatever peers do. Accepted
// connections are served on the sessions' threads (LinkSessions): at most
// maximumSessions at once and maximumSessionsPerAddress from one host, the
// rest closed at once. Every wait of a thread ends within a poll slice once
// the service is being destroyed, so the destructor never has to kill one.
//
// What the threads share lives in `state` (LinkState: one mutex, bounded
// maps and transfer list); no socket work happens under its lock, and no
// database work but the store of a confirmed pairing, which must be one step
// with the check that the listener has not cancelled it.
//
// Listeners hear of changes on the message thread, never after the service is
// gone; while one notification waits to be delivered no other is posted, so a
// flood of datagrams cannot flood the message queue.
class LanTavroLinkService final : public TavroLinkService,
                                  private juce::Thread
{
public:
    // The interface's; juce::Thread has a Listener of its own.
    using Listener = TavroLinkService::Listener;

    static constexpr size_t maximumPeers = LinkState::maximumPeers;
    static constexpr size_t maximumPeersPerAddress = LinkState::maximumPeersPerAddress;
    static constexpr int maximumDatagramsPerPass = 64;
    static constexpr int maximumAcceptsPerPass = 4096;
    static constexpr size_t maximumSessions = 8;
    static constexpr size_t maximumSessionsPerAddress = 2;
    static constexpr int passWaitMs = 80;
    static constexpr int announceIntervalMs = 2000;
    static constexpr int searchDurationMs = 8000;
    static constexpr int stopLimitMs = 4000;

    // Reads or makes this device's identity (making a key pair takes seconds),
    // then starts the network thread. The stores must outlive the service.
    // A transfer in either direction that moves slower than rateFloor fails
    // (a floor of 0 bounds a send's file bytes by nothing but a cancel or the
    // service going); a pairing not completed pairingLimitMs after it began
    // ends; a send whose receiver takes none of its offer for writeStallMs
    // fails.
    LanTavroLinkService (DeviceStore& deviceStore, SettingsStore& settings, LibraryStore& library,
                         LinkEndpoints endpoints = {}, TransferRateFloor rateFloor = {},
                         int64_t pairingLimitMs = LinkState::pendingPairingLimitMs,
                         int writeStallMs = linkProtocol::writeStallMs);
    ~LanTavroLinkService() override;

    void addListener (Listener* listener) override;
    void removeListener (Listener* listener) override;

    bool isAvailable() const override { return true; }
    std::string unavailableReason() const override { return {}; }
    std::vector<DeviceRecord> discoveredDevices() const override;
    std::vector<DeviceRecord> pairedDevices() const override;

    std::optional<std::string> beginPairing (const std::string& deviceId) override;
    bool confirmPairing (const std::string& deviceId) override;
    void beginPairingAsync (const std::string& deviceId) override;
    void confirmPairingAsync (const PendingPairing& shown) override;
    void cancelPairing (const PendingPairing& shown) override;
    std::optional<PendingPairing> pendingPairing() const override;
    PairingActivity pairingActivity() const override;
    bool revokeDevice (const std::string& deviceId) override;
    bool renameDevice (const std::string& deviceId, const std::string& name) override;
    std::optional<std::string> pendingPairingDeviceId() const override;
    std::optional<std::string> pendingPairingCode() const override;

    std::vector<std::string> sendTracks (const std::string& deviceId, const std::vector<std::string>& trackIds) override;
    std::vector<LinkTransfer> transfers() const override;
    bool cancelTransfer (const std::string& transferId) override;
    bool retryTransfer (const std::string& transferId) override;

    std::vector<std::string> messages() const override { return {}; }

    std::string localDeviceName() const override;
    // An empty name stands for the computer's name; the text is not trimmed.
    void setLocalDeviceName (const std::string& name) override;
    bool isDiscoverable() const override { return discoverable.load(); }
    void setDiscoverable (bool shouldBeDiscoverable) override;
    void searchAgain() override;
    bool isSearching() const override { return searching.load(); }

    // This device's link id: 16 lower-case hexadecimal digits.
    const std::string& localDeviceId() const { return deviceId; }
    const std::string& localPublicKey() const { return publicKey; }

    const LinkEndpoints& endpoints() const { return linkEndpoints; }

    // How many devices the service keeps an address for (discovered or not).
    size_t knownAddressCount() const;

    // For tests: runs on the confirming thread (this side's confirm, or the
    // answer to a peer's) once both sides confirmed, just before the device
    // is stored. Set it before any pairing runs.
    void setBeforeStoringPairing (std::function<void()> hook) { state.setBeforeStoringPairing (std::move (hook)); }

private:
    // How one track's send ended. The service records every failure alike;
    // the distinction decides whether the call's later tracks are tried.
    enum class SendOutcome
    {
        completed,
        missingFile,        // no regular file, or one that cannot be read
        peerOffline,        // no address known
        connectFailed,
        connectTimedOut,
        offerFailed,
        acceptTimedOut,
        refused,            // an answer other than "accept"
        writeFailed,
        writeStalled,       // the offer made no progress within the stall limit
        tooSlow,            // the receiver took the file slower than the rate floor
        fileEndedEarly,     // shorter now than when it was hashed
        completeTimedOut,
        rejected,           // "failed", or anything other than "complete"
        notTried,           // an earlier track found the peer not answering
        stopped             // the service is going or the transfer was cancelled
    };

    // A peer that lets a wait run out is likely to do so again: the call's
    // remaining tracks are not tried.
    static bool peerStoppedAnswering (SendOutcome outcome);

    // Shared with every posted notification, so one that arrives after the
    // service is gone finds it dead and does nothing.
    struct NotificationGate
    {
        std::atomic<bool> alive { true };
        std::atomic<bool> pending { false };
    };

    void run() override;
    void loadIdentity();
    void announce();
    void receiveAnnouncements();
    void acceptConnections();
    void notifyListeners();
    void deliverNotification();

    // One track's send; fills in the transfer's manifest and byte count and
    // lists each state it reaches.
    SendOutcome sendFile (const DeviceRecord& device, const LibraryTrack& track, LinkTransfer& transfer);

    // The sends of one sendTracks call, on the send thread.
    void runSends (const DeviceRecord& device, std::vector<std::pair<LibraryTrack, LinkTransfer>> sends);

    // The running send ends: the service is going, or its transfer was cancelled.
    bool sendShouldStop (const std::string& transferId) const;

    // Confirms exactly this pairing (blocking): true when the device was stored.
    bool confirmShownPairing (const PendingPairing& shown);

    DeviceStore& deviceStore;
    SettingsStore& settings;
    LibraryStore& library;
    const LinkEndpoints linkEndpoints;
    const TransferRateFloor rateFloor;
    const int writeStallMs;

    LinkState state;

    std::atomic<bool> searching { true };
    std::atomic<bool> discoverable { true };
    std::atomic<int64_t> searchStartedMs { 0 }; // LinkConnection::monotonicMs

    std::string publicKey;
    std::string privateKey;
    std::string deviceId;

    juce::ListenerList<Listener> listeners;
    std::unique_ptr<juce::DatagramSocket> discoverySocket;
    std::unique_ptr<juce::StreamingSocket> serviceSocket;

    std::unique_ptr<LinkResponder> responder;
    std::unique_ptr<LinkSessions> sessions;
    std::shared_ptr<NotificationGate> notificationGate = std::make_shared<NotificationGate>();

    // Set first in the destructor: every blocking step of the workers ends.
    std::atomic<bool> stopping { false };
    std::unique_ptr<LinkWorker> sendWorker;
    std::unique_ptr<LinkWorker> pairingWorker;
};

} // namespace tavro::app
