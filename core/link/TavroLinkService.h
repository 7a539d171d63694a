#pragma once

#include "core/link/LinkRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

// The device link as the rest of the program sees it: nearby and paired
// devices, pairing, sending tracks, the transfer list, and this device's name
// and visibility. Operations run on the calling thread (the message thread in
// this program). In LanTavroLinkService the ones that wait on the network
// either return at once and finish on a thread of the service (sendTracks,
// the ...Async operations) or block their caller (beginPairing,
// confirmPairing), which must then not be the message thread.
class TavroLinkService
{
public:
    // Hears that something the service reports may have changed: devices,
    // pairing, transfers, this device's name or visibility.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void linkStateChanged() {}
    };

    virtual ~TavroLinkService() = default;

    // Registers the listener (once however often it is added), or removes it;
    // message thread only. A listener hears of changes on the message thread
    // and must be removed before it is destroyed.
    virtual void addListener (Listener* listener) = 0;
    virtual void removeListener (Listener* listener) = 0;

    virtual bool isAvailable() const = 0;

    // Why the link cannot be used; empty while it is available.
    virtual std::string unavailableReason() const = 0;

    virtual std::vector<DeviceRecord> discoveredDevices() const = 0;
    virtual std::vector<DeviceRecord> pairedDevices() const = 0;

    // The pairing code to show, or nothing when pairing cannot begin.
    virtual std::optional<std::string> beginPairing (const std::string& deviceId) = 0;
    // True when this call stored the pending pairing's device.
    virtual bool confirmPairing (const std::string& deviceId) = 0;

    // Begins a pairing and returns without waiting for the device: the code
    // (pendingPairing) or the failure (pairingActivity) comes later, with a
    // change notification. The base class begins it on the calling thread.
    virtual void beginPairingAsync (const std::string& deviceId);

    // Confirms the pairing as it was shown (device, key, address and code),
    // and returns without waiting; when another pairing has taken its place,
    // nothing is confirmed. The base class confirms on the calling thread.
    virtual void confirmPairingAsync (const PendingPairing& shown);

    // Ends the pairing as it was shown, without a word to the other device;
    // when another pairing has taken its place, nothing ends. The base class
    // does nothing.
    virtual void cancelPairing (const PendingPairing& shown);

    // The pairing in progress. The base class knows only its id and code.
    virtual std::optional<PendingPairing> pendingPairing() const;

    // What this side's own pairing step is doing; none in the base class.
    virtual PairingActivity pairingActivity() const;
    virtual bool revokeDevice (const std::string& deviceId) = 0;

    // The ids of the transfers that were started. In LanTavroLinkService it
    // returns at once: the transfers are listed as offered and move through
    // their states on a thread of the service.
    virtual std::vector<std::string> sendTracks (const std::string& deviceId, const std::vector<std::string>& trackIds) = 0;
    virtual std::vector<LinkTransfer> transfers() const = 0;
    virtual bool cancelTransfer (const std::string& transferId) = 0;
    virtual bool retryTransfer (const std::string& transferId);
    virtual bool renameDevice (const std::string& deviceId, const std::string& name);

    // Text messages from devices; nothing fills them yet.
    virtual std::vector<std::string> messages() const = 0;

    virtual std::string localDeviceName() const;
    virtual void setLocalDeviceName (const std::string& name);
    virtual bool isDiscoverable() const;
    virtual void setDiscoverable (bool discoverable);
    virtual void searchAgain();
    virtual bool isSearching() const;
    virtual std::optional<std::string> pendingPairingDeviceId() const;
    virtual std::optional<std::string> pendingPairingCode() const;
};

} // namespace tavro::app
