#pragma once

// What the test session's private sound server plays, recorded from its null sink's
// monitor as a listener would hear it, and the gaps a steady tone shows in it.

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tavro::test
{

/** Records the monitor of the sink "tavro_null" (scripts/sound-server.sh) with parec,
    as 16-bit stereo at 44,100 Hz, into a raw file, from construction until stop.
*/
class MonitorRecording
{
public:
    static constexpr int rate = 44100;

    /** Whether the private sound server runs and parec can record it. */
    static bool available()
    {
        return std::getenv ("TAVRO_SOUND_SERVER") != nullptr && juce::File ("/usr/bin/parec").existsAsFile();
    }

    explicit MonitorRecording (const juce::File& rawFile) : file (rawFile)
    {
        file.deleteFile();
        started = recorder.start (juce::StringArray { "parec", "-d", "tavro_null.monitor", "--format=s16le", "--rate=44100",
                                                      "--channels=2", "--raw", "--latency-msec=20", file.getFullPathName() },
                                  0);
    }

    ~MonitorRecording() { (void) recorder.kill(); }

    MonitorRecording (const MonitorRecording&) = delete;
    MonitorRecording& operator= (const MonitorRecording&) = delete;

    /** Waits until the recorder writes, at most limit; false when it never does. */
    bool waitUntilRecording (std::chrono::milliseconds limit = std::chrono::seconds (20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (started && file.getSize() < 4 * rate / 10)
        {
            if (std::chrono::steady_clock::now() >= deadline || ! recorder.isRunning())
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return started;
    }

    /** Seconds recorded so far. */
    double seconds() const { return static_cast<double> (file.getSize()) / (4.0 * rate); }

    /** Stops the recorder and returns the left channel of what it recorded. */
    std::vector<int16_t> stop()
    {
        (void) recorder.kill();
        recorder.waitForProcessToFinish (5000);
        juce::MemoryBlock bytes;
        std::vector<int16_t> left;
        if (! file.loadFileAsData (bytes))
            return left;
        const auto* samples = static_cast<const int16_t*> (bytes.getData());
        const auto frames = bytes.getSize() / 4;
        left.reserve (frames);
        for (size_t frame = 0; frame < frames; ++frame)
            left.push_back (samples[frame * 2]);
        return left;
    }

private:
    juce::File file;
    juce::ChildProcess recorder;
    bool started = false;
};

struct Gap
{
    int64_t startFrame = 0;
    int64_t frames = 0;
};

/** Runs of at least minimumFrames near-silent frames between the first and the last loud
    frame of a recording: inside a steady tone, gaps where nothing played. A sine of some
    hundred hertz at a few thousand of amplitude passes zero in one frame or two.
*/
inline std::vector<Gap> gapsInsideTone (const std::vector<int16_t>& samples, int loudAbove = 2000, int quietBelow = 64,
                                        int64_t minimumFrames = 32)
{
    std::vector<Gap> gaps;
    int64_t first = -1, last = -1;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs (static_cast<int> (samples[i])) > loudAbove)
        {
            if (first < 0)
                first = static_cast<int64_t> (i);
            last = static_cast<int64_t> (i);
        }
    int64_t runStart = -1;
    for (auto i = first; first >= 0 && i <= last; ++i)
    {
        const bool quiet = std::abs (static_cast<int> (samples[static_cast<size_t> (i)])) < quietBelow;
        if (quiet && runStart < 0)
            runStart = i;
        if (! quiet && runStart >= 0)
        {
            if (i - runStart >= minimumFrames)
                gaps.push_back ({ runStart, i - runStart });
            runStart = -1;
        }
    }
    return gaps;
}

/** The gaps as text: "at 12.345 s, 512 frames; ...". */
inline std::string describe (const std::vector<Gap>& gaps, int rate = MonitorRecording::rate)
{
    std::string text;
    for (const auto& gap : gaps)
        text += "at " + juce::String (static_cast<double> (gap.startFrame) / rate, 3).toStdString() + " s, "
              + std::to_string (gap.frames) + " frames; ";
    return text;
}

} // namespace tavro::test
