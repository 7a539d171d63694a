/*
 * Puts a reachability check in front of an offline gateway that does the actual work. The setting
 * and two flags decide availability; share is the one action that depends on it, and the other
 * calls are forwarded whatever the probe found.
 */
#include "core/verse/HttpVerseGateway.h"

#include "core/infra/Logger.h"
#include "core/infra/SettingsStore.h"
#include "core/verse/OfflineVerseGateway.h"
#include "core/verse/VerseEndpointProbe.h"

namespace tavro::app
{

HttpVerseGateway::HttpVerseGateway (LibraryService& library, CatalogueGateway& catalogue, LibraryStore& store,
                                    SettingsStore& settingsToUse)
    : settings (settingsToUse),
      offline (std::make_unique<OfflineVerseGateway> (library, catalogue, store))
{
}

// Defined here, where OfflineVerseGateway is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
HttpVerseGateway::~HttpVerseGateway() = default;

std::string HttpVerseGateway::endpoint() const
{
    return settings.getString ("verse.endpoint", "");
}

bool HttpVerseGateway::isAvailable()
{
    const auto address = endpoint();
    // Returns before the probe is marked as done, so an address entered later in the run still
    // gets its one probe.
    if (address.empty())
        return false;

    if (! probed)
    {
        // Marked whatever the outcome, so an unreachable endpoint does not block the message
        // thread again on every call.
        probed = true;
        reachable = probeVerseEndpoint (address);
    }
    return reachable;
}

std::string HttpVerseGateway::statusText()
{
    if (endpoint().empty())
        return "No Verse endpoint is configured. Add one in Settings when a backend is available.";
    // The empty address is handled above because isAvailable gives the same false for a missing
    // endpoint and an unreachable one.
    if (isAvailable())
        return {};
    return "The configured Verse endpoint could not be reached on this network.";
}

bool HttpVerseGateway::enterVerse()                 { return offline->enterVerse(); }
void HttpVerseGateway::leaveVerse()                 { offline->leaveVerse(); }
bool HttpVerseGateway::isInVerse() const            { return offline->isInVerse(); }

std::vector<VerseShare> HttpVerseGateway::feed()
{
    // Only so that the first look at the feed settles reachability.
    [[maybe_unused]] const bool available = isAvailable();
    return offline->feed();
}

// The endpoint plays no part in this check, so a track that passes it can still be refused by
// share.
VerseShareCheck HttpVerseGateway::checkShare (const std::string& trackId)
{
    return offline->checkShare (trackId);
}

bool HttpVerseGateway::share (const std::string& trackId, const std::optional<std::string>& message)
{
    if (! isAvailable())
    {
        Logger::instance().info ("verse", "share attempt while Verse endpoint unavailable");
        return false;
    }

    Logger::instance().info ("verse", "share attempt via configured endpoint");
    return offline->share (trackId, message);
}

VerseRightsBasis HttpVerseGateway::rightsBasisFor (const VerseTrackReference& reference)
{
    return offline->rightsBasisFor (reference);
}

bool HttpVerseGateway::setResonated (const std::string& shareId, bool resonated)
{
    return offline->setResonated (shareId, resonated);
}

} // namespace tavro::app
