// What the window paints in a second of each state a listener leaves it in: the controller's
// 30 snapshots a second, the Ruredo Vizaror's own ticks at the rate it asks for, and the
// window's refresh 60 times a second painting what was asked for since the one before, all on a
// simulated clock over a recording peer (tests/ui/RepaintRecorder.h) in place of a window
// system. A library of 200 tracks; the window 1440 x 900.
//
// Arguments: 0 Now Playing in front, paused; 1 the Tracks page in front, paused; 2 Now Playing
// playing; 3 minimised, paused; 4 minimised, playing.
// Counters, per simulated second: paints (refreshes that painted anything), megapixels
// painted, and the milliseconds spent painting and handing the snapshots to the window. The
// time reported is the sum of those two.

#include "ui/MainComponent.h"
#include "ui/playback/LivingCurrentRenderer.h"
#include "ui/playback/NowPlayingView.h"

#include "tests/ui/RepaintRecorder.h"
#include "tests/ui/WindowServices.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using namespace tavro::app;
using tavro::app::ui::MainComponent;
using Clock = std::chrono::steady_clock;

enum class WindowState
{
    nowPlayingPaused,
    tracksPaused,
    nowPlayingPlaying,
    minimisedPaused,
    minimisedPlaying
};

struct PaintedWindow
{
    PaintedWindow()
    {
        scratch = juce::File::createTempFile ("window-paint-bench");
        scratch.createDirectory();
        if (! services.open (scratch.getChildFile ("tavro-library.db")))
        {
            std::fprintf (stderr, "cannot open the benchmark library: %s\n", services.database.lastError().c_str());
            std::exit (1);
        }

        std::vector<std::string> ids;
        for (int i = 0; i < 200; ++i)
        {
            const auto name = "Track " + std::to_string (i + 1);
            ids.push_back (services.addSilentTrack (scratch.getChildFile (juce::String (name) + ".wav"), name,
                                                    "Artist " + std::to_string (i % 17), "Album " + std::to_string (i % 23),
                                                    180.0 + i));
        }

        content = std::make_unique<MainComponent> (services.windowServices());
        content->setSize (1440, 900);
        recorder = std::make_unique<tavro::test::RepaintRecorder> (*content);

        services.playback->playOrdered (ids, ids.front(), "my-tavro:all");
        snapshot = services.playback->makeSnapshot();
        snapshot.length = snapshot.current.has_value() ? snapshot.current->durationSeconds : 0.0;
        snapshot.position = 61.0;
    }

    ~PaintedWindow()
    {
        recorder.reset();
        content.reset();
        services.close();
        scratch.deleteRecursively();
    }

    void hand (const PlaybackSnapshot& s)
    {
        auto& listener = (PlaybackController::Listener&) *content;
        listener.playbackStateChanged (s);
    }

    ui::LivingCurrentRenderer& picture()
    {
        return *dynamic_cast<ui::LivingCurrentRenderer*> (content->nowPlayingPage().findChildWithID ("visual"));
    }

    juce::File scratch;
    tavro::test::WindowServices services;
    std::unique_ptr<MainComponent> content;
    std::unique_ptr<tavro::test::RepaintRecorder> recorder;
    PlaybackSnapshot snapshot;
};

void windowPaint (benchmark::State& state)
{
    const auto windowState = (WindowState) state.range (0);
    const bool playing = windowState == WindowState::nowPlayingPlaying || windowState == WindowState::minimisedPlaying;
    const bool minimised = windowState == WindowState::minimisedPaused || windowState == WindowState::minimisedPlaying;

    PaintedWindow window;
    if (! window.snapshot.current.has_value())
    {
        state.SkipWithError ("no track is current");
        return;
    }

    auto snapshot = window.snapshot;
    snapshot.isPlaying = playing;
    applyVisualPreview (playing ? VisualPreview::clockwiseFlow : VisualPreview::paused, snapshot.presentation,
                        snapshot.features);

    if (windowState == WindowState::tracksPaused)
        window.content->navigate (ui::NavigationTarget::Tracks);
    else
        window.content->showView (MainComponent::View::NowPlaying);

    window.hand (snapshot);
    (void) window.recorder->paintDirty();
    if (minimised)
    {
        window.recorder->setMinimised (true);
        window.content->setWindowShown (false);
    }
    (void) window.recorder->paintDirty();

    auto& picture = window.picture();
    double paints = 0.0, pixels = 0.0, paintMs = 0.0, handMs = 0.0, seconds = 0.0;
    int nextTickMs = 0;

    const auto msSince = [] (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    };

    for (auto _ : state)
    {
        double secondPaintMs = 0.0, secondHandMs = 0.0;

        // One simulated second, a millisecond at a time.
        for (int ms = 0; ms < 1000; ++ms)
        {
            if (ms % 33 == 0 && ms < 990)
            {
                if (playing)
                    snapshot.position += 1.0 / 30.0;
                const auto start = Clock::now();
                window.hand (snapshot);
                secondHandMs += msSince (start);
            }

            if (picture.isTimerRunning() && ms >= nextTickMs)
            {
                picture.timerCallback();
                nextTickMs = ms + std::max (1, picture.getTimerInterval());
            }

            if (ms % 17 == 16)
            {
                const auto start = Clock::now();
                const auto painted = window.recorder->paintDirty();
                secondPaintMs += msSince (start);
                if (painted > 0)
                {
                    paints += 1.0;
                    pixels += (double) painted;
                }
            }
        }

        nextTickMs -= 1000;
        paintMs += secondPaintMs;
        handMs += secondHandMs;
        seconds += 1.0;
        state.SetIterationTime ((secondPaintMs + secondHandMs) / 1000.0);
    }

    if (seconds > 0.0)
    {
        state.counters["paints_per_s"] = paints / seconds;
        state.counters["mpixels_per_s"] = pixels / seconds / 1.0e6;
        state.counters["paint_ms_per_s"] = paintMs / seconds;
        state.counters["snapshot_ms_per_s"] = handMs / seconds;
    }
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::RegisterBenchmark ("windowPaint", windowPaint)
        ->ArgName ("state")
        ->DenseRange (0, 4)
        ->UseManualTime()
        ->Unit (benchmark::kMillisecond);

    juce::ScopedJuceInitialiser_GUI framework;
    return tavro::bench::runBenchmarks (argc, argv);
}
