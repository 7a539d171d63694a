/*
 * Derives tags from a file name by peeling it in stages: folders, extension, a short leading
 * number, then the split into artist and title. Each stage works on what the one before left. The
 * number has to go before the split, or "01 - Artist - Title" would give "01" as the artist.
 */
#include "core/library/FileNameGuess.h"

#include "core/library/EmbeddedTags.h"

namespace tavro::app
{

namespace
{
bool isTrackSeparator (char c)
{
    return c == '-' || c == '.' || c == '_';
}
} // namespace

FileNameGuess guessTagsFromFileName (std::string_view name)
{
    if (const auto slash = name.find_last_of ("/\\"); slash != std::string_view::npos)
        name = name.substr (slash + 1);
    // A name whose only dot leads it (".mp3") keeps its dot.
    if (const auto dot = name.find_last_of ('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr (0, dot);

    FileNameGuess guess;
    auto text = trimTagText (name);
    if (text.empty())
    {
        guess.title = "Unknown";
        return guess;
    }

    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // A name of digits alone stays a title, and four digits, as in "1999 - Song", are not taken as
    // a track number.
    if (digits >= 1 && digits <= 3 && digits < text.size())
    {
        int number = 0;
        for (std::size_t i = 0; i < digits; ++i)
            number = number * 10 + (text[i] - '0');
        const auto rest = std::string_view (text).substr (digits);
        const auto trimmedRest = trimTagText (rest);
        // `rest` still has its leading space, so "01 Song" passes here, while "7th Day" fails both
        // tests and keeps its digit.
        if (number > 0 && ! trimmedRest.empty() && (isTrackSeparator (trimmedRest.front()) || rest.front() == ' '))
        {
            guess.trackNumber = number;
            std::size_t skip = 0;
            while (skip < trimmedRest.size() && isTrackSeparator (trimmedRest[skip]))
                ++skip;
            text = trimTagText (std::string_view (trimmedRest).substr (skip));
        }
    }

    if (text.size() >= 3)
    {
        const auto k = text.find (" - ");
        if (k != std::string::npos && k > 0 && k + 3 < text.size())
        {
            // The text is trimmed, so neither half can come out empty. "A - B - C" gives artist
            // "A" and title "B - C".
            guess.artist = trimTagText (std::string_view (text).substr (0, k));
            guess.title = trimTagText (std::string_view (text).substr (k + 3));
            return guess;
        }
    }

    // Empty when only separators followed the number: "03-" gives track 3 and "Unknown".
    guess.title = text.empty() ? std::string ("Unknown") : text;
    return guess;
}

} // namespace tavro::app
