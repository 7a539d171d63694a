#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tavro::app
{

class LibraryStore;
class NamedThreadPool;

/** Supplies a track's peak envelope for the waveform strip: 600 values in [0, 1],
    one per equal bucket of the file's samples; an empty vector means "not
    available (yet)".

    Answers from memory, then from the library store's waveform cache, and
    otherwise decodes the file on its own one-thread pool, "Tavro waveform
    analysis", keeps and stores the result and reports it through
    onAnalysisReady on the message thread.

    Threads: peaksFor and cancelAll on the message thread; analyse, the cache
    update and the store write on the pool's thread. The mutex guards the two
    maps only and is never held while decoding, using the database or posting.
    A job or a posted report that outlives the service finds its liveness token
    revoked and does nothing. The store and the format manager must outlive the
    service.
*/
class WaveformService
{
public:
    static constexpr int bucketCount = 600;
    static constexpr int windowSamples = 65536;

    WaveformService (LibraryStore& store, juce::AudioFormatManager& formats);
    ~WaveformService();

    WaveformService (const WaveformService&) = delete;
    WaveformService& operator= (const WaveformService&) = delete;

    /** Returns at once: the known peaks, or empty while they are being computed
        (one analysis is queued per id at a time).
    */
    std::vector<float> peaksFor (const std::string& trackId, const juce::File& file);

    /** What peaksFor would answer without reading the store or the file: the known
        peaks, or empty while they are being computed; nothing when it must look
        further. Message thread.
    */
    std::optional<std::vector<float>> peaksAtHand (const std::string& trackId);

    /** Drops queued analyses, interrupts a running one (waiting at most 500 ms)
        and forgets what was pending; known peaks stay.
    */
    void cancelAll();

    /** Decodes the file into 600 peaks; any thread. Only the first 65,536 samples
        of a longer bucket are examined. Empty when the file cannot be opened, has
        no samples, not even its first bucket can be read, or shouldStop (asked
        between buckets) says so; a read error later ends the analysis early, leaving the
        remaining buckets 0. Peaks are normalised so the loudest is 1, unless that
        one is 0.02 or quieter.
    */
    std::vector<float> analyse (const juce::File& file) { return analyse (formats, file); }

    /** The same decoding step with any decoder registry. */
    static std::vector<float> analyse (juce::AudioFormatManager& formats, const juce::File& file,
                                       const std::function<bool()>& shouldStop = {});

    /** The track id whose new peaks are ready, on the message thread. */
    std::function<void (std::string)> onAnalysisReady;

private:
    void requestAnalysis (const std::string& trackId, const juce::File& file);
    void finishAnalysis (const std::string& trackId, const std::vector<float>& peaks);

    LibraryStore& store;
    juce::AudioFormatManager& formats;
    std::unique_ptr<NamedThreadPool> pool;
    // Raised by cancelAll: an analysis queued before it stops at its next bucket.
    std::atomic<uint64_t> cancels { 0 };
    std::mutex mutex;
    std::unordered_map<std::string, std::vector<float>> cache;
    std::unordered_map<std::string, bool> pending;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};

} // namespace tavro::app
