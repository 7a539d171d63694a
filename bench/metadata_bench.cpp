// Speed of reading tags and hashing files, the work a first scan does for every file.
//
// extractAndHashLibrary: a generated library of 2,000 files of mixed formats (MP3, FLAC, WAV, Ogg,
// AIFF, M4A) of 5 to 40 MB each, with tags and pictures, read with a warm cache: extract plus
// contentHash per file on one thread, reported as files per second. The files are sparse past
// their headers, which the readers never touch, so the library costs little disk.
// The reader benchmarks run each tag reader over a tag in memory and report MB/s.

#include "core/library/FlacTagReader.h"
#include "core/library/Id3v2TagReader.h"
#include "core/library/MetadataService.h"
#include "core/library/Mp4TagReader.h"
#include "core/library/WavTagReader.h"
#include "tests/library/TagFixtures.h"

#include "BenchFixtures.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
// The test run starts every benchmark once with a tiny minimum time only to keep it from rotting;
// it gets a small library instead of spending a minute writing the full one.
int libraryFileCount = 2000;

Bytes load (const char* name) { return tavro::bench::loadFixture (name); }

void putU32be (Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t (v >> 24);
    b[at + 1] = std::uint8_t (v >> 16);
    b[at + 2] = std::uint8_t (v >> 8);
    b[at + 3] = std::uint8_t (v);
}

std::size_t find (const Bytes& b, std::string_view what, bool last = false)
{
    const auto it = last ? std::find_end (b.begin(), b.end(), what.begin(), what.end())
                         : std::search (b.begin(), b.end(), what.begin(), what.end());
    return it == b.end() ? std::string::npos : std::size_t (it - b.begin());
}

/** Writes `head`, then makes the file `size` bytes long with `tail` at its end and a hole between. */
bool writeSparse (const juce::File& file, const Bytes& head, std::uint64_t size, const Bytes& tail)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::pwrite (fd, head.data(), head.size(), 0) == ssize_t (head.size())
              && ::ftruncate (fd, off_t (size)) == 0
              && ::pwrite (fd, tail.data(), tail.size(), off_t (size - tail.size())) == ssize_t (tail.size());
    ok = ::close (fd) == 0 && ok;
    return ok;
}

