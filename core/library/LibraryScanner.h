#pragma once

#include "core/library/LibraryRecords.h"
#include "core/library/LibraryStore.h"
#include "core/library/ScanProgress.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

class LibraryStore;
class MetadataService;
class NamedThreadPool;

/** Keeps the library tables in step with the audio files under the watched folders.

    A run walks each watched folder on the thread "Tavro library scan", leaves alone every stored
    file whose size, modification time and availability still match, hands the others to the pool
    "Tavro scan worker" for extraction, hashing and storing, and marks stored files that have gone
    as missing. Files are read only through the MetadataService and rows written only through the
    LibraryStore; both must outlive the scanner.

    Threads: the public operations are called from one thread (the message thread in the program).
    onProgress and onFinished run on the scan thread. The mutex guards the status only and is
    never held while calling the store, the metadata service or a callback.

    Destruction cancels the run, waits for the scan thread and the pool's running jobs, and only
    then lets the callbacks and the status go. */
class LibraryScanner
{
public:
    LibraryScanner (LibraryStore& store, MetadataService& metadata);
    ~LibraryScanner();

    LibraryScanner (const LibraryScanner&) = delete;
    LibraryScanner& operator= (const LibraryScanner&) = delete;

    /** Starts a run over every enabled watched folder; false when a run is under way. */
    bool scanAll();
    /** Registers the folder as watched and starts a run over it alone; false when it is no
        directory, cannot be registered, or a run is under way (it stays registered then). */
    bool scanFolder (const juce::File& folder);
    /** A scanAll that reads every file again; false when a run is under way. */
    bool refreshMetadata();
    /** Brings the availability of every stored file in line with the disk, on the calling thread. */
    void refreshAvailability();
    /** Start-up's work, away from the calling thread: the availability refresh, then
        onRefreshed (on that thread; told whether any file changed state), then, with
        scanAfterwards, a run over every enabled watched folder. That run counts as under way
        from this call on, so a scan asked for meanwhile is refused as during any run, and the
        folders are read once the refresh is done: one added meanwhile is walked by this run.
        Without scanAfterwards a run may start while the refresh goes on; each of the refresh's
        writes still follows the stored state at the time it is written. When after is given,
        the refresh begins once it is ready (or the scanner is stopping). */
    void startLaunch (bool scanAfterwards, std::function<void (bool anyChanged)> onRefreshed,
                      std::shared_future<void> after = {});
    /** Asks the running scan to stop; a job in the middle of a file finishes that file. */
    void cancel();

    ScanProgress progress() const;
    bool isScanning() const { return scanning.load(); }

    /** Called on the scan thread with a copy of the status each time it is published. Set before
        starting a run. */
    void setOnProgress (std::function<void (const ScanProgress&)> callback);
    /** Called on the scan thread once at the end of each run, after scanning was cleared. The
        run's thread then builds any index the run set aside (LibraryStore::restoreIndexes), so
        the store's database stays open until the scanner is destroyed. */
    void setOnFinished (std::function<void (const ScanProgress&)> callback);

    /** clamp(logical processors - 1, 2, 6). */
    static int workerCount();

private:
    struct Walk;

    /** rootsToWalk runs first on the new scan thread. */
    bool startRun (std::function<std::vector<LibraryRoot>()> rootsToWalk, bool rereadEverything);
    std::vector<LibraryRoot> enabledRoots();
    /** The refresh, stopping early once the scanner is being destroyed; true when any stored
        state changed. */
    bool refreshAvailabilityUnlessStopping();
    void runScan (std::vector<LibraryRoot> roots, std::uint64_t generation);
    void scanRoot (const LibraryRoot& root, std::uint64_t generation, LibraryStore::ScanCache& cache);
    void scanFile (Walk& walk, const std::string& path, const std::optional<std::string>& storedTrackId,
                   bool newToFolder, const FileState& walkedState);
    /** Whether the walk's handed-over files are to be stored now; the caller holds walk.mutex. */
    bool writeIsDue (const Walk& walk) const;
    /** Stores the walk's handed-over files, at most a transaction's worth, when a write is
        due; with whateverItHolds, every file it holds, in any case. The number of files stored. */
    std::size_t writeHandedOver (Walk& walk, bool whateverItHolds);
    /** One transaction of writeHandedOver, which the window's own writes may cut short. */
    std::size_t writeSomeHandedOver (Walk& walk, bool whateverItHolds);
    static bool walkHoldsFiles (Walk& walk);
    /** Adds one finished file to the counters, unless a later run has begun meanwhile. */
    void countFinishedFile (Walk& walk, int ScanProgress::* counter);
    // One more of the walk's files done, in the share shown; under the mutex.
    void showProgress (Walk& walk);
    // The part of the walk's folder left to do becomes shareLeft, in the share shown; under the mutex.
    void showShare (Walk& walk, double shareLeft);
    void publishProgress();

    LibraryStore& store;
    MetadataService& metadata;
    std::atomic<bool> scanning { false };
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> forceRefresh { false };
    // Set only by the destructor: a listener's cancel stops a scan, never the launch's refresh.
    std::atomic<bool> stopping { false };
    // Bumped at the start of every run: a job queued by an earlier run does nothing and counts
    // nothing, even when it only gets to run after the next run has begun.
    std::atomic<std::uint64_t> runGeneration { 0 };
    mutable std::mutex mutex;
    ScanProgress currentProgress;
    std::function<void (const ScanProgress&)> onProgress;
    std::function<void (const ScanProgress&)> onFinished;
    std::unique_ptr<NamedThreadPool> pool;
    std::unique_ptr<juce::Thread> scanThread;
    // The launch's refresh when no scan follows it.
    std::unique_ptr<juce::Thread> refreshThread;
    // The folder being walked among those of the run; set and read on the scan thread.
    int rootIndex = 0;
    int rootCount = 1;
};

} // namespace tavro::app
