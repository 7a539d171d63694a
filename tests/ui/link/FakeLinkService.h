/*
 * Keeps its whole state in public fields: a test writes devices, transfers and pairing state into
 * them, and the queries return what they hold. Actions such as confirming or cancelling append a
 * line of text to calls and leave the pairing state alone, so a confirmed device joins paired only
 * if the test puts it there. No method here notifies the listeners; a test that wants the page
 * told of a change calls them itself.
 */
#pragma once

// A link service for the link page's tests and benchmark: it answers what the test
// sets and records what the page asks of it.

#include "core/link/TavroLinkService.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tavro::test
{

class FakeLinkService final : public app::TavroLinkService
{
public:
    void addListener (Listener* listener) override { listeners.push_back (listener); }
    // Removes every entry equal to the pointer, so a listener added twice is gone after one call.
    void removeListener (Listener* listener) override { std::erase (listeners, listener); }
    bool isAvailable() const override { return true; }
    std::string unavailableReason() const override { return {}; }
    std::vector<app::DeviceRecord> discoveredDevices() const override { return discovered; }
    std::vector<app::DeviceRecord> pairedDevices() const override { return paired; }

    std::optional<std::string> beginPairing (const std::string& id) override { calls.push_back ("begin " + id); return std::nullopt; }
    bool confirmPairing (const std::string& id) override { calls.push_back ("confirm " + id); return true; }
    bool revokeDevice (const std::string& id) override
    {
        calls.push_back ("revoke " + id);
        const auto before = paired.size();
        std::erase_if (paired, [&] (const app::DeviceRecord& d) { return d.id == id; });
        // True only if a record went. With a and b paired, revoking a takes the size from 2 to 1;
        // revoking it again leaves 1 and returns false, yet both calls are recorded.
        return paired.size() != before;
    }
    bool renameDevice (const std::string& id, const std::string& name) override { calls.push_back ("rename " + id + " to " + name); return true; }

    // Leaves no trace in calls and returns an empty list whatever it is given.
    std::vector<std::string> sendTracks (const std::string&, const std::vector<std::string>&) override { return {}; }
    std::vector<app::LinkTransfer> transfers() const override { return transferList; }
    bool cancelTransfer (const std::string& id) override { calls.push_back ("cancel " + id); return true; }
    bool retryTransfer (const std::string& id) override { calls.push_back ("retry " + id); return true; }
    std::vector<std::string> messages() const override { return {}; }

    std::string localDeviceName() const override { return deviceName; }
    // Recorded in names, not in calls; setting the same name twice gives two entries.
    void setLocalDeviceName (const std::string& name) override { names.push_back (name); deviceName = name; }
    bool isDiscoverable() const override { return discoverable; }
    void setDiscoverable (bool on) override { calls.push_back (on ? "discoverable on" : "discoverable off"); discoverable = on; }
    void searchAgain() override { calls.push_back ("search"); }
    bool isSearching() const override { return searching; }
    std::optional<std::string> pendingPairingDeviceId() const override { return pendingId; }
    std::optional<std::string> pendingPairingCode() const override { return pendingCode; }
    std::optional<app::PendingPairing> pendingPairing() const override
    {
        // The base class decides whether a pairing is pending. The address and name are filled in
        // only when it returns one, so setting those two fields alone shows nothing.
        auto pairing = TavroLinkService::pendingPairing();
        if (pairing.has_value())
        {
            pairing->address = pendingAddress;
            pairing->device.name = pendingName;
        }
        return pairing;
    }
    app::PairingActivity pairingActivity() const override { return activity; }
    // Records only the device's id. pendingId and pendingCode keep their values until the test
    // clears them.
    void cancelPairing (const app::PendingPairing& shown) override { calls.push_back ("cancel pairing " + shown.deviceId); }

    std::vector<app::DeviceRecord> discovered, paired;
    std::vector<app::LinkTransfer> transferList;
    bool discoverable = true;
    bool searching = false;
    std::optional<std::string> pendingId, pendingCode;
    std::string pendingAddress, pendingName;
    app::PairingActivity activity;
    std::vector<std::string> calls;
    std::string deviceName = "Study Computer";
    std::vector<std::string> names;   // every name set, in order
    // Not owned: a listener has to remove itself before it is destroyed.
    std::vector<Listener*> listeners;
};

} // namespace tavro::test
