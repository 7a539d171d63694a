#pragma once

#include "tests/support/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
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

    using tavro::test::memoryMegabytes;
    using tavro::test::peakMemoryMegabytes;
    using tavro::test::resetPeakMemory;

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
