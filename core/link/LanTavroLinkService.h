#pragma once

#include "core/link/LinkResponder.h"
#include "core/link/LinkWire.h"
#include "core/link/TavroLinkService.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace tavro::app
{

class DeviceStore;
class LibraryStore;
class SettingsStore;

// The device link over the local network: this device's lasting identity,
// announcements every 2 s while discoverable, the devices heard announcing,
// and the answering of connections on the service port.
//
// Threads: the public operations run on the message thread. The thread
// "TavroLinkNetwork" announces, receives announcements (at most
// maximumDatagramsPerPass a pass) and serves one waiting connection a pass,
// then waits 80 ms. Every wait of the thread, a served connection's included,
// ends within a poll slice once the thread is asked to exit, so the
// destructor never has to kill it.
//
// `mutex` guards discovered, hostAddresses, pendingPairing, transferList and
// deviceName; no socket or database work happens while it is held. Both maps
// keep at most maximumPeers entries: a host inventing ids cannot grow them.
//
// Listeners hear of changes on the message thread, never after the service is
// gone; while one notification waits to be delivered no other is posted, so a
// flood of datagrams cannot flood the message queue.
//
// Pairing and transfers are not part of this build: their operations answer
// as a failed attempt does.
class LanTavroLinkService final : public TavroLinkService,
                                  private juce::Thread
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void linkStateChanged() {}
    };

    static constexpr size_t maximumPeers = 256;
    static constexpr int maximumDatagramsPerPass = 64;
    static constexpr int passWaitMs = 80;
    static constexpr int announceIntervalMs = 2000;
    static constexpr int searchDurationMs = 8000;
    static constexpr int stopLimitMs = 4000;

    // Reads or makes this device's identity (making a key pair takes seconds),
    // then starts the network thread. The stores must outlive the service.
    LanTavroLinkService (DeviceStore& deviceStore, SettingsStore& settings, LibraryStore& library,
                         LinkEndpoints endpoints = {});
    ~LanTavroLinkService() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    bool isAvailable() const override { return true; }
    std::string unavailableReason() const override { return {}; }
    std::vector<DeviceRecord> discoveredDevices() const override;
    std::vector<DeviceRecord> pairedDevices() const override;

    std::optional<std::string> beginPairing (const std::string& deviceId) override;
    bool confirmPairing (const std::string& deviceId) override;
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

private:
    struct KnownAddress
    {
        std::string address;
        int64_t seenMs = 0;
    };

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
    void serveOneConnection();
    void rememberPeer (DiscoveredPeer peer, const std::set<std::string>& pairedIds);
    void notifyListeners();
    void deliverNotification();

    DeviceStore& deviceStore;
    SettingsStore& settings;
    LibraryStore& library;
    const LinkEndpoints linkEndpoints;

    mutable std::mutex mutex;
    std::map<std::string, DiscoveredPeer> discovered;
    std::map<std::string, KnownAddress> hostAddresses;
    std::optional<PendingPairing> pendingPairing;
    std::vector<LinkTransfer> transferList;

    std::atomic<bool> searching { true };
    std::atomic<bool> discoverable { true };
    std::atomic<int64_t> searchStartedMs { 0 };

    std::string deviceName;
    std::string publicKey;
    std::string privateKey;
    std::string deviceId;

    juce::ListenerList<Listener> listeners;
    std::unique_ptr<juce::DatagramSocket> discoverySocket;
    std::unique_ptr<juce::StreamingSocket> serviceSocket;

    LinkResponder responder;
    std::shared_ptr<NotificationGate> notificationGate = std::make_shared<NotificationGate>();
};

} // namespace tavro::app
