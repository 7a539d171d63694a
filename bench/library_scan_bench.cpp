// Speed of the library scanner over a generated library of small real files (MP3, FLAC, WAV and
// Ogg mixed, tagged, every tenth with a picture) in folders of 20, read with a warm cache into a
// fresh database:
//   firstScan        every file extracted, hashed and stored
//   unchangedRescan  the same library again: every file compared with its row, none opened
//   touchedRescan    1% of the files get a new modification time before each run
// Each reports files per second and the process' peak resident memory so far (MB). The first scan
// also reports its floor, measured just before it in the same process: the same files read and
// hashed by a pool of the scanner's size, with no tags and no database ("floor_files_per_s"),
// and its own rate as a fraction of that ("of_floor"), which the machine's load affects far
// less than either rate. The full run
// uses 10,000 files in 500 folders (TAVRO_BENCH_FILES sets another count); the brief run of the
// test suite (a --benchmark_min_time below 0.01) uses 200.
//
// The large cases scan a library as a listener's large collection looks to the scanner: nine
// files in ten tiny WAV files without tags, one in ten an MP3 with an ID3v2.3 tag, 20 a folder,
// at 10,000 and 100,000 files (a brief run: 200 and 400):
//   firstScanLarge     every file extracted, hashed and stored into a fresh database; also the
//                      peak resident memory of the scan alone ("scan_peak_MB"), how long
//                      after the scan's end the index it set aside is whole ("index_after_ms"),
//                      and the scan's time as a multiple ("of_tag_floor") of its floor measured
//                      just before it ("tag_floor_ms"; TagLibraryFloor.h: the files' tags and
//                      audio properties read with a well-known tag library and hashed, on every
//                      logical processor, no database) with the load average as it began
//   refreshLarge       "Refresh Metadata" over the stored library: every file read and stored again
//   rescanLarge        the stored library again, nothing changed
//   writesDuringScan   a first scan while another thread writes a setting in a loop, as the window
//                      does: the longest wait of one write ("longestWriteMs"); then, from the scan's
//                      end until the index it set aside is whole, another thread reads a track
//                      in a loop, as the window does as the track changes: the longest wait of
//                      one read ("longestReadMs"), while a page reads the whole track list again
//                      and again and the window goes on writing: the longest wait of one of
//                      those writes ("longestWriteAfterMs") and the writes that failed, during
//                      the scan or after it ("failedWrites")

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/LibraryScanner.h"
#include "core/library/LibraryStore.h"
#include "core/library/Id3v2TagReader.h"
#include "core/library/MetadataService.h"
#include "core/library/NamedThreadPool.h"
#include "tests/library/TagFixtures.h"

#include "BenchFixtures.h"
#include "BenchMain.h"
#include "ScanSetup.h"
#include "TagLibraryFloor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
int libraryFileCount = 10000;
bool briefRun = false;
constexpr int filesPerFolder = 20;

Bytes load (const char* name) { return tavro::bench::loadFixture (name); }

std::size_t find (const Bytes& b, std::string_view what)
{
    const auto it = std::search (b.begin(), b.end(), what.begin(), what.end());
    return it == b.end() ? std::string::npos : std::size_t (it - b.begin());
}

// Where the i-th generated file goes: twenty a folder, five albums an artist. Makes the
// folder as its first file is placed.
struct Place
{
    int folderIndex;
    std::string artist, album, title, folderPath;
};

Place placeOf (const std::string& root, int i)
{
    const int folderIndex = i / filesPerFolder;
    auto artist = "Artist " + std::to_string (folderIndex / 5);
    auto album = "Album " + std::to_string (folderIndex);
    auto folderPath = root + "/" + artist + "/" + album;
    if (i % filesPerFolder == 0)
        juce::File (folderPath).createDirectory();
    return { folderIndex, std::move (artist), std::move (album), "Title " + std::to_string (i), std::move (folderPath) };
}

using tavro::bench::writeFile;

double peakMemoryMegabytes()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    return double (usage.ru_maxrss) / 1024.0;
}

