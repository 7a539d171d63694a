#include "core/library/LibraryScanner.h"

#include "core/infra/Logger.h"
#include "core/infra/MemoryAdvice.h"
#include "core/library/FolderWalk.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"
#include "core/library/NamedThreadPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

/*  States of a run, and what moves between them:

    idle         scanning false. scanAll, scanFolder, refreshMetadata or a startLaunch that
                 scans wins the exchange of scanning, bumps runGeneration, clears
                 cancelRequested, sets forceRefresh to the run's own mode and starts a new scan
                 thread                                                   -> running
    running      a launch's run first refreshes availability and only then reads its roots.
                 runScan walks the roots in order; each root's files go to the pool. cancel()
                 sets cancelRequested: the walk, the file loop, the wait and the missing pass
                 stop, jobs not yet started return at once                -> finishing
    finishing    runScan clears forceRefresh and then scanning (in this order, so that a run
                 started from here on keeps its own mode), publishes, logs and calls onFinished
                 on the scan thread                                       -> idle

    A root's walk keeps its shared state in a Walk that each job holds: after a cancel, scanRoot
    returns while jobs may still be reading a file, and those jobs must find their counters alive.
    A job of an earlier run (its generation differs) neither reads nor counts. Jobs hand the files
    they have read to their walk's batch, which is stored in one transaction when it is full (of
    files, or of pictures' bytes), when the last job of the walk has handed over, or once a cancel
    is asked for; a file counts when it is stored. */

namespace tavro::app
{

namespace
{

class ScanThread : public juce::Thread
{
public:
    explicit ScanThread (std::function<void()> jobToRun, const char* name = "Tavro library scan")
        : juce::Thread (name), job (std::move (jobToRun)) {}

    void run() override
    {
        if (job)
            job();
        // A run holds every stored file of its folders and every path it walked: tens
        // of megabytes at 100,000 files, freed now but kept resident by the heap for as
        // long as the player runs. The trim walks every arena of the heap (each locked
        // while it is walked), not only the one this thread allocated from.
        returnFreedMemory();
    }

private:
    std::function<void()> job;
};

// One thread stores what the workers read: the scan thread, while the walk's thread queues
// the files and once all are queued. Workers that stored their own batches took turns at the
// store lock, each waiting with its batch in hand rather than reading the next file.
// A write begins once this many files wait: a commit writes every page its files touched once,
// and the search index writes out what it gathered.
constexpr std::size_t filesPerWrite = 256;
// Or once the files waiting bring this many bytes of pictures new to the scan (an album's cover
// counts once, with its first file): a picture's bytes take as long to write as a few hundred
// files' rows, and the one thread that writes is what a scan of covered files waits for. It
// begins with the first two or so albums' covers rather than 4 MiB of them, which kept it idle
// while the readers read a third of the library and then writing for a while after them.
constexpr std::size_t pictureBytesPerWrite = 256u << 10;
// At most this many files a transaction: a commit writes every page its files touched once,
// and the indexes keyed by what a file holds (its content hash, its album) take files to pages
// all over them. The window's own writes do not wait for the whole transaction: one that
// waits for the store lock ends it after the group of files being written.
constexpr std::size_t filesPerTransaction = 4096;
// The write-ahead log is copied into the database after this many files were stored: a copy
// writes each page once however often the transactions since the last copy wrote it.
constexpr std::size_t filesPerLogCopy = 4096;
// Workers wait while this many read files wait to be stored, so that a store slower than the
// reading does not gather the whole library's records in memory.
constexpr std::size_t filesWaitingAtMost = 8192;
constexpr auto poolPollInterval = std::chrono::milliseconds (25);

juce::File fileFromPath (const std::string& path)
{
    return juce::File (juce::String::fromUTF8 (path.data(), static_cast<int> (path.size())));
}

} // namespace

struct LibraryScanner::Walk
{
    std::int64_t rootId = 0;
    std::uint64_t generation = 0;
    // How far the walk and its files are, for the share shown; guarded by the scanner's mutex.
    double walked = 0.0;          // files walked so far
    double storedRows = 0.0;      // the folder's stored files, met by the walk or not
    double storedMet = 0.0;       // of them, those the walk has met
    bool walkEnded = false;
    double shareLeft = 1.0;       // the part of the folder's share not yet shown as done
    int rootIndex = 0;            // the folder's place among the run's folders, and their count
    int rootCount = 1;
    std::atomic<int> processed { 0 };
    std::atomic<bool> anyQueued { false }; // a file was queued to be read

