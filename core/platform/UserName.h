#pragma once

#include <string>
#include <string_view>

namespace tavro::app
{

/** The name to greet a listener with, from their password entry's comment
    field (GECOS) and their login name: the comment up to its first comma,
    trimmed, when that is not empty, else the login name trimmed; empty when
    both are. The result is valid UTF-8 whatever the bytes were (an invalid
    sequence becomes U+FFFD): the system does not check what it stores there.
*/
std::string chooseUserName (std::string_view gecos, std::string_view loginName);

/** chooseUserName over the password entry of the process's user, the login
    name falling back to the one the session reports; empty when neither is
    known. Reads the system's user database: call it once, not on a paint.
*/
std::string userFullName();

} // namespace tavro::app
