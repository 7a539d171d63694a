// The link page's paint at the window's opening size (1220 x 724 beside the sidebar)
// over a service that lists 50 nearby and 50 paired devices and 500 transfers, with a
// pairing code pending; and its 4 Hz refresh, which reads the service and lays out.

#include "ui/link/TavroLinkView.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "tests/ui/link/FakeLinkService.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{

using namespace tavro::app;
using namespace tavro::app::ui;

// Times painting and refreshing one link page, built once over a fake service and shared by the
// three benchmarks. The constructor installs the look and feel, fills the service, then creates
// and sizes the page; the destructor undoes this in reverse, so the page goes before the look and
// feel it draws with.
struct Fixture
{
    TavroLookAndFeel lookAndFeel;
    tavro::test::FakeLinkService service;
    std::unique_ptr<TavroLinkView> page;

    Fixture()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

        for (int i = 0; i < 100; ++i)
        {
            DeviceRecord device;
            device.id = juce::String::toHexString (0x1000 + i).toStdString();
            device.name = ("Listening room device " + juce::String (i)).toStdString();
            device.type = (LinkDeviceType) (i % 4);
            (i < 50 ? service.discovered : service.paired).push_back (device);
        }

        for (int i = 0; i < 500; ++i)
        {
            LinkTransfer transfer;
            transfer.id = juce::String (i).toStdString();
            transfer.state = (TransferState) (i % 8);
            // Progress differs from row to row and stays below the file size: transfer 300 stands
            // at 300,000 of 600,000 bytes, the last at 499,000.
            transfer.bytesTransferred = 1000 * i;
            transfer.manifest.fileSizeBytes = 600000;
            transfer.manifest.title = ("A track sent to the phone, number " + juce::String (i)).toStdString();
            service.transferList.push_back (transfer);
        }

        // Needs the device loop to have run, as front() of an empty list is undefined.
        service.pendingId = service.discovered.front().id;
        service.pendingCode = "482913";
        page = std::make_unique<TavroLinkView> (service);
        page->setSize (1220, 724);
    }

    ~Fixture()
    {
        page.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
};

std::unique_ptr<Fixture> fixture;

Fixture& shared()
{
    // Built on first use because its components need the JUCE framework that main starts.
    if (fixture == nullptr)
        fixture = std::make_unique<Fixture>();
    return *fixture;
}

void BM_LinkPagePaint (benchmark::State& state)
{
    auto& page = *shared().page;
    for (auto _ : state)
        benchmark::DoNotOptimize (page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f));
}
BENCHMARK (BM_LinkPagePaint)->Unit (benchmark::kMillisecond);

// The page scrolled to its last transfers.
void BM_LinkPagePaintScrolledToTheEnd (benchmark::State& state)
{
    auto& page = *shared().page;
    // The viewport limits the position to its last full view, so the content's height is simply
    // far enough.
    page.getViewport().setViewPosition (0, page.getContent().getHeight());
    for (auto _ : state)
        benchmark::DoNotOptimize (page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f));
    // The page is shared, so the scroll is undone for whichever benchmark runs next.
    page.getViewport().setViewPosition (0, 0);
}
BENCHMARK (BM_LinkPagePaintScrolledToTheEnd)->Unit (benchmark::kMillisecond);

void BM_LinkPageRefresh (benchmark::State& state)
{
    auto& page = *shared().page;
    for (auto _ : state)
        page.refresh();
}
BENCHMARK (BM_LinkPageRefresh)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const int result = tavro::bench::runBenchmarks (argc, argv);
    // The page must be gone before the framework shuts down at the end of main.
    fixture.reset();
    return result;
}
