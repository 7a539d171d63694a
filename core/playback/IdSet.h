#pragma once

#include "core/infra/PositionIndex.h"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro
{

/** A set of ids that it does not own, for the membership tests that
    would otherwise scan a list once per id. */
class IdSet
{
public:
    explicit IdSet (size_t expectedCount = 0) : index (expectedCount)
    {
        ids.reserve (expectedCount);
    }

    /** The text must outlive the set. */
    void insert (std::string_view id)
    {
        ids.push_back (id);
        if (index.insert (hashOf (id), ids.size() - 1, [this, id] (size_t at) { return ids[at] == id; })
            != PositionIndex::npos)
            ids.pop_back();
    }

    bool contains (std::string_view id) const
    {
        return index.find (hashOf (id), [this, id] (size_t at) { return ids[at] == id; }) != PositionIndex::npos;
    }

    /** Whether each of the ids is in the set, into found (as many as ids): contains() for each,
        but the memory each look-up needs is asked for, in steps, for all of them before the
        first is compared. A set of 100,000 ids is megabytes, and a look-up at a time waited
        for memory three times over (its slot, the view, the text); a batch waits about as
        long as one look-up does. */
    void containsEach (const std::string* batch, size_t count, bool* found) const
    {
        constexpr size_t most = 32;
        std::uint64_t hashes[most];
        size_t candidates[most];
        for (size_t start = 0; start < count; start += most)
        {
            const size_t n = std::min (most, count - start);
            const std::string* keys = batch + start;
            for (size_t i = 0; i < n; ++i)
            {
                hashes[i] = hashOf (keys[i]);
                index.prefetch (hashes[i]);
            }
            for (size_t i = 0; i < n; ++i)
            {
                candidates[i] = index.firstCandidate (hashes[i]);
                if (candidates[i] != PositionIndex::npos)
                    __builtin_prefetch (&ids[candidates[i]]);
            }
            for (size_t i = 0; i < n; ++i)
                if (candidates[i] != PositionIndex::npos)
                    __builtin_prefetch (ids[candidates[i]].data());
            for (size_t i = 0; i < n; ++i)
            {
                const std::string_view key = keys[i];
                found[start + i] = candidates[i] != PositionIndex::npos
                                   && (ids[candidates[i]] == key
                                       || index.find (hashes[i], [this, key] (size_t at) { return ids[at] == key; })
                                              != PositionIndex::npos);
            }
        }
    }

private:
    static std::uint64_t hashOf (std::string_view id) { return std::hash<std::string_view> {} (id); }

    std::vector<std::string_view> ids;
    PositionIndex index;
};

inline IdSet makeIdSet (const std::vector<std::string>& ids)
{
    IdSet set (ids.size());
    for (const auto& id : ids)
        set.insert (id);
    return set;
}

} // namespace tavro
