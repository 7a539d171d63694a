/*
 * Runs jobs one at a time on a thread the constructor starts: post() appends under the mutex and
 * wakes it, and run() takes from the front until asked to exit.
 */
#include "core/link/LinkWorker.h"

namespace tavro::app
{

LinkWorker::LinkWorker (const juce::String& threadName) : juce::Thread (threadName)
{
    startThread();
}

LinkWorker::~LinkWorker()
{
    stop (4000);
}

void LinkWorker::post (std::function<void()> job)
{
    {
        const std::lock_guard lock (mutex);
        jobs.push_back (std::move (job));
    }

    // The wake-up is remembered until the next wait, so a job posted just before run() sleeps is
    // not missed.
    notify();
}

void LinkWorker::stop (int limitMs)
{
    requestStop();
    stopThread (limitMs);

    const std::lock_guard lock (mutex);
    jobs.clear();
}

void LinkWorker::requestStop()
{
    signalThreadShouldExit();
    notify();
}

void LinkWorker::run()
{
    while (! threadShouldExit())
    {
        std::function<void()> job;

        {
            const std::lock_guard lock (mutex);

            if (! jobs.empty())
            {
                job = std::move (jobs.front());
                jobs.pop_front();
            }
        }

        // Run outside the lock, so a job may itself call post().
        if (job)
            job();
        else
            wait (-1);
    }
}

} // namespace tavro::app