/** The files in a temporary folder, removed with the object. */
class GeneratedLibrary
{
public:
    GeneratedLibrary()
    {
        folder = juce::File::createTempFile ("tavro-scan-bench");
        folder.createDirectory();
        root = folder.getChildFile ("music").getFullPathName().toStdString();

        const auto mp3 = load ("mutagen-v24.mp3");
        const auto flac = load ("tagged.flac");
        const auto ogg = load ("03 - Ogg Band - Ogg Song.ogg");
        if (mp3.empty() || flac.empty() || ogg.empty())
            return;
        const auto mp3Frames = Bytes (mp3.begin() + std::ptrdiff_t (10 + syncsafeToInt ((mp3[6] << 24) | (mp3[7] << 16) | (mp3[8] << 8) | mp3[9])), mp3.end());
        const auto flacFrames = find (flac, std::string_view ("\xFF\xF8", 2));

        for (int i = 0; i < libraryFileCount; ++i)
        {
            const auto [folderIndex, artist, album, title, folderPath] = placeOf (root, i);
            const auto stem = folderPath + "/" + std::to_string (i % filesPerFolder + 1) + " - " + title;
            const bool withPicture = i % 10 == 0;
            const auto picture = pictureBytes (8000, std::uint8_t (folderIndex));
            bool ok = false;

            switch (i % 4)
            {
                case 0:
                    ok = write (stem + ".mp3",
                                id3Tag (4, id3Text (4, "TIT2", title, 3) + id3Text (4, "TPE1", artist, 3) + id3Text (4, "TALB", album, 3)
                                               + id3Text (4, "TRCK", std::to_string (i % filesPerFolder + 1), 3)
                                               + (withPicture ? id3Picture (4, 3, picture, "image/jpeg") : Bytes()))
                                    + mp3Frames);
                    break;
                case 1:
                {
                    Bytes head (flac.begin(), flac.begin() + 42);
                    head[4] &= 0x7F; // STREAMINFO is no longer the last block
                    head += flacBlock (4, vorbisComments ({ "TITLE=" + title, "ARTIST=" + artist, "ALBUM=" + album }), ! withPicture);
                    if (withPicture)
                        head += flacBlock (6, flacPictureBody (3, "image/jpeg", "", picture), true);
                    head.insert (head.end(), flac.begin() + std::ptrdiff_t (flacFrames == std::string::npos ? flac.size() : flacFrames), flac.end());
                    ok = write (stem + ".flac", head);
                    break;
                }
                case 2:
                {
                    auto chunks = infoList ({ { "INAM", title }, { "IART", artist }, { "IPRD", album } });
                    if (withPicture)
                        chunks += riffChunk ("id3 ", id3Tag (3, id3Picture (3, 3, picture)));
                    Bytes samples (4000 + std::size_t (i % 7) * 2);
                    for (std::size_t s = 0; s < samples.size(); ++s)
                        samples[s] = std::uint8_t ((s * 31 + std::size_t (i)) & 0xff);
                    ok = write (stem + ".wav", wavFile (chunks + riffChunk ("data", samples)));
                    break;
                }
                default:
                    ok = write (stem + ".ogg", ogg);
                    break;
            }
            if (! ok)
            {
                paths.clear();
                return;
            }
        }
    }

    ~GeneratedLibrary() { folder.deleteRecursively(); }

    bool ready() const { return int (paths.size()) == libraryFileCount; }

    juce::File databaseFile() const { return folder.getChildFile ("tavro-library.db"); }

    std::string root;
    std::vector<std::string> paths;

private:
    bool write (const std::string& path, const Bytes& bytes)
    {
        paths.push_back (path);
        return writeFile (path, bytes);
    }

    juce::File folder;
};


/** The large library of the given size: tiny WAV files without tags, every tenth file an MP3 with
    an ID3v2.3 tag, 20 a folder; removed at exit. */
