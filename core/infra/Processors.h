#pragma once

#include <cstddef>

namespace tavro
{

/** How many processors this process may run on (its affinity, where the system keeps
    one: a player started pinned to two of eight has two), at least 1. */
[[nodiscard]] std::size_t processorsToRunOn() noexcept;

/** How many threads a step on the launch's way may start beside its own, leaving one
    processor to the window: none where the process has two processors or fewer, where
    more threads would only take turns with the window and each other. */
[[nodiscard]] std::size_t sparedThreads() noexcept;

} // namespace tavro
