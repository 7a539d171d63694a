/*
 * Serves the sharing feed out of the library store. Reading the feed first seeds demonstration
 * rows if the store holds none, then lays this run's resonance marks over the stored rows. Sharing
 * runs checkShare, looks the track up again, works out the rights basis and saves one row. Sharing
 * and resonating do not depend on the listener having entered the Verse.
 */
#include "core/verse/OfflineVerseGateway.h"

#include "core/infra/Logger.h"
#include "core/library/LibraryService.h"
#include "core/library/LibraryStore.h"
#include "core/verse/CatalogueGateway.h"

#include <juce_core/juce_core.h>

namespace tavro::app
{

namespace
{

// 24 hours: 24 * 60 * 60 * 1000 ms. It counts from sharedAtMs, so a row seeded as 15 minutes old
// expires 23 h 45 min after seeding.
constexpr std::int64_t shareLifetimeMs = 86'400'000;

struct DemonstrationShare
{
    const char* shareId;
    const char* cloudTrackId;   // nullptr for none
    std::int64_t minutesAgo;
    std::int32_t listeners;
    std::int32_t resonances;
    double momentum;
    // Saved as written here, without asking rightsBasisFor, so seeding needs neither the catalogue
    // nor the library.
    VerseRightsBasis rightsBasis;
    const char* title;
    const char* artist;
    const char* album;
    const char* sharer;
};

// Invented recordings, artists and towns: none of them exists.
constexpr DemonstrationShare demonstrationShares[] {
    { "mock-1", "kv-demo-001", 2, 14, 6, 0.82, VerseRightsBasis::korvaneCatalogue,
      "Glasshouse Morning", "Quillon Harte", "Northbound Letters", "A listener in Velmora" },
    { "mock-2", nullptr, 9, 8, 3, 0.61, VerseRightsBasis::unavailable,
      "Tidelines", "Saffi and the Low Tide Choir", "Salt and Static", "Night owl in Ostrikan" },
    { "mock-3", "kv-demo-003", 15, 22, 11, 0.74, VerseRightsBasis::korvaneCatalogue,
      "Paper Comets", "Orvel Dune", "A Map of Small Hours", "Someone in Caldervale" },
};

VerseShareCheck refusal (int status, const char* message)
{
    return { status, message };
}

} // namespace

OfflineVerseGateway::OfflineVerseGateway (LibraryService& libraryToUse, CatalogueGateway& catalogueToUse,
                                          LibraryStore& storeToUse)
    : library (libraryToUse), catalogue (catalogueToUse), store (storeToUse)
{
}

bool OfflineVerseGateway::enterVerse()
{
    const std::lock_guard<std::mutex> lock (mutex);
    inVerse = true;
    return true;
}

void OfflineVerseGateway::leaveVerse()
{
    const std::lock_guard<std::mutex> lock (mutex);
    inVerse = false;
}

bool OfflineVerseGateway::isInVerse() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return inVerse;
}

std::vector<VerseShare> OfflineVerseGateway::feed()
{
    seedDemonstrationFeed();

    auto shares = store.verseShares();

    // Taken only after seeding has returned: seedDemonstrationFeed locks the same mutex, which is
    // not recursive, so holding it across that call would deadlock. The loop then overwrites
    // whatever userResonated the store returned with this run's own marks.
    const std::lock_guard<std::mutex> lock (mutex);
    for (auto& share : shares)
        share.userResonated = resonatedShareIds.count (share.shareId) != 0;
    return shares;
}

void OfflineVerseGateway::seedDemonstrationFeed()
{
    // Held across the store calls too, so a second caller waits and then finds demoSeeded set
    // instead of seeding the same rows again.
    const std::lock_guard<std::mutex> lock (mutex);
    if (demoSeeded)
        return;

    // Once any row exists, the listener's own shares included, the feed is
    // left as it stands: the demonstration is only for an empty cache.
    if (! store.verseShares().empty())
    {
        // Also ends the question for this run: a cache emptied later is not seeded again by this
        // gateway.
        demoSeeded = true;
        return;
    }

    // Read once so that all rows are dated from the same instant and their spacing is exact.
    const auto now = juce::Time::currentTimeMillis();
    for (const auto& demo : demonstrationShares)
    {
        VerseShare share;
        share.shareId = demo.shareId;
        share.track.referenceId = std::string ("ref-") + demo.shareId;
        share.track.title = demo.title;
        share.track.artist = demo.artist;
        share.track.album = demo.album;
        // The test is needed because building a std::string from a null pointer is undefined; a
        // skipped row keeps an empty optional.
        if (demo.cloudTrackId != nullptr)
            share.track.cloudTrackId = demo.cloudTrackId;
        share.durationSeconds = 240.0;
        share.sharerDisplayName = demo.sharer;
        // For mock-2, 9 * 60'000 puts the share 540,000 ms before now.
        share.sharedAtMs = now - demo.minutesAgo * 60'000;
        share.expiresAtMs = share.sharedAtMs + shareLifetimeMs;
        share.listenerCount = demo.listeners;
        share.resonateCount = demo.resonances;
        share.momentum = demo.momentum;
        share.rightsBasis = demo.rightsBasis;

        // A failed row is not retried: the demonstration is decoration, and
        // seeding again would duplicate the rows that did go in.
        [[maybe_unused]] const bool stored = store.saveVerseShare (share, std::nullopt, false);
    }
    demoSeeded = true;
}

