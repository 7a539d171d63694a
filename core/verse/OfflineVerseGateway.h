#pragma once

#include "core/verse/VerseGateway.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace tavro::app
{

class CatalogueGateway;
class LibraryService;
class LibraryStore;

/** The Verse as it works without a network: the feed is the library store's
    share cache, seeded once per database with a small demonstration feed, and
    a share is stored there and goes nowhere else.

    Which shares this listener resonated with is kept for the run only, so after
    a restart every share reads as not resonated until marked again.

    Called on the message thread. The library service, catalogue and store
    are not owned and must outlive the gateway.
*/
class OfflineVerseGateway final : public VerseGateway
{
public:
    OfflineVerseGateway (LibraryService& library, CatalogueGateway& catalogue, LibraryStore& store);

    OfflineVerseGateway (const OfflineVerseGateway&) = delete;
    OfflineVerseGateway& operator= (const OfflineVerseGateway&) = delete;

    /** Always true: nothing here needs a network. */
    bool isAvailable() override { return true; }
    std::string statusText() override { return {}; }

    bool enterVerse() override;
    void leaveVerse() override;
    bool isInVerse() const override;

    /** Seeds the demonstration feed into an empty cache first. */
    std::vector<VerseShare> feed() override;

    VerseShareCheck checkShare (const std::string& trackId) override;

    /** Stores a share of a catalogue track as this listener's own; false, with a
        log line for a listener not signed in or a local track, when the check
        refuses or the store fails.
    */
    bool share (const std::string& trackId, const std::optional<std::string>& message) override;

    /** Playable from the catalogue, from an available library copy with the same
        content fingerprint, else unavailable; never a licensed provider.
    */
    VerseRightsBasis rightsBasisFor (const VerseTrackReference& reference) override;

    /** Marking what is already marked (or unmarking what is not) succeeds without
        touching the store; when the store refuses, the mark is taken back too.
    */
    bool setResonated (const std::string& shareId, bool resonated) override;

private:
    void seedDemonstrationFeed();

    LibraryService& library;
    CatalogueGateway& catalogue;
    LibraryStore& store;

    mutable std::mutex mutex;   // guards the three below, and is held while seeding
    bool inVerse = false;
    bool demoSeeded = false;
    std::unordered_set<std::string> resonatedShareIds;
};

} // namespace tavro::app
