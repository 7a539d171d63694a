// The window's content over the generated library of LibraryFixture.h (100,000 tracks;
// 2,000 in the test suite's brief run): switching to a page that reloads nothing, a
// library change while Now Playing shows (a scan brings one with every progress report),
// and the All Tracks list's header texts.

#include "ui/library/TrackListLoads.h"
#include "tests/ui/WindowServices.h"

#include "BenchMain.h"
#include "LibraryFixture.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <memory>

namespace
{

using namespace tavro::app;
using tavro::app::ui::MainComponent;

bool briefRun = false;

/** The library, the services over it and the window's content, built on first use. */
struct Window
{
    std::unique_ptr<tavro::bench::GeneratedLibrary> generated;
    tavro::test::WindowServices services;
    std::unique_ptr<MainComponent> content;
};

std::unique_ptr<Window> window;

Window& sharedWindow()
{
    if (window == nullptr)
    {
        window = std::make_unique<Window>();
        window->generated = tavro::bench::loadGeneratedLibrary (tavro::bench::configuredTrackCount (briefRun), 64);
        // The services open the file on a connection of their own, as the player does.
        window->generated->store.reset();
        window->generated->database.close();
        if (! window->services.open (window->generated->databaseFile()))
        {
            std::fprintf (stderr, "cannot open the benchmark library: %s\n", window->services.database.lastError().c_str());
            std::exit (1);
        }
        window->content = std::make_unique<MainComponent> (window->services.windowServices());
        window->content->setSize (1440, 900);
    }
    return *window;
}

void BM_ShowViewThatRefreshesNothing (benchmark::State& state)
{
    auto& content = *sharedWindow().content;
    for (auto _ : state)
        content.showView (MainComponent::View::NowPlaying);
}
BENCHMARK (BM_ShowViewThatRefreshesNothing)->Unit (benchmark::kMillisecond);

void BM_LibraryChangedOnNowPlaying (benchmark::State& state)
{
    auto& shared = sharedWindow();
    shared.content->showView (MainComponent::View::NowPlaying);
    auto& library = *shared.services.library;
    for (auto _ : state)
    {
        library.notifyChanged();
        library.handleUpdateNowIfNeeded();
    }
}
BENCHMARK (BM_LibraryChangedOnNowPlaying)->Unit (benchmark::kMillisecond);

void BM_AllTracksHeader (benchmark::State& state)
{
    auto& library = *sharedWindow().services.library;
    for (auto _ : state)
    {
        const auto totals = library.trackTotals();
        auto header = ui::allTracksHeader (static_cast<std::size_t> (totals.trackCount), totals.totalDurationSeconds);
        benchmark::DoNotOptimize (header);
    }
}
BENCHMARK (BM_AllTracksHeader)->Unit (benchmark::kMillisecond);

// For comparison: the whole list the Tracks entry loads, every row read.
void BM_LoadAllTracks (benchmark::State& state)
{
    auto& library = *sharedWindow().services.library;
    size_t rows = 0;
    for (auto _ : state)
    {
        auto list = ui::loadAllTracks (library);
        rows = list.rows.size();
        benchmark::DoNotOptimize (list);
    }
    state.counters["rows"] = static_cast<double> (rows);
}
BENCHMARK (BM_LoadAllTracks)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    briefRun = tavro::bench::isBriefRun (argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    const int result = tavro::bench::runBenchmarks (argc, argv);
    window.reset();
    return result;
}