class LargeLibrary
{
public:
    explicit LargeLibrary (int count)
    {
        // TAVRO_BENCH_LARGE_DIR keeps the files between runs: made there once, kept at exit.
        if (const char* kept = std::getenv ("TAVRO_BENCH_LARGE_DIR"))
        {
            folder = juce::File (kept).getChildFile (std::to_string (count));
            keep = true;
        }
        else
        {
            folder = juce::File::createTempFile ("tavro-scan-bench-large");
        }
        root = folder.getChildFile ("music").getFullPathName().toStdString();
        const auto made = folder.getChildFile ("made");
        if (keep && made.existsAsFile())
        {
            files = count;
            return;
        }
        folder.createDirectory();

        const auto mp3 = load ("mutagen-v24.mp3");
        if (mp3.empty())
            return;
        const auto mp3Frames = Bytes (mp3.begin() + std::ptrdiff_t (10 + syncsafeToInt ((mp3[6] << 24) | (mp3[7] << 16) | (mp3[8] << 8) | mp3[9])), mp3.end());

        for (int i = 0; i < count; ++i)
        {
            const auto [folderIndex, artist, album, title, folderPath] = placeOf (root, i);
            const auto stem = folderPath + "/" + std::to_string (i % filesPerFolder + 1) + " - " + artist + " - " + title;
            bool ok = false;
            if (i % 10 == 9)
            {
                ok = writeFile (stem + ".mp3",
                                id3Tag (3, id3Text (3, "TIT2", title) + id3Text (3, "TPE1", artist) + id3Text (3, "TALB", album)
                                               + id3Text (3, "TRCK", std::to_string (i % filesPerFolder + 1))
                                               + id3Text (3, "TCON", "Genre " + std::to_string (folderIndex % 40)))
                                    + mp3Frames);
            }
            else
            {
                Bytes samples (400 + std::size_t (i % 7) * 2);
                for (std::size_t s = 0; s < samples.size(); ++s)
                    samples[s] = std::uint8_t ((s * 31 + std::size_t (i)) & 0xff);
                ok = writeFile (stem + ".wav", wavFile (riffChunk ("data", samples)));
            }
            if (! ok)
                return;
        }
        files = count;
        if (keep)
            made.create();
    }

    ~LargeLibrary()
    {
        if (! keep)
            folder.deleteRecursively();
    }

    juce::File databaseFile() const { return folder.getChildFile ("tavro-library.db"); }

    std::string root;
    int files = 0;

private:
    juce::File folder;
    bool keep = false;
};

int largeCount (int full)
{
    return briefRun ? full / 250 : full; // 40 and 400 files
}

LargeLibrary& largeLibrary (int count)
{
    static std::map<int, std::unique_ptr<LargeLibrary>> made;
    auto& library = made[count];
    if (library == nullptr)
        library = std::make_unique<LargeLibrary> (count);
    return *library;
}

GeneratedLibrary& library()
{
    static GeneratedLibrary generated;
    return generated;
}

/** A scan set-up over the generated library's database unless given another. */
struct ScanSetup : tavro::bench::ScanSetup
{
    explicit ScanSetup (const juce::File& databaseFile = library().databaseFile()) : tavro::bench::ScanSetup (databaseFile) {}
};

void report (benchmark::State& state, double seconds, const ScanProgress& progress)
{
    state.SetIterationTime (seconds);
    state.counters["files_per_s"] = progress.filesSeen / seconds;
    state.counters["files"] = progress.filesSeen;
    state.counters["updated_or_added"] = progress.added + progress.updated;
    state.counters["failed"] = progress.failed;
    state.counters["peak_MB"] = peakMemoryMegabytes();
}

/** Files per second of reading and hashing every file of the library on a pool of the
    scanner's size, as the scanner's workers hash them, with nothing else done. */
double floorFilesPerSecond()
{
    const MetadataService metadata;
    const auto& paths = library().paths;
    std::atomic<std::size_t> done { 0 };
    std::mutex mutex;
    std::condition_variable finished;
    const auto began = std::chrono::steady_clock::now();
    {
        NamedThreadPool pool ("Tavro scan worker", LibraryScanner::workerCount());
        for (const auto& path : paths)
            pool.addJob ([&]
            {
                benchmark::DoNotOptimize (metadata.contentHash (juce::File (path)));
                if (done.fetch_add (1) + 1 == paths.size())
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    finished.notify_all();
                }
            });
        std::unique_lock<std::mutex> lock (mutex);
        finished.wait (lock, [&] { return done.load() == paths.size(); });
    }
    return double (paths.size()) / std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
}

