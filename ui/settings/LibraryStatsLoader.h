#pragma once

#include "core/library/LibraryRecords.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace tavro::app::ui
{

// Reads the library's statistics on a thread of its own and hands each result to the message
// thread, so that a page showing them does not wait for a read that takes a good part of a
// second on a large library. A scan changes the library with every batch it stores: requests
// made while a read runs come to one more read after it, started no sooner than
// `pauseBetweenReadsMs` after the last one ended, so the reads leave the database to the scan
// most of the time.
//
// requestAsync, discardPending and the destructor run on the message thread; `read` runs on
// the loader's thread and must be safe there; `onLoaded` is called on the message thread,
// never after the loader is gone. The destructor waits for a read in progress to end.
class LibraryStatsLoader final : private juce::Thread, private juce::AsyncUpdater
{
public:
    LibraryStatsLoader (std::function<LibraryStats()> read, std::function<void (const LibraryStats&)> onLoaded,
                        int pauseBetweenReadsMs = 1000);
    ~LibraryStatsLoader() override;

    LibraryStatsLoader (const LibraryStatsLoader&) = delete;
    LibraryStatsLoader& operator= (const LibraryStatsLoader&) = delete;

    // Asks for a read that starts after this call; returns at once.
    void requestAsync();

    // Forgets what was asked and drops the result of a read already running: for a caller
    // that has just read the statistics itself.
    void discardPending();

    // How many reads have begun, for the tests.
    int readsStarted() const { return started.load(); }

private:
    void run() override;
    void handleAsyncUpdate() override;

    std::function<LibraryStats()> read;
    std::function<void (const LibraryStats&)> onLoaded;
    const int pauseBetweenReadsMs;

    juce::WaitableEvent wake;
    std::atomic<bool> requested { false };
    std::atomic<int> generation { 0 };
    std::atomic<int> started { 0 };

    std::mutex resultMutex;
    std::optional<LibraryStats> result; // guarded by resultMutex
};

} // namespace tavro::app::ui
