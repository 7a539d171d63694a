// The track list page over the generated library of LibraryFixture.h (100,000 tracks with
// 300 real covers; 2,000 tracks in the test suite's brief run), painted at 1220 x 724, the
// content area of a 1440 x 900 window:
// - opening All Tracks: the list read whole, handed to the page and its first rows painted;
//   the first open of the process apart (BM_FirstOpenAllTracks), since the memory a process maps for
//   the first time costs more than the same memory used again;
// - sorting by a column header, either way, up to the repainted table;
// - scrolling a screenful whose covers are not loaded yet: the frame painted on the message
//   thread (the time), and how long until every cover in sight has arrived ("covers_ms");
// - a row whose title is 100,000 characters long.

#include "ui/library/TrackListLoads.h"
#include "ui/library/TrackListModel.h"
#include "ui/library/TrackListView.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "tests/ui/WindowServices.h"

#include "BenchMain.h"
#include "LibraryFixture.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace
{

using namespace tavro::app;
using namespace tavro::app::ui;

bool briefRun = false;

struct Page
{
    std::unique_ptr<tavro::bench::GeneratedLibrary> generated;
    tavro::test::WindowServices services;
    TavroLookAndFeel lookAndFeel;
    std::unique_ptr<TrackListView> view;

    ~Page()
    {
        view.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
};

std::unique_ptr<Page> page;

juce::Image paint (juce::Component& view)
{
    return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
}

Page& sharedPage()
{
    if (page == nullptr)
    {
        page = std::make_unique<Page>();
        page->generated = tavro::bench::loadGeneratedLibrary (tavro::bench::configuredTrackCount (briefRun), 64);
        page->generated->store.reset();
        page->generated->database.close();
        if (! page->services.open (page->generated->databaseFile()))
        {
            std::fprintf (stderr, "cannot open the benchmark library: %s\n", page->services.database.lastError().c_str());
            std::exit (1);
        }
        juce::LookAndFeel::setDefaultLookAndFeel (&page->lookAndFeel);
        page->view = std::make_unique<TrackListView> (*page->services.library);
        page->view->setSize (1220, 724);
        // The player has painted its window before a list opens: its fonts are loaded.
        paint (*page->view);
    }
    return *page;
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void openAllTracks (benchmark::State& state)
{
    auto& shared = sharedPage();
    size_t rows = 0;
    for (auto _ : state)
    {
        auto list = loadAllTracks (*shared.services.library);
        rows = list.rows.size();
        shared.view->setTracks (std::move (list.rows), std::move (list.header));
        shared.view->getTable().getViewport()->setViewPosition (0, 0);
        benchmark::DoNotOptimize (paint (*shared.view));
    }
    state.counters["rows"] = static_cast<double> (rows);
}

// Registered first, so that it is the process' first open whatever the filter runs.
void BM_FirstOpenAllTracks (benchmark::State& state) { openAllTracks (state); }
BENCHMARK (BM_FirstOpenAllTracks)->Iterations (1)->Unit (benchmark::kMillisecond);

void BM_OpenAllTracks (benchmark::State& state) { openAllTracks (state); }
BENCHMARK (BM_OpenAllTracks)->Unit (benchmark::kMillisecond);

void BM_SortByColumn (benchmark::State& state)
{
    auto& shared = sharedPage();
    auto& view = *shared.view;
    if (view.shownRows().empty())
    {
        auto list = loadAllTracks (*shared.services.library);
        view.setTracks (std::move (list.rows), std::move (list.header));
    }

    const int column = static_cast<int> (state.range (0));
    static const char* const names[] = { "", "", "Title", "Artist", "Album", "Time" };
    state.SetLabel (names[column]);
    bool forwards = true;
    for (auto _ : state)
    {
        view.sortOrderChanged (column, forwards);
        benchmark::DoNotOptimize (paint (view));
        forwards = ! forwards;
    }
}
BENCHMARK (BM_SortByColumn)->DenseRange (TrackListColumn::title, TrackListColumn::time)->Unit (benchmark::kMillisecond);

void BM_ScrollAScreenfulWithCoversNotLoaded (benchmark::State& state)
{
    auto& shared = sharedPage();
    auto& view = *shared.view;
    auto list = loadAllTracks (*shared.services.library);
    view.setTracks (std::move (list.rows), std::move (list.header));
    auto& viewport = *view.getTable().getViewport();
    viewport.setViewPosition (0, 0);
    paint (view);
    while (view.getThumbnails().pendingCount() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    double coverMilliseconds = 0.0;
    for (auto _ : state)
    {
        const auto scrolled = std::chrono::steady_clock::now();
        viewport.setViewPosition (0, viewport.getViewPositionY() + viewport.getViewHeight());
        benchmark::DoNotOptimize (paint (view));
        state.SetIterationTime (millisecondsSince (scrolled) / 1000.0);

        while (view.getThumbnails().pendingCount() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        coverMilliseconds += millisecondsSince (scrolled);
    }
    state.counters["covers_ms"] = benchmark::Counter (coverMilliseconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_ScrollAScreenfulWithCoversNotLoaded)->Iterations (20)->UseManualTime()->Unit (benchmark::kMillisecond);

void BM_PaintAHundredThousandCharacterTitle (benchmark::State& state)
{
    auto& view = *sharedPage().view;
    TrackListRow track;
    track.id = "long";
    track.title = std::string (100000, 'W');
    track.artist = std::string (100000, 'a');
    view.setTracks ({ track }, { juce::String::repeatedString ("Long ", 20000), "1 track", "album:" });
    for (auto _ : state)
        benchmark::DoNotOptimize (paint (view));
}
BENCHMARK (BM_PaintAHundredThousandCharacterTitle)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    briefRun = tavro::bench::isBriefRun (argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    const int result = tavro::bench::runBenchmarks (argc, argv);
    page.reset();
    return result;
}
