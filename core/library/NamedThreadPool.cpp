#include "core/library/NamedThreadPool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#if JUCE_LINUX
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace tavro::app
{

class NamedThreadPool::Worker : public juce::Thread
{
public:
    Worker (NamedThreadPool& ownerToUse, const juce::String& name) : juce::Thread (name), owner (ownerToUse) {}
    void run() override { owner.runWorker (*this); }

private:
    NamedThreadPool& owner;
};

namespace
{
// Two steps of nice weigh about two thirds: the workers still use every idle core, and on a
// busy one the threads that keep time come first. The audio device's thread runs at a real-time
// priority, which no nice reaches, where it can have one. Ten steps (a tenth) left a library's
// readers a tenth of a core beside each busy program, and a scan beside a busy machine took
// ten times as long as on a quiet one; raising one's own nice needs no privilege.
constexpr int niceStepsBehindTimelyWork = 2;

void shareBehindTimelyWork()
{
   #if JUCE_LINUX
    // On Linux a nice set for a thread id holds for that thread alone. -1 is a valid nice,
    // so only errno tells a failed reading.
    const auto self = static_cast<id_t> (syscall (SYS_gettid));
    errno = 0;
    const auto nice = getpriority (PRIO_PROCESS, self);
    if (errno == 0)
        (void) setpriority (PRIO_PROCESS, self, std::min (nice + niceStepsBehindTimelyWork, 19));
   #endif
}
} // namespace

NamedThreadPool::NamedThreadPool (const juce::String& threadName, int threadCount, Share shareToUse)
    : share (shareToUse)
{
    for (int i = 0; i < std::max (1, threadCount); ++i)
        workers.push_back (std::make_unique<Worker> (*this, threadName));
    for (auto& worker : workers)
        worker->startThread();
}

NamedThreadPool::~NamedThreadPool()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        closing = true;
        queue.clear();
    }
    wake.notify_all();
    for (auto& worker : workers)
        worker->stopThread (-1);
}

void NamedThreadPool::addJob (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        queue.push_back (std::move (job));
    }
    wake.notify_one();
}

int NamedThreadPool::numJobs() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return static_cast<int> (queue.size()) + running;
}

bool NamedThreadPool::removeAllJobs (int timeoutMs)
{
    std::deque<std::function<void()>> dropped;
    std::unique_lock<std::mutex> lock (mutex);
    dropped.swap (queue);
    const auto noneRunning = [this] { return running == 0; };
    bool done = true;
    if (timeoutMs < 0)
        idle.wait (lock, noneRunning);
    else
        done = idle.wait_for (lock, std::chrono::milliseconds (timeoutMs), noneRunning);
    lock.unlock();
    // The dropped jobs' captures are released here, outside the lock.
    return done;
}

void NamedThreadPool::runWorker (juce::Thread& thread)
{
    if (share == Share::behindTimelyWork)
        shareBehindTimelyWork();

    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        wake.wait (lock, [&] { return closing || ! queue.empty() || thread.threadShouldExit(); });
        if (closing || thread.threadShouldExit())
            return;

        auto job = std::move (queue.front());
        queue.pop_front();
        ++running;
        lock.unlock();
        job();
        job = nullptr; // its captures go before the job counts as finished
        lock.lock();
        --running;
        idle.notify_all();
    }
}

} // namespace tavro::app
