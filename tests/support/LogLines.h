#pragma once

#include "core/infra/Logger.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::test
{
    /** The messages the log still holds for one category, oldest first. */
    inline std::vector<std::string> loggedMessages (std::string_view category)
    {
        std::vector<std::string> messages;
        for (const auto& entry : app::Logger::instance().recentEntries (app::Logger::maximumEntries))
            if (entry.category == category)
                messages.push_back (entry.message);
        return messages;
    }

    /** How many of one category's messages start with `prefix` (all of them for an empty one). */
    inline size_t countLogged (std::string_view category, std::string_view prefix)
    {
        const auto messages = loggedMessages (category);
        return static_cast<size_t> (std::count_if (messages.begin(), messages.end(),
                                                   [prefix] (const std::string& m) { return m.starts_with (prefix); }));
    }
}
