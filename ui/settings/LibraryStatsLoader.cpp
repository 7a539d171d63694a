/*
 * Runs a supplied read on a background thread and delivers its result on the message thread.
 * Requests only set a flag and wake the loop in run, so several made close together share one
 * read. The result waits under resultMutex until handleAsyncUpdate takes it, and discardPending
 * raises generation so that a read already under way is dropped when it ends.
 */
#include "ui/settings/LibraryStatsLoader.h"

namespace tavro::app::ui
{

LibraryStatsLoader::LibraryStatsLoader (std::function<LibraryStats()> readToUse,
                                        std::function<void (const LibraryStats&)> onLoadedToUse, int pauseMs)
    : juce::Thread ("Library stats"), read (std::move (readToUse)), onLoaded (std::move (onLoadedToUse)),
      pauseBetweenReadsMs (juce::jmax (0, pauseMs))
{
}

LibraryStatsLoader::~LibraryStatsLoader()
{
    signalThreadShouldExit();
    wake.signal();
    // The read in progress holds no lock of ours; it ends on its own, and the services it
    // reads outlive every page.
    stopThread (-1);
    // Only after the thread has stopped can no new update be triggered behind this call.
    cancelPendingUpdate();
}

void LibraryStatsLoader::requestAsync()
{
    requested = true;
    if (! isThreadRunning())
        startThread();
    wake.signal();
}

void LibraryStatsLoader::discardPending()
{
    requested = false;
    const std::lock_guard<std::mutex> lock (resultMutex);
    ++generation;
    result.reset();
}

void LibraryStatsLoader::run()
{
    std::optional<juce::uint32> lastReadEnded;
    while (! threadShouldExit())
    {
        if (! requested.exchange (false))
        {
            wake.wait (-1);
            continue;
        }
        if (lastReadEnded)
        {
            const auto sinceLastRead = static_cast<int> (juce::Time::getMillisecondCounter() - *lastReadEnded);
            if (sinceLastRead < pauseBetweenReadsMs)
            {
                // Requests that arrive during the pause join this read.
                wait (pauseBetweenReadsMs - sinceLastRead);
                if (threadShouldExit())
                    return;
                requested = false;
            }
        }

        const int readFor = generation.load();
        ++started;
        auto stats = read();
        lastReadEnded = juce::Time::getMillisecondCounter();
        {
            const std::lock_guard<std::mutex> lock (resultMutex);
            // Checked under the lock that discardPending holds, so an outdated result cannot slip
            // in after a discard.
            if (generation.load() != readFor)
                continue;
            result = std::move (stats);
        }
        triggerAsyncUpdate();
    }
}

void LibraryStatsLoader::handleAsyncUpdate()
{
    std::optional<LibraryStats> loaded;
    {
        const std::lock_guard<std::mutex> lock (resultMutex);
        loaded.swap (result);
    }
    // Called without the lock, so the callback may itself request or discard. A result discarded
    // meanwhile leaves nothing to deliver.
    if (loaded && onLoaded)
        onLoaded (*loaded);
}

} // namespace tavro::app::ui