    // Guards everything below.
    std::mutex mutex;
    std::condition_variable changed; // a write is due, or a file finished without one
    std::condition_variable roomToHandOver;
    int pending = 0;              // files queued and not yet counted
    int extracting = 0;           // queued jobs that have not handed their file over yet
    bool queueingDone = false;    // the scan thread queues no more jobs for this walk
    std::vector<TrackUpsert> batch;
    std::vector<bool> batchIsNew; // per file of the batch: its path was new to the folder
    std::size_t batchPictureBytes = 0; // the bytes of the pictures the batch holds
};

namespace
{
std::size_t pictureBytesOf (const TrackUpsert& file)
{
    return LibraryStore::pictureBytesToStore (file);
}

std::size_t pictureBytesOf (const std::vector<TrackUpsert>& files, std::size_t from = 0)
{
    std::size_t bytes = 0;
    for (auto i = from; i < files.size(); ++i)
        bytes += pictureBytesOf (files[i]);
    return bytes;
}
} // namespace

LibraryScanner::LibraryScanner (LibraryStore& storeToUse, MetadataService& metadataToUse)
    : store (storeToUse),
      metadata (metadataToUse),
      pool (std::make_unique<NamedThreadPool> ("Tavro scan worker", workerCount(), NamedThreadPool::Share::behindTimelyWork))
{
}

LibraryScanner::~LibraryScanner()
{
    stopping.store (true);
    cancel();
    // No time limit: the framework kills a thread that outlasts one, leaving the store's and the
    // status' locks in whatever state it was in. A cancelled run only finishes its current file,
    // a stopped refresh its current file's write.
    if (refreshThread != nullptr)
        refreshThread->stopThread (-1);
    if (scanThread != nullptr)
        scanThread->stopThread (-1);
    pool->removeAllJobs (5000);
    scanThread.reset();
    pool.reset();
}

int LibraryScanner::workerCount()
{
    return std::clamp (juce::SystemStats::getNumCpus() - 1, 2, 6);
}

std::vector<LibraryRoot> LibraryScanner::enabledRoots()
{
    auto roots = store.roots();
    roots.erase (std::remove_if (roots.begin(), roots.end(), [] (const LibraryRoot& root) { return ! root.enabled; }),
                 roots.end());
    return roots;
}

bool LibraryScanner::scanAll()
{
    if (scanning.exchange (true))
        return false;

    return startRun ([roots = enabledRoots()] { return roots; }, false);
}

bool LibraryScanner::scanFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

    const auto path = folder.getFullPathName().toStdString();
    const auto rootId = store.addRoot (path);
    if (! rootId.has_value())
        return false;

    if (scanning.exchange (true))
        return false;

    LibraryRoot root;
    root.id = *rootId;
    root.path = path;
    return startRun ([root] { return std::vector<LibraryRoot> { root }; }, false);
}

bool LibraryScanner::refreshMetadata()
{
    // The mode travels with the run it starts: a flag set here and read by the run could be
    // cleared by the end of the run before it, turning the refresh into a plain scan.
    if (scanning.exchange (true))
        return false;

    return startRun ([roots = enabledRoots()] { return roots; }, true);
}

