#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavro::app
{

/** A fixed set of worker threads, all carrying one name, that run queued jobs in the order they
    were added. The framework's pool of this version names every thread "Pool".

    Any thread may add or remove jobs. A running job is never interrupted: it is expected to look
    at a cancel flag of its own. The destructor drops queued jobs and waits for running ones,
    however long they take, since they may refer to their owner's members. */
class NamedThreadPool
{
public:
    /** How the workers share the processor with the rest of the process. */
    enum class Share
    {
        equally,
        /** After the threads that must keep time, the audio device's and its read-ahead above
            all: work that takes every core it is given, such as reading a library's files,
            would otherwise have as much claim to a busy machine's cores as they do, and a
            block the device asks for would wait behind it. */
        behindTimelyWork
    };

    /** threadCount below 1 is taken as 1. */
    NamedThreadPool (const juce::String& threadName, int threadCount, Share share = Share::equally);
    ~NamedThreadPool();

    NamedThreadPool (const NamedThreadPool&) = delete;
    NamedThreadPool& operator= (const NamedThreadPool&) = delete;

    void addJob (std::function<void()> job);

    /** Jobs queued and running. */
    int numJobs() const;

    int numThreads() const { return static_cast<int> (workers.size()); }

    /** Drops every queued job, then waits up to timeoutMs (negative: no limit) for the running
        ones; true when none is running any more. */
    bool removeAllJobs (int timeoutMs);

private:
    class Worker;

    void runWorker (juce::Thread& thread);

    const Share share;

    mutable std::mutex mutex;
    std::condition_variable wake;     // a job was queued, or the pool is closing
    std::condition_variable idle;     // a job finished
    std::deque<std::function<void()>> queue;
    int running = 0;
    bool closing = false;
    std::vector<std::unique_ptr<Worker>> workers;
};

} // namespace tavro::app
