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
// this program).
class TavroLinkService
{
public:
    virtual ~TavroLinkService() = default;

    virtual bool isAvailable() const = 0;

    // Why the link cannot be used; empty while it is available.
    virtual std::string unavailableReason() const = 0;

    virtual std::vector<DeviceRecord> discoveredDevices() const = 0;
    virtual std::vector<DeviceRecord> pairedDevices() const = 0;

    // The pairing code to show, or nothing when pairing cannot begin.
    virtual std::optional<std::string> beginPairing (const std::string& deviceId) = 0;
    virtual bool confirmPairing (const std::string& deviceId) = 0;
    virtual bool revokeDevice (const std::string& deviceId) = 0;

    // The ids of the transfers that were started.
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
