// The window's chrome: one paint of the sidebar and of the title bar as they
// are in a 1440 x 900 window (a running scan's status line, one device row,
// the listener's name), with ordinary texts and with the 10,000-character
// names a damaged account or device name can bring (and as much pasted into
// the search box).

#include "bench/BenchMain.h"
#include "ui/chrome/SidebarComponent.h"
#include "ui/chrome/TitleBarComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using namespace tavro::app::ui;

juce::String nameOfLength (int64_t length)
{
    return length <= 0 ? juce::String ("Ada Lovelace") : juce::String::repeatedString ("Wy ", (int) length / 3);
}

void paintOnce (juce::Component& component, juce::Image& image)
{
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
}

void BM_SidebarPaint (benchmark::State& state)
{
    const auto name = nameOfLength (state.range (0));
    SidebarComponent sidebar;
    sidebar.setBounds (0, 0, 220, 724);
    sidebar.setProfile (name, "LOCAL LIBRARY");
    sidebar.setDevices ({ { name, "This device", true, true } });
    sidebar.setStatus ("Indexing: 120 files, 45%");
    sidebar.setSelected (NavigationTarget::Tracks);
    juce::Image image (juce::Image::ARGB, 220, 724, true);
    paintOnce (sidebar, image);

    for (auto _ : state)
        paintOnce (sidebar, image);
}

void BM_TitleBarPaint (benchmark::State& state)
{
    TitleBarComponent titleBar;
    titleBar.setBounds (0, 0, 1440, 56);
    titleBar.setStatus (nameOfLength (state.range (0)), 1);
    titleBar.searchField().setText (state.range (0) > 0 ? nameOfLength (state.range (0)) : juce::String ("road"), false);
    juce::Image image (juce::Image::ARGB, 1440, 56, true);
    paintOnce (titleBar, image);

    for (auto _ : state)
        paintOnce (titleBar, image);
}

BENCHMARK (BM_SidebarPaint)->Arg (0)->Arg (10000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TitleBarPaint)->Arg (0)->Arg (10000)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    return tavro::bench::runBenchmarks (argc, argv);
}
