#pragma once

// Waits between a test and the threads it holds back (a gate in a fake that a worker waits
// at until the test opens it), bounded: a test that fails before it opens its gate, or a
// worker that never reaches one, ends in a failure naming what was awaited rather than in a
// thread that waits for ever and a join that waits on it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace tavro::test
{

inline constexpr std::chrono::milliseconds awaitLimit = std::chrono::minutes (2);

// True once the future is ready; false, failing the test, after `limit`.
template <typename Future>
bool awaited (const Future& future, const char* what, std::chrono::milliseconds limit = awaitLimit)
{
    if (future.wait_for (limit) == std::future_status::ready)
        return true;

    ADD_FAILURE() << "gave up after " << limit.count() << " ms waiting for " << what;
    return false;
}

// True once `condition` holds (checked under the lock, as condition_variable::wait does);
// false, failing the test, after `limit`.
template <typename Lock, typename Condition>
bool awaited (std::condition_variable& changed, Lock& lock, Condition&& condition, const char* what,
              std::chrono::milliseconds limit = awaitLimit)
{
    if (changed.wait_for (lock, limit, std::forward<Condition> (condition)))
        return true;

    ADD_FAILURE() << "gave up after " << limit.count() << " ms waiting for " << what;
    return false;
}

// Looks at `condition` over and over until it holds, for a wait that must see a state the
// moment it comes (another thread's step in a test that steps threads in turn); false,
// failing the test, after `limit`. `yielding` lets others run between looks.
template <typename Condition>
bool spunUntil (Condition&& condition, const char* what, bool yielding = true, std::chrono::milliseconds limit = awaitLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ADD_FAILURE() << "gave up after " << limit.count() << " ms waiting for " << what;
            return false;
        }
        if (yielding)
            std::this_thread::yield();
    }
    return true;
}

} // namespace tavro::test
