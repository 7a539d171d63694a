/*
 * Drives a LibraryService through scans, edits and artwork requests, and checks what reaches its
 * listeners, the log and the store. Each test gets a new service over the inherited store, with
 * the log emptied first, because finished runs are counted from log lines. Scans and refreshes run
 * away from the test, and their news arrives through the message loop, so a test waits for a log
 * line or a stored value, pumps messages, and only then reads the journal. Calls made directly on
 * the store bypass the service, which lets a test change data that the service has not announced.
 */
#include "core/infra/Logger.h"
#include "core/library/LibraryService.h"
#include "library/LibraryScanFixture.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

using namespace tavro::app;
using namespace tavro::app::testing;

namespace
{

/** Writes down what it hears, in one shared journal so that the order across listeners shows. */
struct RecordingListener : LibraryService::Listener
{
    RecordingListener (std::string nameToUse, std::vector<std::string>& journalToUse)
        : name (std::move (nameToUse)), journal (journalToUse) {}

    void libraryChanged() override
    {
        // The entry goes in before the hook runs, so the journal keeps the order of the calls even
        // when the hook edits the listener list.
        journal.push_back (name + ":changed");
        if (onChanged)
            onChanged();
    }

    void scanProgressChanged (const ScanProgress& progress) override
    {
        journal.push_back (name + ":progress");
        lastProgress = progress;
        // Keeps every status, not just the newest, so that a test can count deliveries and find an
        // outdated one.
        received.push_back (progress);
    }

    std::string name;
    // Held by reference and shared between listeners, so the vector has to outlive all of them;
    // the fixture owns it.
    std::vector<std::string>& journal;
    ScanProgress lastProgress;
    std::vector<ScanProgress> received;
    // Optional hook that runs inside the callback, which lets a test add or remove listeners while
    // the service is still calling them.
    std::function<void()> onChanged;
};

class LibraryServiceTest : public LibraryScanTest
{
protected:
    void SetUp() override
    {
        LibraryScanTest::SetUp();
        // Emptied before the service exists, so that runsLogged() starts from zero and lines of an
        // earlier test are not counted.
        Logger::instance().clear();
        service = std::make_unique<LibraryService> (store, metadata);
    }

    void TearDown() override
    {
        // The service was built over the store and the metadata reader, so it goes first, while
        // the base fixture still has both.
        service.reset();
        LibraryScanTest::TearDown();
    }

