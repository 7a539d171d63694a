/*
 * Exercises two gateways over a temporary SQLite database: OfflineVerseGateway, which works on the
 * local share cache, and HttpVerseGateway, which adds an endpoint probe in front of the same
 * behaviour. The fixture stores tracks and sets the columns that the share rules read; the
 * catalogue handed to a gateway decides sign-in and playability. Tests then compare returned
 * values with stored rows, log lines and accepted connections. One gateway object stands for one
 * run of the application, so a second one over the same store shows what outlives a run.
 */
#include "core/infra/Database.h"
#include "core/infra/Logger.h"
#include "core/infra/SettingsStore.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryService.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"
#include "core/verse/CatalogueGateway.h"
#include "core/verse/HttpVerseGateway.h"
#include "core/verse/OfflineVerseGateway.h"
#include "tests/infra/TempDatabase.h"
#include "tests/verse/LoopbackHttpServer.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tavro::app;

namespace
{
// These texts are compared in full with what checkShare returns, so a change of wording in the
// gateway has to be made here too.
const std::string signInMessage = "Sign in to share what you are playing into the Korvane Verse.";
const std::string localTrackMessage = "Sharing sends a reference to a Korvane Didir recording, never your audio file. "
                                      "Local tracks cannot be uploaded to the Verse.";
const std::string noCloudReferenceMessage = "This catalogue track does not have a cloud reference yet, so it cannot be shared.";
const std::string trackGoneMessage = "That track is no longer in your library.";

// A catalogue whose answers a test chooses.
struct ScriptedCatalogue final : CatalogueGateway
{
    // Signed in by default, so that tests using this catalogue get past the sign-in check and
    // reach the rules behind it.
    bool signedIn = true;
    std::map<std::string, std::string> playableReferences;
    std::set<std::string> knownRecordings;

    bool isAvailable() const override { return true; }
    bool isSignedIn() const override { return signedIn; }
    std::vector<CatalogueTrack> search (const std::string&, int) const override { return {}; }

    std::optional<CatalogueTrack> trackByCloudId (const std::string& id) const override
    {
        // A known recording comes back with nothing but its id filled in; the rights tests only
        // need a record to exist.
        if (knownRecordings.count (id) == 0)
            return std::nullopt;
        CatalogueTrack track;
        track.cloudTrackId = id;
        return track;
    }

    std::optional<std::string> playableReference (const std::string& id) const override
    {
        // An entry holding an empty string is returned as a present but empty optional, which is
        // not the same as no entry. The "kv-empty-reference" case depends on that difference.
        const auto found = playableReferences.find (id);
        return found == playableReferences.end() ? std::nullopt : std::optional<std::string> (found->second);
    }

