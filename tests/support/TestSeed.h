#pragma once

// The seed of a test that draws at random: fresh each run so that runs cover more cases, printed
// so that a failure names it, and taken from TAVRO_TEST_SEED when that is set, to replay one.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace tavro::test
{

inline std::uint32_t testSeed()
{
    std::uint32_t seed = 0;
    const char* given = std::getenv ("TAVRO_TEST_SEED");

    if (given != nullptr && *given != '\0')
        seed = (std::uint32_t) std::strtoul (given, nullptr, 10);
    else
        seed = std::random_device {}();

    std::cout << "random seed " << seed << " (TAVRO_TEST_SEED=" << seed << " replays it)" << std::endl;
    return seed;
}

} // namespace tavro::test
