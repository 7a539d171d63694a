#include "app/PlayerProcess.h"
#include "core/infra/Logger.h"
#include "core/library/FolderWalk.h"
#include "core/library/LibraryScanner.h"
#include "library/LibraryScanFixture.h"
#include "library/TagFixtures.h"
#include "support/Awaited.h"
#include "support/LogLines.h"
#include "support/ScratchFolder.h"
#include "support/TestSeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <future>
#include <mutex>
#include <random>
#include <sys/fsuid.h>
#include <thread>
#include <utime.h>

using namespace tavro::app;
using namespace tavro::app::testing;

namespace
{

/** A scanner whose callbacks record every status they are given. */
class LibraryScannerTest : public LibraryScanTest
{
protected:
    void SetUp() override
    {
        LibraryScanTest::SetUp();
        makeScanner (store);
    }

    void TearDown() override
    {
        scanner.reset();
        otherStore.reset();
        LibraryScanTest::TearDown();
    }

    /** The scanner, recording, over the given store (which outlives it). */
    void makeScanner (LibraryStore& storeToUse)
    {
        scanner.reset();
        scanner = std::make_unique<LibraryScanner> (storeToUse, metadata);
        scanner->setOnProgress ([this] (const ScanProgress& progress)
        {
            {
                const std::lock_guard<std::mutex> lock (recordMutex);
                published.push_back (progress);
            }
            if (onPublished)
                onPublished (progress);
        });
        scanner->setOnFinished ([this] (const ScanProgress& progress)
        {
            const std::lock_guard<std::mutex> lock (recordMutex);
            finished.push_back (progress);
        });
    }

    std::size_t finishedRuns()
    {
        const std::lock_guard<std::mutex> lock (recordMutex);
        return finished.size();
    }

    /** Starts a run with `start` (which must accept it) and returns its final status. */
    ScanProgress run (const std::function<bool()>& start)
    {
        const auto before = finishedRuns();
        {
            const std::lock_guard<std::mutex> lock (recordMutex);
            published.clear();
        }
        EXPECT_TRUE (start());
        EXPECT_TRUE (waitFor ([&] { return finishedRuns() > before; }));
        const std::lock_guard<std::mutex> lock (recordMutex);
        return finished.empty() ? ScanProgress() : finished.back();
    }

    ScanProgress scanMusic() { return run ([this] { return scanner->scanFolder (musicFolder()); }); }
    ScanProgress scanAll() { return run ([this] { return scanner->scanAll(); }); }

    // A store of a test's own (with a clock of its own), gone after the scanner.
    std::unique_ptr<LibraryStore> otherStore;
    std::unique_ptr<LibraryScanner> scanner;
    // Called on the scan thread after each status is recorded; set before the run starts.
    std::function<void (const ScanProgress&)> onPublished;
    std::mutex recordMutex;
    std::vector<ScanProgress> published;
    std::vector<ScanProgress> finished;
};

/** Whether the calling thread is one of the scanner's readers. */
bool onScanWorker()
{
    const auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr && thread->getThreadName() == "Tavro scan worker";
}

struct Counts
{
    int seen, added, updated, unchanged, missing, failed;
};

void expectCounts (const ScanProgress& progress, Counts expected)
{
    EXPECT_FALSE (progress.running);
    EXPECT_EQ (progress.fraction, 1.0);
    EXPECT_EQ (progress.filesSeen, expected.seen);
    EXPECT_EQ (progress.added, expected.added);
    EXPECT_EQ (progress.updated, expected.updated);
    EXPECT_EQ (progress.unchanged, expected.unchanged);
    EXPECT_EQ (progress.missing, expected.missing);
    EXPECT_EQ (progress.failed, expected.failed);
}

/** A WAV file whose INFO list names its title; the same size for titles of the same length. */
std::string taggedWav (const std::string& title)
{
    using tavro::test::operator+;
    const auto bytes = tavro::test::wavFile (tavro::test::infoList ({ { "INAM", title } })
                                             + tavro::test::riffChunk ("data", tavro::test::Bytes (1600, 7)));
    return std::string (bytes.begin(), bytes.end());
}

} // namespace

TEST_F (LibraryScannerTest, storesEveryAudioFileOfNestedFoldersAndLeavesThemAloneOnTheNextRun)
{
    writeWav ("a.wav", 800, 1);
    writeWav ("sub/B.WAV", 900, 2);
    writeWav ("sub/deeper/c.wav", 1000, 3);
    writeWav (".hidden/d.wav", 1100, 4);
    writeBytes ("notes.txt", "not audio");
    writeBytes ("sub/cover.jpg", "not audio either");

    expectCounts (scanMusic(), { 4, 4, 0, 0, 0, 0 });
    EXPECT_EQ (count ("SELECT COUNT(*) FROM tracks"), 4);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files WHERE availability = 'available'"), 4);
    const auto roots = store.roots();
    ASSERT_EQ (roots.size(), 1u);
    EXPECT_EQ (roots[0].path, musicFolder().getFullPathName().toStdString());
    EXPECT_EQ (roots[0].fileCount, 4);
    EXPECT_GT (roots[0].lastScanFinished, 0);

    expectCounts (scanMusic(), { 4, 0, 0, 4, 0, 0 });
    EXPECT_EQ (store.roots().size(), 1u);
    expectCounts (scanAll(), { 4, 0, 0, 4, 0, 0 });
    // Nothing was queued: the start of the run, the end of the folder and the end of the run.
    const std::lock_guard<std::mutex> lock (recordMutex);
    ASSERT_EQ (published.size(), 3u);
    EXPECT_TRUE (published[0].running);
    EXPECT_EQ (published[0].filesSeen, 0);
    EXPECT_EQ (published[1].unchanged, 4);
    EXPECT_FALSE (published[2].running);
    EXPECT_EQ (published[1].currentFolder, roots[0].path);
}