/** 2,000 files of mixed formats in a temporary folder, removed with the object. */
class GeneratedLibrary
{
public:
    GeneratedLibrary()
    {
        folder = juce::File::createTempFile ("tavro-metadata-bench");
        folder.createDirectory();

        const auto mp3 = load ("mutagen-v24.mp3");
        const auto flac = load ("tagged.flac");
        const auto ogg = load ("03 - Ogg Band - Ogg Song.ogg");
        const auto aiff = load ("09 - Aiff Band - Aiff Song.aiff");
        const auto m4a = load ("items-first.m4a");
        if (mp3.empty() || flac.empty() || ogg.empty() || aiff.empty() || m4a.empty())
            return;

        // The MPEG frames of the fixture, behind a bigger tag of our own.
        const auto mp3Frames = Bytes (mp3.begin() + std::ptrdiff_t (10 + syncsafeToInt ((mp3[6] << 24) | (mp3[7] << 16) | (mp3[8] << 8) | mp3[9])), mp3.end());
        const auto oggLastPage = find (ogg, "OggS", true);

        std::mt19937 random (20261212);
        Bytes tail (65536);
        for (auto& b : tail)
            b = std::uint8_t (random());

        for (int i = 0; i < libraryFileCount; ++i)
        {
            const std::uint64_t size = std::uniform_int_distribution<std::uint64_t> (5 << 20, 40 << 20) (random);
            const auto picture = pictureBytes (std::uniform_int_distribution<std::size_t> (20000, 400000) (random), std::uint8_t (i));
            const auto title = "Title " + std::to_string (i);
            const auto name = juce::String (i).paddedLeft ('0', 4) + " - Artist - " + juce::String (title);
            const int kind = i % 20;
            bool ok = false;

            if (kind < 6) // MP3
            {
                const auto tag = id3Tag (4, id3Text (4, "TIT2", title, 3) + id3Text (4, "TPE1", "Artist", 3) + id3Text (4, "TALB", "Album", 3)
                                                + id3Text (4, "TRCK", "3/12", 3) + id3Text (4, "TCON", "(17)", 3)
                                                + id3Picture (4, 3, picture, "image/jpeg") + Bytes (2048, 0));
                ok = writeSparse (file (name + ".mp3"), tag + mp3Frames, size, tail);
            }
            else if (kind < 11) // FLAC: marker, STREAMINFO, our comments and picture, the fixture's frames
            {
                const auto streamInfoEnd = std::size_t (4 + 4 + 34);
                Bytes head (flac.begin(), flac.begin() + std::ptrdiff_t (streamInfoEnd));
                head[4] &= 0x7F; // STREAMINFO is no longer the last block
                head += flacBlock (4, vorbisComments ({ "TITLE=" + title, "ARTIST=Artist", "ALBUM=Album", "TRACKNUMBER=4", "DATE=1999" }))
                        + flacBlock (6, flacPictureBody (3, "image/jpeg", "", picture), true);
                const auto frames = find (flac, std::string_view ("\xFF\xF8", 2));
                head.insert (head.end(), flac.begin() + std::ptrdiff_t (frames == std::string::npos ? flac.size() : frames), flac.end());
                ok = writeSparse (file (name + ".flac"), head, size, tail);
            }
            else if (kind < 14) // WAV: INFO and an ID3 chunk with the picture before the samples
            {
                const auto chunks = infoList ({ { "INAM", title }, { "IART", "Artist" }, { "IPRD", "Album" } })
                                    + riffChunk ("id3 ", id3Tag (3, id3Text (3, "TPE2", "Band") + id3Picture (3, 3, picture)));
                Bytes head = wavFile (chunks);
                const auto dataLength = std::uint32_t (size - head.size() - 8);
                head += bytesOf ("data") + u32le (dataLength);
                const auto riffSize = std::uint32_t (size - 8);
                head[4] = std::uint8_t (riffSize);
                head[5] = std::uint8_t (riffSize >> 8);
                head[6] = std::uint8_t (riffSize >> 16);
                head[7] = std::uint8_t (riffSize >> 24);
                ok = writeSparse (file (name + ".wav"), head, size, tail);
            }
            else if (kind < 17) // Ogg: the whole stream, a hole, then its last page again, where the decoder looks for the end
            {
                const Bytes end (ogg.begin() + std::ptrdiff_t (oggLastPage), ogg.end());
                ok = writeSparse (file (name + ".ogg"), ogg, size, Bytes (tail.begin(), tail.end() - std::ptrdiff_t (end.size())) + end);
            }
            else if (kind < 19) // AIFF: the sound chunk grows to fill the file
            {
                Bytes head = aiff;
                const auto ssnd = find (head, "SSND");
                putU32be (head, 4, std::uint32_t (size - 8));
                putU32be (head, ssnd + 4, std::uint32_t (size - ssnd - 8));
                ok = writeSparse (file (name + ".aiff"), head, size, tail);
            }
            else // M4A: items first, then a large "mdat"
            {
                Bytes head = m4a;
                const auto mdat = find (head, "mdat") - 4;
                putU32be (head, mdat, std::uint32_t (size - mdat));
                ok = writeSparse (file (name + ".m4a"), head, size, tail);
            }

            if (! ok)
            {
                files.clear();
                return;
            }
        }

        // Warm the cache: every byte that extract and contentHash will touch, once.
        const MetadataService service;
        for (const auto& f : files)
        {
            benchmark::DoNotOptimize (service.extract (f));
            benchmark::DoNotOptimize (service.contentHash (f));
        }
    }

    ~GeneratedLibrary() { folder.deleteRecursively(); }

    const std::vector<juce::File>& all() const { return files; }

private:
    juce::File file (const juce::String& name)
    {
        files.push_back (folder.getChildFile (name));
        return files.back();
    }

    juce::File folder;
    std::vector<juce::File> files;
};

const GeneratedLibrary& library()
{
    static const GeneratedLibrary generated;
    return generated;
}

template <typename Work>
void overLibrary (benchmark::State& state, Work work)
{
    const auto& files = library().all();
    if (files.size() != std::size_t (libraryFileCount))
    {
        state.SkipWithError ("cannot generate the library (are tests/fixtures there?)");
        return;
    }
    const MetadataService service;
    std::size_t next = 0;
    for (auto _ : state)
    {
        work (service, files[next]);
        next = (next + 1) % files.size();
    }
    state.counters["files_per_second"] = benchmark::Counter (double (state.iterations()), benchmark::Counter::kIsRate);
}

void extractAndHashLibrary (benchmark::State& state)
{
    overLibrary (state, [] (const MetadataService& service, const juce::File& file) {
        benchmark::DoNotOptimize (service.extract (file));
        benchmark::DoNotOptimize (service.contentHash (file));
    });
}

void extractLibrary (benchmark::State& state)
{
    overLibrary (state, [] (const MetadataService& service, const juce::File& file) { benchmark::DoNotOptimize (service.extract (file)); });
}

