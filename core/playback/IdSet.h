#pragma once

#include "core/infra/PositionIndex.h"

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