    std::string statusText() const override { return {}; }
};

class VerseGatewayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::instance().clear();
    }

    /** A stored track; origin is the stored text of its source. */
    std::string addTrack (const std::string& title, const std::string& origin = "local",
                          const std::optional<std::string>& cloudTrackId = std::nullopt,
                          const std::optional<std::string>& fingerprint = std::nullopt,
                          TrackAvailability availability = TrackAvailability::available)
    {
        ExtractedMetadata metadata;
        metadata.title = title;
        metadata.artist = title + " Artist";
        metadata.album = title + " Album";
        metadata.durationSeconds = 187.5;
        metadata.codec = "flac";
        // The title also names the path, and the path is what setAvailability uses to find the
        // track, so tracks within one test need different titles. No file is written at this path.
        const auto path = temp.folder.getChildFile (title + ".flac");

        const auto id = store.upsertTrack (path, metadata, std::nullopt, std::nullopt, std::nullopt);
        // EXPECT is used because the ASSERT macros cannot be used in a function that returns a
        // value. If storing fails, the failure is recorded and the helper goes on with an empty id
        // instead of throwing.
        EXPECT_TRUE (id.has_value());

        // Writing these columns directly lets a test choose any origin text, including ones a
        // plain local import would not give. Parameters are bound by number, so ?1 is the id
        // although it stands last in the statement.
        auto update = database.prepare ("UPDATE tracks SET origin = ?2, cloud_track_id = ?3, fingerprint = ?4 WHERE id = ?1");
        EXPECT_TRUE (update.bindText (1, id.value_or ("")) && update.bindText (2, origin)
                     && update.bindOptionalText (3, cloudTrackId) && update.bindOptionalText (4, fingerprint));
        EXPECT_TRUE (update.execute());
        EXPECT_TRUE (store.setAvailability (path.getFullPathName().toStdString(), availability));
        return id.value_or ("");
    }

    // Reads the store and not feed(), because feed() may seed demonstration shares and would then
    // change what is being checked.
    std::optional<VerseShare> storedShare (const std::string& shareId)
    {
        for (const auto& share : store.verseShares())
            if (share.shareId == shareId)
                return share;
        return std::nullopt;
    }

    static std::vector<std::string> idsOf (const std::vector<VerseShare>& shares)
    {
        std::vector<std::string> ids;
        for (const auto& share : shares)
            ids.push_back (share.shareId);
        return ids;
    }

    static std::vector<std::string> verseLines() { return tavro::test::loggedMessages ("verse"); }

    // Members are built in this order and destroyed in reverse. The database reference needs temp,
    // the store and settings need the database, and the library needs the store and metadata, so
    // moving one of them up would use an object before it exists.
    tavro::test::TempDatabase temp;
    Database& database = temp.open (true);
    LibraryStore store { database };
    SettingsStore settings { database };
    MetadataService metadata;
    LibraryService library { store, metadata };
    OfflineCatalogueGateway offlineCatalogue;
    ScriptedCatalogue catalogue;
};

using Lines = std::vector<std::string>;
} // namespace

// ---- share check and sharing ----------------------------------------------------------

TEST_F (VerseGatewayTest, WithTheOfflineCatalogueEveryShareAsksTheListenerToSignIn)
{
    OfflineVerseGateway verse (library, offlineCatalogue, store);
    const auto catalogueTrack = addTrack ("Shareable", "korvane_catalogue", "kv-1");

    // The unknown id gets the sign-in answer too and not trackGone, which fixes the order: sign-in
    // is checked before the track is looked up.
    for (const auto& id : { catalogueTrack, std::string ("no-such-track") })
    {
        const auto check = verse.checkShare (id);
        EXPECT_EQ (check.status, VerseShareCheck::signInRequired);
        EXPECT_EQ (check.message, signInMessage);
    }

    EXPECT_FALSE (verse.share (catalogueTrack, std::string ("hello")));
    // One line in total: the two checkShare calls above log nothing, only the attempt to share
    // does.
    EXPECT_EQ (verseLines(), Lines { "share blocked: not signed in" });
    EXPECT_TRUE (store.verseShares().empty());
}

TEST_F (VerseGatewayTest, ChecksASignedInShareByTheTracksOriginAndCloudReference)
{
    OfflineVerseGateway verse (library, catalogue, store);

    struct Case
    {
        std::string name;
        std::string trackId;
        int status;
        std::string message;
    };
    // Origin is judged before the cloud id, so track D is refused as local although it has "kv-4".
    // An empty cloud id and an absent one give the same answer. Each addTrack call runs while the
    // array is being filled, so all the tracks exist before the first check.
    const Case cases[] {
        { "catalogue track with a cloud id", addTrack ("A", "korvane_catalogue", "kv-1"), VerseShareCheck::canShare, "" },
        { "catalogue track with an empty cloud id", addTrack ("B", "korvane_catalogue", ""), VerseShareCheck::noCloudReference, noCloudReferenceMessage },
        { "catalogue track without a cloud id", addTrack ("C", "korvane_catalogue"), VerseShareCheck::noCloudReference, noCloudReferenceMessage },
        { "local track, even with a cloud id", addTrack ("D", "local", "kv-4"), VerseShareCheck::localTrack, localTrackMessage },
        { "track from a device", addTrack ("E", "imported_device", "kv-5"), VerseShareCheck::localTrack, localTrackMessage },
        { "Verse reference", addTrack ("F", "verse_reference", "kv-6"), VerseShareCheck::localTrack, localTrackMessage },
        { "unknown track", "no-such-track", VerseShareCheck::trackGone, trackGoneMessage },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto check = verse.checkShare (c.trackId);
        EXPECT_EQ (check.status, c.status);
        EXPECT_EQ (check.message, c.message);
    }
}