void LibraryScanner::startLaunch (bool scanAfterwards, std::function<void (bool)> onRefreshed, std::shared_future<void> after)
{
    auto refresh = [this, onRefreshed = std::move (onRefreshed), after = std::move (after)]
    {
        // Looked at every few milliseconds rather than waited on whole, so that a quit is not held.
        if (after.valid())
            while (! stopping.load() && after.wait_for (std::chrono::milliseconds (5)) != std::future_status::ready)
                continue;
        const bool anyChanged = refreshAvailabilityUnlessStopping();
        if (onRefreshed && ! stopping.load())
            onRefreshed (anyChanged);
    };

    if (scanAfterwards && ! scanning.exchange (true))
    {
        (void) startRun ([this, refresh = std::move (refresh)]
                         {
                             refresh();
                             return enabledRoots();
                         },
                         false);
        return;
    }

    if (refreshThread != nullptr)
        refreshThread->stopThread (-1);
    refreshThread = std::make_unique<ScanThread> (std::move (refresh), "Tavro availability");
    refreshThread->startThread();
}

bool LibraryScanner::startRun (std::function<std::vector<LibraryRoot>()> rootsToWalk, bool rereadEverything)
{
    // Only the caller that won the exchange of scanning gets here.
    cancelRequested.store (false);
    forceRefresh.store (rereadEverything);
    const auto generation = runGeneration.fetch_add (1) + 1;

    // The earlier run has cleared scanning already and at most finishes its last steps.
    if (scanThread != nullptr)
        scanThread->stopThread (-1);

    scanThread = std::make_unique<ScanThread> ([this, rootsToWalk = std::move (rootsToWalk), generation]
                                               { runScan (rootsToWalk(), generation); });
    scanThread->startThread();
    return true;
}

void LibraryScanner::refreshAvailability()
{
    (void) refreshAvailabilityUnlessStopping();
}

bool LibraryScanner::refreshAvailabilityUnlessStopping()
{
    bool anyChanged = false;
    // Over a large library the read alone takes a second on a loaded machine: a quit stops it.
    auto knownFiles = store.knownFiles (std::nullopt, &stopping);
    for (const auto& known : knownFiles)
    {
        if (stopping.load())
            break;
        const bool exists = fileFromPath (known.path).existsAsFile();
        if (exists && known.availability == TrackAvailability::missing)
            anyChanged = store.markFileFound (known.path) || anyChanged;
        else if (! exists && known.availability != TrackAvailability::missing)
            anyChanged = store.markFileGone (known.path) || anyChanged;
    }
    releaseUnlessProcessEnds (std::move (knownFiles)); // as in scanRoot
    return anyChanged;
}

void LibraryScanner::cancel()
{
    cancelRequested.store (true);
}

ScanProgress LibraryScanner::progress() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return currentProgress;
}

void LibraryScanner::setOnProgress (std::function<void (const ScanProgress&)> callback)
{
    onProgress = std::move (callback);
}

void LibraryScanner::setOnFinished (std::function<void (const ScanProgress&)> callback)
{
    onFinished = std::move (callback);
}

void LibraryScanner::runScan (std::vector<LibraryRoot> roots, std::uint64_t generation)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        currentProgress = ScanProgress();
        currentProgress.running = true;
    }
    publishProgress();

    // Ended only once the listener has heard of the run's end: its end copies the write-ahead
    // log into the database and syncs both files, which takes as long as the disk takes to write
    // all the scan stored (megabytes, where files carry pictures) and has nothing to do with
    // what the listener is told. Every row was committed before.
    std::optional<LibraryStore::ScanCache> cache;
    cache.emplace (store);
    rootCount = std::max (1, static_cast<int> (roots.size()));
    for (rootIndex = 0; rootIndex < static_cast<int> (roots.size()); ++rootIndex)
    {
        if (cancelRequested.load())
            break;
        scanRoot (roots[static_cast<std::size_t> (rootIndex)], generation, *cache);
    }

    ScanProgress finished;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        currentProgress.running = false;
        currentProgress.fraction = 1.0;
        finished = currentProgress;
    }
    forceRefresh.store (false);
    scanning.store (false);
    publishProgress();

    Logger::instance().info ("library", "scan finished: " + std::to_string (finished.filesSeen) + " files seen, "
                                            + std::to_string (finished.added) + " added, "
                                            + std::to_string (finished.updated) + " updated, "
                                            + std::to_string (finished.unchanged) + " unchanged, "
                                            + std::to_string (finished.missing) + " missing, "
                                            + std::to_string (finished.failed) + " failed");
    if (onFinished)
        onFinished (finished);
    cache.reset();

    // After the listener has the whole library: what this run set aside (or an earlier one
    // left out) is built while nothing else waits to write, after a cancelled run as after a
    // finished one (the cancel stops the scan, not this). A quit or the next run stops it;
    // that run, or the next open, builds it.
    (void) store.restoreIndexes ([this]
    {
        return stopping.load() || juce::Thread::currentThreadShouldExit();
    });
}

