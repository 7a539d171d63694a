#include "core/playback/WaveformService.h"

#include "core/library/LibraryStore.h"
#include "core/library/TrackReader.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace tavro::app
{

namespace
{
bool currentJobShouldExit()
{
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}
} // namespace

class WaveformService::AnalysisJob : public juce::ThreadPoolJob
{
public:
    AnalysisJob (WaveformService& owner, std::string id, juce::File fileToAnalyse)
        : juce::ThreadPoolJob ("Tavro waveform job"), service (owner), trackId (std::move (id)), file (std::move (fileToAnalyse))
    {
    }

    JobStatus runJob() override
    {
        // The framework names every pool thread "Pool"; this one shows what it does.
        juce::Thread::setCurrentThreadName ("Tavro waveform analysis");
        const auto peaks = service.analyse (file);
        service.finishAnalysis (trackId, peaks);
        return jobHasFinished;
    }

private:
    WaveformService& service;
    const std::string trackId;
    const juce::File file;
};

WaveformService::WaveformService (LibraryStore& libraryStore, juce::AudioFormatManager& formatManager)
    : store (libraryStore),
      formats (formatManager),
      pool (std::make_unique<juce::ThreadPool> (1))
{
}

WaveformService::~WaveformService()
{
    // Reports already posted check this on the message thread, where the
    // destructor runs too, so none of them reaches the service from here on.
    alive->store (false);
    cancelAll();
    pool->removeAllJobs (true, 3000);
    pool.reset();
}

std::vector<float> WaveformService::peaksFor (const std::string& trackId, const juce::File& file)
{
    {
        const std::lock_guard lock (mutex);
        if (const auto known = cache.find (trackId); known != cache.end())
            return known->second;
    }

    auto stored = store.waveform (trackId);
    if (stored.empty())
    {
        requestAnalysis (trackId, file);
        return {};
    }

    const std::lock_guard lock (mutex);
    cache[trackId] = stored;
    return stored;
}

void WaveformService::requestAnalysis (const std::string& trackId, const juce::File& file)
{
    {
        const std::lock_guard lock (mutex);
        if (pending.count (trackId) != 0)
            return;
        pending[trackId] = true;
    }
    pool->addJob (new AnalysisJob (*this, trackId, file), true);
}

void WaveformService::finishAnalysis (const std::string& trackId, const std::vector<float>& peaks)
{
    {
        const std::lock_guard lock (mutex);
        pending.erase (trackId);
        if (! peaks.empty())
            cache[trackId] = peaks;
    }

    if (peaks.empty() || ! alive->load())
        return;

    (void) store.storeWaveform (trackId, peaks);

    juce::MessageManager::callAsync ([this, token = alive, trackId] {
        if (token->load() && onAnalysisReady)
            onAnalysisReady (trackId);
    });
}

void WaveformService::cancelAll()
{
    pool->removeAllJobs (true, 500);
    const std::lock_guard lock (mutex);
    pending.clear();
}

std::vector<float> WaveformService::analyse (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    const auto reader = openTrackReader (formats, file);
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return {};

    const auto length = reader->lengthInSamples;
    const auto bucket = std::max<juce::int64> (1, length / bucketCount);
    const auto channels = static_cast<int> (std::min<unsigned int> (reader->numChannels, 2));
    const auto window = static_cast<int> (std::min<juce::int64> (bucket, windowSamples));
    if (channels < 1)
        return {};

    juce::AudioBuffer<float> buffer (channels, window);
    std::vector<float> peaks (static_cast<size_t> (bucketCount), 0.0f);
    bool anyRead = false;

    for (int i = 0; i < bucketCount; ++i)
    {
        const auto start = static_cast<juce::int64> (i) * bucket;
        if (start >= length)
            break;

        const auto n = static_cast<int> (std::min<juce::int64> (window, length - start));
        if (n <= 0 || currentJobShouldExit())
            break;
        if (! reader->read (&buffer, 0, n, start, true, channels > 1))
            break;

        anyRead = true;
        const auto peak = buffer.getMagnitude (0, n);
        peaks[static_cast<size_t> (i)] = std::isnan (peak) ? 0.0f : std::clamp (peak, 0.0f, 1.0f);
    }

    // Nothing could be read: a failure to try again later, not silence to keep.
    // An interrupted analysis is incomplete, so it is not kept either.
    if (! anyRead || currentJobShouldExit())
        return {};

    const auto loudest = *std::max_element (peaks.begin(), peaks.end());
    if (loudest > 0.02f)
        for (auto& p : peaks)
            p = std::clamp (p / loudest, 0.0f, 1.0f);

    return peaks;
}

} // namespace tavro::app
