// Plays a tone through the default output while the first scan of a folder runs beside it,
// as the player does, and records what the test session's sound server played.
// Usage: tavro_play_during_scan <database> <folder> <tone file> <recording.raw> <seconds after the scan>
// Writes one line per event ("scanning", "scanned <files> at <s> s of the recording") and
// last "gaps <n> underruns <n>: <where>". Exits with 0 when nothing was lost, 1 when a gap was
// heard or an underrun counted, 2 on a usage or set-up error.

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/library/LibraryScanner.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"
#include "core/playback/AudioEngine.h"
#include "core/platform/SoundServerOutput.h"
#include "tests/support/MonitorRecording.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 6 || ! MonitorRecording::available())
        return 2;
    const juce::ScopedJuceInitialiser_GUI framework;

    Database database;
    if (! database.open (argv[1]) || ! migrate (database).ok)
        return 2;
    LibraryStore store (database);
    MetadataService metadata;
    AudioEngine engine (metadata.formatManager(), createPlayerDeviceManager());

    MonitorRecording recording (juce::File (juce::String::fromUTF8 (argv[4])));
    const char* bufferSize = std::getenv ("TAVRO_BUFFER_SIZE");
    if (! recording.waitUntilRecording() || ! engine.initialise ("", "", 0, bufferSize != nullptr ? std::atoi (bufferSize) : 0)
        || ! engine.play (juce::File (juce::String::fromUTF8 (argv[3])), 0))
        return 2;
    std::printf ("device buffer %d samples at %.0f Hz\n", engine.deviceInfo().bufferSize, engine.deviceInfo().sampleRate);
    pumpFor (2000);

    std::atomic<bool> done { false };
    int gaps = 0;
    int underruns = 0;
    {
        LibraryScanner scanner (store, metadata);
        scanner.setOnFinished ([&] (const ScanProgress&) { done = true; });
        if (! scanner.scanFolder (juce::File (juce::String::fromUTF8 (argv[2]))))
            return 2;
        std::printf ("scanning at %.3f s of the recording\n", recording.seconds());
        std::fflush (stdout);

        // The window's questions, as often as the controller's tick asks them.
        double asked = 0;
        bool announced = false;
        while (! done || scanner.isScanning())
        {
            pumpFor (33);
            asked += engine.positionSeconds() + engine.lengthSeconds() + (engine.isPlaying() ? 1 : 0);
            if (done && ! announced)
            {
                // The scan thread now returns what the scan freed.
                announced = true;
                std::printf ("stored at %.3f s of the recording\n", recording.seconds());
                std::fflush (stdout);
            }
        }
        std::printf ("scanned %d at %.3f s of the recording\n", scanner.progress().filesSeen, recording.seconds());
        std::fflush (stdout);
        (void) asked;
    }
    pumpFor (std::atoi (argv[5]) * 1000);

    underruns = engine.deviceInfo().underruns;
    engine.shutdown();
    const auto heard = gapsInsideTone (recording.stop());
    gaps = static_cast<int> (heard.size());
    std::printf ("gaps %d underruns %d: %s\n", gaps, underruns, describe (heard).c_str());
    database.close();
    return gaps == 0 && underruns == 0 ? 0 : 1;
}
