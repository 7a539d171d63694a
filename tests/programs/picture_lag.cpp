// Measures how far the picture and the position are from the sound a listener hears:
// plays bursts of tone after silence through the default output, as the player opens it,
// records the test session's sound server (its sink's monitor, as parec hears it) and
// notes, on a thread that looks every millisecond, how much the monitor had recorded at
// the moment the feature tap first shows each burst and at the moment the position
// reaches it. bench/picture_lag.sh runs it.
// Usage: tavro_picture_lag <scratch folder> [bursts=12]
// TAVRO_SAMPLE_RATE asks the device for a rate, TAVRO_BUFFER_SIZE for a block size.
// Prints the device, then a line for each burst and last
// "picture <median> ms (<min> .. <max>), position <median> ms (<min> .. <max>)", positive
// where they follow the sound, negative where they lead it. The monitor's own delay (what
// parec has written trails what the sink plays by up to its 5 ms fragment) counts as lead.
// Exits with 0, or 2 on a usage or set-up error.

#include "core/library/MetadataService.h"
#include "core/playback/AudioEngine.h"
#include "core/platform/SoundServerOutput.h"
#include "tests/support/MonitorRecording.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
constexpr int rate = MonitorRecording::rate;
constexpr double quietSeconds = 0.7, burstSeconds = 0.5;

bool writeBursts (const juce::File& file, int bursts)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const auto period = static_cast<int> ((quietSeconds + burstSeconds) * rate);
    juce::AudioBuffer<float> buffer (2, period);
    for (int i = 0; i < period; ++i)
    {
        const auto t = i - static_cast<int> (quietSeconds * rate);
        const auto sample = t < 0 ? 0.0f : 0.5f * static_cast<float> (std::sin (2.0 * M_PI * 1000.0 * t / rate));
        buffer.setSample (0, i, sample);
        buffer.setSample (1, i, sample);
    }
    for (int burst = 0; burst < bursts; ++burst)
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, period))
            return false;
    return true;
}

/** The monitor recorded by parec with fragments of 5 ms, and where it stands now: what is on
    disk, moved on by the time since it last grew, at most one fragment.
*/
class Monitor
{
public:
    explicit Monitor (const juce::File& raw) : file (raw)
    {
        file.deleteFile();
        started = recorder.start (juce::StringArray { "parec", "-d", "tavro_null.monitor", "--format=s16le", "--rate=44100",
                                                      "--channels=2", "--raw", "--latency-msec=5", file.getFullPathName() },
                                  0);
        watcher = std::thread ([this] {
            int64_t size = -1;
            while (! stop.load())
            {
                const auto now = file.getSize() / 4;
                if (now != size)
                {
                    size = now;
                    grewAt.store (std::chrono::steady_clock::now().time_since_epoch().count());
                    frames.store (now);
                }
                std::this_thread::sleep_for (std::chrono::microseconds (250));
            }
        });
    }

    ~Monitor()
    {
        stop = true;
        watcher.join();
        (void) recorder.kill();
    }

