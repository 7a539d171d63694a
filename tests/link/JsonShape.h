#pragma once

// The size and depth of a parsed JSON value, counted as the reader's limits
// count them: every value, containers included, and every level of nesting.

#include "core/infra/JsonValue.h"

#include <algorithm>
#include <cstddef>

namespace tavro::test
{
    inline size_t valueCount (const JsonValue& value)
    {
        size_t count = 1;
        for (const auto& element : value.elements)
            count += valueCount (element);
        for (const auto& member : value.members)
            count += valueCount (member.second);
        return count;
    }

    inline int nestingDepth (const JsonValue& value)
    {
        int deepest = 0;
        for (const auto& element : value.elements)
            deepest = std::max (deepest, nestingDepth (element));
        for (const auto& member : value.members)
            deepest = std::max (deepest, nestingDepth (member.second));
        return deepest + (value.kind == JsonKind::array || value.kind == JsonKind::object ? 1 : 0);
    }
}