    /** Runs the message loop until nothing is pending for a moment. */
    static void pumpMessages()
    {
        // Dispatches for 30 milliseconds on the calling thread; a callback posted after that stays
        // queued until the next pump.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    /** Runs that have written their end-of-run line since the test began. */
    static int runsLogged()
    {
        int runs = 0;
        // Searching backwards from position 0 can match only at the very start, so this counts
        // lines that begin with the prefix and ignores those that merely contain it.
        for (const auto& line : libraryLines())
            runs += line.rfind ("scan finished: ", 0) == 0 ? 1 : 0;
        return runs;
    }

    /** Waits for the run that makes `runs` runs in all to log its end, which follows its last
        publication, then delivers what is pending. */
    void waitForScanEnd (int runs)
    {
        // A failed wait is recorded but does not stop the helper, so pending messages are still
        // delivered before the test goes on.
        EXPECT_TRUE (waitFor ([runs] { return runsLogged() >= runs; }));
        pumpMessages();
    }

    static std::vector<std::uint8_t> pngOfSize (int width, int height)
    {
        // The last argument clears the pixels; without it their content would be undefined and the
        // encoded size and bytes could differ between runs.
        juce::Image picture (juce::Image::RGB, width, height, true);
        juce::MemoryOutputStream stream;
        juce::PNGImageFormat().writeImageToStream (picture, stream);
        const auto* bytes = static_cast<const std::uint8_t*> (stream.getData());
        // The bytes are copied into the returned vector because the stream owns its buffer and is
        // destroyed on return.
        return { bytes, bytes + stream.getDataSize() };
    }

    // A width of 0 or less stores the track without any picture, so ("Song", 0, 0) gives a bare
    // track.
    std::string addTrackWithPicture (const std::string& title, int width, int height)
    {
        return addTrackWithArtwork (title, width > 0 ? pngOfSize (width, height) : std::vector<std::uint8_t>());
    }

    // Writes the row straight to the store, without creating an audio file or going through the
    // service. The path is built from the title, so tests need a different title for each track
    // they want.
    std::string addTrackWithArtwork (const std::string& title, std::vector<std::uint8_t> picture)
    {
        ExtractedMetadata record;
        record.title = title;
        record.codec = "wav";
        if (! picture.empty())
            record.artwork = EmbeddedArtwork { "image/png", std::move (picture) };
        const auto id = store.upsertTrack (juce::File (music + "/" + title + ".wav"), record, std::nullopt,
                                           std::nullopt, std::nullopt);
        EXPECT_TRUE (id.has_value());
        // After a failed insert the empty id lets the test continue to its own checks instead of
        // reading an empty optional.
        return id.value_or ("");
    }

    static std::vector<std::string> libraryLines() { return tavro::test::loggedMessages ("library"); }

    std::unique_ptr<LibraryService> service;
    std::vector<std::string> journal;
};

} // namespace

TEST_F (LibraryServiceTest, listenersAreCalledOnceEachInTheOrderAddedAfterCoalescedChanges)
{
    RecordingListener first ("first", journal), second ("second", journal), third ("third", journal);
    service->addListener (&first);
    service->addListener (&second);
    // Adding the same listener again must neither add a second call nor move it behind the second
    // one, as the expected journal shows.
    service->addListener (&first);
    service->addListener (nullptr);
    service->addListener (&third);
    service->removeListener (&third);
    RecordingListener never ("never", journal);
    // Removing a listener that was never added has to be harmless, like adding a null one above.
    service->removeListener (&never);

    // Both notifications come before the loop runs, so they must merge into a single round of
    // calls.
    service->notifyChanged();
    service->notifyChanged();
    pumpMessages();
    EXPECT_EQ (journal, (std::vector<std::string> { "first:changed", "second:changed" }));
    service->removeListener (&first);
    service->removeListener (&second);
}

TEST_F (LibraryServiceTest, aListenerRemovedDuringTheCallsIsNotCalledAfterwards)
{
    RecordingListener first ("first", journal), second ("second", journal), third ("third", journal);
    service->addListener (&first);
    service->addListener (&second);
    service->addListener (&third);
    // Runs within the first listener's callback, so the list changes while the service is working
    // through it. The second listener must still be called exactly once, and the third not at all.
    first.onChanged = [&] { service->removeListener (&second); service->addListener (&second); service->removeListener (&third); };

    service->notifyChanged();
    pumpMessages();
    // second was taken out and put back (now last), third was taken out: only first and second.
    EXPECT_EQ (journal, (std::vector<std::string> { "first:changed", "second:changed" }));
    // The third listener needs no removal here, since the hook has already taken it out.
    service->removeListener (&first);
    service->removeListener (&second);
}

TEST_F (LibraryServiceTest, aScanReachesTheListenersAsItsLatestStatusFollowedByAChange)
{
    writeWav ("a.wav", 800, 1);
    // Placed in a subfolder, so the expected count of 2 also shows that the scan goes below the
    // watched folder.
    writeWav ("sub/b.wav", 800, 2);
    RecordingListener listener ("view", journal);
    service->addListener (&listener);

    // Adding the folder starts the scan by itself; no separate call is made.
    ASSERT_TRUE (service->addFolder (musicFolder()));
    waitForScanEnd (1);

    ASSERT_GE (journal.size(), 2u);
    EXPECT_EQ (journal[journal.size() - 2], "view:progress");
    EXPECT_EQ (journal.back(), "view:changed");
    // Each status must be followed directly by a change. The loop stops one short because it looks
    // at the next entry; the last entry was checked above.
    for (std::size_t i = 0; i + 1 < journal.size(); ++i)
        if (journal[i] == "view:progress")
        {
            EXPECT_EQ (journal[i + 1], "view:changed");
        }
    EXPECT_FALSE (listener.lastProgress.running);
    EXPECT_EQ (listener.lastProgress.added, 2);
    EXPECT_EQ (listener.lastProgress.fraction, 1.0);
    // The service can also be asked for the final status after the run, independently of what the
    // listeners were sent.
    EXPECT_EQ (service->scanProgress().added, 2);
    EXPECT_EQ (service->tracks (TrackSort::Title).size(), 2u);
    EXPECT_EQ (service->watchedFolders().size(), 1u);

    // Kept in a variable because libraryLines() returns a new vector on each call, and begin() and
    // end() have to come from the same one.
    const auto lines = libraryLines();
    // The log must show the folder in its redacted form, not as the plain path.
    EXPECT_NE (std::find (lines.begin(), lines.end(), "adding folder " + redactPath (music)), lines.end());
    service->removeListener (&listener);
}

TEST_F (LibraryServiceTest, statusesPublishedBeforeTheMessageLoopRunsArriveAsTheNewestOneOnly)
{
    writeWav ("a.wav", 800, 1);
    writeWav ("b/c.wav", 800, 2);
    RecordingListener listener ("view", journal);
    service->addListener (&listener);

    // Two runs publish at least six statuses while nothing is delivered. The end-of-run log line
    // follows a run's last publication; only the run's final hand-over (the same status) may come
    // after it.
    ASSERT_TRUE (service->addFolder (musicFolder()));
    // Waits directly rather than through waitForScanEnd(), which would pump messages and deliver
    // the first run's statuses too early.
    ASSERT_TRUE (waitFor ([] { return runsLogged() == 1; }));
    ASSERT_TRUE (service->rescan());
    ASSERT_TRUE (waitFor ([] { return runsLogged() == 2; }));
    pumpMessages();

    ASSERT_FALSE (listener.received.empty());
    // One delivery for the newest status and possibly one for the final hand-over; more would mean
    // that older statuses had queued up.
    EXPECT_LE (listener.received.size(), 2u);
    for (const auto& progress : listener.received)
    {
        EXPECT_FALSE (progress.running);
        // Only the second run gives these numbers: it finds both files already known, so 2
        // unchanged and 0 added. A status left from the first run would show 2 added.
        EXPECT_EQ (progress.unchanged, 2);
        EXPECT_EQ (progress.added, 0);
    }
    // Even positions hold a status and odd ones a change, so every delivered status comes with its
    // own change.
    for (std::size_t i = 0; i < journal.size(); ++i)
        EXPECT_EQ (journal[i], i % 2 == 0 ? "view:progress" : "view:changed");
    service->removeListener (&listener);
}

TEST_F (LibraryServiceTest, addFolderRefusesWhatIsNoFolderSilently)
{
    const auto file = writeWav ("a.wav");
    // Counted before the refusals, because a refused folder must leave no line in the log and no
    // watched folder behind.
    const auto linesBefore = libraryLines().size();
    EXPECT_FALSE (service->addFolder (juce::File (file)));
    EXPECT_FALSE (service->addFolder (juce::File (music + "/nothing-here")));
    EXPECT_EQ (libraryLines().size(), linesBefore);
    EXPECT_TRUE (service->watchedFolders().empty());
}

TEST_F (LibraryServiceTest, startRefreshesAvailabilityAndScansOnlyWhenAsked)
{
    const auto a = writeWav ("a.wav", 800, 1);
    ASSERT_TRUE (service->addFolder (musicFolder()));
    waitForScanEnd (1);
    // The file disappears without the service being told, so only an availability check can notice
    // it.
    ASSERT_EQ (::unlink (a.c_str()), 0);
    RecordingListener listener ("view", journal);
    service->addListener (&listener);

    // The refresh runs away from the caller: its change reaches the listeners once it is done.
    service->start (false);
    EXPECT_FALSE (service->isScanning());
    EXPECT_TRUE (waitFor ([&] { return availabilityOf (a) == "missing"; }));
    // Whatever was heard before this point is dropped, so the wait below can end only on a change
    // delivered afterwards.
    journal.clear();
    // Pumps inside the condition because the store may show the new availability before the change
    // is posted, and a single pump could come too early.
    EXPECT_TRUE (waitFor ([&] { pumpMessages(); return ! journal.empty(); }));
    EXPECT_EQ (journal.back(), "view:changed");
    // Still the one run from addFolder(): refreshing availability must not count as a scan.
    EXPECT_EQ (runsLogged(), 1);
    EXPECT_FALSE (service->isScanning());

    writeWav ("b.wav", 800, 2);
    service->start (true);
    waitForScanEnd (2);
    // Only b.wav is new to the store in this run, so the count is 1 and not a total over both
    // runs.
    EXPECT_EQ (listener.lastProgress.added, 1);
    service->removeListener (&listener);
}

TEST_F (LibraryServiceTest, refreshMetadataLogsEvenWhenARunningScanRefusesIt)
{
    // A hundred files make it likely, though not certain, that the scan is still going when the
    // metadata refresh is requested.
    for (int i = 0; i < 100; ++i)
        writeWav (std::to_string (i) + ".wav", 800, i);
    ASSERT_TRUE (service->addFolder (musicFolder()));
    const bool refused = ! service->refreshMetadata();
    // Read right after the request, since the scan may finish at any time. The refusal is checked
    // only when a scan is still seen here, so a very quick run does not fail the test.
    const bool wasScanning = service->isScanning();
    waitForScanEnd (1);
    if (wasScanning)
    {
        EXPECT_TRUE (refused);
        EXPECT_EQ (service->scanProgress().updated, 0);
    }
    EXPECT_EQ (libraryLines().back().rfind ("scan finished: ", 0), 0u);
    const auto lines = libraryLines();
    // The request leaves its line whether it was accepted or refused, so this check stands outside
    // the condition.
    EXPECT_NE (std::find (lines.begin(), lines.end(), "refreshing metadata for watched folders"), lines.end());
}

TEST_F (LibraryServiceTest, deletingTheServiceInMidScanEndsTheScanFirst)
{
    for (int i = 0; i < 300; ++i)
        writeWav (numberedWav (juce::String (i % 9), i), 800, i);
    RecordingListener listener ("view", journal);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        service->addListener (&listener);
        // The rescan is tried only when addFolder() returns false, so either call may be the one
        // that starts the round's scan.
        EXPECT_TRUE (service->addFolder (musicFolder()) || service->rescan());
        // Waits 0, 4 and 8 milliseconds in turn, so that the deletion meets the scan at different
        // stages.
        std::this_thread::sleep_for (std::chrono::milliseconds (attempt * 4));
        service->removeListener (&listener);
        service.reset();
        pumpMessages(); // a pending update must not reach the deleted service
        // The store stays the same between rounds, so each new service starts from whatever rows
        // the interrupted scan left. The last one is there for TearDown().
        service = std::make_unique<LibraryService> (store, metadata);
    }
}

