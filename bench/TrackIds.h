#pragma once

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
}
