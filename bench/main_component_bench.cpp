// The window's content over the generated library of LibraryFixture.h (100,000 tracks;
// 2,000 in the test suite's brief run): switching to a page that reloads nothing, a
// library change while Now Playing shows (a scan brings one with every progress report),
// and the All Tracks list's header texts; one playback snapshot handed to every page
// while the track list holds the whole library, and a keystroke in the title bar's search
// box until the list holds its results. A library change while search results or an open
// playlist show: what it costs the message thread, and handing the list read for it to the
// track list.

#include "ui/chrome/TitleBarComponent.h"
#include "ui/library/TrackListLoads.h"
#include "ui/library/TrackListView.h"

#include "BenchMain.h"
#include "WindowFixture.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{

using namespace tavro::app;
using tavro::app::ui::MainComponent;

bool briefRun = false;

std::unique_ptr<tavro::bench::WindowFixture> window;

tavro::bench::WindowFixture& sharedWindow()
{
    if (window == nullptr)
        window = tavro::bench::openWindowFixture (briefRun);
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

// What the window does with each snapshot (30 a second from the controller's timer
// alone): the pages' setters, the waveform peaks asked of the controller, the track
// list's mark and the throttled desktop push. The snapshot itself is the controller's
// work and is made once; its position moves on, as it does between ticks.
void BM_SnapshotFanOut (benchmark::State& state)
{
    auto& shared = sharedWindow();
    auto& content = *shared.content;
    auto& playback = *shared.services.playback;
    const auto& ids = shared.generated->trackIds;

    content.navigate (ui::NavigationTarget::Tracks);
    playback.playOrdered ({ ids.begin(), ids.begin() + std::min<std::ptrdiff_t> (20, (std::ptrdiff_t) ids.size()) },
                          ids.front(), "my-tavro:all");
    auto snapshot = playback.makeSnapshot();
    if (! snapshot.current.has_value())
    {
        state.SkipWithError ("no track is current");
        return;
    }

    // The listener the controller calls, reached past the private base as the controller does.
    auto& listener = (PlaybackController::Listener&) content;

    for (auto _ : state)
    {
        snapshot.position = std::fmod (snapshot.position + 1.0 / 30.0, std::max (1.0, snapshot.length));
        listener.playbackStateChanged (snapshot);
    }

    state.counters["rows"] = (double) ids.size();
}
BENCHMARK (BM_SnapshotFanOut)->Unit (benchmark::kMicrosecond);

// One character typed or deleted: the box's text reaches the window, which runs the
// search and hands the track list its rows (the hop through the message loop, which
// delivers the box's change, is left out).
void BM_SearchKeystrokeToResults (benchmark::State& state)
{
    auto& shared = sharedWindow();
    auto& content = *shared.content;
    auto& titleBar = content.titleBarComponent();
    const juce::String texts[] = { "lov", "love" };
    int next = 0;

    for (auto _ : state)
    {
        titleBar.searchField().setText (texts[next], false);
        titleBar.onSearchChanged (titleBar.searchField().getText());
        next = 1 - next;
    }

    if (content.currentView() != MainComponent::View::Search)
        state.SkipWithError ("the search page did not show");
    state.counters["rows"] = (double) content.trackListHeader().subtitle.getIntValue();
}
BENCHMARK (BM_SearchKeystrokeToResults)->Unit (benchmark::kMillisecond);

// A scan brings a library change with every batch it stores; argument 0 with the results of
// "lov" on show, 1 with a playlist of 100 tracks open. Only the message thread's part is
// timed: a reread the change asks for off it runs on alongside.
void BM_LibraryChangedOnTrackListPage (benchmark::State& state)
{
    auto& shared = sharedWindow();
    auto& content = *shared.content;
    auto& library = *shared.services.library;
    const bool playlist = state.range (0) != 0;

    if (playlist)
    {
        const auto playlists = library.playlists();
        if (playlists.empty())
        {
            state.SkipWithError ("the library has no playlist");
            return;
        }
        content.openPlaylist (playlists.front().id, juce::String (playlists.front().name));
    }
    else
    {
        content.searchTextChanged ("lov");
    }
    const auto shown = content.currentView();

    for (auto _ : state)
    {
        library.notifyChanged();
        library.handleUpdateNowIfNeeded();
    }

    if (content.currentView() != shown)
        state.SkipWithError ("the page changed");
    state.counters["rows"] = (double) content.trackListPage().getNumRows();
    content.showView (MainComponent::View::NowPlaying);
}
BENCHMARK (BM_LibraryChangedOnTrackListPage)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

// What the message thread does once such a reread is read: the list handed to the page
// (argument 0: 200 search results; 1: a playlist of 100 tracks). The read is not timed.
void BM_HandOverTrackListReread (benchmark::State& state)
{
    auto& shared = sharedWindow();
    auto& library = *shared.services.library;
    auto& page = shared.content->trackListPage();
    const auto playlists = library.playlists();
    if (state.range (0) != 0 && playlists.empty())
    {
        state.SkipWithError ("the library has no playlist");
        return;
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        auto list = state.range (0) == 0 ? ui::loadSearch (library, "lov")
                                         : ui::loadPlaylist (library, playlists.front().id, juce::String (playlists.front().name));
        state.ResumeTiming();
        page.setTracks (std::move (list.rows), std::move (list.header));
    }
    state.counters["rows"] = (double) page.getNumRows();
}
BENCHMARK (BM_HandOverTrackListReread)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    briefRun = tavro::bench::isBriefRun (argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    const int result = tavro::bench::runBenchmarks (argc, argv);
    window.reset();
    return result;
}