TEST_F (LibraryServiceTest, editsLogTheirLineAndNotifyOnlyWhenTheStoreSucceeds)
{
    RecordingListener listener ("view", journal);
    service->addListener (&listener);
    const auto track = addTrackWithPicture ("Song", 0, 0);

    const auto playlist = service->createPlaylist ("Road \"Trip\"");
    ASSERT_TRUE (playlist.has_value());
    // The same track may be in a playlist twice: both entries are stored and the log line counts
    // 2.
    EXPECT_TRUE (service->addToPlaylist (*playlist, { track, track }));
    EXPECT_TRUE (service->removeFromPlaylist (*playlist, 0));
    EXPECT_TRUE (service->renamePlaylist (*playlist, "Home"));
    pumpMessages();
    // Four successful edits before the loop runs still reach the listener as one change.
    EXPECT_EQ (journal, (std::vector<std::string> { "view:changed" }));

    const auto lines = libraryLines();
    ASSERT_GE (lines.size(), 4u);
    // The quotes inside the playlist name appear unescaped in the log, so the line is compared
    // exactly as written.
    const std::vector<std::string> expected {
        "created playlist \"Road \"Trip\"\"",
        "added 2 track(s) to playlist " + *playlist,
        "removed track at position 0 from playlist " + *playlist,
        "renamed playlist " + *playlist + " to \"Home\"",
    };
    EXPECT_EQ (std::vector<std::string> (lines.end() - 4, lines.end()), expected);

    journal.clear();
    // The track has no override for its title, so there is nothing to clear and the edit counts as
    // failed.
    EXPECT_FALSE (service->clearMetadataOverrideField (track, "title"));
    EXPECT_FALSE (service->addToPlaylist (*playlist, { "no-such-track" }));
    EXPECT_FALSE (service->removeFromPlaylist (*playlist, -1));
    pumpMessages();
    EXPECT_TRUE (journal.empty());
    EXPECT_EQ (libraryLines().size(), lines.size());
    service->removeListener (&listener);
}

