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

} // namespace tavro::app
