// The albums and artists pages in the window's content at 1440 x 900: showing the albums
// page (its refresh and first paint, with the covers it has kept), a repaint while scrolling
// with the covers in sight already decoded, and the artists page's paint. The library holds
// 10,000 albums of two tracks, each with its own 500 px JPEG cover of about 20 KB, and
// 5,000 artists (200 albums and 100 artists in the test suite's brief run). The refresh of
// both pages over the generated library of LibraryFixture.h (100,000 tracks) is measured
// apart, and so is the hand-over of albums read off the message thread after a library change.
// Last, the repaint of the albums page of a 1440 x 900 window over the generated library
// while a scan rereads it, with 21 tiles in sight whose covers are 3000 x 3000 px pictures.

#include "core/library/EmbeddedTags.h"
#include "core/library/ExtractedMetadata.h"
#include "tests/ui/WindowServices.h"
#include "ui/library/CollectionGridView.h"

#include "BenchMain.h"
#include "LibraryFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_set>

namespace
{

using namespace tavro::app;
using tavro::app::ui::CollectionGridView;
using tavro::app::ui::MainComponent;

bool briefRun = false;

// The picture as a JPEG file's bytes; none when it cannot be written.
std::vector<std::uint8_t> jpegBytes (const juce::Image& image, float quality)
{
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (quality);
    juce::MemoryOutputStream stream;
    if (! jpeg.writeImageToStream (image, stream))
        return {};
    const auto* data = static_cast<const std::uint8_t*> (stream.getData());
    return { data, data + stream.getDataSize() };
}

// A 500 px picture with enough detail to weigh about 20 KB as a JPEG.
std::vector<std::uint8_t> coverJpeg()
{
    juce::Image image (juce::Image::RGB, 500, 500, false);
    std::mt19937 random (7u);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x)
        {
            const auto wave = (juce::uint8) (128 + 100 * std::sin (x * 0.05) * std::cos (y * 0.03));
            const auto grain = (juce::uint8) (random() % 40);
            image.setPixelAt (x, y, juce::Colour (wave, (juce::uint8) (x / 2), (juce::uint8) (y / 2 + grain)));
        }

    return jpegBytes (image, 0.7f);
}

// The cover with a comment segment naming the album after its start marker: every album's
// picture is stored (and decoded) as a picture of its own.
std::vector<std::uint8_t> coverForAlbum (const std::vector<std::uint8_t>& cover, int album)
{
    const auto text = "album " + std::to_string (album);
    const auto length = text.size() + 2;
    std::vector<std::uint8_t> bytes;
    bytes.reserve (cover.size() + length + 2);
    for (const std::uint8_t byte : { cover[0], cover[1], (std::uint8_t) 0xff, (std::uint8_t) 0xfe,
                                     (std::uint8_t) (length >> 8), (std::uint8_t) (length & 0xff) })
        bytes.push_back (byte);
    for (const auto character : text)
        bytes.push_back ((std::uint8_t) character);
    for (std::size_t index = 2; index < cover.size(); ++index)
        bytes.push_back (cover[index]);
    return bytes;
}

/** The library with covers, the services over it and the window's content, built on first use. */
struct Window
{
    juce::File folder;
    tavro::test::WindowServices services;
    std::unique_ptr<MainComponent> content;

    ~Window()
    {
        content.reset();
        services.close();
        folder.deleteRecursively();
    }
};

std::unique_ptr<Window> window;