TEST_F (LibraryScannerTest, findsRenamedGrownDeletedAndReappearingFiles)
{
    const auto a = writeWav ("a.wav", 800, 1);
    const auto b = writeWav ("b.wav", 800, 2);
    const auto c = writeWav ("c.wav", 800, 3);
    writeWav ("d.wav", 800, 4);
    expectCounts (scanMusic(), { 4, 4, 0, 0, 0, 0 });
    const auto trackOfB = store.knownFiles (std::nullopt);

    ASSERT_EQ (::rename (a.c_str(), (music + "/a2.wav").c_str()), 0);
    writeWav ("b.wav", 1600, 2);
    ASSERT_EQ (::unlink (c.c_str()), 0);
    expectCounts (scanAll(), { 3, 1, 1, 1, 2, 0 });
    EXPECT_EQ (availabilityOf (a), "missing");
    EXPECT_EQ (availabilityOf (c), "missing");
    EXPECT_EQ (availabilityOf (b), "available");
    EXPECT_EQ (availabilityOf (music + "/a2.wav"), "available");

    // A file marked unreadable elsewhere is read again although its size and time still match.
    ASSERT_TRUE (store.setAvailability (b, TrackAvailability::unreadable));
    writeWav ("c.wav", 800, 3);
    expectCounts (scanAll(), { 4, 0, 2, 2, 1, 0 });
    EXPECT_EQ (availabilityOf (b), "available");
    EXPECT_EQ (availabilityOf (c), "available");
}

TEST_F (LibraryScannerTest, refreshMetadataReadsEveryFileAgain)
{
    writeWav ("a.wav", 800, 1);
    writeWav ("sub/b.wav", 800, 2);
    writeBytes ("empty.mp3", "");
    expectCounts (scanMusic(), { 3, 2, 0, 0, 0, 1 });
    expectCounts (run ([this] { return scanner->refreshMetadata(); }), { 3, 0, 2, 0, 0, 1 });
    // The mode belonged to that run alone.
    expectCounts (scanAll(), { 3, 0, 0, 2, 0, 1 });
}

TEST_F (LibraryScannerTest, walksACycleOfDirectoryLinksOnce)
{
    writeWav ("a.wav", 800, 1);
    writeWav ("sub/b.wav", 800, 2);
    ASSERT_EQ (::symlink (music.c_str(), (music + "/sub/back-to-top").c_str()), 0);
    ASSERT_EQ (::symlink ((music + "/sub").c_str(), (music + "/sub/self").c_str()), 0);
    ASSERT_EQ (::symlink ((music + "/a.wav").c_str(), (music + "/sub/link.wav").c_str()), 0);
    ASSERT_EQ (::symlink ((music + "/nowhere").c_str(), (music + "/dangling.wav").c_str()), 0);

    // The linked file is a file of its own path; the folders reached again are not entered.
    expectCounts (scanMusic(), { 3, 3, 0, 0, 0, 0 });
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files"), 3);
}

TEST_F (LibraryScannerTest, countsNamesThatAreNotUtf8AsFailedAndStoresTheRest)
{
    writeWav ("good.wav", 800, 1);
    writeWav ("bad\x80name.wav", 800, 2);
    writeWav ("folder\xff/inside.wav", 800, 3);
    writeWav ("caf\xc3\xa9.wav", 800, 4); // valid UTF-8
    writeWav ("over\xc0\xaflong.wav", 800, 5);

    expectCounts (scanMusic(), { 5, 2, 0, 0, 0, 3 });
    for (const auto& known : store.knownFiles (std::nullopt))
        EXPECT_TRUE (isValidUtf8 (known.path)) << known.path;
    EXPECT_EQ (availabilityOf (music + "/caf\xc3\xa9.wav"), "available");
    // Every later run counts them again, and breaks nothing.
    expectCounts (scanAll(), { 5, 0, 0, 2, 0, 3 });
}

TEST_F (LibraryScannerTest, emptyAndDamagedAudioFilesFailWithoutATrack)
{
    std::string wav;
    {
        const auto path = writeWav ("whole.wav", 4000, 1);
        juce::MemoryBlock block;
        ASSERT_TRUE (juce::File (path).loadFileAsData (block));
        wav.assign (static_cast<const char*> (block.getData()), block.getSize());
    }
    writeBytes ("empty.wav", "");
    writeBytes ("header-only.wav", wav.substr (0, 20));
    writeBytes ("garbage.flac", std::string (5000, '\x5a'));
    const auto cut = writeBytes ("cut.wav", wav.substr (0, wav.size() / 2)); // data shorter than its header says

    const auto progress = scanMusic();
    EXPECT_EQ (progress.filesSeen, 5);
    EXPECT_EQ (progress.failed, 3);
    EXPECT_EQ (progress.added, 2); // the whole file and the cut one, which still decodes
    EXPECT_EQ (count ("SELECT COUNT(*) FROM tracks"), 2);
    EXPECT_EQ (availabilityOf (cut), "available");
}