void LibraryScanner::scanRoot (const LibraryRoot& root, std::uint64_t generation, LibraryStore::ScanCache& cache)
{
    auto known = store.knownFiles (root.id, &cancelRequested);
    if (cancelRequested.load()) // the list may be cut short: nothing is to be judged by it
    {
        releaseUnlessProcessEnds (std::move (known));
        return;
    }

    if (! fileFromPath (root.path).isDirectory())
    {
        for (const auto& row : known)
        {
            (void) store.setAvailability (row.path, TrackAvailability::missing);
            const std::lock_guard<std::mutex> lock (mutex);
            ++currentProgress.missing;
        }
        publishProgress();
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        currentProgress.currentFolder = root.path;
    }
    (void) store.markScanStarted (root.id);

    // Keyed by the rows' own texts: a copy of each stored path for the key (and another
    // for the paths seen, below) doubled what a scan of 100,000 files holds.
    std::unordered_map<std::string_view, const KnownFile*> knownByPath;
    knownByPath.reserve (known.size());
    for (const auto& row : known)
        knownByPath.emplace (row.path, &row);

    auto walk = std::make_shared<Walk>();
    walk->rootId = root.id;
    walk->generation = generation;
    walk->storedRows = static_cast<double> (known.size());
    walk->rootIndex = rootIndex;
    walk->rootCount = rootCount;

    cache.noteFolderStart();
    const bool rereadEverything = forceRefresh.load();
    // The paths seen: a stored one by its row (the first row of its path), a new one by its text.
    // The walk's thread alone touches these until it is joined.
    std::vector<bool> seenRows (known.size(), false);
    std::size_t seenStored = 0;
    std::unordered_set<std::string> seenNewPaths;
    std::size_t walkedFiles = 0;
    int failedEntries = 0;

    // A file compared with its row, and queued to be read when it may have changed.
    const auto queueIfChanged = [&] (WalkedFile&& walkedFile)
    {
        auto path = std::move (walkedFile.path);
        const auto stored = knownByPath.find (path);
        const KnownFile* row = stored != knownByPath.end() ? stored->second : nullptr;
        if (row == nullptr)
        {
            seenNewPaths.insert (path);
            cache.expectNewFiles (seenNewPaths.size());
        }
        else if (const auto index = static_cast<std::size_t> (row - known.data()); ! seenRows[index])
        {
            seenRows[index] = true;
            ++seenStored;
        }

        const bool readAgain = rereadEverything || row == nullptr || walkedFile.fileSizeBytes != row->fileSizeBytes
                               || ! sameModificationTime (walkedFile.modifiedAtMs, row->modifiedAtMs)
                               || row->availability != TrackAvailability::available;
        if (readAgain)
        {
            std::optional<std::string> storedTrackId;
            if (row != nullptr)
                storedTrackId = row->trackId;
            {
                const std::lock_guard<std::mutex> lock (walk->mutex);
                ++walk->pending;
                ++walk->extracting;
            }
            walk->anyQueued = true;
            const FileState walkedState { walkedFile.fileSizeBytes, walkedFile.modifiedAtMs };
            pool->addJob ([this, walk, path = std::move (path), storedTrackId = std::move (storedTrackId),
                           newToFolder = row == nullptr, walkedState]
                          { scanFile (*walk, path, storedTrackId, newToFolder, walkedState); });
        }
        else
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++currentProgress.filesSeen;
            ++currentProgress.unchanged;
            showProgress (*walk);
        }
    };

    // The folder is walked, and its files queued, on a thread of its own, each sub-folder's
    // files as it is read: the readers begin with the first folder rather than after the last
    // (over 100,000 files the walk took half a second, with every reader idle), and they are
    // given files while this thread stores what they read (queued from here, the files waited
    // for each transaction to end, and the readers with them).
    const auto walkAndQueue = [&, rootPath = root.path]
    {
        failedEntries = walkFolder (rootPath, MetadataService::supportedExtensions(), cancelRequested,
                                    [&] (std::vector<WalkedFile>&& files)
        {
            walkedFiles += files.size();
            {
                const std::lock_guard<std::mutex> lock (mutex);
                walk->walked = static_cast<double> (walkedFiles);
                walk->storedMet = static_cast<double> (seenStored);
            }
            for (auto& file : files)
            {
                if (cancelRequested.load())
                    break;
                // The text the store keys a file by, so that this run's paths meet the stored ones.
                file.path = fileFromPath (file.path).getFullPathName().toStdString();
                queueIfChanged (std::move (file));
            }
        });
        {
            const std::lock_guard<std::mutex> lock (mutex);
            walk->walkEnded = true;
            // Every file may have been counted already (those left alone are counted as walked).
            if (walkedFiles > 0 && walk->processed.load() == static_cast<int> (walkedFiles))
                showShare (*walk, 0.0);
        }
        {
            const std::lock_guard<std::mutex> lock (walk->mutex);
            walk->queueingDone = true;
        }
        walk->changed.notify_all();
    };
    std::thread walker;
    try
    {
        walker = std::thread ([&walkAndQueue]
        {
            juce::Thread::setCurrentThreadName ("Tavro library walk");
            walkAndQueue();
        });
    }
    catch (const std::system_error&)
    {
        walkAndQueue(); // no thread to be had: the whole walk first, then its files stored, as it once was
    }

    // Stores what the jobs hand over until the walk has ended and every queued file is counted,
    // and shows how far the run is while files are read (files left alone as unchanged show
    // nothing by themselves). After a cancel the files already handed over are stored; a job
    // that hands one over later finds no writer waiting and stores its own.
    std::size_t storedSinceLogCopy = 0;
    int processedShown = 0;
    while (! cancelRequested.load())
    {
        {
            std::unique_lock<std::mutex> lock (walk->mutex);
            if (walk->queueingDone && walk->pending == 0)
                break;
            walk->changed.wait_for (lock, poolPollInterval, [&]
            {
                return (walk->queueingDone && walk->pending == 0) || writeIsDue (*walk);
            });
        }
        storedSinceLogCopy += writeHandedOver (*walk, false);
        if (storedSinceLogCopy >= filesPerLogCopy)
        {
            cache.copyLog();
            storedSinceLogCopy = 0;
        }
        if (const int processed = walk->processed.load(); walk->anyQueued.load() && processed != processedShown)
        {
            processedShown = processed;
            publishProgress();
        }
    }
    if (walker.joinable())
        walker.join();
    if (cancelRequested.load())
        writeHandedOver (*walk, true);

    if (failedEntries > 0)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        currentProgress.filesSeen += failedEntries;
        currentProgress.failed += failedEntries;
    }

    for (const auto& row : known)
    {
        if (cancelRequested.load())
            break;
        // A path stored twice is looked at once, through its first row.
        if (knownByPath.at (row.path) != &row || seenRows[static_cast<std::size_t> (&row - known.data())])
            continue;
        (void) store.setAvailability (row.path, TrackAvailability::missing);
        const std::lock_guard<std::mutex> lock (mutex);
        ++currentProgress.missing;
    }

    (void) store.markScanFinished (root.id, static_cast<int> (seenStored + seenNewPaths.size()));
    publishProgress();
    // A quit cancels the run and waits for this thread: over a large library these lists are
    // hundreds of thousands of blocks, as long to free under load as the rest of the quit.
    releaseUnlessProcessEnds (std::move (seenNewPaths), std::move (knownByPath), std::move (known));
}