TEST_F (LibraryServiceTest, anEditSucceedsOnlyWhenItsRowChanged)
{
    // Each edit of one row, made through the service where it has one: on an existing id it
    // writes that row; on an unknown or deleted id it is refused, and nothing is written,
    // logged or announced.
    RecordingListener listener ("view", journal);
    service->addListener (&listener);
    const auto song = addTrackWithPicture ("Song", 0, 0);
    // The id of a stored picture, which the artwork edit below needs because it can only assign
    // one that exists.
    const auto picture = store.trackById (addTrackWithPicture ("Pictured", 8, 8)).value().artworkId.value();
    // Shared by all the makers below, so that every playlist, track and share gets a name of its
    // own.
    int serial = 0;

    const auto newPlaylist = [&] { return store.createPlaylist ("List " + std::to_string (++serial), {}).value(); };
    // Reordering to an empty list is tried on a playlist that holds a track, so that there is an
    // entry to take away.
    const auto newFilledPlaylist = [&]
    {
        const auto id = newPlaylist();
        EXPECT_TRUE (store.addToPlaylist (id, { song }));
        return id;
    };
    const auto dropPlaylist = [&] (const std::string& id) { ASSERT_TRUE (store.deletePlaylist (id)); };
    const auto newTrack = [&] { return addTrackWithPicture ("Track " + std::to_string (++serial), 0, 0); };
    // Clearing overrides succeeds only where one exists, so these tracks start with a genre set.
    const auto newOverriddenTrack = [&]
    {
        const auto id = newTrack();
        TrackMetadataOverrides genre;
        genre.genre = "Dub";
        EXPECT_TRUE (store.setMetadataOverrides (id, genre));
        return id;
    };
    const auto dropTrack = [&] (const std::string& id) { ASSERT_TRUE (store.eraseTrack (id)); };
    const auto newShare = [&]
    {
        VerseShare share;
        share.shareId = "share-" + std::to_string (++serial);
        share.track.referenceId = "ref";
        share.resonateCount = 4;
        EXPECT_TRUE (store.saveVerseShare (share, std::nullopt, false));
        return share.shareId;
    };
    const auto dropShare = [&] (const std::string& id)
    {
        ASSERT_TRUE (database.exec ("DELETE FROM verse_share_cache WHERE share_id = '" + id + "'"));
    };

    // One row of the table: make creates a record and returns its id, drop deletes that record,
    // and apply performs the edit and returns whether it succeeded.
    struct Edit
    {
        const char* name;
        std::function<std::string()> make;
        std::function<void (const std::string&)> drop;
        std::function<bool (const std::string&)> apply;
    };
    const Edit edits[] = {
        { "rename playlist", newPlaylist, dropPlaylist, [&] (auto& id) { return service->renamePlaylist (id, "Renamed"); } },
        { "delete playlist", newPlaylist, dropPlaylist, [&] (auto& id) { return service->deletePlaylist (id); } },
        { "add to playlist", newPlaylist, dropPlaylist, [&] (auto& id) { return service->addToPlaylist (id, { song }); } },
        { "reorder playlist", newPlaylist, dropPlaylist, [&] (auto& id) { return service->reorderPlaylist (id, { song }); } },
        { "empty playlist by reordering", newFilledPlaylist, dropPlaylist, [&] (auto& id) { return service->reorderPlaylist (id, {}); } },
        { "set overrides", newTrack, dropTrack, [&] (auto& id)
          {
              TrackMetadataOverrides album;
              album.album = "Elsewhere";
              return service->setMetadataOverrides (id, album);
          } },
        { "clear overrides", newOverriddenTrack, dropTrack, [&] (auto& id) { return service->clearMetadataOverrides (id); } },
        { "clear an override", newOverriddenTrack, dropTrack, [&] (auto& id) { return service->clearMetadataOverrideField (id, "genre"); } },
        { "mark resonance", newTrack, dropTrack, [&] (auto& id) { return service->setResonates (id, true); } },
        { "assign artwork", newTrack, dropTrack, [&] (auto& id) { return store.assignArtwork (id, picture); } },
        { "resonate with a share", newShare, dropShare, [&] (auto& id) { return store.setVerseResonated (id, true, 1); } },
    };

    // Everything the edits could write, row by row.
    const auto contents = [&]
    {
        std::string text;
        // Every query returns four columns, padded with empty strings where needed, so that one
        // loop can read them all.
        for (const auto* sql : { "SELECT id, name, updated_at, '' FROM playlists ORDER BY id",
                                 "SELECT playlist_id, track_id, position, '' FROM playlist_items ORDER BY playlist_id, position",
                                 "SELECT track_id, album, genre, updated_at FROM track_metadata_overrides ORDER BY track_id",
                                 "SELECT track_id, resonated_at, '', '' FROM resonates_local ORDER BY track_id",
                                 "SELECT id, artwork_id, '', '' FROM tracks ORDER BY id",
                                 "SELECT share_id, user_resonated, resonate_count, '' FROM verse_share_cache ORDER BY share_id" })
        {
            auto query = database.prepare (sql);
            while (query.step())
                for (int column = 0; column < 4; ++column)
                    text += query.columnText (column) + "|";
            text += "\n";
        }
        return text;
    };

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        pumpMessages();
        journal.clear();

        const auto existing = edit.make();
        auto before = contents();
        EXPECT_TRUE (edit.apply (existing));
        EXPECT_NE (contents(), before);

        // An id that was valid once is tested as well as one that never existed, since rows left
        // behind by a deletion could let the edit through.
        const auto deleted = edit.make();
        edit.drop (deleted);
        // Delivers and drops what the successful edit and the setup announced, so that anything
        // heard later must come from the refused edits.
        pumpMessages();
        journal.clear();
        const auto lines = libraryLines().size();
        before = contents();
        EXPECT_FALSE (edit.apply ("no-such-id"));
        EXPECT_FALSE (edit.apply (deleted));
        EXPECT_EQ (contents(), before);
        pumpMessages();
        EXPECT_TRUE (journal.empty());
        EXPECT_EQ (libraryLines().size(), lines);
    }
    service->removeListener (&listener);
}