TEST_F (LibraryScannerTest, aWatchedFolderThatDisappearsMarksItsFilesMissing)
{
    const auto a = writeWav ("a.wav", 800, 1);
    writeWav ("sub/b.wav", 800, 2);
    writeWav ("sub/c.wav", 800, 3);
    expectCounts (scanMusic(), { 3, 3, 0, 0, 0, 0 });
    const auto before = store.roots().at (0);

    ASSERT_EQ (::rename (music.c_str(), (base + "/elsewhere").c_str()), 0);
    expectCounts (scanAll(), { 0, 0, 0, 0, 3, 0 });
    EXPECT_EQ (availabilityOf (a), "missing");
    const auto after = store.roots().at (0);
    EXPECT_EQ (after.fileCount, before.fileCount);
    EXPECT_EQ (after.lastScanFinished, before.lastScanFinished);

    ASSERT_EQ (::rename ((base + "/elsewhere").c_str(), music.c_str()), 0);
    expectCounts (scanAll(), { 3, 0, 3, 0, 0, 0 });
    EXPECT_EQ (availabilityOf (a), "available");
}

TEST_F (LibraryScannerTest, refusesASecondRunAndRegistersAFolderAddedMeanwhile)
{
    for (int i = 0; i < 200; ++i)
        writeWav ("many/" + std::to_string (i) + ".wav", 800, i);
    const auto other = base + "/other";
    makeFolders (other);
    ::symlink ((music + "/many/0.wav").c_str(), (other + "/x.wav").c_str());

    EXPECT_FALSE (scanner->scanFolder (juce::File (music + "/many/0.wav")));
    EXPECT_TRUE (store.roots().empty());

    ASSERT_TRUE (scanner->scanFolder (musicFolder()));
    // The run may already be over on a fast machine; a refusal is only checked while it runs.
    const bool allRefused = ! scanner->scanAll() && ! scanner->refreshMetadata()
                            && ! scanner->scanFolder (juce::File (other));
    const bool stillRunning = scanner->isScanning();
    if (stillRunning)
    {
        EXPECT_TRUE (allRefused);
    }
    EXPECT_TRUE (waitFor ([this] { return finishedRuns() == 1 && ! scanner->isScanning(); }));
    EXPECT_EQ (store.roots().size(), 2u);
    if (stillRunning)
    {
        EXPECT_EQ (finished.back().updated, 0); // the refused refresh changed nothing
        expectCounts (scanAll(), { 201, 1, 0, 200, 0, 0 });
    }
}

TEST_F (LibraryScannerTest, aDisabledFolderIsWalkedOnlyWhenAskedForByName)
{
    writeWav ("a.wav", 800, 1);
    const auto id = store.addRoot (musicFolder().getFullPathName().toStdString());
    ASSERT_TRUE (id.has_value());
    ASSERT_TRUE (store.setRootEnabled (*id, false));

    expectCounts (scanAll(), { 0, 0, 0, 0, 0, 0 });
    expectCounts (scanMusic(), { 1, 1, 0, 0, 0, 0 });
    ASSERT_EQ (store.roots().size(), 1u);
    EXPECT_FALSE (store.roots()[0].enabled);
}

TEST_F (LibraryScannerTest, logsItsCountersAtTheEndOfARun)
{
    writeWav ("a.wav", 800, 1);
    writeWav ("b.wav", 800, 2);
    writeBytes ("c.ogg", "broken");
    scanMusic();
    std::string line;
    for (const auto& message : tavro::test::loggedMessages ("library"))
        if (message.starts_with ("scan finished: "))
            line = message;
    EXPECT_EQ (line, "scan finished: 3 files seen, 2 added, 0 updated, 0 unchanged, 0 missing, 1 failed");
}

// A scan that brings at least as many new files as the store holds builds the content-hash
// index once after its end; a few new files beside many stored ones go into it one by one.
TEST_F (LibraryScannerTest, theContentHashIndexIsBuiltAgainAfterAScanOfManyNewFilesOnly)
{
    const auto rebuilt = [] { return tavro::test::countLogged ("database", "rebuilt index idx_track_files_hash"); };
    const auto indexed = [this] { return count ("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_track_files_hash'"); };
    writeWav ("a.wav", 800, 1);
    writeWav ("copy/a.wav", 800, 1);
    writeWav ("b.wav", 800, 2);
    writeWav ("c.wav", 900, 3);

    Logger::instance().clear();
    expectCounts (scanMusic(), { 4, 4, 0, 0, 0, 0 });
    // Built once the run has told its end.
    ASSERT_TRUE (waitFor ([&] { return rebuilt() > 0; }));
    EXPECT_EQ (rebuilt(), 1u);
    EXPECT_EQ (indexed(), 1);
    const auto groups = store.duplicateGroups();
    ASSERT_EQ (groups.size(), 1u);
    EXPECT_EQ (groups[0].size(), 2u);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files INDEXED BY idx_track_files_hash WHERE content_hash IS NOT NULL"), 4);

    writeWav ("d.wav", 900, 4);
    writeWav ("copy/b.wav", 800, 2);
    Logger::instance().clear();
    expectCounts (scanMusic(), { 6, 2, 0, 4, 0, 0 });
    EXPECT_EQ (rebuilt(), 0u);
    EXPECT_EQ (indexed(), 1);
    EXPECT_EQ (store.duplicateGroups().size(), 2u);
}

