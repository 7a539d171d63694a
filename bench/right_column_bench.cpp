// The right column and the Zuror Iza page over the generated library of LibraryFixture.h
// (100,000 tracks; 2,000 in the test suite's brief run): the comparison with shuffle as
// its button runs it, the page's refresh from a snapshot and its paint at the window's
// opening size, and the queue's paint with every row it can hold.

#include "ui/playback/TavroLabView.h"
#include "ui/playback/TavroQueueComponent.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "tests/support/ScratchFolder.h"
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
using namespace tavro::app::ui;

bool briefRun = false;

// The page beside the right column at 1440 x 900, and the queue above the insight panel.
constexpr int labWidth = 860, labHeight = 724;
constexpr int queueWidth = 340, queueHeight = 478;

struct Fixture
{
    std::unique_ptr<tavro::bench::GeneratedLibrary> generated;
    tavro::test::ScratchFolder scratch;
    tavro::test::WindowServices services;
    TavroLookAndFeel lookAndFeel;
    std::unique_ptr<TavroLabView> lab;
    std::unique_ptr<TavroQueueComponent> queue;
    PlaybackSnapshot snapshot;   // a journey of ten playable tracks, a few steps in
    PlaybackSnapshot fullQueue;  // a current track, 8 upcoming and 8 recent

    ~Fixture()
    {
        lab.reset();
        queue.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
};

std::unique_ptr<Fixture> fixture;

struct LastSnapshot final : PlaybackController::Listener
{
    PlaybackSnapshot* target = nullptr;
    void playbackStateChanged (const PlaybackSnapshot& snapshot) override { *target = snapshot; }
};

Fixture& shared()
{
    if (fixture != nullptr)
        return *fixture;

    fixture = std::make_unique<Fixture>();
    auto& f = *fixture;
    juce::LookAndFeel::setDefaultLookAndFeel (&f.lookAndFeel);

    f.generated = tavro::bench::loadGeneratedLibrary (tavro::bench::configuredTrackCount (briefRun), 64);
    f.generated->store.reset();
    f.generated->database.close();
    if (! f.services.open (f.generated->databaseFile()))
    {
        std::fprintf (stderr, "cannot open the benchmark library: %s\n", f.services.database.lastError().c_str());
        std::exit (1);
    }

    // The generated tracks have no files: the journey runs over ten that do.
    std::vector<std::string> playable;
    for (int i = 0; i < 10; ++i)
        playable.push_back (f.services.addSilentTrack (f.scratch.file ("t" + juce::String (i) + ".wav"),
                                                       ("Bench " + juce::String (i)).toStdString()));

    auto& playback = *f.services.playback;
    playback.stopTimer();
    LastSnapshot last;
    last.target = &f.snapshot;
    playback.addListener (&last);
    (void) playback.enterTavro (playable, "my-tavro:all", 20260816u);
    for (int i = 0; i < 4; ++i)
        playback.skip();
    playback.notifyListeners();
    playback.removeListener (&last);

    f.lab = std::make_unique<TavroLabView> (playback, *f.services.audio, *f.services.library);
    f.lab->setSize (labWidth, labHeight);
    f.lab->setPlaybackState (f.snapshot);

    const auto tracks = f.services.library->recentlyAdded (17);
    f.fullQueue.current = tracks.front();
    f.fullQueue.upcoming.assign (tracks.begin() + 1, tracks.begin() + 9);
    f.fullQueue.recent.assign (tracks.begin() + 9, tracks.end());
    f.queue = std::make_unique<TavroQueueComponent> (*f.services.library);
    f.queue->setSize (queueWidth, queueHeight);
    f.queue->setPlaybackState (f.fullQueue);
    return f;
}

juce::Image paint (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// The button's work: every id of the library, the comparison, the rows' new values.
void BM_LabComparisonClick (benchmark::State& state)
{
    auto& f = shared();
    for (auto _ : state)
        f.lab->runComparison();
    state.counters["tracks"] = (double) f.generated->trackCount;
}
BENCHMARK (BM_LabComparisonClick)->Unit (benchmark::kMillisecond);

void BM_LabSetPlaybackState (benchmark::State& state)
{
    auto& f = shared();
    for (auto _ : state)
        f.lab->setPlaybackState (f.snapshot);
}
BENCHMARK (BM_LabSetPlaybackState)->Unit (benchmark::kMicrosecond);

void BM_LabPaint (benchmark::State& state)
{
    auto& f = shared();
    for (auto _ : state)
        benchmark::DoNotOptimize (paint (*f.lab));
}
BENCHMARK (BM_LabPaint)->Unit (benchmark::kMillisecond);

// Every row's artwork is in the library's cache after the first paint.
void BM_QueuePaintSeventeenRows (benchmark::State& state)
{
    auto& f = shared();
    auto& rows = f.queue->getRows();
    (void) rows.createComponentSnapshot (rows.getLocalBounds(), false, 1.0f);

    for (auto _ : state)
        benchmark::DoNotOptimize (rows.createComponentSnapshot (rows.getLocalBounds(), false, 1.0f));
}
BENCHMARK (BM_QueuePaintSeventeenRows)->Unit (benchmark::kMillisecond);

// What every snapshot costs the queue: the lists copied, the height set, a repaint asked.
void BM_QueueSetPlaybackState (benchmark::State& state)
{
    auto& f = shared();
    for (auto _ : state)
        f.queue->setPlaybackState (f.fullQueue);
}
BENCHMARK (BM_QueueSetPlaybackState)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    briefRun = tavro::bench::isBriefRun (argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    const int result = tavro::bench::runBenchmarks (argc, argv);
    fixture.reset();
    return result;
}