    bool waitUntilRecording()
    {
        for (int i = 0; i < 2000 && started && frames.load() < rate / 2; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return frames.load() >= rate / 2;
    }

    int64_t now() const
    {
        const auto since = std::chrono::steady_clock::now().time_since_epoch().count() - grewAt.load();
        const auto moved = static_cast<int64_t> (static_cast<double> (since) * 1.0e-9 * rate);
        return frames.load() + std::clamp<int64_t> (moved, 0, rate * 5 / 1000);
    }

    std::vector<int16_t> finish()
    {
        (void) recorder.kill();
        recorder.waitForProcessToFinish (5000);
        juce::MemoryBlock bytes;
        std::vector<int16_t> left;
        if (file.loadFileAsData (bytes))
            for (size_t frame = 0; frame < bytes.getSize() / 4; ++frame)
                left.push_back (static_cast<const int16_t*> (bytes.getData())[frame * 2]);
        return left;
    }

private:
    juce::File file;
    juce::ChildProcess recorder;
    bool started = false;
    std::atomic<bool> stop { false };
    std::atomic<int64_t> frames { 0 }, grewAt { 0 };
    std::thread watcher;
};

/** The first loud frame after at least 0.3 s of quiet, each time. */
std::vector<int64_t> onsets (const std::vector<int16_t>& samples)
{
    std::vector<int64_t> found;
    int64_t quiet = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (std::abs (static_cast<int> (samples[i])) > 2000)
        {
            if (quiet >= rate * 3 / 10)
                found.push_back (static_cast<int64_t> (i));
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return found;
}

struct Summary
{
    double median = 0, least = 0, most = 0;
};

Summary summarise (std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort (values.begin(), values.end());
    return { values[values.size() / 2], values.front(), values.back() };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2 || ! MonitorRecording::available())
        return 2;
    const auto bursts = argc > 2 ? std::max (1, std::atoi (argv[2])) : 12;
    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder (juce::String::fromUTF8 (argv[1]));
    const auto music = folder.getChildFile ("bursts.wav");
    if (! writeBursts (music, bursts))
        return 2;

    MetadataService metadata;
    AudioEngine engine (metadata.formatManager(), createPlayerDeviceManager());
    Monitor monitor (folder.getChildFile ("monitor.raw"));
    const char* sampleRate = std::getenv ("TAVRO_SAMPLE_RATE");
    const char* bufferSize = std::getenv ("TAVRO_BUFFER_SIZE");
    if (! monitor.waitUntilRecording()
        || ! engine.initialise ("", "", sampleRate != nullptr ? std::atof (sampleRate) : 0.0, bufferSize != nullptr ? std::atoi (bufferSize) : 0))
        return 2;
    const auto device = engine.deviceInfo();
    std::printf ("device \"%s\" of type \"%s\", buffer %d samples at %.0f Hz\n", device.deviceName.c_str(),
                 device.typeName.c_str(), device.bufferSize, device.sampleRate);
    std::fflush (stdout);

    // The watcher notes the monitor's place as each burst first shows in the picture (its level
    // rises from below 0.005 to above 0.02) and as the position reaches each burst's start.
    std::vector<int64_t> pictureAt, positionAt;
    std::atomic<bool> done { false };
    std::thread watcher ([&] {
        bool quiet = true;
        size_t next = 0;
        while (! done.load())
        {
            const auto level = engine.featureTap().features().level;
            if (quiet && level > 0.02)
                pictureAt.push_back (monitor.now());
            quiet = quiet ? level <= 0.02 : level < 0.005;
            const auto burstStart = static_cast<double> (next) * (quietSeconds + burstSeconds) + quietSeconds;
            if (next < static_cast<size_t> (bursts) && engine.positionSeconds() >= burstStart)
            {
                positionAt.push_back (monitor.now());
                ++next;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    if (! engine.play (music, 0))
        return 2;
    const auto length = static_cast<int> (bursts * (quietSeconds + burstSeconds) * 1000.0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (length + 500);
    done = true;
    watcher.join();
    engine.shutdown();

    // Each sighting against the onset nearest to it: under load the sound itself can break up,
    // and a break heard inside a burst is one more onset.
    const auto heard = onsets (monitor.finish());
    std::printf ("%zu bursts played, %zu onsets heard\n", static_cast<size_t> (bursts), heard.size());
    const auto lagsOf = [&] (const std::vector<int64_t>& seen, const char* what) {
        std::vector<double> lags;
        for (const auto at : seen)
        {
            if (heard.empty())
                break;
            auto nearest = heard.front();
            for (const auto onset : heard)
                if (std::abs (at - onset) < std::abs (at - nearest))
                    nearest = onset;
            lags.push_back (1000.0 * static_cast<double> (at - nearest) / rate);
            std::printf ("burst heard at frame %lld: %s %+lld frames (%+.1f ms)\n", static_cast<long long> (nearest), what,
                         static_cast<long long> (at - nearest), lags.back());
        }
        return lags;
    };
    const auto picture = lagsOf (pictureAt, "picture");
    const auto position = lagsOf (positionAt, "position");
    const auto p = summarise (picture), q = summarise (position);
    std::printf ("picture %+.1f ms (%+.1f .. %+.1f), position %+.1f ms (%+.1f .. %+.1f)\n", p.median, p.least, p.most,
                 q.median, q.least, q.most);
    return 0;
}
