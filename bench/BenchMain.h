#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace tavro::bench
{
    /** The test suite runs every benchmark once with a tiny minimum time so that
        none can rot; such a brief run sets up small fixtures in place of the
        full-size ones, whose set-up alone would take seconds. */
    inline bool isBriefRun (int argc, char** argv)
    {
        constexpr std::string_view option = "--benchmark_min_time=";
        bool brief = false;
        for (int i = 1; i < argc; ++i)
            if (std::string_view (argv[i]).starts_with (option))
                brief = std::atof (argv[i] + option.size()) < 0.01;
        return brief;
    }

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

    /** What BENCHMARK_MAIN does, for programs that first size their fixtures. */
    inline int runBenchmarks (int argc, char** argv)
    {
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
}
