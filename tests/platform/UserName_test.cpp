#include "core/platform/UserName.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using tavro::app::chooseUserName;

TEST (UserName, TakesTheFullNameFromTheCommentFieldElseTheLoginName)
{
    const struct
    {
        std::string gecos, login, expected;
    } cases[] = {
        { "Ada Lovelace,Room 4,555-0100,,", "ada", "Ada Lovelace" },
        { "Ada Lovelace", "ada", "Ada Lovelace" },
        { "  Ada Lovelace  ,x", "ada", "Ada Lovelace" },
        { ",,,", "ada", "ada" },
        { "", "ada", "ada" },
        { "   ", " ada ", "ada" },
        { "", "", "" },
        { "Zoë Ångström,,", "zoe", "Zoë Ångström" },
        // Bytes that are not UTF-8 (a Latin-1 name, a cut sequence) are repaired, not dropped.
        { "Jos\xe9,,", "jose", "Jos\xef\xbf\xbd" },
        { "", "r\xc3", "r\xef\xbf\xbd" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (chooseUserName (c.gecos, c.login), c.expected) << c.gecos << " / " << c.login;
}

TEST (UserName, FindsTheProcesssOwnUser)
{
    // Whatever the account holds, some name comes back as valid UTF-8.
    const auto name = tavro::app::userFullName();
    EXPECT_FALSE (name.empty());
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (name.c_str(), (int) name.size()));
}
