#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::app
{

/** The name of genre `number` in the ID3v1 list (0 "Blues" to 148 "Abstract"); no value outside it. */
std::optional<std::string_view> id3v1GenreName (int number);

/** A genre as a tag writes it, turned into a name: "(17)", "17" and "(17)Rock" give "Rock"; text
    that is not a number in parentheses or alone ("(RX)", "Trip Hop") comes back trimmed; a number
    outside the list ("(200)") and blank text give the empty text. */
std::string parseGenreText (std::string_view text);

} // namespace tavro::app