TEST_F (LibraryServiceTest, artworkIsScaledPerRequestedSizeAndCachedUntilAChange)
{
    const auto wide = addTrackWithPicture ("Wide", 600, 300);
    const auto square = addTrackWithPicture ("Square", 300, 300);

    // A limit of 0 returns the original size, 600 by 300. A limit below the picture gives a square
    // of that size, so 600 by 300 at 512 becomes 512 by 512. A smaller picture is not enlarged:
    // 300 by 300 at 512 stays as it is.
    const struct { std::string track; int maxSize; int width; int height; } cases[] = {
        { wide, 512, 512, 512 }, { wide, 0, 600, 300 }, { square, 512, 300, 300 }, { wide, 96, 96, 96 },
        // The small picture of the list is not handed to the large view.
        { wide, 512, 512, 512 }, { square, 96, 96, 96 },
    };
    for (const auto& c : cases)
    {
        const auto image = service->artworkFor (c.track, c.maxSize);
        ASSERT_TRUE (image.isValid()) << c.maxSize;
        EXPECT_EQ (image.getWidth(), c.width) << c.maxSize;
        EXPECT_EQ (image.getHeight(), c.height) << c.maxSize;
    }
    // An unknown track gives an invalid image, which callers have to check for before drawing.
    EXPECT_FALSE (service->artworkFor ("no-such-track", 96).isValid());
}