void firstScan (benchmark::State& state)
{
    if (! library().ready())
    {
        state.SkipWithError ("cannot generate the library (are tests/fixtures there?)");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto floor = floorFilesPerSecond();
        auto setup = std::make_unique<ScanSetup>();
        state.ResumeTiming();
        const auto seconds = setup->timeRun ([&] { return setup->scanner.scanFolder (juce::File (library().root)); });
        report (state, seconds, setup->finished);
        state.counters["floor_files_per_s"] = floor;
        state.counters["of_floor"] = setup->finished.filesSeen / seconds / floor;
    }
}

/** A database that holds the whole library, shared by the rescan benchmarks. */
ScanSetup& scannedSetup()
{
    static auto setup = []
    {
        auto made = std::make_unique<ScanSetup>();
        made->timeRun ([&] { return made->scanner.scanFolder (juce::File (library().root)); });
        return made;
    }();
    return *setup;
}

void unchangedRescan (benchmark::State& state)
{
    if (! library().ready())
    {
        state.SkipWithError ("cannot generate the library (are tests/fixtures there?)");
        return;
    }
    auto& setup = scannedSetup();
    for (auto _ : state)
    {
        const auto seconds = setup.scanAll();
        report (state, seconds, setup.finished);
    }
}

void touchedRescan (benchmark::State& state)
{
    if (! library().ready())
    {
        state.SkipWithError ("cannot generate the library (are tests/fixtures there?)");
        return;
    }
    auto& setup = scannedSetup();
    const auto& paths = library().paths;
    static std::time_t stamp = std::time (nullptr) - 100000;
    for (auto _ : state)
    {
        state.PauseTiming();
        stamp += 2; // stored times have whole seconds
        for (std::size_t i = 0; i < paths.size(); i += 100)
        {
            const utimbuf times { stamp, stamp };
            ::utime (paths[i].c_str(), &times);
        }
        state.ResumeTiming();
        const auto seconds = setup.scanAll();
        report (state, seconds, setup.finished);
    }
}


/** A large library scanned once into its own database, for the refresh and the rescan. */
ScanSetup& scannedLarge (int count)
{
    static std::map<int, std::unique_ptr<ScanSetup>> made;
    auto& setup = made[count];
    if (setup == nullptr)
    {
        auto& large = largeLibrary (count);
        setup = std::make_unique<ScanSetup> (large.databaseFile());
        setup->timeRun ([&] { return setup->scanner.scanFolder (juce::File (large.root)); });
    }
    return *setup;
}

void firstScanLarge (benchmark::State& state)
{
    auto& large = largeLibrary (largeCount (int (state.range (0))));
    if (large.files == 0)
    {
        state.SkipWithError ("cannot generate the library (are tests/fixtures there?)");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto load = tavro::bench::loadAverage();
        const auto floor = tavro::bench::floorSeconds (tavro::bench::filesUnder (large.root));
        auto setup = std::make_unique<ScanSetup> (large.databaseFile());
        tavro::bench::resetPeakMemory();
        const auto before = tavro::bench::memoryMegabytes ("VmRSS:");
        state.ResumeTiming();
        const auto seconds = setup->timeRun ([&] { return setup->scanner.scanFolder (juce::File (large.root)); });
        const auto finishedAt = std::chrono::steady_clock::now();
        report (state, seconds, setup->finished);
        state.counters["tag_floor_ms"] = floor * 1000.0;
        state.counters["of_tag_floor"] = seconds / floor;
        state.counters["load"] = load;
        state.counters["scan_peak_MB"] = tavro::bench::peakMemoryMegabytes() - before;
        state.counters["us_per_file"] = seconds * 1e6 / std::max (1, setup->finished.filesSeen);
        state.PauseTiming();
        // The indexes a first scan sets aside are built after it tells its end.
        while (setup->database.queryInt64 ("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_track_files_hash'").value_or (0) == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        state.counters["index_after_ms"] = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - finishedAt).count();
        setup.reset();
        state.ResumeTiming();
    }
}

