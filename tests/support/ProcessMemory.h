#pragma once

// The process's resident memory as the kernel counts it, for tests and
// benchmarks that bound what some work may cost.

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace tavro::test
{
    /** Starts the kernel's high-water mark of resident memory again from the current size. */
    inline void resetPeakMemory()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
    }

    /** A line of /proc/self/status given in kB ("VmHWM:", "VmRSS:"), in MiB; 0 when absent. */
    inline double memoryMegabytes (std::string_view field)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;
        while (std::getline (status, line))
            if (line.rfind (field, 0) == 0)
                return std::atof (line.c_str() + field.size()) / 1024.0;
        return 0.0;
    }

    /** The peak resident memory since the last resetPeakMemory, in MiB. */
    inline double peakMemoryMegabytes()
    {
        return memoryMegabytes ("VmHWM:");
    }
}
