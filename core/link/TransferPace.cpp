#include "core/link/TransferPace.h"

#include <algorithm>
#include <limits>

namespace tavro::app
{

TransferPace::TransferPace (TransferRateFloor floorToKeep, int64_t transferStartMs)
    : floor (floorToKeep), startMs (transferStartMs)
{
}

void TransferPace::moved (int64_t byteCount, int64_t nowMs)
{
    if (byteCount <= 0)
        return;

    total += byteCount;
    const auto needed = floor.bytesPerWindow();

    if (needed == 0)
        return;

    const auto granuleMs = std::max<int64_t> (floor.windowMs / 64, 1);
    const auto granule = [&] (int64_t atMs) { return std::max<int64_t> (atMs - startMs, 0) / granuleMs; };

    if (! marks.empty() && granule (marks.back().atMs) == granule (nowMs))
        marks.back() = { std::max (nowMs, marks.back().atMs), total };
    else
        marks.push_back ({ nowMs, total });

    // A mark whose count the last window's bytes already exceed can no
    // longer be where a window falls short.
    while (marks.size() > 1 && marks.front().total <= total - needed)
        marks.pop_front();
}

int64_t TransferPace::deadlineMs() const
{
    const auto needed = floor.bytesPerWindow();

    if (needed == 0)
        return std::numeric_limits<int64_t>::max();

    // Fewer bytes than a window needs, all told: the first window decides.
    if (total < needed)
        return startMs + floor.windowMs;

    // The window that begins with the oldest mark still above (total -
    // needed) holds fewer than needed once nothing more moves.
    return std::max (marks.front().atMs, startMs) + floor.windowMs;
}

int TransferPace::waitMs (int64_t nowMs, int limitMs) const
{
    const auto remaining = deadlineMs() - nowMs;
    return remaining <= 0 ? 0 : (int) std::min<int64_t> (remaining, limitMs);
}

} // namespace tavro::app