void refreshLarge (benchmark::State& state)
{
    auto& setup = scannedLarge (largeCount (int (state.range (0))));
    for (auto _ : state)
    {
        const auto seconds = setup.timeRun ([&] { return setup.scanner.refreshMetadata(); });
        report (state, seconds, setup.finished);
    }
}

void rescanLarge (benchmark::State& state)
{
    auto& setup = scannedLarge (largeCount (int (state.range (0))));
    for (auto _ : state)
        report (state, setup.scanAll(), setup.finished);
}

/** The window's own writes while a first scan stores its files: each waits for the store lock. */
void writesDuringScan (benchmark::State& state)
{
    auto& large = largeLibrary (largeCount (int (state.range (0))));
    double longestWriteMs = 0.0;
    std::int64_t writes = 0;
    double longestReadMs = 0.0;
    std::int64_t reads = 0;
    double longestWriteAfterMs = 0.0;
    std::int64_t failedWrites = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto setup = std::make_unique<ScanSetup> (large.databaseFile());
        SettingsStore settings (setup->database);
        state.ResumeTiming();
        std::atomic<bool> indexWhole { false };
        std::atomic<bool> ended { false };
        std::thread window ([&]
        {
            double value = 0.0;
            while (! indexWhole.load())
            {
                const bool afterScan = ended.load();
                const auto start = std::chrono::steady_clock::now();
                if (! settings.setDouble ("audio.volume", value))
                    ++failedWrites;
                const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
                auto& longest = afterScan ? longestWriteAfterMs : longestWriteMs;
                longest = std::max (longest, waited.count());
                ++writes;
                value = value > 0.5 ? 0.0 : 1.0;
                // A window writes now and then, not back to back.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
        std::thread page ([&]
        {
            // The page's list read again after the scan's end, as its listeners hear of it.
            while (! ended.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            TrackTotals totals;
            while (! indexWhole.load())
                benchmark::DoNotOptimize (setup->store.listRowsWithTotals (TrackSort::Title, totals));
        });
        std::thread reader ([&]
        {
            // Reads from the scan's end until the index is whole: while it is built, the window's
            // reads go on, and each one timed is one the window would have waited for.
            while (! ended.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            const auto timed = [&] (const auto& read)
            {
                const auto start = std::chrono::steady_clock::now();
                const auto result = read();
                const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
                longestReadMs = std::max (longestReadMs, waited.count());
                ++reads;
                return result;
            };
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);
            std::string trackId;
            while (std::chrono::steady_clock::now() < giveUp)
            {
                if (trackId.empty())
                    trackId = timed ([&] { return setup->database.queryText ("SELECT id FROM tracks LIMIT 1").value_or (""); });
                else
                    benchmark::DoNotOptimize (timed ([&] { return setup->store.trackById (trackId); }));
                if (timed ([&] { return setup->database.queryInt64 ("SELECT COUNT(*) FROM sqlite_master "
                                                                    "WHERE name = 'idx_track_files_hash'").value_or (0); }) > 0)
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            indexWhole = true;
        });
        const auto seconds = setup->timeRun ([&] { return setup->scanner.scanFolder (juce::File (large.root)); });
        ended = true;
        reader.join();
        window.join();
        page.join();
        report (state, seconds, setup->finished);
        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
    }
    state.counters["longestWriteMs"] = longestWriteMs;
    state.counters["writes"] = double (writes);
    state.counters["longestReadMs"] = longestReadMs;
    state.counters["reads"] = double (reads);
    state.counters["longestWriteAfterMs"] = longestWriteAfterMs;
    state.counters["failedWrites"] = double (failedWrites);
}

} // namespace

BENCHMARK (firstScan)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (unchangedRescan)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (touchedRescan)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (firstScanLarge)->Arg (10000)->Arg (100000)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (refreshLarge)->Arg (100000)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (rescanLarge)->Arg (100000)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (writesDuringScan)->Arg (100000)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    briefRun = tavro::bench::isBriefRun (argc, argv);
    if (briefRun)
        libraryFileCount = 200;
    if (const char* text = std::getenv ("TAVRO_BENCH_FILES"))
        if (const int value = std::atoi (text); value > 0)
            libraryFileCount = value;

    return tavro::bench::runBenchmarks (argc, argv);
}
