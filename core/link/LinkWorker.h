#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace tavro::app
{

// One thread of its own that runs posted jobs in the order posted, so that
// the link's blocking steps (connecting, waiting for a peer's answer,
// streaming a file) never run on the thread that asks for them.
//
// post() runs on any thread and returns at once. stop() waits for the running
// job, which its owner must have told to end (each job's waits check the
// owner's own stop flag), and drops the jobs not yet started. What the jobs
// use must outlive the worker.
class LinkWorker final : private juce::Thread
{
public:
    explicit LinkWorker (const juce::String& threadName);
    ~LinkWorker() override;

    LinkWorker (const LinkWorker&) = delete;
    LinkWorker& operator= (const LinkWorker&) = delete;

    void post (std::function<void()> job);

    // Asks the running job to end, waits for it (at most limitMs), drops the rest.
    void stop (int limitMs);

    // The asking part of stop(), which returns at once: an owner of several threads asks
    // them all first, so that they end side by side rather than one after another.
    void requestStop();

private:
    void run() override;

    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
};

} // namespace tavro::app