TEST_F (VerseGatewayTest, RefusedSharesStoreNothingAndOnlyALocalTrackIsLogged)
{
    OfflineVerseGateway verse (library, catalogue, store);

    EXPECT_FALSE (verse.share (addTrack ("Local"), std::nullopt));
    EXPECT_FALSE (verse.share (addTrack ("No Reference", "korvane_catalogue", ""), std::nullopt));
    EXPECT_FALSE (verse.share ("no-such-track", std::nullopt));

    // Comparing the whole list also proves that the missing cloud reference and the unknown track
    // were refused without a line.
    EXPECT_EQ (verseLines(), Lines { "share blocked: local track" });
    EXPECT_TRUE (store.verseShares().empty());
}

TEST_F (VerseGatewayTest, ASharedCatalogueTrackIsStoredAsTheListenersOwnReference)
{
    OfflineVerseGateway verse (library, catalogue, store);
    // Gives the listener a local track with the same fingerprint as the one shared below. The
    // scripted catalogue has neither a playable reference nor a record for "kv-7", so this copy is
    // what the rights basis can rest on.
    addTrack ("Own Copy", "local", std::nullopt, std::string ("fp-1"));
    const auto trackId = addTrack ("Shared", "korvane_catalogue", "kv-7", std::string ("fp-1"));

    // The gateway reads the real clock, so the time of sharing can only be bounded by a reading
    // before and one after the call.
    const auto before = juce::Time::currentTimeMillis();
    ASSERT_TRUE (verse.share (trackId, std::string ("for the bus ride")));
    const auto after = juce::Time::currentTimeMillis();

    const auto shares = store.verseShares();
    ASSERT_EQ (shares.size(), 1u);
    const auto& share = shares.front();

    // A share id is 32 lower-case hexadecimal digits without separators, and the reference id is
    // built from it.
    EXPECT_EQ (share.shareId.size(), 32u);
    EXPECT_EQ (share.shareId.find_first_not_of ("0123456789abcdef"), std::string::npos);
    EXPECT_EQ (share.track.referenceId, "ref-" + share.shareId);
    EXPECT_EQ (share.track.title, "Shared");
    EXPECT_EQ (share.track.artist, "Shared Artist");
    EXPECT_EQ (share.track.album, "Shared Album");
    EXPECT_EQ (share.track.cloudTrackId, std::optional<std::string> ("kv-7"));
    EXPECT_EQ (share.track.contentFingerprint, std::optional<std::string> ("fp-1"));
    EXPECT_FALSE (share.track.artworkUrl.has_value());
    EXPECT_DOUBLE_EQ (share.durationSeconds, 187.5);
    EXPECT_EQ (share.sharerDisplayName, "You");
    EXPECT_GE (share.sharedAtMs, before);
    EXPECT_LE (share.sharedAtMs, after);
    // A share lasts one day: 24 * 60 * 60 * 1000 = 86'400'000 ms.
    EXPECT_EQ (share.expiresAtMs, share.sharedAtMs + 86'400'000);
    EXPECT_EQ (share.listenerCount, 1);
    EXPECT_EQ (share.resonateCount, 0);
    EXPECT_DOUBLE_EQ (share.momentum, 0.95);
    // The catalogue cannot play kv-7, but the listener holds a copy with the same fingerprint.
    EXPECT_EQ (share.rightsBasis, VerseRightsBasis::listenersOwnCopy);

    // The message and the own-share flag are handed to the store beside the VerseShare and not
    // inside it, so they are read straight from the row.
    auto row = database.prepare ("SELECT message, is_own_share FROM verse_share_cache WHERE share_id = ?1");
    ASSERT_TRUE (row.bindText (1, share.shareId));
    ASSERT_TRUE (row.step());
    EXPECT_EQ (row.columnText (0), "for the bus ride");
    EXPECT_EQ (row.columnInt64 (1), 1);
    EXPECT_TRUE (verseLines().empty());
}