// extract alone over the library's files of one format, to see where the time goes.
void extractFormat (benchmark::State& state, const char* extension)
{
    std::vector<juce::File> files;
    for (const auto& f : library().all())
        if (f.hasFileExtension (extension))
            files.push_back (f);
    if (files.empty())
    {
        state.SkipWithError ("no files of this format");
        return;
    }
    const MetadataService service;
    std::size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (service.extract (files[next]));
        next = (next + 1) % files.size();
    }
    state.counters["files_per_second"] = benchmark::Counter (double (state.iterations()), benchmark::Counter::kIsRate);
}

void hashLibrary (benchmark::State& state)
{
    overLibrary (state, [] (const MetadataService& service, const juce::File& file) { benchmark::DoNotOptimize (service.contentHash (file)); });
}

// --- each reader alone, over a tag in memory with a 1 MB picture -----------------------------------

const Bytes& cover()
{
    static const Bytes bytes = pictureBytes (1 << 20);
    return bytes;
}

template <typename Reader>
void readerOver (benchmark::State& state, const Bytes& tag, Reader reader)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (reader (tag.data(), tag.size()));
    state.SetBytesProcessed (std::int64_t (state.iterations()) * std::int64_t (tag.size()));
}

void id3v2Reader (benchmark::State& state)
{
    Bytes frames;
    for (int i = 0; i < 40; ++i)
        frames += id3Text (4, i % 2 == 0 ? "TXXX" : "COMM", std::string (200, 'x'), 3);
    static const auto tag = id3Tag (4, id3Text (4, "TIT2", "Title", 1) + id3Text (4, "TPE1", "Artist") + frames + id3Picture (4, 3, cover()));
    readerOver (state, tag, [] (const std::uint8_t* d, std::size_t n) { return readId3v2Tags (d, n); });
}

void flacReader (benchmark::State& state)
{
    static const auto tag = flacFile (flacBlock (4, vorbisComments ({ "TITLE=Title", "ARTIST=Artist", "ALBUM=Album", "DATE=1999" }))
                                      + flacBlock (6, flacPictureBody (3, "image/png", "", cover()), true));
    readerOver (state, tag, [] (const std::uint8_t* d, std::size_t n) { return readFlacTags (d, n); });
}

void vorbisPictureComment (benchmark::State& state)
{
    static const auto tag = flacFile (flacBlock (4, vorbisComments ({ "TITLE=Title", "METADATA_BLOCK_PICTURE=" + base64 (flacPictureBody (3, "image/png", "", cover()), 76) }), true));
    readerOver (state, tag, [] (const std::uint8_t* d, std::size_t n) { return readFlacTags (d, n); });
}

void mp4Reader (benchmark::State& state)
{
    static const auto tag = mp4File (mp4TextItem ("\xA9nam", "Title") + mp4TextItem ("\xA9" "ART", "Artist") + box ("covr", mp4Data (13, cover())));
    readerOver (state, tag, [] (const std::uint8_t* d, std::size_t n) { return readMp4Tags (d, n); });
}

void wavReader (benchmark::State& state)
{
    static const auto tag = wavFile (infoList ({ { "INAM", "Title" }, { "IART", "Artist" } }) + riffChunk ("id3 ", id3Tag (3, id3Picture (3, 3, cover()))));
    readerOver (state, tag, [] (const std::uint8_t* d, std::size_t n) { return readWavTags (d, n); });
}
} // namespace

BENCHMARK (extractAndHashLibrary)->Unit (benchmark::kMicrosecond);
BENCHMARK (extractLibrary)->Unit (benchmark::kMicrosecond);
BENCHMARK (hashLibrary)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (extractFormat, mp3, "mp3")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (extractFormat, flac, "flac")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (extractFormat, wav, "wav")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (extractFormat, ogg, "ogg")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (extractFormat, aiff, "aiff")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (extractFormat, m4a, "m4a")->Unit (benchmark::kMicrosecond);
BENCHMARK (id3v2Reader)->Unit (benchmark::kMicrosecond);
BENCHMARK (flacReader)->Unit (benchmark::kMicrosecond);
BENCHMARK (vorbisPictureComment)->Unit (benchmark::kMicrosecond);
BENCHMARK (mp4Reader)->Unit (benchmark::kMicrosecond);
BENCHMARK (wavReader)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    if (tavro::bench::isBriefRun (argc, argv))
        libraryFileCount = 60;
    return tavro::bench::runBenchmarks (argc, argv);
}