Window& sharedWindow()
{
    if (window != nullptr)
        return *window;

    window = std::make_unique<Window>();
    window->folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("tavro-grid-bench", "", false);
    window->folder.createDirectory();
    auto& services = window->services;
    if (! services.open (window->folder.getChildFile ("tavro-library.db")))
    {
        std::fprintf (stderr, "cannot create the benchmark library: %s\n", services.database.lastError().c_str());
        std::exit (1);
    }

    const int albums = briefRun ? 200 : 10000;
    const auto cover = coverJpeg();
    std::vector<TrackUpsert> batch;

    for (int track = 0; track < albums * 2; ++track)
    {
        const auto album = track / 2;
        TrackUpsert upsert;
        upsert.file = window->folder.getChildFile ("track-" + juce::String (track) + ".mp3");
        upsert.metadata.title = "Song " + std::to_string (track);
        upsert.metadata.artist = "Artist " + std::to_string (track % (albums / 2));
        upsert.metadata.album = "Album " + std::to_string (album);
        upsert.metadata.durationSeconds = 200.0;
        upsert.metadata.codec = "mp3";
        upsert.metadata.artwork = EmbeddedArtwork { "image/jpeg", coverForAlbum (cover, album) };
        batch.push_back (std::move (upsert));

        if (batch.size() == 256 || track == albums * 2 - 1)
        {
            (void) services.libraryStore->upsertTracks (batch);
            batch.clear();
        }
    }

    window->content = std::make_unique<MainComponent> (services.windowServices());
    window->content->setSize (1440, 900);
    std::fprintf (stderr, "grid library: %d albums, cover %zu bytes\n", albums, cover.size());
    return *window;
}

// What the screen shows of a page: the page with its children, painted into an image.
void paintPage (juce::Component& page)
{
    juce::Image image (juce::Image::RGB, page.getWidth(), page.getHeight(), false);
    juce::Graphics g (image);
    page.paintEntireComponent (g, false);
    benchmark::DoNotOptimize (image);
}

void BM_ShowAlbumsPage (benchmark::State& state)
{
    auto& content = *sharedWindow().content;
    for (auto _ : state)
    {
        content.showView (MainComponent::View::NowPlaying);
        content.showView (MainComponent::View::Albums);   // refreshes the page, which keeps its covers
        paintPage (content.albumsPage());
    }
    state.counters["albums"] = content.albumsPage().getEntryCount();
}
BENCHMARK (BM_ShowAlbumsPage)->Unit (benchmark::kMillisecond);

// The covers a page decodes, by artwork id; filled on the page's decoding thread.
struct DecodedCovers
{
    std::mutex mutex;
    std::unordered_set<std::string> ids;
    int count = 0;
};

