/*
 * Answers every lookup with the empty value of its return type, so callers follow their ordinary
 * nothing-found path and need no special case for a catalogue that is absent.
 */
#include "core/verse/CatalogueGateway.h"

namespace tavro::app
{

// Neither argument is read, so no limit, zero or negative included, changes the answer.
std::vector<CatalogueTrack> OfflineCatalogueGateway::search (const std::string&, int) const
{
    return {};
}

std::optional<CatalogueTrack> OfflineCatalogueGateway::trackByCloudId (const std::string&) const
{
    return std::nullopt;
}

std::optional<std::string> OfflineCatalogueGateway::playableReference (const std::string&) const
{
    return std::nullopt;
}

std::string OfflineCatalogueGateway::statusText() const
{
    return "The Korvane Didir catalogue arrives in a later release. My Tavro works without an account, and always will.";
}

} // namespace tavro::app
