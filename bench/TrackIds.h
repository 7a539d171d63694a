#pragma once

#include "core/playback/TavroEngine.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace tavro::bench
{
    /** Ids shaped like the library's real ones (UUID text), distinct and in no
        particular order, so hashing and sorting cost what they would. */
    inline std::vector<std::string> makeTrackIds (size_t count)
    {
        std::vector<std::string> ids;
        ids.reserve (count);
        for (size_t i = 0; i < count; ++i)
        {
            char id[64];
            std::snprintf (id, sizeof (id), "%08zx-%04zx-4%03zx-8%03zx-%012zx",
                           (i * 2654435761u) & 0xFFFFFFFFu, i & 0xFFFF, i % 0xFFF, (i * 7) % 0xFFF, i * 40503u);
            ids.emplace_back (id);
        }
        return ids;
    }

    /** A journey over `ids` halfway through its second cycle, as stored: every id
        in the source list, half of them still in the pool, a cycle and a half of
        history and the held-back tail; the largest state a journey of that size
        carries through a restart. */
    inline TavroState midSecondCycleJourney (const std::vector<std::string>& ids)
    {
        TavroState s = initTavroState ({ ids, "my-tavro:all", 42, 1 });
        const auto half = static_cast<std::ptrdiff_t> (ids.size() / 2);
        const auto tail = static_cast<std::ptrdiff_t> (ids.size() / 10);
        s.history = ids;
        s.history.insert (s.history.end(), ids.begin(), ids.begin() + half);
        s.pool.assign (ids.begin() + half, ids.end());
        s.previousCycleTail.assign (ids.end() - tail, ids.end());
        s.currentTrackId = s.history.back();
        s.phase = 0.31098261410370465;
        s.cycleNumber = 2;
        s.cyclePlayed = static_cast<int64_t> (half);
        return s;
    }
}