// Scrolls through the first two screens and back in 60 px steps, each position painted;
// the first pass decodes, the timed ones find every cover cached. The page is one of the
// window's size built here, whose decoder tells which covers it has decoded.
void BM_ScrollAlbumsWithCoversCached (benchmark::State& state)
{
    auto& shared = sharedWindow();
    auto& library = *shared.services.library;
    shared.content->showView (MainComponent::View::Albums);
    const auto decoded = std::make_shared<DecodedCovers>();
    CollectionGridView page (library, CollectionGridView::Kind::albums, [&library, decoded] (const std::string& artworkId)
    {
        auto image = tavro::app::ui::readAlbumCover (library, artworkId);
        const std::lock_guard lock (decoded->mutex);
        decoded->ids.insert (artworkId);
        ++decoded->count;
        return image;
    });
    page.setBounds (shared.content->albumsPage().getBounds());
    page.refresh();
    auto& grid = page.getGrid();
    auto& viewport = page.getViewport();
    const auto range = std::min (2 * viewport.getHeight(), grid.getHeight() - viewport.getHeight());

    // Whether every cover in sight has been decoded.
    const auto inSightDecoded = [&]
    {
        const std::lock_guard lock (decoded->mutex);
        for (const auto index : tavro::app::ui::collectionIndicesTouching (CollectionGridView::Kind::albums, grid.itemCount(),
                                                                           grid.getWidth(), viewport.getViewArea()))
            if (const auto& id = grid.shownAlbums()[(std::size_t) index].artworkId; id && decoded->ids.count (*id) == 0)
                return false;
        return true;
    };

    std::vector<int> positions;
    for (int y = 0; y <= range; y += 60)
        positions.push_back (y);
    for (int y = range; y >= 0; y -= 60)
        positions.push_back (y);
    for (const auto y : positions)
    {
        viewport.setViewPosition (0, y);
        paintPage (page);
        // The covers in sight decoded off the message thread and handed over.
        while (! inSightDecoded())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // A paint that finds a cover in sight not cached asks for it at once: a position whose
    // paint asked for one would decode while timed.
    const auto decodedBefore = [&] { const std::lock_guard lock (decoded->mutex); return decoded->count; }();
    for (const auto y : positions)
    {
        viewport.setViewPosition (0, y);
        paintPage (page);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    std::size_t next = 0;
    for (auto _ : state)
    {
        viewport.setViewPosition (0, positions[next++ % positions.size()]);
        paintPage (page);
    }
    const std::lock_guard lock (decoded->mutex);
    state.counters["decodedAfterFirstPass"] = decoded->count - decodedBefore;
}
BENCHMARK (BM_ScrollAlbumsWithCoversCached)->Unit (benchmark::kMillisecond);

void BM_PaintArtistsPage (benchmark::State& state)
{
    auto& content = *sharedWindow().content;
    content.showView (MainComponent::View::Artists);
    for (auto _ : state)
        paintPage (content.artistsPage());
    state.counters["artists"] = content.artistsPage().getEntryCount();
}
BENCHMARK (BM_PaintArtistsPage)->Unit (benchmark::kMillisecond);

// ---- the refreshes over the generated library of 100,000 tracks ---------------------------

struct GeneratedPages
{
    std::unique_ptr<tavro::bench::GeneratedLibrary> generated;
    tavro::test::WindowServices services;
    std::unique_ptr<CollectionGridView> albums, artists;
    std::unique_ptr<MainComponent> content;   // for the repaint during a scan, built on first use
};

std::unique_ptr<GeneratedPages> generatedPages;

GeneratedPages& sharedGeneratedPages()
{
    if (generatedPages == nullptr)
    {
        generatedPages = std::make_unique<GeneratedPages>();
        auto& pages = *generatedPages;
        pages.generated = tavro::bench::loadGeneratedLibrary (tavro::bench::configuredTrackCount (briefRun), 64);
        pages.generated->store.reset();
        pages.generated->database.close();
        if (! pages.services.open (pages.generated->databaseFile()))
        {
            std::fprintf (stderr, "cannot open the benchmark library: %s\n", pages.services.database.lastError().c_str());
            std::exit (1);
        }
        pages.albums = std::make_unique<CollectionGridView> (*pages.services.library, CollectionGridView::Kind::albums);
        pages.artists = std::make_unique<CollectionGridView> (*pages.services.library, CollectionGridView::Kind::artists);
        pages.albums->setSize (1180, 768);
        pages.artists->setSize (1180, 768);
    }
    return *generatedPages;
}

void BM_RefreshAlbumsOfTheGeneratedLibrary (benchmark::State& state)
{
    auto& page = *sharedGeneratedPages().albums;
    for (auto _ : state)
        page.refresh();
    state.counters["albums"] = page.getEntryCount();
}
BENCHMARK (BM_RefreshAlbumsOfTheGeneratedLibrary)->Unit (benchmark::kMillisecond);

void BM_RefreshArtistsOfTheGeneratedLibrary (benchmark::State& state)
{
    auto& page = *sharedGeneratedPages().artists;
    for (auto _ : state)
        page.refresh();
    state.counters["artists"] = page.getEntryCount();
}
BENCHMARK (BM_RefreshArtistsOfTheGeneratedLibrary)->Unit (benchmark::kMillisecond);

// What a library change costs the message thread once the albums were read off it: the
// hand-over of the read items to the grid (the read itself is left out of the timing).
void BM_ShowAlbumsReadInTheBackground (benchmark::State& state)
{
    auto& pages = sharedGeneratedPages();
    auto& grid = pages.albums->getGrid();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto items = readCollectionItems (*pages.services.library, CollectionGridView::Kind::albums);
        state.ResumeTiming();
        grid.showItems (std::move (items));
    }
    state.counters["albums"] = grid.itemCount();
}
BENCHMARK (BM_ShowAlbumsReadInTheBackground)->Unit (benchmark::kMillisecond);

// ---- a repaint of the albums page while a scan rereads it ---------------------------------

// A side x side picture of gradients and rings, unlike the other albums' (as a photograph of
// a sleeve is), as JPEG bytes.
std::vector<std::uint8_t> largeCover (int album, int side)
{
    juce::Image image (juce::Image::RGB, side, side, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        const auto hue = (float) album / 21.0f;
        const auto extent = (float) side;
        g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (hue, 0.7f, 0.9f, 1.0f), 0.0f, 0.0f,
                                                 juce::Colour::fromHSV (1.0f - hue, 0.6f, 0.3f, 1.0f), extent, extent, false));
        g.fillAll();
        juce::Random random (album + 1);
        for (int ring = 0; ring < 60; ++ring)
        {
            g.setColour (juce::Colour::fromHSV (random.nextFloat(), 0.8f, 0.9f, 0.6f));
            const auto size = extent * (0.05f + random.nextFloat() * 0.5f);
            g.drawEllipse (random.nextFloat() * extent, random.nextFloat() * extent, size, size,
                           2.0f + random.nextFloat() * extent * 0.01f);
        }
    }

    return jpegBytes (image, 0.85f);
}

