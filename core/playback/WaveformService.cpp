/*
 * Looks for a track's peaks in memory, then in the store, and otherwise queues a decoding job on a
 * one-thread pool. The job hands its peaks to finishAnalysis, which updates the two maps, writes
 * the store and posts the report to the message thread. The maps are shared between the message
 * thread and the pool thread under the mutex, while cancellation travels through an atomic counter
 * that each job compares with the value it was queued with.
 */
#include "core/playback/WaveformService.h"

#include "core/library/LibraryStore.h"
#include "core/library/NamedThreadPool.h"
#include "core/library/TrackReader.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace tavro::app
{

WaveformService::WaveformService (LibraryStore& libraryStore, juce::AudioFormatManager& formatManager)
    : store (libraryStore),
      formats (formatManager),
      pool (std::make_unique<NamedThreadPool> ("Tavro waveform analysis", 1, NamedThreadPool::Share::behindTimelyWork))
{
}

WaveformService::~WaveformService()
{
    // Reports already posted check this on the message thread, where the
    // destructor runs too, so none of them reaches the service from here on.
    alive->store (false);
    // Raising the count here lets a running decode leave at its next bucket, which shortens the
    // wait in the pool's reset below.
    cancelAll();
    // Waits for a running analysis however long it takes: the framework's pool would stop
    // its thread by force after half a second, which aborts the process.
    pool.reset();
}

std::vector<float> WaveformService::peaksFor (const std::string& trackId, const juce::File& file)
{
    {
        const std::lock_guard lock (mutex);
        if (const auto known = cache.find (trackId); known != cache.end())
            return known->second;
    }

    // Read without the lock, so a slow database never holds up a job that is finishing.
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

std::optional<std::vector<float>> WaveformService::peaksAtHand (const std::string& trackId)
{
    const std::lock_guard lock (mutex);
    if (const auto known = cache.find (trackId); known != cache.end())
        return known->second;
    if (pending.count (trackId) != 0)
        return std::vector<float> {};
    return std::nullopt;
}

void WaveformService::requestAnalysis (const std::string& trackId, const juce::File& file)
{
    {
        const std::lock_guard lock (mutex);
        // The test and the insert share one lock, so two callers cannot both queue the same id.
        // Only the key's presence counts; the mapped value is never read.
        if (pending.count (trackId) != 0)
            return;
        pending[trackId] = true;
    }
    // The count is captured when the job is queued, not when it starts: a job queued at 3 stops
    // once cancelAll makes it 4, even if it had not begun by then.
    pool->addJob ([this, trackId, file, asked = cancels.load()]
    {
        const auto peaks = analyse (formats, file, [this, asked] { return cancels.load() != asked; });
        // Called for empty peaks too; otherwise a failed id would stay pending and never be queued
        // again.
        finishAnalysis (trackId, peaks);
    });
}

void WaveformService::finishAnalysis (const std::string& trackId, const std::vector<float>& peaks)
{
    {
        const std::lock_guard lock (mutex);
        pending.erase (trackId);
        // In the same lock as the erase, so peaksAtHand never finds a successful track neither
        // pending nor known.
        if (! peaks.empty())
            cache[trackId] = peaks;
    }

    if (peaks.empty() || ! alive->load())
        return;

    (void) store.storeWaveform (trackId, peaks);

    // The lambda holds its own share of the token, which therefore outlives the service, and tests
    // it before touching any member.
    juce::MessageManager::callAsync ([this, token = alive, trackId] {
        if (token->load() && onAnalysisReady)
            onAnalysisReady (trackId);
    });
}

void WaveformService::cancelAll()
{
    cancels.fetch_add (1);
    // Called without the mutex, because a running job needs it in finishAnalysis and could not end
    // while this waits.
    pool->removeAllJobs (500);
    const std::lock_guard lock (mutex);
    pending.clear();
}

std::vector<float> WaveformService::analyse (juce::AudioFormatManager& formats, const juce::File& file,
                                             const std::function<bool()>& shouldStop)
{
    const auto stopped = [&] { return shouldStop != nullptr && shouldStop(); };
    if (! file.existsAsFile())
        return {};

    const auto reader = openTrackReader (formats, file);
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return {};

    const auto length = reader->lengthInSamples;
    // Whole division: 10,000,000 samples give buckets of 16,666, and the last 400 samples are not
    // looked at. A file of 100 samples gets buckets of 1, and the loop ends with 500 peaks still
    // 0.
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
        if (n <= 0 || stopped())
            break;
        if (! reader->read (&buffer, 0, n, start, true, channels > 1))
            break;

        anyRead = true;
        const auto peak = buffer.getMagnitude (0, n);
        // NaN is replaced first because std::clamp would pass it through, and a NaN could then
        // upset the search for the loudest peak.
        peaks[static_cast<size_t> (i)] = std::isnan (peak) ? 0.0f : std::clamp (peak, 0.0f, 1.0f);
    }

    // Nothing could be read: a failure to try again later, not silence to keep.
    // An interrupted analysis is incomplete, so it is not kept either.
    if (! anyRead || stopped())
        return {};

    const auto loudest = *std::max_element (peaks.begin(), peaks.end());
    // With a loudest peak of 0.5, a peak of 0.25 becomes 0.5. A nearly silent file keeps its low
    // values instead of being stretched to full height.
    if (loudest > 0.02f)
        for (auto& p : peaks)
            p = std::clamp (p / loudest, 0.0f, 1.0f);

    return peaks;
}

} // namespace tavro::app
