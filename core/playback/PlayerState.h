#pragma once

#include <cstdint>

namespace tavro::app
{

/** The audio engine's coarse state. The engine sets idle, loading, playing, paused
    and error; ready, seeking and transitioning exist in the type and its texts only.
*/
enum class PlayerState : int32_t
{
    idle = 0,
    loading = 1,
    ready = 2,
    playing = 3,
    paused = 4,
    seeking = 5,
    transitioning = 6,
    error = 7
};

} // namespace tavro::app