TEST_F (LibraryScannerTest, aCancelledFirstScanStillBuildsTheContentHashIndexItSetAside)
{
    for (int i = 0; i < 600; ++i)
        writeWav (numberedWav ("f" + juce::String (i / 30), i), 800, i);

    // Cancelled once files are stored: the index was set aside as the first new file was met.
    Logger::instance().clear();
    onPublished = [this] (const ScanProgress& progress)
    {
        if (progress.filesSeen > 0)
            scanner->cancel();
    };
    ASSERT_TRUE (scanner->scanFolder (musicFolder()));
    ASSERT_TRUE (waitFor ([this] { return finishedRuns() == 1; }));
    ASSERT_TRUE (waitFor ([] { return tavro::test::countLogged ("database", "rebuilt index idx_track_files_hash") > 0; }));

    EXPECT_EQ (count ("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_track_files_hash'"), 1);
    auto plan = database.prepare ("EXPLAIN QUERY PLAN SELECT id FROM track_files WHERE content_hash = ?1");
    ASSERT_TRUE (plan.isValid());
    plan.bindText (1, "0123");
    std::string steps;
    while (plan.step())
        steps += plan.columnText (3) + "\n";
    EXPECT_NE (steps.find ("USING INDEX idx_track_files_hash"), std::string::npos) << steps;
}

TEST_F (LibraryScannerTest, theShareShownRisesAndIsWholeOnlyOnceTheLastFileIsCounted)
{
    // A first sub-folder already stored and a second of new files: the stored ones are counted
    // as they are walked, before the walk has met most of the folder.
    constexpr int storedFiles = 60;
    constexpr int newFiles = 600;
    for (int i = 0; i < storedFiles; ++i)
        writeWav (numberedWav ("a", i), 800, i);
    scanMusic();
    for (int i = 0; i < newFiles; ++i)
        writeWav (numberedWav ("b", i), 800, storedFiles + i);

    // One new file waits, read and not yet stored, until the stored ones were shown counted:
    // the run then shows at least one status between its start and its end.
    std::promise<void> shown;
    auto storedShown = shown.get_future().share();
    std::atomic<bool> toHold { true };
    otherStore = std::make_unique<LibraryStore> (database, [&]
    {
        if (onScanWorker() && toHold.exchange (false))
            (void) tavro::test::awaited (storedShown, "the stored files to be shown counted");
        return juce::Time::currentTimeMillis();
    });
    makeScanner (*otherStore);
    std::atomic<bool> toTell { true };
    onPublished = [&] (const ScanProgress& progress)
    {
        if (progress.filesSeen >= storedFiles && toTell.exchange (false))
            shown.set_value();
    };

    expectCounts (scanAll(), { storedFiles + newFiles, newFiles, 0, storedFiles, 0, 0 });
    const std::lock_guard<std::mutex> lock (recordMutex);
    double before = 0.0;
    int shownMeanwhile = 0;
    for (const auto& status : published)
    {
        EXPECT_GE (status.fraction, before) << status.filesSeen << " files seen";
        if (status.filesSeen < storedFiles + newFiles)
        {
            EXPECT_LT (status.fraction, 1.0) << status.filesSeen << " files seen";
        }
        if (status.filesSeen >= storedFiles && status.filesSeen < storedFiles + newFiles)
            ++shownMeanwhile;
        before = status.fraction;
    }
    EXPECT_GT (shownMeanwhile, 0);
    ASSERT_FALSE (published.empty());
    EXPECT_EQ (published.back().fraction, 1.0);
}

TEST_F (LibraryScannerTest, aFileRewrittenWhileItIsReadIsReadAgainByTheNextScan)
{
    const auto path = writeBytes ("song.wav", taggedWav ("Before"));

    // The rows' time is asked for on the reader's thread after the file was read and before its
    // rows are stored: the file is rewritten there, once, with another title, size and time.
    std::atomic<bool> rewrite { true };
    otherStore = std::make_unique<LibraryStore> (database, [&]
    {
        if (onScanWorker() && rewrite.exchange (false))
        {
            writeBytes ("song.wav", taggedWav ("After a rewrite"));
            const auto later = std::time (nullptr) + 60;
            const utimbuf times { later, later };
            EXPECT_EQ (::utime (path.c_str(), &times), 0);
        }
        return juce::Time::currentTimeMillis();
    });
    makeScanner (*otherStore);

    expectCounts (scanMusic(), { 1, 1, 0, 0, 0, 0 });
    EXPECT_FALSE (rewrite.load());
    expectCounts (scanAll(), { 1, 0, 1, 0, 0, 0 });
    const auto ids = store.allTrackIds();
    ASSERT_EQ (ids.size(), 1u);
    EXPECT_EQ (store.trackById (ids[0]).value_or (LibraryTrack()).title, "After a rewrite");
}

