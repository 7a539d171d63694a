/*
 * Supplies the two texts this service reports: its reason for being unavailable, and the device
 * name, where an empty one becomes "This device".
 */
#include "core/link/UnavailableTavroLinkService.h"

#include <utility>

namespace tavro::app
{

UnavailableTavroLinkService::UnavailableTavroLinkService (std::string name)
    : deviceName (name.empty() ? std::string ("This device") : std::move (name))
{
}

std::string UnavailableTavroLinkService::unavailableReason() const
{
    return "Revir Oduv is not available in this build: this player cannot find, pair with or send to other devices yet.";
}

} // namespace tavro::app