TEST_F (VerseGatewayTest, EverySharingGetsANewShare)
{
    OfflineVerseGateway verse (library, catalogue, store);
    const auto trackId = addTrack ("Twice", "korvane_catalogue", "kv-8");

    ASSERT_TRUE (verse.share (trackId, std::nullopt));
    ASSERT_TRUE (verse.share (trackId, std::nullopt));

    // Two rows with different ids show that a share id does not come from the track and that
    // sharing again does not replace the earlier share.
    const auto ids = idsOf (store.verseShares());
    ASSERT_EQ (ids.size(), 2u);
    EXPECT_NE (ids[0], ids[1]);
}

TEST_F (VerseGatewayTest, AShareTheStoreCannotWriteIsReportedAsNotShared)
{
    OfflineVerseGateway verse (library, catalogue, store);
    const auto trackId = addTrack ("Unlucky", "korvane_catalogue", "kv-9");
    // The track itself passes every share rule, so with the table gone the false result can only
    // come from the failed write.
    ASSERT_TRUE (database.exec ("DROP TABLE verse_share_cache"));

    EXPECT_FALSE (verse.share (trackId, std::nullopt));
}

// ---- rights basis -----------------------------------------------------------------------

TEST_F (VerseGatewayTest, TheRightsBasisComesFromTheCatalogueThenAnAvailableOwnCopy)
{
    // Sets up two ways for the catalogue to vouch for a recording, a playable reference and a
    // plain record, plus an empty reference that must not count as either.
    catalogue.playableReferences = { { "kv-playable", "stream:kv-playable" }, { "kv-empty-reference", "" } };
    catalogue.knownRecordings = { "kv-known" };
    addTrack ("Available Copy", "local", std::nullopt, std::string ("fp-here"));
    // This copy and the next are stored like the first one except for their availability, so that
    // alone explains why their fingerprints give no rights.
    addTrack ("Missing Copy", "local", std::nullopt, std::string ("fp-missing"), TrackAvailability::missing);
    addTrack ("Unreadable Copy", "local", std::nullopt, std::string ("fp-unreadable"), TrackAvailability::unreadable);
    OfflineVerseGateway verse (library, catalogue, store);

    struct Case
    {
        std::string name;
        std::optional<std::string> cloudTrackId;
        std::optional<std::string> fingerprint;
        VerseRightsBasis expected;
    };
    // The catalogue is asked first: "kv-known" with "fp-here" has both grounds and gets
    // korvaneCatalogue. "kv-unknown" with "fp-here" falls through to the fingerprint, finds the
    // available copy and gets listenersOwnCopy. "FP-HERE" matches no copy because letter case
    // counts.
    const Case cases[] {
        { "playable in the catalogue", "kv-playable", std::nullopt, VerseRightsBasis::korvaneCatalogue },
        { "a catalogue record", "kv-known", std::string ("fp-here"), VerseRightsBasis::korvaneCatalogue },
        { "an empty playable reference falls through", "kv-empty-reference", std::nullopt, VerseRightsBasis::unavailable },
        { "unknown to the catalogue, own copy", "kv-unknown", std::string ("fp-here"), VerseRightsBasis::listenersOwnCopy },
        { "empty cloud id, own copy", std::string (""), std::string ("fp-here"), VerseRightsBasis::listenersOwnCopy },
        { "no fingerprint", "kv-unknown", std::nullopt, VerseRightsBasis::unavailable },
        { "empty fingerprint", std::nullopt, std::string (""), VerseRightsBasis::unavailable },
        { "copy is missing", std::nullopt, std::string ("fp-missing"), VerseRightsBasis::unavailable },
        { "copy is unreadable", std::nullopt, std::string ("fp-unreadable"), VerseRightsBasis::unavailable },
        { "fingerprints compare exactly", std::nullopt, std::string ("FP-HERE"), VerseRightsBasis::unavailable },
        { "nothing to go on", std::nullopt, std::nullopt, VerseRightsBasis::unavailable },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only the two fields under test are set; title, artist and reference id stay at their
        // defaults and must not matter.
        VerseTrackReference reference;
        reference.cloudTrackId = c.cloudTrackId;
        reference.contentFingerprint = c.fingerprint;
        EXPECT_EQ (verse.rightsBasisFor (reference), c.expected);
    }
}