TEST_F (LibraryScannerTest, aFileRewrittenAtTheSameSizeWithinTheSecondItWasSeenIsReadAgain)
{
    const auto second = static_cast<std::int64_t> (std::time (nullptr)) - 100;
    const auto setTime = [&] (const std::string& path, long milliseconds)
    {
        const timespec times[2] { { static_cast<time_t> (second), milliseconds * 1000000 },
                                  { static_cast<time_t> (second), milliseconds * 1000000 } };
        ASSERT_EQ (::utimensat (AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const auto titleStored = [&]
    {
        const auto ids = store.allTrackIds();
        return ids.size() == 1 ? store.trackById (ids[0]).value_or (LibraryTrack()).title : std::string ("(not one track)");
    };

    const auto path = writeBytes ("song.wav", taggedWav ("Before"));
    setTime (path, 100);
    expectCounts (scanMusic(), { 1, 1, 0, 0, 0, 0 });

    // A tag editor writes the file again in place, at the same size, within the same second.
    writeBytes ("song.wav", taggedWav ("Behind"));
    setTime (path, 600);
    expectCounts (scanAll(), { 1, 0, 1, 0, 0, 0 });
    EXPECT_EQ (titleStored(), "Behind");

    // A row that holds a whole second, as rows stored before the part of the second was kept
    // do, is not a change by itself.
    ASSERT_TRUE (database.exec ("UPDATE track_files SET modified_at = " + std::to_string (second * 1000)));
    expectCounts (scanAll(), { 1, 0, 0, 1, 0, 0 });
}

TEST_F (LibraryScannerTest, refreshAvailabilityFollowsTheDisk)
{
    const auto back = writeWav ("back.wav", 800, 1);
    const auto gone = writeWav ("gone.wav", 800, 2);
    const auto odd = writeWav ("odd.wav", 800, 3);
    const auto still = writeWav ("still.wav", 800, 4);
    scanMusic();
    ASSERT_TRUE (store.setAvailability (back, TrackAvailability::missing));
    ASSERT_TRUE (store.setAvailability (gone, TrackAvailability::unreadable));
    ASSERT_TRUE (store.setAvailability (odd, TrackAvailability::unsupported));
    ASSERT_EQ (::unlink (gone.c_str()), 0);

    scanner->refreshAvailability();

    const struct { std::string path; const char* availability; } cases[] = {
        { back, "available" }, { gone, "missing" }, { odd, "unsupported" }, { still, "available" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (availabilityOf (c.path), c.availability) << c.path;
}

// Start-up hands the refresh and the scan on launch to the scanner's thread. A folder the
// listener adds while the refresh runs is refused as during any run, yet walked by the launch's
// run, which reads its folders only once the refresh is done.
TEST_F (LibraryScannerTest, theLaunchRefreshesAwayFromTheCallerThenScansTheFoldersKnownByThen)
{
    const auto gone = writeWav ("gone.wav", 800, 1);
    writeWav ("kept.wav", 800, 2);
    scanMusic();
    ASSERT_EQ (::unlink (gone.c_str()), 0);
    const auto more = base + "/more";
    ASSERT_EQ (::mkdir (more.c_str(), 0755), 0);
    writeWav ("../more/new.wav", 800, 3);

    std::promise<void> gate;
    std::atomic<int> refreshes { 0 };
    std::atomic<bool> changed { false };
    std::string goneWhenRefreshed;
    scanner->startLaunch (true, [&, opened = gate.get_future().share()] (bool anyChanged)
    {
        goneWhenRefreshed = availabilityOf (gone);
        changed = anyChanged;
        ++refreshes;
        (void) tavro::test::awaited (opened, "the test to open the refresh's gate");
    });

    EXPECT_TRUE (scanner->isScanning());
    EXPECT_FALSE (scanner->scanFolder (juce::File (more)));
    EXPECT_FALSE (scanner->scanAll());
    gate.set_value();

    ASSERT_TRUE (waitFor ([this] { return finishedRuns() == 2; }));
    EXPECT_FALSE (scanner->isScanning());
    EXPECT_EQ (refreshes.load(), 1);
    EXPECT_TRUE (changed.load());
    EXPECT_EQ (goneWhenRefreshed, "missing");
    const auto launch = finished.back();
    EXPECT_EQ (launch.added, 1);
    EXPECT_EQ (launch.unchanged, 1);
    EXPECT_EQ (launch.missing, 1);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files"), 3);
}

// Without a scan on launch the refresh runs on its own thread: scanning stays free for the
// listener, and a refresh that finds everything as stored says so.
TEST_F (LibraryScannerTest, aLaunchWithoutAScanOnlyRefreshesAndLeavesScanningFree)
{
    writeWav ("kept.wav", 800, 1);
    scanMusic();

    std::promise<bool> refreshed;
    scanner->startLaunch (false, [&refreshed] (bool anyChanged) { refreshed.set_value (anyChanged); });
    EXPECT_FALSE (scanner->isScanning());
    auto result = refreshed.get_future();
    ASSERT_EQ (result.wait_for (std::chrono::seconds (120)), std::future_status::ready);
    EXPECT_FALSE (result.get());
    EXPECT_EQ (finishedRuns(), 1u);
}

// The launch's refresh can be told to wait for other launch work (the listener's journey):
// it begins only once that is over, and a stop meanwhile ends it without a refresh.
TEST_F (LibraryScannerTest, aLaunchRefreshWaitsForWhatGoesFirst)
{
    const auto gone = writeWav ("gone.wav", 800, 1);
    scanMusic();

    std::promise<void> first;
    std::promise<bool> refreshed;
    scanner->startLaunch (false, [&refreshed] (bool anyChanged) { refreshed.set_value (anyChanged); },
                          first.get_future().share());
    // Removed while the refresh waits: it is the refresh after the wait that finds it gone.
    ASSERT_EQ (::unlink (gone.c_str()), 0);
    first.set_value();
    auto result = refreshed.get_future();
    ASSERT_EQ (result.wait_for (std::chrono::seconds (120)), std::future_status::ready);
    EXPECT_TRUE (result.get());
    EXPECT_EQ (availabilityOf (gone), "missing");

    std::promise<void> never;
    std::atomic<bool> refreshedAgain { false };
    scanner->startLaunch (false, [&refreshedAgain] (bool) { refreshedAgain = true; }, never.get_future().share());
    scanner.reset();
    EXPECT_FALSE (refreshedAgain.load());
}

// The window looks tracks up (the resumed journey's, each snapshot's) through the shared
// connection, whose lock every statement holds while it steps. The launch's check of the files
// and a rescan read every stored file through a connection of their own: with the shared one
// held throughout, as a look-up holds it, both reads of many unchanged files still end, so
// neither can hold a look-up either.
TEST_F (LibraryScannerTest, theLaunchCheckAndARescanReadTheStoredFilesBesideTheLookUpsConnection)
{
    constexpr int files = 300;
    for (int i = 0; i < files; ++i)
        writeWav (numberedWav ("many/" + juce::String (i % 10), i), 200, i);
    expectCounts (scanMusic(), { files, files, 0, 0, 0, 0 });
    const auto rootId = store.roots().at (0).id;
    const auto someTrack = store.knownFiles (rootId).at (0).trackId;

    std::promise<bool> refreshed;
    auto checked = refreshed.get_future();
    std::future<std::size_t> rescanRead;
    {
        auto lookUp = database.prepare ("SELECT id FROM tracks WHERE id = ?1");
        ASSERT_TRUE (lookUp.isValid());
        const Statement::ConnectionHold holding (lookUp);

        scanner->startLaunch (false, [&refreshed] (bool anyChanged) { refreshed.set_value (anyChanged); });
        rescanRead = std::async (std::launch::async, [this, rootId] { return store.knownFiles (rootId).size(); });

        EXPECT_EQ (checked.wait_for (std::chrono::seconds (120)), std::future_status::ready)
            << "the launch's check waited for the look-ups' connection";
        EXPECT_EQ (rescanRead.wait_for (std::chrono::seconds (120)), std::future_status::ready)
            << "the rescan's read of the stored files waited for the look-ups' connection";
    }

    EXPECT_FALSE (checked.get());
    EXPECT_EQ (rescanRead.get(), static_cast<std::size_t> (files));
    EXPECT_TRUE (store.trackById (someTrack).has_value());
}

TEST_F (LibraryScannerTest, aCancelledRunEndsCleanlyAndTheNextRunCompletesTheWork)
{
    for (int i = 0; i < 400; ++i)
        writeWav (numberedWav ("f" + juce::String (i / 40), i), 800, i);

    ASSERT_TRUE (scanner->scanFolder (musicFolder()));
    scanner->cancel();
    ASSERT_TRUE (waitFor ([this] { return finishedRuns() == 1; }));
    const auto cancelled = finished.back();
    EXPECT_FALSE (cancelled.running);
    EXPECT_LE (cancelled.filesSeen, 400);
    EXPECT_EQ (cancelled.missing, 0);

    // Jobs of the cancelled run that start late neither read nor count in the next one.
    const auto next = scanAll();
    EXPECT_EQ (next.filesSeen, 400);
    EXPECT_EQ (next.added + next.updated + next.unchanged, 400);
    EXPECT_EQ (next.failed, 0);
    EXPECT_EQ (count ("SELECT COUNT(*) FROM track_files"), 400);
    EXPECT_EQ (store.roots().at (0).fileCount, 400);
}

namespace
{
/** The last "stored <files>" line of the scanning program's output; 0 when there is none. */
std::int64_t lastReportedStored (const std::string& output)
{
    std::int64_t stored = 0;
    for (auto at = output.find ("stored "); at != std::string::npos; at = output.find ("stored ", at + 1))
        if (at == 0 || output[at - 1] == '\n')
            if (const auto end = output.find ('\n', at); end != std::string::npos) // a whole line only
                stored = std::max<std::int64_t> (stored, std::atoll (output.c_str() + at + 7));
    return stored;
}
} // namespace

TEST_F (LibraryScannerTest, aScanKilledAtAnyPointLeavesASoundDatabaseThatARescanCompletes)
{
    constexpr int files = 600;
    for (int i = 0; i < files; ++i)
        writeWav (numberedWav ("f" + juce::String (i / 30), i), 800, i);
    const auto program = juce::File::getCurrentWorkingDirectory().getChildFile ("tavro_scan_library");
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    // Killed as it begins, and at random moments after its first files were stored, while
    // it writes the next ones.
    const auto seed = tavro::test::testSeed();
    SCOPED_TRACE ("TAVRO_TEST_SEED=" + std::to_string (seed));
    std::mt19937 random (seed);
    for (int round = 0; round < 4; ++round)
    {
        const auto path = base + "/killed-" + std::to_string (round) + ".db";
        const auto delayMs = round == 0 ? 0 : static_cast<int> (random() % 40);
        std::int64_t reportedStored = 0;
        {
            tavro::test::PlayerProcess scan (juce::File (base), { path, music }, {}, {}, program,
                                             tavro::test::ProfileSeed::none);
            ASSERT_TRUE (scan.started());
            ASSERT_TRUE (waitFor ([&] { return scan.outputSoFar().find ("scanning") != std::string::npos; }))
                << scan.outputSoFar();
            if (round > 0)
            {
                Database watching;
                ASSERT_TRUE (watching.open (path));
                ASSERT_TRUE (waitFor ([&] {
                    return watching.queryInt64 ("SELECT COUNT(*) FROM track_files").value_or (0) > 0
                           || scan.outputSoFar().find ("scanned") != std::string::npos;
                }));
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
            scan.signal (SIGKILL);
            scan.wait();
            reportedStored = lastReportedStored (scan.outputSoFar());
        }

        Database killed;
        ASSERT_TRUE (killed.open (path)) << killed.lastError();
        EXPECT_EQ (killed.queryText ("PRAGMA integrity_check"), "ok") << "killed after " << delayMs << " ms";
        // What the scan's status showed as stored had been committed.
        EXPECT_GE (killed.queryInt64 ("SELECT COUNT(*) FROM track_files").value_or (0), reportedStored)
            << "killed after " << delayMs << " ms";
        ASSERT_TRUE (migrate (killed).ok);
        // An index the scan had set aside to build after its end is built on the next open.
        EXPECT_EQ (killed.queryInt64 ("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_track_files_hash'"), 1);
        LibraryStore killedStore (killed);
        ScanProgress rescan;
        {
            // Gone before the database closes: its run may still be building an index.
            LibraryScanner rescanner (killedStore, metadata);
            std::promise<ScanProgress> ended;
            rescanner.setOnFinished ([&ended] (const ScanProgress& progress) { ended.set_value (progress); });
            ASSERT_TRUE (rescanner.scanFolder (musicFolder()));
            auto result = ended.get_future();
            ASSERT_EQ (result.wait_for (std::chrono::minutes (2)), std::future_status::ready);
            rescan = result.get();
        }
        EXPECT_EQ (rescan.filesSeen, files) << "killed after " << delayMs << " ms";
        EXPECT_EQ (rescan.failed, 0);
        EXPECT_EQ (killed.queryInt64 ("SELECT COUNT(*) FROM tracks"), files);
        EXPECT_EQ (killed.queryInt64 ("SELECT COUNT(*) FROM track_files"), files);
        EXPECT_EQ (killed.queryText ("PRAGMA integrity_check"), "ok");
        killed.close();
    }
}

TEST_F (LibraryScannerTest, destroyingTheScannerInMidRunStopsEverythingFirst)
{
    for (int i = 0; i < 300; ++i)
        writeWav (numberedWav (juce::String (i % 7), i), 800, i);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        ASSERT_TRUE (scanner->scanAll() || scanner->scanFolder (musicFolder()));
        std::this_thread::sleep_for (std::chrono::milliseconds (attempt * 3));
        scanner.reset();
        scanner = std::make_unique<LibraryScanner> (store, metadata);
    }
    EXPECT_LE (count ("SELECT COUNT(*) FROM track_files"), 300);
}

TEST_F (LibraryScannerTest, filesThatVanishOrChangeDuringARunLeaveConsistentCounts)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i)
        paths.push_back (writeWav ("v/" + std::to_string (i) + ".wav", 800, i));

    ASSERT_TRUE (scanner->scanFolder (musicFolder()));
    for (int i = 0; i < 300; i += 3)
    {
        ::unlink (paths[i].c_str());
        writeWav ("v/" + std::to_string (i + 1) + ".wav", 1200, i + 1);
        ::truncate (paths[i + 2].c_str(), 10);
    }
    ASSERT_TRUE (waitFor ([this] { return finishedRuns() == 1; }));
    const auto first = finished.back();
    EXPECT_EQ (first.filesSeen, first.added + first.updated + first.unchanged + first.failed);
    EXPECT_LE (first.filesSeen, 300);

    // A calm run afterwards brings every row in line with the disk.
    const auto second = scanAll();
    EXPECT_EQ (second.filesSeen, second.added + second.updated + second.unchanged + second.failed);
    EXPECT_EQ (second.filesSeen, 200);
    for (int i = 0; i < 300; i += 3)
    {
        EXPECT_NE (availabilityOf (paths[i]), "available");
        EXPECT_EQ (availabilityOf (paths[i + 1]), "available");
    }
}

TEST_F (LibraryScannerTest, aRefreshStartedAsThePreviousRunEndsStillReadsEverything)
{
    for (int i = 0; i < 50; ++i)
        writeWav (std::to_string (i) + ".wav", 800, i);
    scanMusic();

    ASSERT_TRUE (scanner->scanAll());
    // The same caller keeps asking until the plain run has ended; the refresh that then wins
    // must not lose its mode to the end of the run before it.
    ASSERT_TRUE (tavro::test::spunUntil ([this] { return scanner->refreshMetadata(); }, "the refresh to be taken after the plain run"));
    ASSERT_TRUE (waitFor ([this] { return finishedRuns() == 3 && ! scanner->isScanning(); }));
    expectCounts (finished.back(), { 50, 0, 50, 0, 0, 0 });
}

TEST (FolderWalk, skipsAFolderItCannotOpenAndWalksTheRest)
{
    char pattern[] = "/tmp/tavro-walk-test-XXXXXX";
    ASSERT_NE (::mkdtemp (pattern), nullptr);
    const std::string root (pattern);
    ASSERT_EQ (::chmod (root.c_str(), 0755), 0); // mkdtemp leaves it to its owner alone
    ASSERT_EQ (::mkdir ((root + "/open").c_str(), 0755), 0);
    ASSERT_EQ (::mkdir ((root + "/closed").c_str(), 0755), 0);
    for (const auto* name : { "/open/a.mp3", "/closed/b.mp3", "/c.FLAC", "/d.txt" })
        ::close (::open ((root + name).c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_EQ (::chmod ((root + "/closed").c_str(), 0), 0);

    // The superuser reads any folder: this thread drops to an ordinary user's file rights.
    const bool root_user = ::geteuid() == 0;
    if (root_user)
        ::setfsuid (65534);
    DIR* probe = ::opendir ((root + "/closed").c_str());
    const bool canOpenClosed = probe != nullptr;
    if (probe != nullptr)
        ::closedir (probe);
    std::atomic<bool> cancelled { false };
    const auto result = walkFolder (root, MetadataService::supportedExtensions(), cancelled);
    if (root_user)
        ::setfsuid (0);
    ::chmod ((root + "/closed").c_str(), 0755);
    std::system (("rm -rf '" + root + "'").c_str());

    if (canOpenClosed)
        GTEST_SKIP() << "cannot take away this process's right to read a folder";
    ASSERT_EQ (result.files.size(), 2u);
    EXPECT_EQ (result.files[0].path, root + "/c.FLAC");
    EXPECT_EQ (result.files[1].path, root + "/open/a.mp3");
    EXPECT_EQ (result.failedEntries, 1);
}

TEST (FolderWalk, handsOverEachFolderInTheWalksOrderAndNothingAfterACancel)
{
    tavro::test::ScratchFolder scratch;
    const auto root = scratch.path();
    ASSERT_EQ (::mkdir ((root + "/b").c_str(), 0755), 0);
    ASSERT_EQ (::mkdir ((root + "/f").c_str(), 0755), 0);
    for (const auto* name : { "/a.mp3", "/b/c.mp3", "/b/d.mp3", "/e.mp3", "/f/g.mp3", "/f/h.txt" })
        ::close (::open ((root + name).c_str(), O_WRONLY | O_CREAT, 0644));

    const auto walk = [&] (bool cancelAtFirst)
    {
        std::atomic<bool> cancelled { false };
        std::vector<std::vector<std::string>> folders;
        (void) walkFolder (root, MetadataService::supportedExtensions(), cancelled, [&] (std::vector<WalkedFile>&& files)
        {
            folders.emplace_back();
            for (const auto& file : files)
                folders.back().push_back (file.path.substr (root.size()));
            cancelled = cancelAtFirst;
        });
        return folders;
    };

    using Folders = std::vector<std::vector<std::string>>;
    EXPECT_EQ (walk (false), (Folders { { "/a.mp3" }, { "/b/c.mp3", "/b/d.mp3" }, { "/e.mp3" }, { "/f/g.mp3" } }));
    EXPECT_EQ (walk (true), (Folders { { "/a.mp3" } }));
}

TEST (FolderWalk, acceptsOnlyWellFormedUtf8)
{
    const struct { std::string bytes; bool valid; } cases[] = {
        { "plain.mp3", true }, { "caf\xc3\xa9", true }, { "\xe2\x82\xac", true }, { "\xf0\x9f\x8e\xb5", true },
        { "\x80", false }, { "\xc3", false }, { "\xc0\xaf", false }, { "\xe0\x80\xaf", false },
        { "\xed\xa0\x80", false }, { "\xf4\x90\x80\x80", false }, { "\xff", false }, { "", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isValidUtf8 (c.bytes), c.valid) << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
}
