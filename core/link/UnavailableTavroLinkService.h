#pragma once

#include "core/link/TavroLinkService.h"

namespace tavro::app
{

// The link service of a build without the network link: it reports itself
// unavailable with a reason, finds and pairs no device, sends nothing and
// starts no thread, opens no socket and makes no keys. It only knows this
// device's name, for the window's chrome.
class UnavailableTavroLinkService final : public TavroLinkService
{
public:
    explicit UnavailableTavroLinkService (std::string deviceName);

    // Nothing it reports ever changes: a listener has nothing to hear.
    void addListener (Listener*) override {}
    void removeListener (Listener*) override {}

    bool isAvailable() const override { return false; }
    std::string unavailableReason() const override;
    std::vector<DeviceRecord> discoveredDevices() const override { return {}; }
    std::vector<DeviceRecord> pairedDevices() const override { return {}; }
    std::optional<std::string> beginPairing (const std::string&) override { return std::nullopt; }
    bool confirmPairing (const std::string&) override { return false; }
    bool revokeDevice (const std::string&) override { return false; }
    std::vector<std::string> sendTracks (const std::string&, const std::vector<std::string>&) override { return {}; }
    std::vector<LinkTransfer> transfers() const override { return {}; }
    bool cancelTransfer (const std::string&) override { return false; }
    std::vector<std::string> messages() const override { return {}; }
    std::string localDeviceName() const override { return deviceName; }

private:
    std::string deviceName;
};

} // namespace tavro::app
