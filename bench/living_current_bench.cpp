// The Ruredo Vizaror's page renderer painting 600 frames into an image on a
// 60 Hz animation clock, at its size in 1180 x 720, 1440 x 900 and 1920 x 1080
// windows (524 x 186, 784 x 366, 1264 x 546) and at 1440 x 900 itself, in the
// awaiting, clockwise-flow and high-momentum previews with a 512 px artwork.
//
// Counters: the mean and 95th-percentile frame cost as the renderer measures
// it (its own paint, in milliseconds) and the detail it ends at (2 full,
// 1 reduced, 0 minimal). The budget keeps a level while the smoothed cost
// stays under 9 ms. The brief run of the test suite paints 5 frames.

#include "bench/BenchMain.h"
#include "core/playback/PlaybackSnapshot.h"
#include "ui/playback/LivingCurrentRenderer.h"
#include "ui/theme/TavroTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace tavro::app;
using namespace tavro::app::ui;

int framesPerRun = 600;

juce::Image makeArtwork()
{
    juce::Image image (juce::Image::RGB, 512, 512, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a4d69), 0.0f, 0.0f, juce::Colour (0xffe3a857), 512.0f, 512.0f, false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.fillEllipse (96.0f, 96.0f, 320.0f, 320.0f);
    return image;
}

void BM_LivingCurrentFrames (benchmark::State& state)
{
    const int width = (int) state.range (0);
    const int height = (int) state.range (1);
    const auto preview = (VisualPreview) state.range (2);

    tavro::FlowPresentation presentation;
    AudioFeatures features;
    applyVisualPreview (preview, presentation, features);
    const auto artwork = makeArtwork();

    std::vector<double> costs;
    int finalDetail = 0;

    for (auto _ : state)
    {
        auto milliseconds = std::make_shared<double> (1000.0);
        LivingCurrentClocks clocks;
        clocks.milliseconds = [milliseconds] { return (uint32_t) std::llround (*milliseconds); };

        LivingCurrentRenderer renderer (LivingCurrentRenderer::page, clocks);
        renderer.setSize (width, height);
        renderer.setFlowState (presentation, features, {}, tavro::PlaybackMode::tavro, false);
        renderer.setArtwork (artwork);
        renderer.setTrackText ("Signal over the Water", "Ines Varo");

        juce::Image image (juce::Image::ARGB, width, height, true);
        costs.clear();

        for (int frame = 0; frame < framesPerRun; ++frame)
        {
            *milliseconds += 1000.0 / 60.0;
            renderer.advanceFrame (true);

            juce::Graphics g (image);
            g.fillAll (TavroPalette::background);
            renderer.paint (g);
            costs.push_back (renderer.lastFrameCostMs());
        }

        finalDetail = renderer.detailLevel();
    }

    double sum = 0.0;
    for (const double cost : costs)
        sum += cost;
    std::sort (costs.begin(), costs.end());
    const auto p95 = costs.empty() ? 0.0 : costs[std::min (costs.size() - 1, (size_t) std::ceil (0.95 * (double) costs.size()) - 1)];

    state.counters["mean_ms"] = costs.empty() ? 0.0 : sum / (double) costs.size();
    state.counters["p95_ms"] = p95;
    state.counters["detail"] = finalDetail;
    state.counters["frames"] = (double) costs.size();
}

void sizesAndPreviews (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames ({ "w", "h", "preview" });
    for (const auto preview : { VisualPreview::awaiting, VisualPreview::clockwiseFlow, VisualPreview::highMomentum })
        for (const auto& [w, h] : { std::pair (524, 186), std::pair (784, 366), std::pair (1264, 546), std::pair (1440, 900) })
            benchmark->Args ({ w, h, (int64_t) preview });
}

BENCHMARK (BM_LivingCurrentFrames)->Apply (sizesAndPreviews)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (tavro::bench::isBriefRun (argc, argv))
        framesPerRun = 5;

    juce::ScopedJuceInitialiser_GUI framework;
    return tavro::bench::runBenchmarks (argc, argv);
}
