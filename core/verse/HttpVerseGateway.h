#pragma once

#include "core/verse/VerseGateway.h"

#include <memory>
#include <string>

namespace tavro::app
{

class CatalogueGateway;
class LibraryService;
class LibraryStore;
class OfflineVerseGateway;
class SettingsStore;

/** The Verse when an endpoint is configured in the setting "verse.endpoint".

    The endpoint is only probed for reachability, once per run, the first time
    availability, the status text, the feed or a share needs it; the answer
    then holds for the run even if the setting changes. Sharing is refused
    while the endpoint is unreachable; everything else, sharing included, is
    the work of an offline gateway of its own, so no share leaves the machine.

    Called on the message thread; the probe blocks it for a few seconds at most.
    The library service, catalogue, store and settings are not owned and must
    outlive the gateway.
*/
class HttpVerseGateway final : public VerseGateway
{
public:
    HttpVerseGateway (LibraryService& library, CatalogueGateway& catalogue, LibraryStore& store, SettingsStore& settings);
    ~HttpVerseGateway() override;

    HttpVerseGateway (const HttpVerseGateway&) = delete;
    HttpVerseGateway& operator= (const HttpVerseGateway&) = delete;

    /** The endpoint is set and the probe found it reachable. */
    bool isAvailable() override;

    /** Empty while available; otherwise why not. */
    std::string statusText() override;

    bool enterVerse() override;
    void leaveVerse() override;
    bool isInVerse() const override;

    /** The offline feed, whether or not the endpoint is reachable. */
    std::vector<VerseShare> feed() override;

    VerseShareCheck checkShare (const std::string& trackId) override;

    /** False, with a log line, while the endpoint is unavailable. */
    bool share (const std::string& trackId, const std::optional<std::string>& message) override;

    VerseRightsBasis rightsBasisFor (const VerseTrackReference& reference) override;
    bool setResonated (const std::string& shareId, bool resonated) override;

private:
    std::string endpoint() const;

    SettingsStore& settings;
    std::unique_ptr<OfflineVerseGateway> offline;
    bool probed = false;
    bool reachable = false;
};

} // namespace tavro::app