void LibraryScanner::scanFile (Walk& walk, const std::string& path,
                               const std::optional<std::string>& storedTrackId, bool newToFolder,
                               const FileState& walkedState)
{
    const auto finishWithoutWrite = [&]
    {
        {
            const std::lock_guard<std::mutex> lock (walk.mutex);
            --walk.extracting;
            --walk.pending;
        }
        walk.changed.notify_all();
    };

    if (cancelRequested.load() || runGeneration.load() != walk.generation)
    {
        finishWithoutWrite();
        return;
    }

    TrackUpsert upsert;
    upsert.file = fileFromPath (path);
    // Extracted and hashed at once: the file's head, where its tags and picture begin, is read once.
    auto extracted = metadata.extractWithHash (upsert.file);
    upsert.metadata = std::move (extracted.metadata);
    if (upsert.metadata.availability != TrackAvailability::available)
    {
        (void) store.setAvailability (path, upsert.metadata.availability);
        countFinishedFile (walk, &ScanProgress::failed);
        finishWithoutWrite();
        return;
    }

    upsert.contentHash = std::move (extracted.contentHash);
    upsert.rootId = walk.rootId;
    upsert.existingTrackId = storedTrackId;
    // The state the walk found, taken before the read, is what the row keeps.
    upsert.stateBeforeRead = walkedState;
    store.prepareUpsert (upsert);
    bool due = false;
    {
        std::unique_lock<std::mutex> lock (walk.mutex);
        // Looked at again now and then: a cancel is not announced to the walk.
        while (walk.batch.size() >= filesWaitingAtMost && ! cancelRequested.load())
            walk.roomToHandOver.wait_for (lock, poolPollInterval);
        walk.batchPictureBytes += pictureBytesOf (upsert);
        walk.batch.push_back (std::move (upsert));
        walk.batchIsNew.push_back (newToFolder);
        --walk.extracting;
        due = writeIsDue (walk);
    }
    if (due)
        walk.changed.notify_all();
    // Once the run is cancelled the writer stops waiting: what is handed over then is stored here.
    if (cancelRequested.load())
        writeHandedOver (walk, true);
}

