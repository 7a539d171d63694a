/*
 * Counts the processors open to this process, by its affinity mask on Linux or else by the
 * standard library, and derives the spare thread count from that.
 */
#include "core/infra/Processors.h"

#include <thread>

#if defined(__linux__)
 #include <sched.h>
#endif

namespace tavro
{

std::size_t processorsToRunOn() noexcept
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        if (const int count = CPU_COUNT (&set); count > 0)
            return static_cast<std::size_t> (count);
#endif
    const auto count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

std::size_t sparedThreads() noexcept
{
    const auto processors = processorsToRunOn();
    // Compared first because the subtraction is unsigned: 1 - 2 would wrap to a huge count.
    return processors > 2 ? processors - 2 : 0;
}

} // namespace tavro