// ---- feed and demonstration shares ------------------------------------------------------

TEST_F (VerseGatewayTest, TheFirstFeedOfAnEmptyCacheIsTheDemonstrationFeedNewestFirst)
{
    OfflineVerseGateway verse (library, offlineCatalogue, store);

    const auto before = juce::Time::currentTimeMillis();
    const auto feed = verse.feed();
    const auto after = juce::Time::currentTimeMillis();

    // This has to be an ASSERT, because the code below indexes feed and expected side by side and
    // relies on there being exactly three shares.
    ASSERT_EQ (idsOf (feed), (std::vector<std::string> { "mock-1", "mock-2", "mock-3" }));

    struct Expected
    {
        std::optional<std::string> cloudTrackId;
        std::int64_t agoMs;
        std::int32_t listeners, resonances;
        double momentum;
        VerseRightsBasis rights;
    };
    // The ages are 2, 9 and 15 minutes, which is why newest first gives mock-1, mock-2, mock-3.
    // The second has no cloud id and so no rights; the other two count as catalogue recordings
    // even though the gateway uses the offline catalogue.
    const Expected expected[] {
        { std::string ("kv-demo-001"), 120'000, 14, 6, 0.82, VerseRightsBasis::korvaneCatalogue },
        { std::nullopt, 540'000, 8, 3, 0.61, VerseRightsBasis::unavailable },
        { std::string ("kv-demo-003"), 900'000, 22, 11, 0.74, VerseRightsBasis::korvaneCatalogue },
    };

    std::set<std::string> titles, sharers;
    for (size_t i = 0; i < feed.size(); ++i)
    {
        const auto& share = feed[i];
        SCOPED_TRACE (share.shareId);
        EXPECT_EQ (share.track.referenceId, "ref-" + share.shareId);
        EXPECT_EQ (share.track.cloudTrackId, expected[i].cloudTrackId);
        EXPECT_FALSE (share.track.contentFingerprint.has_value());
        EXPECT_FALSE (share.track.artworkUrl.has_value());
        // The share time is the seeding time minus the age, so both clock readings are shifted by
        // the same age before comparing.
        EXPECT_GE (share.sharedAtMs, before - expected[i].agoMs);
        EXPECT_LE (share.sharedAtMs, after - expected[i].agoMs);
        EXPECT_EQ (share.expiresAtMs, share.sharedAtMs + 86'400'000);
        EXPECT_DOUBLE_EQ (share.durationSeconds, 240.0);
        EXPECT_EQ (share.listenerCount, expected[i].listeners);
        EXPECT_EQ (share.resonateCount, expected[i].resonances);
        EXPECT_DOUBLE_EQ (share.momentum, expected[i].momentum);
        EXPECT_EQ (share.rightsBasis, expected[i].rights);
        EXPECT_FALSE (share.userResonated);
        EXPECT_FALSE (share.track.title.empty() || share.track.artist.empty() || share.track.album.empty());
        titles.insert (share.track.title);
        sharers.insert (share.sharerDisplayName);
    }
    // A set drops duplicates, so a size of 3 means that no two shares have the same title, and
    // likewise for the sharers.
    EXPECT_EQ (titles.size(), 3u);
    EXPECT_EQ (sharers.size(), 3u);
    // "now" is read once for all three.
    EXPECT_EQ (feed[0].sharedAtMs - feed[1].sharedAtMs, 420'000);
    // The gaps follow from the ages: 540'000 - 120'000 = 420'000 and 900'000 - 540'000 = 360'000.
    // Exact equality would become unreliable if the clock were read once per share.
    EXPECT_EQ (feed[1].sharedAtMs - feed[2].sharedAtMs, 360'000);

    // Demonstration rows must not pass for the listener's own shares, and they carry no message.
    auto own = database.queryInt64 ("SELECT COUNT(*) FROM verse_share_cache WHERE is_own_share = 0 AND message IS NULL");
    EXPECT_EQ (own, std::optional<std::int64_t> (3));
}

TEST_F (VerseGatewayTest, TheDemonstrationIsSeededOncePerRunAndNeverOverAnyRow)
{
    {
        OfflineVerseGateway verse (library, offlineCatalogue, store);
        EXPECT_EQ (verse.feed().size(), 3u);
        EXPECT_EQ (verse.feed().size(), 3u);

        // Emptied during the run: not seeded again by the same gateway.
        ASSERT_TRUE (database.exec ("DELETE FROM verse_share_cache"));
        // Seeding is remembered by the gateway object and not worked out from an empty table;
        // otherwise this call would bring the three shares back.
        EXPECT_TRUE (verse.feed().empty());
    }

    VerseShare old;
    old.shareId = "own-old";
    old.sharerDisplayName = "You";
    // One second after the epoch, so the share is decades old. It still keeps the demonstration
    // out and is still listed by feed().
    old.sharedAtMs = 1'000;
    ASSERT_TRUE (store.saveVerseShare (old, std::nullopt, true));

    OfflineVerseGateway nextRun (library, offlineCatalogue, store);
    EXPECT_EQ (idsOf (nextRun.feed()), std::vector<std::string> { "own-old" });
}

TEST_F (VerseGatewayTest, AnUnreadableCacheGivesAnEmptyFeed)
{
    // Without the table, neither reading nor seeding can work, and feed() has to turn that into an
    // empty list. The second call checks that asking again gives the same result.
    ASSERT_TRUE (database.exec ("DROP TABLE verse_share_cache"));
    OfflineVerseGateway verse (library, offlineCatalogue, store);

    EXPECT_TRUE (verse.feed().empty());
    EXPECT_TRUE (verse.feed().empty());
}

// ---- resonance --------------------------------------------------------------------------

TEST_F (VerseGatewayTest, ResonatingCountsOnceAndShowsInTheFeedForThisRunOnly)
{
    OfflineVerseGateway verse (library, offlineCatalogue, store);
    ASSERT_EQ (verse.feed().size(), 3u);

    EXPECT_TRUE (verse.setResonated ("mock-1", true));
    // The second call succeeds but adds nothing: mock-1 is seeded with 6 resonances, so the count
    // is 7 and not 8.
    EXPECT_TRUE (verse.setResonated ("mock-1", true));
    EXPECT_EQ (storedShare ("mock-1").value().resonateCount, 7);

    const auto feed = verse.feed();
    EXPECT_TRUE (feed[0].userResonated);
    EXPECT_FALSE (feed[1].userResonated);

    // Not resonated in this run: nothing to take back, and nothing is written.
    EXPECT_TRUE (verse.setResonated ("mock-2", false));
    // Still the seeded 3; taking back a resonance that was never given must not lower the count to
    // 2.
    EXPECT_EQ (storedShare ("mock-2").value().resonateCount, 3);

    EXPECT_TRUE (verse.setResonated ("mock-1", false));
    EXPECT_EQ (storedShare ("mock-1").value().resonateCount, 6);
    EXPECT_FALSE (verse.feed()[0].userResonated);

    // The stored flag stays in the cache, but a new run starts with nothing marked.
    ASSERT_TRUE (verse.setResonated ("mock-3", true));
    // Both gateways are alive over one store here, so the marks must belong to the gateway object.
    // If they came from the cache, mock-3 would show as resonated.
    OfflineVerseGateway nextRun (library, offlineCatalogue, store);
    for (const auto& share : nextRun.feed())
        EXPECT_FALSE (share.userResonated) << share.shareId;
}

TEST_F (VerseGatewayTest, ARefusedResonanceIsTakenBackSoTheNextOneIsStored)
{
    OfflineVerseGateway verse (library, offlineCatalogue, store);
    ASSERT_EQ (verse.feed().size(), 3u);

    // The trigger makes each UPDATE of the cache fail while reading still works, so feed() can be
    // checked between the refused write and the next try. Dropping the table would not allow that.
    ASSERT_TRUE (database.exec ("CREATE TRIGGER refuse_resonance BEFORE UPDATE ON verse_share_cache "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE (verse.setResonated ("mock-1", true));
    EXPECT_FALSE (verse.feed()[0].userResonated);

    ASSERT_TRUE (database.exec ("DROP TRIGGER refuse_resonance"));
    EXPECT_TRUE (verse.setResonated ("mock-1", true));
    // The step from 6 to 7 proves that the refused try left no mark behind. With a leftover mark,
    // the repeated call would count as already done and the stored number would stay at 6.
    EXPECT_EQ (storedShare ("mock-1").value().resonateCount, 7);
    EXPECT_TRUE (verse.feed()[0].userResonated);

    // The same for taking a resonance back.
    ASSERT_TRUE (database.exec ("CREATE TRIGGER refuse_resonance BEFORE UPDATE ON verse_share_cache "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE (verse.setResonated ("mock-1", false));
    // The mark has to survive a refused removal. If it were lost, the next call would find nothing
    // to take back and the count would stay at 7.
    EXPECT_TRUE (verse.feed()[0].userResonated);
    ASSERT_TRUE (database.exec ("DROP TRIGGER refuse_resonance"));
    EXPECT_TRUE (verse.setResonated ("mock-1", false));
    EXPECT_EQ (storedShare ("mock-1").value().resonateCount, 6);
}

TEST_F (VerseGatewayTest, EnteringAndLeavingTheVerseFollowTheCalls)
{
    OfflineVerseGateway verse (library, offlineCatalogue, store);
    EXPECT_TRUE (verse.isAvailable());
    EXPECT_EQ (verse.statusText(), "");

    // A new gateway starts outside the Verse, and neither isAvailable nor statusText changes that.
    EXPECT_FALSE (verse.isInVerse());
    EXPECT_TRUE (verse.enterVerse());
    EXPECT_TRUE (verse.isInVerse());
    verse.leaveVerse();
    EXPECT_FALSE (verse.isInVerse());
}

// ---- the gateway with an endpoint -------------------------------------------------------

namespace
{
// The same text is expected for a port that refuses and for an address that cannot be parsed, so
// the listener is not told which of the two it was.
const std::string unreachableStatus = "The configured Verse endpoint could not be reached on this network.";

void answerWithABody (tavro::test::LoopbackConnection& connection, const std::string&)
{
    // A short, complete response for any path, with a stated length, so the probe counts it as
    // reachable.
    connection.send ("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
}
} // namespace

TEST_F (VerseGatewayTest, WithoutAnEndpointNothingIsProbedAndSharingIsRefused)
{
    HttpVerseGateway verse (library, offlineCatalogue, store, settings);

    EXPECT_FALSE (verse.isAvailable());
    EXPECT_EQ (verse.statusText(), "No Verse endpoint is configured. Add one in Settings when a backend is available.");
    EXPECT_FALSE (verse.share (addTrack ("Any", "korvane_catalogue", "kv-1"), std::nullopt));
    // A missing endpoint blocks sharing only; the demonstration feed is still served.
    EXPECT_EQ (verse.feed().size(), 3u);
    // There is no "share blocked: not signed in" line, so the attempt was refused before it
    // reached the offline gateway's own check.
    EXPECT_EQ (verseLines(), Lines { "share attempt while Verse endpoint unavailable" });

    // An empty endpoint does not count as probed: one set later is probed on its next use.
    tavro::test::LoopbackHttpServer server (answerWithABody);
    // The same gateway object is used on purpose: it has to read the setting again, since its
    // earlier answers were given without a probe.
    ASSERT_TRUE (settings.set ("verse.endpoint", server.url ("/")));
    EXPECT_TRUE (verse.isAvailable());
    EXPECT_EQ (server.connectionsAccepted(), 1);
}

TEST_F (VerseGatewayTest, AnEndpointThatRefusesLeavesTheOfflineFeedAndRefusesSharing)
{
    const tavro::test::RefusingPort refusing;
    ASSERT_TRUE (settings.set ("verse.endpoint", refusing.url()));
    HttpVerseGateway verse (library, offlineCatalogue, store, settings);

    EXPECT_FALSE (verse.isAvailable());
    EXPECT_EQ (verse.statusText(), unreachableStatus);
    // Together with the two calls above and the feed below, this gives the gateway several chances
    // to probe again; the log must still hold a single probe line.
    EXPECT_FALSE (verse.share (addTrack ("Any", "korvane_catalogue", "kv-1"), std::nullopt));
    EXPECT_EQ (idsOf (verse.feed()), (std::vector<std::string> { "mock-1", "mock-2", "mock-3" }));

    // Probed once for the whole run.
    EXPECT_EQ (verseLines(), (Lines { "Verse endpoint configured but unreachable", "share attempt while Verse endpoint unavailable" }));
}

TEST_F (VerseGatewayTest, AReachableEndpointIsProbedOnceAndSharingGoesThroughTheOfflineGateway)
{
    tavro::test::LoopbackHttpServer server (answerWithABody);
    ASSERT_TRUE (settings.set ("verse.endpoint", server.url ("/verse")));
    HttpVerseGateway verse (library, offlineCatalogue, store, settings);
    // Building the gateway must not touch the network; the probe waits for the first call that
    // needs its answer.
    EXPECT_EQ (server.connectionsAccepted(), 0);

    // statusText comes first here, so it is the call that triggers the probe, and the later calls
    // reuse the result.
    EXPECT_EQ (verse.statusText(), "");
    EXPECT_TRUE (verse.isAvailable());
    EXPECT_EQ (verse.feed().size(), 3u);

    // The offline catalogue never signs in, so the share itself is still refused.
    const auto trackId = addTrack ("Any", "korvane_catalogue", "kv-1");
    EXPECT_EQ (verse.checkShare (trackId).status, VerseShareCheck::signInRequired);
    EXPECT_FALSE (verse.share (trackId, std::nullopt));
    // The order shows the path of a share: the probe, then the attempt noted by this gateway, then
    // the refusal by the offline one. checkShare adds no line of its own.
    EXPECT_EQ (verseLines(), (Lines { "Verse endpoint reachable", "share attempt via configured endpoint", "share blocked: not signed in" }));

    // The answer holds for the run, whatever the setting says later.
    const tavro::test::RefusingPort refusing;
    // The new address would fail a probe, so staying available proves that the first result is
    // kept. This differs from an empty endpoint, which leaves the question open.
    ASSERT_TRUE (settings.set ("verse.endpoint", refusing.url()));
    EXPECT_TRUE (verse.isAvailable());
    EXPECT_EQ (server.connectionsAccepted(), 1);

    EXPECT_TRUE (verse.enterVerse());
    EXPECT_TRUE (verse.isInVerse());
    // Resonance and feed work on the same shares through this gateway; mock-2 is the second newest
    // and so sits at index 1.
    EXPECT_TRUE (verse.setResonated ("mock-2", true));
    EXPECT_TRUE (verse.feed()[1].userResonated);
}

TEST_F (VerseGatewayTest, AMalformedEndpointIsUnreachableWithoutALogLine)
{
    // The address has no scheme, so it is turned down before any connection. Being non-empty, it
    // still counts as configured and gets the unreachable text, not the one that asks for an
    // endpoint.
    ASSERT_TRUE (settings.set ("verse.endpoint", "verse.example.invalid/feed"));
    HttpVerseGateway verse (library, offlineCatalogue, store, settings);

    EXPECT_FALSE (verse.isAvailable());
    EXPECT_EQ (verse.statusText(), unreachableStatus);
    EXPECT_TRUE (verseLines().empty());
}
