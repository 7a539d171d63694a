// One frame of the Now Playing page with its children (the Ruredo Vizaror at
// full detail included) and of the transport bar, painted into images, and
// one playback snapshot handed to both, as the window's content does 30 times
// a second. The track has a 512 px picture and a 600-value envelope, and the
// flow is the high-momentum preview, the busiest picture there is.
// Goal: a frame under 6 ms at the 95th percentile.

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryService.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"
#include "core/playback/TavroEngine.h"
#include "ui/playback/LivingCurrentRenderer.h"
#include "ui/playback/NowPlayingView.h"
#include "ui/playback/TransportBar.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
using namespace tavro::app;

// A picture with detail in it, so that scaling it is real work.
std::vector<std::uint8_t> pictureBytes (int size)
{
    juce::Image image (juce::Image::RGB, size, size, true);
    {
        juce::Graphics g (image);
        for (int i = 0; i < 64; ++i)
        {
            g.setColour (juce::Colour::fromHSV ((float) i / 64.0f, 0.7f, 0.8f, 1.0f));
            g.fillEllipse ((float) (i * 7 % size), (float) (i * 13 % size), (float) size / 3.0f, (float) size / 4.0f);
        }
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    png.writeImageToStream (image, out);
    const auto* data = static_cast<const std::uint8_t*> (out.getData());
    return { data, data + out.getDataSize() };
}

struct Views
{
    Views()
    {
        std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("tavro-now-playing-bench-XXXXXX").getFullPathName().toStdString();
        ready = ::mkdtemp (pattern.data()) != nullptr;
        folder = juce::File (pattern);
        ready = ready && database.open (folder.getChildFile ("tavro-library.db").getFullPathName().toStdString())
                && migrate (database).ok;

        ExtractedMetadata metadata;
        metadata.title = "A Long Walk Through the Evening Current";
        metadata.artist = "The Tavro Ensemble";
        metadata.album = "Cycles";
        metadata.genre = "Ambient";
        metadata.bpm = 124.0;
        metadata.musicalKey = "F#m";
        metadata.durationSeconds = 312.0;
        metadata.codec = "flac";
        metadata.artwork = EmbeddedArtwork { "image/png", pictureBytes (512) };
        const auto id = store.upsertTrack (folder.getChildFile ("song.flac"), metadata, std::nullopt, std::nullopt, std::nullopt);
        ready = ready && id.has_value();

        if (id.has_value())
            snapshot.current = store.trackById (*id);

        snapshot.mode = tavro::PlaybackMode::tavro;
        snapshot.isPlaying = true;
        snapshot.position = 141.0;
        snapshot.length = 312.0;
        snapshot.summary.flowScore = 0.82;
        auto journey = std::make_shared<tavro::TavroState>();
        journey->direction = 1;
        snapshot.tavroState = journey;
        applyVisualPreview (VisualPreview::highMomentum, snapshot.presentation, snapshot.features);

        for (int i = 0; i < 600; ++i)
            peaks.push_back (0.5f + 0.45f * std::sin ((float) i * 0.07f) * std::cos ((float) i * 0.013f));

        page.setSize (860, 724);
        bar.setSize (1440, 96);
        handSnapshot();
        ready = ready && page.getState().hasTrack;
    }

    ~Views()
    {
        database.close();
        folder.deleteRecursively();
    }

    void handSnapshot()
    {
        page.setPlaybackState (snapshot, false);
        bar.setPlaybackState (snapshot, false);
        bar.setWaveformPeaks (peaks);
    }

    bool ready = false;
    juce::File folder;
    Database database;
    LibraryStore store { database };
    MetadataService metadata;
    LibraryService library { store, metadata };
    ui::NowPlayingView page { library };
    ui::TransportBar bar { library };
    PlaybackSnapshot snapshot;
    std::vector<float> peaks;
};

// Mean and 95th percentile of the timed samples, in milliseconds.
void reportPercentiles (benchmark::State& state, std::vector<double>& samples)
{
    if (samples.empty())
        return;

    std::sort (samples.begin(), samples.end());
    const auto index = std::min (samples.size() - 1, (size_t) std::ceil (0.95 * (double) samples.size()) - 1);
    state.counters["mean_ms"] = std::accumulate (samples.begin(), samples.end(), 0.0) / (double) samples.size();
    state.counters["p95_ms"] = samples[index];
}

template <typename Work>
void timeEach (benchmark::State& state, Work&& work)
{
    std::vector<double> samples;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto elapsed = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (elapsed / 1000.0);
        samples.push_back (elapsed);
    }

    reportPercentiles (state, samples);
}

// Both views painted whole, children included, as the window's repaint does;
// with the argument 0 the page's visual is hidden, which leaves the views' own
// drawing.
void paintFrame (benchmark::State& state)
{
    Views views;
    if (! views.ready)
    {
        state.SkipWithError ("the track did not store");
        return;
    }

    juce::Image pageImage (juce::Image::ARGB, 860, 724, true);
    juce::Image barImage (juce::Image::ARGB, 1440, 96, true);
    auto* visual = dynamic_cast<ui::LivingCurrentRenderer*> (views.page.findChildWithID ("visual"));
    if (visual != nullptr)
        visual->setVisible (state.range (0) != 0);

    timeEach (state, [&]
    {
        // The next animation step, as the renderer's own timer takes it.
        if (visual != nullptr)
            visual->advanceFrame (true);

        juce::Graphics pageGraphics (pageImage);
        views.page.paintEntireComponent (pageGraphics, false);
        juce::Graphics barGraphics (barImage);
        views.bar.paintEntireComponent (barGraphics, false);
    });
}

// One snapshot handed to the page and the bar with the track's envelope.
void takeSnapshot (benchmark::State& state)
{
    Views views;
    if (! views.ready)
    {
        state.SkipWithError ("the track did not store");
        return;
    }

    timeEach (state, [&] { views.handSnapshot(); });
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::RegisterBenchmark ("paintFrame", paintFrame)->Arg (1)->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("takeSnapshot", takeSnapshot)->UseManualTime()->Unit (benchmark::kMicrosecond);

    juce::ScopedJuceInitialiser_GUI framework;
    return tavro::bench::runBenchmarks (argc, argv);
}
