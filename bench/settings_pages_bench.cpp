// The settings and Verse pages over the generated library of LibraryFixture.h (100,000 tracks
// with five watched folders; 2,000 in the test suite's brief run): what a library change
// costs the settings page while it is hidden and while it shows, showing it (which reads
// the library's statistics), and painting the Verse page at the largest window's size.

#include "core/playback/AudioEngine.h"
#include "ui/settings/SettingsView.h"
#include "ui/verse/VerseFeedView.h"

#include "BenchMain.h"
#include "WindowFixture.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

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
    {
        window = tavro::bench::openWindowFixture (briefRun);
        // Five watched folders in all (the generated library has one).
        for (const auto* name : { "Vinyl rips", "Live", "Podcasts", "Field recordings" })
            (void) window->services.libraryStore->addRoot ("/media/listener/" + std::string (name));
    }
    return *window;
}

void deliverLibraryChange (LibraryService& library)
{
    library.notifyChanged();
    library.handleUpdateNowIfNeeded();
}

// The page alone, as the window holds it: hidden while another page shows (argument 0) or
// shown (1), both over an engine that never opened a device, and shown over one that opened
// the system's default device type as the player does (2), whose device lists are the
// system's. A scan brings a library change with every batch it stores.
void BM_LibraryChangedOnSettingsPage (benchmark::State& state)
{
    auto& services = sharedWindow().services;
    const bool systemDevices = state.range (0) == 2;
    AudioEngine systemAudio (services.metadata.formatManager());
    if (systemDevices)
        (void) systemAudio.initialise ("", "", 0.0, 0);

    {
        ui::SettingsView page (*services.settings, *services.library, systemDevices ? systemAudio : *services.audio,
                               *services.sessions, services.desktop, services.link);
        page.setSize (1172, 662);
        page.setVisible (state.range (0) != 0);
        page.refresh();
        for (auto _ : state)
            deliverLibraryChange (*services.library);
        state.counters["outputDevices"] = page.content().outputDeviceCombo().getNumItems();
    }
    systemAudio.shutdown();
}
BENCHMARK (BM_LibraryChangedOnSettingsPage)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

void BM_ShowSettings (benchmark::State& state)
{
    auto& content = *sharedWindow().content;
    for (auto _ : state)
    {
        state.PauseTiming();
        content.showView (MainComponent::View::NowPlaying);
        state.ResumeTiming();
        content.showView (MainComponent::View::Settings);
    }
}
BENCHMARK (BM_ShowSettings)->Unit (benchmark::kMillisecond);

// The page's area in a 1440 x 900 window, with a feed long enough to fill it.
void BM_PaintVerseAt1440x900 (benchmark::State& state)
{
    auto& services = sharedWindow().services;
    for (int i = 0; i < 20; ++i)
    {
        VerseShare share;
        share.shareId = "bench-" + std::to_string (i);
        share.track.referenceId = "ref-" + share.shareId;
        share.track.title = "A recording with a reasonably long title " + std::to_string (i);
        share.track.artist = "An artist";
        share.sharerDisplayName = "A listener somewhere";
        share.sharedAtMs = 1'700'000'000'000 + i;
        share.rightsBasis = i % 2 == 0 ? VerseRightsBasis::korvaneCatalogue : VerseRightsBasis::unavailable;
        (void) services.libraryStore->saveVerseShare (share, std::nullopt, false);
    }

    ui::VerseFeedView page (*services.verse, services.catalogue);
    page.setSize (1220, 724);
    page.refresh();
    juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        page.paintEntireComponent (g, false);
    }
    state.counters["rows"] = page.getNumRows();
}
BENCHMARK (BM_PaintVerseAt1440x900)->Unit (benchmark::kMillisecond);

} // namespace

int main (int argc, char** argv)
{
    briefRun = tavro::bench::isBriefRun (argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    const int result = tavro::bench::runBenchmarks (argc, argv);
    window.reset();
    return result;
}
