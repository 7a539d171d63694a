#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace tavro::app::ui
{

// Runs a read of the library on a thread of its own and hands each result to the message
// thread, so that a page showing it does not wait for a read that takes a good part of a
// second on a large library. A scan changes the library with every batch it stores: requests
// made while a read runs come to one more read after it, started no sooner than
// `pauseBetweenReadsMs` after the last one ended, so the reads leave the database to the scan
// most of the time and the last request is always followed by a read.
//
// A page whose read depends on what it shows (a search's text, a playlist's id) names the
// read with each request; the newest request's read is the one that runs.
//
// requestAsync, discardPending and the destructor run on the message thread; the reads run on
// the loader's thread and must be safe there; `onLoaded` is called on the message thread,
// never after the loader is gone. The destructor waits for a read in progress to end.
template <typename Result>
class LibraryReadLoader final : private juce::Thread, private juce::AsyncUpdater
{
public:
    // `readToUse` may be empty when every request names its own read.
    LibraryReadLoader (std::function<Result()> readToUse, std::function<void (Result&)> onLoadedToUse,
                       int pauseMs = 1000, const juce::String& threadName = "Library read")
        : juce::Thread (threadName), read (std::move (readToUse)), onLoaded (std::move (onLoadedToUse)),
          pauseBetweenReadsMs (juce::jmax (0, pauseMs))
    {
    }

    ~LibraryReadLoader() override
    {
        signalThreadShouldExit();
        wake.signal();
        // The read in progress holds no lock of ours; it ends on its own, and the services it
        // reads outlive every page.
        stopThread (-1);
        cancelPendingUpdate();
    }

    LibraryReadLoader (const LibraryReadLoader&) = delete;
    LibraryReadLoader& operator= (const LibraryReadLoader&) = delete;

    // Asks for a read that starts after this call; returns at once.
    void requestAsync()
    {
        requestAsync (read);
    }

    // The same with this read in place of the one given at construction; it replaces the read
    // of a request that has not started yet.
    void requestAsync (std::function<Result()> readToRun)
    {
        {
            const std::lock_guard<std::mutex> lock (resultMutex);
            nextRead = std::move (readToRun);
        }
        requested = true;
        if (! isThreadRunning())
            startThread();
        wake.signal();
    }

    // Forgets what was asked and drops the result of a read already running: for a caller
    // that has just read the library itself.
    void discardPending()
    {
        requested = false;
        const std::lock_guard<std::mutex> lock (resultMutex);
        ++generation;
        result.reset();
    }

private:
    void run() override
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

            // Taken together: a discard from here on drops what this read finds.
            std::function<Result()> readNow;
            int readFor = 0;
            {
                const std::lock_guard<std::mutex> lock (resultMutex);
                readNow = nextRead;
                readFor = generation.load();
            }
            if (! readNow)
                continue;

            auto loaded = readNow();
            lastReadEnded = juce::Time::getMillisecondCounter();
            {
                const std::lock_guard<std::mutex> lock (resultMutex);
                if (generation.load() != readFor)
                    continue;
                result = std::move (loaded);
            }
            triggerAsyncUpdate();
        }
    }

    void handleAsyncUpdate() override
    {
        std::optional<Result> loaded;
        {
            const std::lock_guard<std::mutex> lock (resultMutex);
            loaded.swap (result);
        }
        if (loaded && onLoaded)
            onLoaded (*loaded);
    }

    std::function<Result()> read;
    std::function<void (Result&)> onLoaded;
    const int pauseBetweenReadsMs;

    juce::WaitableEvent wake;
    std::atomic<bool> requested { false };
    std::atomic<int> generation { 0 };

    std::mutex resultMutex;
    std::optional<Result> result;            // guarded by resultMutex
    std::function<Result()> nextRead;        // guarded by resultMutex
};

} // namespace tavro::app::ui
