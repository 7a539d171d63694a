// A first scan and a rescan of music as listeners hold it: every file carries its album's front
// cover. 200 files of 6 MB in 20 albums of 10 (15 albums of MP3 files with an ID3v2.3 tag, 5 of
// FLAC files with Vorbis comments and a PICTURE block); covers of 130 KB, 600 KB in every fifth
// album, and two pairs of albums share one cover (one pair across the two formats). The files
// are read with a warm cache into a fresh database.
//   coverFirstScan         every file extracted, hashed and stored
//   coverFirstScanBusy     the same beside one busy loop per logical processor
//   coverWritesDuringScan  a first scan while another thread writes a setting every 2 ms, as the
//                          window does: the longest wait of one write ("longestWriteMs")
//   coverRescan            the stored library again, nothing changed
//   coverlessFirstScan     the same library without covers (another 1.2 GB on disk)
// The scans report their wall-clock time ("scan_ms"), and all but the writes' one their floor,
// measured just before it in the same process and under the same load: the same files' tags,
// covers included, and audio properties read with a well-known tag library and the same content
// hash computed, on every logical processor, with no database ("floor_ms"), and the scan's time
// as a multiple of it ("of_floor"). Built without that library, the floor is the content hash
// alone. "load" is the system's one-minute load average as the run began.
//
// TAVRO_BENCH_COVER_FILES sets another file count (a multiple of 10), TAVRO_BENCH_COVER_DIR keeps
// the files between runs (made there once). The brief run of the test suite (a
// --benchmark_min_time below 0.01) uses 20 files of 256 KB.

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/LibraryScanner.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"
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
#include <mutex>
#include <thread>
#include <unistd.h>


using namespace tavro::app;
using namespace tavro::test;

namespace
{
int fileCount = 200;
std::size_t fileBytes = 6u << 20;
std::size_t smallCoverBytes = 130u << 10;
std::size_t largeCoverBytes = 600u << 10;
constexpr int tracksPerAlbum = 10;

Bytes load (const char* name) { return tavro::bench::loadFixture (name); }

std::size_t find (const Bytes& b, std::string_view what, std::size_t from = 0)
{
    const auto it = std::search (b.begin() + std::ptrdiff_t (from), b.end(), what.begin(), what.end(),
                                 [] (std::uint8_t byte, char c) { return byte == std::uint8_t (c); });
    return it == b.end() ? std::string::npos : std::size_t (it - b.begin());
}

using tavro::bench::writeFile;

/** `body` repeated until `bytes` long (the last copy cut). */
Bytes repeatedTo (const Bytes& body, std::size_t bytes)
{
    Bytes out;
    out.reserve (bytes);
    while (out.size() < bytes && ! body.empty())
        out.insert (out.end(), body.begin(), body.begin() + std::ptrdiff_t (std::min (body.size(), bytes - out.size())));
    return out;
}

/** A stand-in for a JPEG cover of `bytes`: what the scan stores is the bytes as they are. */
Bytes cover (std::size_t bytes, int album)
{
    auto picture = pictureBytes (bytes, std::uint8_t (album * 37));
    const std::uint8_t start[] = { 0xFF, 0xD8, 0xFF, 0xE0 };
    std::copy (std::begin (start), std::end (start), picture.begin());
    picture[bytes - 2] = 0xFF;
    picture[bytes - 1] = 0xD9;
    return picture;
}

/** Album a's cover: 600 KB in every fifth album, else 130 KB; albums 1 and 11 show the covers
    of albums 0 and 10 (11 is FLAC, 10 MP3). */
int coverAlbum (int album) { return album % 10 == 1 ? album - 1 : album; }
bool isFlacAlbum (int album) { return album % 4 == 3; }

/** The library in a folder of its own, removed at exit unless kept. */
class CoverLibrary
{
public:
    explicit CoverLibrary (bool withCovers)
    {
        const auto name = std::string (withCovers ? "covers-" : "coverless-") + std::to_string (fileCount) + "-"
                          + std::to_string (fileBytes);
        if (const char* kept = std::getenv ("TAVRO_BENCH_COVER_DIR"))
        {
            folder = juce::File (kept).getChildFile (name);
            keep = true;
        }
        else
        {
            folder = juce::File::createTempFile ("tavro-cover-bench");
        }
        root = folder.getChildFile ("music").getFullPathName().toStdString();
        const auto made = folder.getChildFile ("made");
        if (! (keep && made.existsAsFile()) && ! make (withCovers))
            return;
        if (keep)
            (void) made.create();
        paths = tavro::bench::filesUnder (root);
    }

