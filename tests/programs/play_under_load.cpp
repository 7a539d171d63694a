// Plays a tone through the default output, as the player opens it, for a number of seconds
// and records what the test session's sound server played: what a listener hears while
// the machine is busy with other work (bench/playback_under_load.sh makes it busy).
// Usage: tavro_play_under_load <tone file> <recording.raw> <seconds>
// TAVRO_DEVICE_TYPE names a device type and TAVRO_BUFFER_SIZE a buffer size to ask for
// (otherwise the player's own choice). Writes the device opened, then last
// "silences <n> (<total> ms, longest <ms> ms) underruns <n>: <where>". Exits with 0 when
// nothing was lost, 1 when a silence was heard or an underrun counted, 2 on a usage or
// set-up error.

#include "core/library/MetadataService.h"
#include "core/playback/AudioEngine.h"
#include "core/platform/SoundServerOutput.h"
#include "tests/support/MonitorRecording.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace tavro::app;
using namespace tavro::test;

int main (int argc, char** argv)
{
    if (argc != 4 || ! MonitorRecording::available())
        return 2;
    const juce::ScopedJuceInitialiser_GUI framework;

    MetadataService metadata;
    AudioEngine engine (metadata.formatManager(), createPlayerDeviceManager());
    MonitorRecording recording (juce::File (juce::String::fromUTF8 (argv[2])));
    const char* type = std::getenv ("TAVRO_DEVICE_TYPE");
    const char* bufferSize = std::getenv ("TAVRO_BUFFER_SIZE");
    if (! recording.waitUntilRecording()
        || ! engine.initialise (type != nullptr ? type : "", "", 0, bufferSize != nullptr ? std::atoi (bufferSize) : 0)
        || ! engine.play (juce::File (juce::String::fromUTF8 (argv[1])), 0))
        return 2;
    const auto device = engine.deviceInfo();
    std::printf ("device \"%s\" of type \"%s\", buffer %d samples at %.0f Hz\n", device.deviceName.c_str(),
                 device.typeName.c_str(), device.bufferSize, device.sampleRate);
    std::fflush (stdout);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (std::atoi (argv[3]) * 1000);

    const auto underruns = engine.deviceInfo().underruns;
    engine.shutdown();
    const auto silences = gapsInsideTone (recording.stop());
    int64_t total = 0, longest = 0;
    for (const auto& silence : silences)
    {
        total += silence.frames;
        longest = std::max (longest, silence.frames);
    }
    std::printf ("silences %zu (%.1f ms, longest %.1f ms) underruns %d: %s\n", silences.size(),
                 1000.0 * static_cast<double> (total) / MonitorRecording::rate,
                 1000.0 * static_cast<double> (longest) / MonitorRecording::rate, underruns, describe (silences).c_str());
    return silences.empty() && underruns == 0 ? 0 : 1;
}
