/*
 * Gives a link service that implements only the pure virtual operations its default answers:
 * optional queries report nothing or false and the setters do nothing. The Async pairing calls run
 * their blocking counterparts on the calling thread. pendingPairing() is built from the two
 * virtual id and code getters, so overriding those is enough to make it and confirmPairingAsync()
 * work.
 */
#include "core/link/TavroLinkService.h"

namespace tavro::app
{

bool TavroLinkService::retryTransfer (const std::string&)                  { return false; }
bool TavroLinkService::renameDevice (const std::string&, const std::string&) { return false; }
std::string TavroLinkService::localDeviceName() const                     { return "This device"; }
void TavroLinkService::setLocalDeviceName (const std::string&)            {}
bool TavroLinkService::isDiscoverable() const                             { return false; }
void TavroLinkService::setDiscoverable (bool)                             {}
void TavroLinkService::searchAgain()                                      {}
bool TavroLinkService::isSearching() const                                { return false; }
std::optional<std::string> TavroLinkService::pendingPairingDeviceId() const { return std::nullopt; }
std::optional<std::string> TavroLinkService::pendingPairingCode() const   { return std::nullopt; }
PairingActivity TavroLinkService::pairingActivity() const                 { return {}; }
void TavroLinkService::cancelPairing (const PendingPairing&)             {}

void TavroLinkService::beginPairingAsync (const std::string& deviceId)
{
    (void) beginPairing (deviceId);
}

void TavroLinkService::confirmPairingAsync (const PendingPairing& shown)
{
    // Only id and code are compared, since the base record holds nothing more: with 1234 shown and
    // 5678 now pending for the same device, nothing is confirmed.
    const auto pending = pendingPairing();

    if (pending.has_value() && pending->deviceId == shown.deviceId && pending->code == shown.code)
        (void) confirmPairing (shown.deviceId);
}

std::optional<PendingPairing> TavroLinkService::pendingPairing() const
{
    const auto id = pendingPairingDeviceId();
    const auto code = pendingPairingCode();

    // An id without a code, or the reverse, counts as no pairing.
    if (! id.has_value() || ! code.has_value())
        return std::nullopt;

    PendingPairing pairing;
    pairing.deviceId = *id;
    pairing.code = *code;
    pairing.device.id = *id;
    return pairing;
}

} // namespace tavro::app