    ~CoverLibrary()
    {
        if (! keep)
            folder.deleteRecursively();
    }

    bool ready() const { return int (paths.size()) == fileCount; }
    juce::File databaseFile() const { return folder.getChildFile ("tavro-library.db"); }

    std::string root;
    std::vector<std::string> paths;

private:
    bool make (bool withCovers)
    {
        folder.deleteRecursively();
        const auto mp3 = load ("mpeg/mpeg1-44100-cbr.mp3");
        const auto flac = load ("tagged.flac");
        const auto flacFrames = find (flac, std::string_view ("\xFF\xF8", 2));
        if (mp3.empty() || flac.empty() || flacFrames == std::string::npos)
            return false;
        const auto firstFrame = find (mp3, std::string_view ("\xFF\xFB", 2));
        const Bytes mp3Frames (mp3.begin() + std::ptrdiff_t (firstFrame == std::string::npos ? 0 : firstFrame), mp3.end());

        for (int i = 0; i < fileCount; ++i)
        {
            const int album = i / tracksPerAlbum;
            const int track = i % tracksPerAlbum + 1;
            const auto artist = "Artist " + std::to_string (album / 2);
            const auto albumName = "Album " + std::to_string (album);
            const auto title = "Title " + std::to_string (i);
            const auto albumFolder = folder.getChildFile ("music").getChildFile (artist).getChildFile (albumName);
            if (! albumFolder.createDirectory())
                return false;
            const auto picture = cover (coverAlbum (album) % 5 == 4 ? largeCoverBytes : smallCoverBytes, coverAlbum (album));
            const auto stem = albumFolder.getChildFile (juce::String (track) + " - " + title).getFullPathName().toStdString();
            Bytes file;
            if (isFlacAlbum (album))
            {
                file.assign (flac.begin(), flac.begin() + 42);
                file[4] &= 0x7F; // STREAMINFO is no longer the last block
                file += flacBlock (4, vorbisComments ({ "TITLE=" + title, "ARTIST=" + artist, "ALBUM=" + albumName,
                                                        "TRACKNUMBER=" + std::to_string (track) }),
                                   ! withCovers);
                if (withCovers)
                    file += flacBlock (6, flacPictureBody (3, "image/jpeg", "", picture), true);
                file += repeatedTo (Bytes (flac.begin() + std::ptrdiff_t (flacFrames), flac.end()), fileBytes - file.size());
            }
            else
            {
                file = id3Tag (3, id3Text (3, "TIT2", title) + id3Text (3, "TPE1", artist) + id3Text (3, "TALB", albumName)
                                      + id3Text (3, "TRCK", std::to_string (track))
                                      + (withCovers ? id3Picture (3, 3, picture) : Bytes()));
                file += repeatedTo (mp3Frames, fileBytes - file.size());
            }
            if (! writeFile (stem + (isFlacAlbum (album) ? ".flac" : ".mp3"), file))
                return false;
        }
        return true;
    }

    juce::File folder;
    bool keep = false;
};

CoverLibrary& library (bool withCovers)
{
    static CoverLibrary covered (true);
    if (withCovers)
        return covered;
    static CoverLibrary coverless (false);
    return coverless;
}

/** One busy loop per logical processor while it lives, as other programs keep a machine busy. */
class BusyLoops
{
public:
    explicit BusyLoops (bool start)
    {
        for (unsigned i = 0; start && i < std::max (1u, std::thread::hardware_concurrency()); ++i)
            loops.emplace_back ([this]
            {
                std::uint64_t n = 0;
                while (! stop.load (std::memory_order_relaxed))
                    benchmark::DoNotOptimize (++n);
            });
    }

