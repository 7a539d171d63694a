#include "core/library/NamedThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

using tavro::app::NamedThreadPool;

namespace
{
int niceOfThisThread()
{
    return getpriority (PRIO_PROCESS, static_cast<id_t> (syscall (SYS_gettid)));
}

int niceSeenByAJob (NamedThreadPool& pool)
{
    std::promise<int> seen;
    pool.addJob ([&] { seen.set_value (niceOfThisThread()); });
    return seen.get_future().get();
}
} // namespace

// A library's readers yield to the threads that keep time on a busy machine, and only they do:
// neither the thread that made the pool nor the process's other threads change.
TEST (NamedThreadPool, workersBehindTimelyWorkRunAtALowerPriorityThanTheRest)
{
    const auto before = niceOfThisThread();
    NamedThreadPool behind ("test behind", 2, NamedThreadPool::Share::behindTimelyWork);
    NamedThreadPool equal ("test equal", 1);

    EXPECT_EQ (niceSeenByAJob (behind), std::min (before + 2, 19));
    EXPECT_EQ (niceSeenByAJob (behind), std::min (before + 2, 19));
    EXPECT_EQ (niceSeenByAJob (equal), before);
    EXPECT_EQ (niceOfThisThread(), before);
}