TEST_F (LibraryServiceTest, aDamagedPictureGivesNoArtworkInsteadOfEndingThePlayer)
{
    auto cut = pngOfSize (300, 200);
    // Half the file keeps the start of the PNG but ends before the picture data is complete.
    cut.resize (cut.size() / 2);
    auto altered = pngOfSize (300, 200);
    altered[altered.size() / 2] ^= 0x5a; // the pixel data's checksum no longer matches

    for (const auto& bytes : { cut, altered })
    {
        // The size becomes part of the title, and the two byte vectors differ in length, so each
        // gets its own track.
        const auto track = addTrackWithArtwork ("Damaged " + std::to_string (bytes.size()), bytes);
        // The store accepts the damaged bytes and gives them an id, so the failure has to be
        // handled when the picture is decoded.
        ASSERT_TRUE (store.trackById (track)->artworkId.has_value());
        EXPECT_FALSE (service->artworkFor (track, 96).isValid());
        EXPECT_FALSE (service->artworkFor (track, 0).isValid());
    }
}

TEST_F (LibraryServiceTest, aTrackWithoutArtworkIsRememberedUntilNotifyChangedOrEviction)
{
    const auto bare = addTrackWithPicture ("Bare", 0, 0);
    const auto donor = addTrackWithPicture ("Donor", 40, 40);
    const auto donorArtwork = store.trackById (donor)->artworkId.value();
    EXPECT_FALSE (service->artworkFor (bare, 96).isValid());

    ASSERT_TRUE (store.assignArtwork (bare, donorArtwork));
    // The first request stored the answer that there is no picture, so this one still gets it
    // although the row has changed.
    EXPECT_FALSE (service->artworkFor (bare, 96).isValid()); // the store is not read again
    // Drops the remembered answers at once; the next request sees the new picture without the
    // message loop having run.
    service->notifyChanged();
    EXPECT_TRUE (service->artworkFor (bare, 96).isValid());

    // 96 entries fit: the oldest goes only with the 97th.
    const auto other = addTrackWithPicture ("Other", 0, 0);
    // Empties the cache, so that the entries below can be counted from zero.
    service->notifyChanged();
    EXPECT_FALSE (service->artworkFor (other, 96).isValid());
    ASSERT_TRUE (store.assignArtwork (other, donorArtwork));
    // The bare track holds entry 1 and these 95 sizes fill entries 2 to 96. Each requested size
    // takes its own entry, even those above the picture's 40 pixels.
    for (int size = 1; size <= 95; ++size)
        service->artworkFor (donor, size);
    EXPECT_FALSE (service->artworkFor (other, 96).isValid());
    // Entries 97 and 98 push out the oldest. The read just above does not renew the bare track's
    // place, so its remembered answer goes and the store is read again.
    service->artworkFor (donor, 200);
    service->artworkFor (donor, 201);
    EXPECT_TRUE (service->artworkFor (other, 96).isValid());
    // Delivers the changes still pending from notifyChanged() while the service exists.
    pumpMessages();
}
