/*
 * Turns the password entry of the process's user into a display name: userFullName gathers the raw
 * fields, and chooseUserName picks one and cleans it without touching the system.
 */
#include "core/platform/UserName.h"

#include "core/library/EmbeddedTags.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tavro::app
{
namespace
{
std::string_view trimmed (std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of (blanks);

    if (first == std::string_view::npos)
        return {};

    // A non-blank exists here, so the second search cannot fail: " ab " gives first 1 and last 2,
    // hence two characters.
    return text.substr (first, text.find_last_not_of (blanks) - first + 1);
}
} // namespace

std::string chooseUserName (std::string_view gecos, std::string_view loginName)
{
    // The comment field holds "Full Name,Room,Work Phone,Home Phone,Other".
    const auto fullName = trimmed (gecos.substr (0, gecos.find (',')));

    // Without a comma the whole field counts; ",Room 4" leaves nothing before it and falls through
    // to the login name.
    if (! fullName.empty())
        return toValidUtf8 (fullName);

    return toValidUtf8 (trimmed (loginName));
}

std::string userFullName()
{
    std::string gecos, login;
    passwd entry {};
    passwd* found = nullptr;
    const auto suggested = ::sysconf (_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to suggest.
    std::vector<char> buffer ((size_t) (suggested > 0 ? suggested : 16384));

    // An entry larger than the suggested buffer is rare but legal.
    while (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize (buffer.size() * 2);

    if (found != nullptr)
    {
        // Both pointers lead into buffer, so the texts are copied out.
        gecos = found->pw_gecos != nullptr ? found->pw_gecos : "";
        login = found->pw_name != nullptr ? found->pw_name : "";
    }

    if (trimmed (login).empty())
        login = juce::SystemStats::getLogonName().toStdString();

    return chooseUserName (gecos, login);
}

} // namespace tavro::app
