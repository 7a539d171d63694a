#include "core/platform/RealtimeThread.h"

#include <pthread.h>
#include <sched.h>

namespace tavro::app
{

namespace
{
// Sound servers run their own real-time threads at about 5 and up; under them, the device's
// data still comes before every thread of the ordinary kind.
constexpr int realtimePriority = 3;
} // namespace

bool runThisThreadInRealTime()
{
    sched_param parameters {};
    parameters.sched_priority = realtimePriority;
    return pthread_setschedparam (pthread_self(), SCHED_RR, &parameters) == 0;
}

} // namespace tavro::app