    ~BusyLoops()
    {
        stop = true;
        for (auto& loop : loops)
            loop.join();
    }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> loops;
};

using tavro::bench::ScanSetup;

void report (benchmark::State& state, double seconds, double floor, const ScanProgress& progress, double load)
{
    state.SetIterationTime (seconds);
    state.counters["scan_ms"] = seconds * 1000.0;
    state.counters["floor_ms"] = floor * 1000.0;
    state.counters["of_floor"] = seconds / floor;
    state.counters["files"] = progress.filesSeen;
    state.counters["stored"] = progress.added + progress.updated;
    state.counters["failed"] = progress.failed;
    state.counters["load"] = load;
}

void firstScanOf (benchmark::State& state, bool withCovers, bool besideBusyLoops)
{
    auto& files = library (withCovers);
    if (! files.ready())
    {
        state.SkipWithError ("cannot generate the library (are tests/fixtures there?)");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto load = tavro::bench::loadAverage();
        const BusyLoops busy (besideBusyLoops);
        // Both read from the page cache: the floor's pass brings in what the scan reads.
        const auto floor = tavro::bench::floorSeconds (files.paths);
        auto setup = std::make_unique<ScanSetup> (files.databaseFile());
        state.ResumeTiming();
        const auto seconds = setup->timeRun ([&] { return setup->scanner.scanFolder (juce::File (files.root)); });
        report (state, seconds, floor, setup->finished, load);
        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
    }
}

void coverFirstScan (benchmark::State& state) { firstScanOf (state, true, false); }
void coverFirstScanBusy (benchmark::State& state) { firstScanOf (state, true, true); }
void coverlessFirstScan (benchmark::State& state) { firstScanOf (state, false, false); }

/** The window's own writes while a first scan stores files with their covers: each waits for
    the store lock, which the scan holds while it writes pictures. */
void coverWritesDuringScan (benchmark::State& state)
{
    auto& files = library (true);
    if (! files.ready())
    {
        state.SkipWithError ("cannot generate the library (are tests/fixtures there?)");
        return;
    }
    double longestWriteMs = 0.0;
    std::int64_t writes = 0;
    std::int64_t failedWrites = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto load = tavro::bench::loadAverage();
        auto setup = std::make_unique<ScanSetup> (files.databaseFile());
        SettingsStore settings (setup->database);
        state.ResumeTiming();
        std::atomic<bool> ended { false };
        std::thread window ([&]
        {
            double value = 0.0;
            while (! ended.load())
            {
                const auto start = std::chrono::steady_clock::now();
                if (! settings.setDouble ("audio.volume", value))
                    ++failedWrites;
                const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
                longestWriteMs = std::max (longestWriteMs, waited.count());
                ++writes;
                value = value > 0.5 ? 0.0 : 1.0;
                // A window writes now and then, not back to back.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
        const auto seconds = setup->timeRun ([&] { return setup->scanner.scanFolder (juce::File (files.root)); });
        ended = true;
        window.join();
        state.SetIterationTime (seconds);
        state.counters["scan_ms"] = seconds * 1000.0;
        state.counters["load"] = load;
        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
    }
    state.counters["longestWriteMs"] = longestWriteMs;
    state.counters["writes"] = double (writes);
    state.counters["failedWrites"] = double (failedWrites);
}

void coverRescan (benchmark::State& state)
{
    auto& files = library (true);
    if (! files.ready())
    {
        state.SkipWithError ("cannot generate the library (are tests/fixtures there?)");
        return;
    }
    ScanSetup setup (files.databaseFile());
    setup.timeRun ([&] { return setup.scanner.scanFolder (juce::File (files.root)); });
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto load = tavro::bench::loadAverage();
        const auto floor = tavro::bench::floorSeconds (files.paths);
        state.ResumeTiming();
        const auto seconds = setup.timeRun ([&] { return setup.scanner.scanAll(); });
        report (state, seconds, floor, setup.finished, load);
    }
}

} // namespace

BENCHMARK (coverFirstScan)->Iterations (1)->Repetitions (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (coverFirstScanBusy)->Iterations (1)->Repetitions (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (coverWritesDuringScan)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (coverRescan)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (coverlessFirstScan)->Iterations (1)->Repetitions (3)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (tavro::bench::isBriefRun (argc, argv))
    {
        fileCount = 20;
        fileBytes = 256u << 10;
        smallCoverBytes = 13u << 10;
        largeCoverBytes = 60u << 10;
    }
    if (const char* text = std::getenv ("TAVRO_BENCH_COVER_FILES"))
        if (const int value = std::atoi (text); value >= tracksPerAlbum)
            fileCount = value / tracksPerAlbum * tracksPerAlbum;

    return tavro::bench::runBenchmarks (argc, argv);
}