// The first failing test decides the answer, so a signed-out listener asking about an unknown
// track gets signInRequired, not trackGone. The null test on the track must precede the reads of
// its origin and cloud id.
VerseShareCheck OfflineVerseGateway::checkShare (const std::string& trackId)
{
    if (! catalogue.isSignedIn())
        return refusal (VerseShareCheck::signInRequired, "Sign in to share what you are playing into the Korvane Verse.");

    const auto track = library.trackById (trackId);
    if (! track.has_value())
        return refusal (VerseShareCheck::trackGone, "That track is no longer in your library.");

    if (track->origin != TrackSource::catalogue)
        return refusal (VerseShareCheck::localTrack,
                        "Sharing sends a reference to a Korvane Didir recording, never your audio file. "
                        "Local tracks cannot be uploaded to the Verse.");

    if (! track->cloudTrackId.has_value() || track->cloudTrackId->empty())
        return refusal (VerseShareCheck::noCloudReference,
                        "This catalogue track does not have a cloud reference yet, so it cannot be shared.");

    return {};
}

bool OfflineVerseGateway::share (const std::string& trackId, const std::optional<std::string>& message)
{
    const auto check = checkShare (trackId);
    if (check.status == VerseShareCheck::signInRequired)
    {
        Logger::instance().info ("verse", "share blocked: not signed in");
        return false;
    }
    if (check.status == VerseShareCheck::localTrack)
    {
        Logger::instance().info ("verse", "share blocked: local track");
        return false;
    }
    if (check.status != VerseShareCheck::canShare)
        return false;

    // checkShare hands back only a status, so the track is fetched again, and it may have gone
    // since the check.
    const auto track = library.trackById (trackId);
    if (! track.has_value())
        return false;

    VerseShare share;
    // A new id for each call, so sharing one track twice gives two separate rows; the reference id
    // is derived from it and differs too.
    share.shareId = juce::Uuid().toString().toStdString();
    share.track.referenceId = "ref-" + share.shareId;
    share.track.title = track->title;
    share.track.artist = track->artist;
    share.track.album = track->album;
    share.track.cloudTrackId = track->cloudTrackId;
    share.track.contentFingerprint = track->fingerprint;
    share.durationSeconds = track->durationSeconds;
    share.sharerDisplayName = "You";
    share.sharedAtMs = juce::Time::currentTimeMillis();
    share.expiresAtMs = share.sharedAtMs + shareLifetimeMs;
    share.listenerCount = 1;
    share.resonateCount = 0;
    share.momentum = 0.95;
    // Must follow the cloud id and fingerprint assignments above, since those are the two fields
    // rightsBasisFor reads.
    share.rightsBasis = rightsBasisFor (share.track);

    return store.saveVerseShare (share, message, true);
}

// Tries the catalogue first and the library second, so a recording found in both counts as
// korvaneCatalogue.
VerseRightsBasis OfflineVerseGateway::rightsBasisFor (const VerseTrackReference& reference)
{
    if (reference.cloudTrackId.has_value() && ! reference.cloudTrackId->empty())
    {
        const auto playable = catalogue.playableReference (*reference.cloudTrackId);
        // Either answer is enough: the track lookup runs only when there is no non-empty playable
        // reference.
        if ((playable.has_value() && ! playable->empty()) || catalogue.trackByCloudId (*reference.cloudTrackId).has_value())
            return VerseRightsBasis::korvaneCatalogue;
    }

    // An empty fingerprint must not reach the loop, where it could equal that of an unrelated
    // track that has an empty one as well.
    if (! reference.contentFingerprint.has_value() || reference.contentFingerprint->empty())
        return VerseRightsBasis::unavailable;

    // The sort order does not affect the result, as any match gives the same answer.
    for (const auto& track : library.tracks (TrackSort::Title))
        if (track.fingerprint == reference.contentFingerprint && track.availability == TrackAvailability::available)
            return VerseRightsBasis::listenersOwnCopy;

    return VerseRightsBasis::unavailable;
}

// Changes the mark first, then the store, and undoes the mark if the write is refused. Two calls
// in a row with true therefore send a single +1 to the store, not two.
bool OfflineVerseGateway::setResonated (const std::string& shareId, bool resonated)
{
    {
        // This scope ends before the store is called, which also lets the rollback below lock the
        // mutex again.
        const std::lock_guard<std::mutex> lock (mutex);
        const bool marked = resonatedShareIds.count (shareId) != 0;
        if (marked == resonated)
            return true;
        if (resonated)
            resonatedShareIds.insert (shareId);
        else
            resonatedShareIds.erase (shareId);
    }

    if (store.setVerseResonated (shareId, resonated, resonated ? +1 : -1))
        return true;

    // Keeping the mark after a refused write would make the next toggle
    // "succeed" without storing anything, and the count would drift.
    const std::lock_guard<std::mutex> lock (mutex);
    // An exact undo: the early return above guarantees that the mark stood the other way before
    // this call.
    if (resonated)
        resonatedShareIds.erase (shareId);
    else
        resonatedShareIds.insert (shareId);
    return false;
}

} // namespace tavro::app