bool LibraryScanner::writeIsDue (const Walk& walk) const
{
    // Enough for a transaction, or nothing more will join it (the last job has handed over),
    // or the run is being cancelled and a handed-over file must not wait for company that
    // never comes.
    return ! walk.batch.empty()
           && (walk.batch.size() >= filesPerWrite || walk.batchPictureBytes >= pictureBytesPerWrite
               || (walk.queueingDone && walk.extracting == 0) || cancelRequested.load());
}

std::size_t LibraryScanner::writeHandedOver (Walk& walk, bool whateverItHolds)
{
    std::size_t stored = 0;
    // What a write gives back, unwritten, is written at once: the writer is a thread that
    // cannot wait for the next call (a cancelled run's job) or the run is being cancelled.
    do
        stored += writeSomeHandedOver (walk, whateverItHolds);
    while (whateverItHolds && walkHoldsFiles (walk));
    return stored;
}

bool LibraryScanner::walkHoldsFiles (Walk& walk)
{
    const std::lock_guard<std::mutex> lock (walk.mutex);
    return ! walk.batch.empty();
}

std::size_t LibraryScanner::writeSomeHandedOver (Walk& walk, bool whateverItHolds)
{
    std::vector<TrackUpsert> files;
    std::vector<bool> isNew;
    {
        const std::lock_guard<std::mutex> lock (walk.mutex);
        if (walk.batch.empty() || ! (whateverItHolds || writeIsDue (walk)))
            return 0;
        if (walk.batch.size() <= filesPerTransaction)
        {
            files.swap (walk.batch);
            isNew.swap (walk.batchIsNew);
        }
        else
        {
            const auto taken = static_cast<std::ptrdiff_t> (filesPerTransaction);
            files.assign (std::make_move_iterator (walk.batch.begin()), std::make_move_iterator (walk.batch.begin() + taken));
            walk.batch.erase (walk.batch.begin(), walk.batch.begin() + taken);
            isNew.assign (walk.batchIsNew.begin(), walk.batchIsNew.begin() + taken);
            walk.batchIsNew.erase (walk.batchIsNew.begin(), walk.batchIsNew.begin() + taken);
        }
        walk.batchPictureBytes = pictureBytesOf (walk.batch);
    }
    walk.roomToHandOver.notify_all();

    // The window's own writes cut the transaction short: what it did not take goes back to
    // the front of the batch, in its order.
    const auto ids = store.upsertTracks (files, true);
    for (std::size_t i = 0; i < ids.size(); ++i)
        countFinishedFile (walk, ! ids[i].has_value() ? &ScanProgress::failed
                                 : isNew[i]           ? &ScanProgress::added
                                                      : &ScanProgress::updated);
    {
        const std::lock_guard<std::mutex> lock (walk.mutex);
        walk.pending -= static_cast<int> (ids.size());
        const auto written = static_cast<std::ptrdiff_t> (ids.size());
        walk.batchPictureBytes += pictureBytesOf (files, ids.size());
        walk.batch.insert (walk.batch.begin(), std::make_move_iterator (files.begin() + written),
                           std::make_move_iterator (files.end()));
        walk.batchIsNew.insert (walk.batchIsNew.begin(), isNew.begin() + written, isNew.end());
    }
    walk.changed.notify_all();
    return ids.size();
}

