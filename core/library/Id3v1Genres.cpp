/*
 * Turns genre numbers into names, and genre text that may hold such a number into plain text. A
 * name's position in the table is its genre number, so adding or removing an entry anywhere but at
 * the end would rename the genres after it. parseGenreText looks for a number, alone or in leading
 * brackets, and has id3v1GenreName look it up; text without one comes back trimmed.
 */
#include "core/library/Id3v1Genres.h"

#include "core/library/EmbeddedTags.h"

#include <array>

namespace tavro::app
{

namespace
{
// Numbers 0 to 79 are the original list, 80 onwards the common extension. Tags in the wild
// store these exact spellings, so they are kept as they were published.
constexpr std::array<std::string_view, 149> genreNames {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk",
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native US", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes",
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove",
    "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle",
    "Duet", "Punk Rock", "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore",
    "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover",
    "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "Jpop", "Synthpop", "Abstract",
};
} // namespace

std::optional<std::string_view> id3v1GenreName (int number)
{
    // Valid numbers are 0 to 148; turning negatives away here keeps the unsigned cast below from
    // wrapping.
    if (number < 0 || number >= static_cast<int> (genreNames.size()))
        return std::nullopt;
    // The view points at a string literal, so it stays valid for the whole run.
    return genreNames[static_cast<std::size_t> (number)];
}

std::string parseGenreText (std::string_view text)
{
    const auto trimmed = trimTagText (text);
    if (trimmed.empty())
        return {};

    // A view into `trimmed`, narrowed to the bracket content if there is any: "(17) Live" leaves
    // "17", which gives "Rock". Without a closing bracket the whole text is tested and comes back
    // as it is.
    std::string_view copy = trimmed;
    if (trimmed.front() == '(')
        if (const auto close = trimmed.find (')'); close != std::string::npos)
            copy = std::string_view (trimmed).substr (1, close - 1);

    // "()" has nothing to look up; going on would leave number at 0 and give "Blues".
    if (copy.empty())
        return trimmed;

    int number = 0;
    for (const char c : copy)
    {
        // One non-digit makes it ordinary text, returned whole with its brackets: "80s" and
        // "(Live) Rock" stay as they are.
        if (c < '0' || c > '9')
            return trimmed;
        // Past the list's end the value no longer matters; stop it from growing.
        if (number < 1000)
            number = number * 10 + (c - '0');
    }

    if (const auto name = id3v1GenreName (number))
        return std::string (*name);
    // A number beyond the list, such as "200", gives empty text rather than its digits.
    return {};
}

} // namespace tavro::app
