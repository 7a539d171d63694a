#pragma once

#include <cstdint>

namespace tavro
{

/** The geometry of the journey's last engine step, for the snapshot and the lab.
    Not valid before the first step of a journey and after a restore. */
struct LastTavroStep
{
    double multiplier = 0.0;
    double displacement = 0.0;
    double turbulence = 0.0;
    int32_t index = 0;
    bool valid = false;
};

} // namespace tavro
