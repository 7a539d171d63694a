#pragma once

#include <cstdint>

namespace tavro::app
{

/** A transport command from the media keys or the desktop's media controls.

    The values are fixed: they cross from the desktop integration to the
    playback controller as plain numbers, and a receiver ignores any value it
    does not know.
*/
enum class TransportCommand : std::int32_t
{
    play = 0,
    pause = 1,
    togglePlayPause = 2,
    next = 3,
    previous = 4,
    stop = 5
};

} // namespace tavro::app