// The generated library with 21 albums more, each with its own 3000 x 3000 px cover (600 px
// in the brief run), named to sort before the generated ones so that their tiles are the
// ones in sight; stored under fixed paths, so that a kept library gains them once. The
// window's content over it at 1440 x 900, on the albums page.
MainComponent& sharedCoverWindow()
{
    auto& pages = sharedGeneratedPages();
    if (pages.content != nullptr)
        return *pages.content;

    const int side = briefRun ? 600 : 3000;
    std::vector<TrackUpsert> batch;
    for (int album = 0; album < 21; ++album)
    {
        TrackUpsert upsert;
        upsert.file = pages.generated->folder.getChildFile ("large-covers/" + juce::String (album) + ".mp3");
        upsert.metadata.title = "Sleeve " + std::to_string (album);
        upsert.metadata.artist = "Painter";
        upsert.metadata.album = "Abundance " + std::to_string (100 + album);
        upsert.metadata.durationSeconds = 200.0;
        upsert.metadata.codec = "mp3";
        upsert.metadata.artwork = EmbeddedArtwork { "image/jpeg", largeCover (album, side) };
        batch.push_back (std::move (upsert));
    }
    (void) pages.services.libraryStore->upsertTracks (batch);

    pages.content = std::make_unique<MainComponent> (pages.services.windowServices());
    pages.content->setSize (1440, 900);
    pages.content->showView (MainComponent::View::Albums);
    return *pages.content;
}

// Each pass is one reread as a scan brings it about: the albums read off the message thread
// (not timed) are handed to the page, whose grid then paints what it shows (timed), as the
// window does once a second through a scan. Between passes, the message loop runs for 200 ms
// (not timed), as it does between rereads. "maxPaintMs" is the slowest paint, and
// "maxPaintCpuMs" the most processor time one took on the calling thread, which a loaded
// machine does not stretch.
void BM_RepaintAlbumsDuringAScan (benchmark::State& state)
{
    auto& content = sharedCoverWindow();
    auto& library = *sharedGeneratedPages().services.library;
    auto& page = content.albumsPage();
    auto& grid = page.getGrid();
    page.getViewport().setViewPosition (0, 0);

    const auto threadCpuMs = []
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    };

    // The page has been painted before the scan began, as it has in the window (fonts loaded).
    paintPage (page);

    double slowest = 0.0, mostCpu = 0.0;
    for (auto _ : state)
    {
        auto items = readCollectionItems (library, CollectionGridView::Kind::albums);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = threadCpuMs();
        grid.showItems (std::move (items));
        paintPage (page);
        mostCpu = std::max (mostCpu, threadCpuMs() - cpuStart);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        slowest = std::max (slowest, seconds * 1000.0);
    }

    const auto area = page.getViewport().getViewArea();
    state.counters["tilesInSight"] = (double) collectionIndicesTouching (CollectionGridView::Kind::albums, grid.itemCount(),
                                                                         grid.getWidth(), area).size();
    state.counters["maxPaintMs"] = slowest;
    state.counters["maxPaintCpuMs"] = mostCpu;
}
BENCHMARK (BM_RepaintAlbumsDuringAScan)->Iterations (12)->UseManualTime()->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    briefRun = tavro::bench::isBriefRun (argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    const int result = tavro::bench::runBenchmarks (argc, argv);
    window.reset();
    if (generatedPages != nullptr)
    {
        generatedPages->content.reset();
        generatedPages->albums.reset();
        generatedPages->artists.reset();
        generatedPages->services.close();
        generatedPages.reset();
    }
    return result;
}