void LibraryScanner::countFinishedFile (Walk& walk, int ScanProgress::* counter)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (runGeneration.load() != walk.generation)
        return;
    ++currentProgress.filesSeen;
    ++(currentProgress.*counter);
    showProgress (walk);
}

void LibraryScanner::showProgress (Walk& walk)
{
    // processed belongs to the walk, not the status: a later root's walk has its own.
    const double counted = walk.processed.fetch_add (1) + 1;
    if (! walk.walkEnded)
    {
        // The folder's total is not known yet: it is taken as the files walked so far plus as
        // many again, or plus the stored files not met yet where those are more. The share
        // shown is the files counted of that total, so at most a half while the walk goes on
        // (files left alone are counted as they are walked, and a first sub-folder of them
        // must not show the folder done).
        const double rest = std::max (walk.walked, walk.storedRows - walk.storedMet);
        showShare (walk, std::min (walk.shareLeft, 1.0 - counted / std::max (1.0, walk.walked + rest)));
    }
    else
    {
        // The total is known: each file counted takes its part of the share left, so that the
        // share rises evenly from where it stood to 1 at the last file.
        const double uncounted = walk.walked - counted + 1.0; // this file included
        showShare (walk, uncounted <= 1.0 ? 0.0 : walk.shareLeft * (uncounted - 1.0) / uncounted);
    }
}

void LibraryScanner::showShare (Walk& walk, double shareLeft)
{
    // Each folder of the run has an equal part of the share, in the order they are walked: the
    // share shown never goes back from one folder to the next, and is 1 only at the end.
    walk.shareLeft = shareLeft;
    currentProgress.fraction = (walk.rootIndex + 1.0 - shareLeft) / walk.rootCount;
}

void LibraryScanner::publishProgress()
{
    ScanProgress copy;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        copy = currentProgress;
    }
    if (onProgress)
        onProgress (copy);
}

} // namespace tavro::app
