/*
 * Holds the helpers that fill and tidy EmbeddedTags: trimming, setting a field once, pulling a
 * number out of free text and turning raw bytes into valid UTF-8. setTextIfAbsent and
 * parseLeadingInt both trim through trimTagText first, so padding does not count as content.
 * setTextIfAbsent stores bytes unchecked, which is why makeTagTextsValidUtf8 has to run as a last
 * pass over the filled tags. Nothing is kept between calls.
 */
#include "core/library/EmbeddedTags.h"

#include <limits>

namespace tavro::app
{

namespace
{
// NUL counts as blank, so a NUL-padded field trims down to its text; a NUL between other
// characters stays.
bool isTrimmed (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

bool isAsciiLetter (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void makeValid (std::optional<std::string>& field)
{
    if (field.has_value())
        *field = toValidUtf8 (*field);
}
} // namespace

std::string trimTagText (std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Both loops test the bounds before indexing, so text made only of blanks ends with begin ==
    // end and gives an empty string.
    while (begin < end && isTrimmed (text[begin]))
        ++begin;
    while (end > begin && isTrimmed (text[end - 1]))
        --end;
    return std::string (text.substr (begin, end - begin));
}

void setTextIfAbsent (std::optional<std::string>& field, std::string_view text)
{
    if (field.has_value())
        return;
    // Blank text leaves the field absent, so a later usable value can still fill it.
    auto trimmed = trimTagText (text);
    if (! trimmed.empty())
        field = std::move (trimmed);
}

std::optional<int> parseLeadingInt (std::string_view text)
{
    const auto trimmed = trimTagText (text);
    for (std::size_t i = 0; i < trimmed.size(); ++i)
    {
        const auto c = static_cast<unsigned char> (trimmed[i]);
        if (c >= '0' && c <= '9')
        {
            std::int64_t value = 0;
            // The run ends at the first non-digit and the rest is not looked at: "2004-05-01"
            // gives 2004.
            for (; i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9'; ++i)
            {
                value = value * 10 + (trimmed[i] - '0');
                // Testing after each digit keeps `value` within int range before the next
                // multiplication, so the 64-bit sum cannot overflow however long the run is.
                if (value > std::numeric_limits<int>::max())
                    return std::nullopt;
            }
            return static_cast<int> (value);
        }
        if (isAsciiLetter (c))
            return std::nullopt;
    }
    return std::nullopt;
}

bool hasAnyTag (const EmbeddedTags& tags)
{
    // Tests presence, not content: a genre set to empty text counts as a tag.
    return tags.title || tags.artist || tags.album || tags.albumArtist || tags.genre || tags.trackNumber
           || tags.discNumber || tags.year || tags.bpm || tags.musicalKey || tags.picture;
}

void appendUtf8 (std::string& out, std::uint32_t codePoint)
{
    // Replaced before the length is chosen, so a surrogate such as 0xD800 takes the three-byte
    // branch and comes out as EF BF BD.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        codePoint = 0xFFFD;

    if (codePoint < 0x80)
    {
        out.push_back (static_cast<char> (codePoint));
    }
    else if (codePoint < 0x800)
    {
        // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out.push_back (static_cast<char> (0xC0 | (codePoint >> 6)));
        out.push_back (static_cast<char> (0x80 | (codePoint & 0x3F)));
    }
    else if (codePoint < 0x10000)
    {
        out.push_back (static_cast<char> (0xE0 | (codePoint >> 12)));
        out.push_back (static_cast<char> (0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back (static_cast<char> (0x80 | (codePoint & 0x3F)));
    }
    else
    {
        out.push_back (static_cast<char> (0xF0 | (codePoint >> 18)));
        out.push_back (static_cast<char> (0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back (static_cast<char> (0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back (static_cast<char> (0x80 | (codePoint & 0x3F)));
    }
}

std::string toValidUtf8 (std::string_view text)
{
    // Most tag text is already valid: nothing is copied until a bad sequence turns up.
    std::string out;
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool copying = false;

    while (i < n)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        // Stays 0 for bytes that cannot start a sequence: 80 to C1 and F5 to FF.
        std::size_t length = 0;
        // Allowed range of the second byte only; later bytes take 80 to BF. Narrowing it by lead
        // byte rules out bad code points without decoding them.
        unsigned char secondLow = 0x80, secondHigh = 0xBF;

        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            if (lead == 0xE0)
                secondLow = 0xA0; // overlong
            else if (lead == 0xED)
                secondHigh = 0x9F; // surrogates
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            if (lead == 0xF0)
                secondLow = 0x90; // overlong
            else if (lead == 0xF4)
                secondHigh = 0x8F; // above U+10FFFF
        }

        // Count how many bytes of the sequence are well formed.
        std::size_t valid = length == 0 ? 0 : 1;
        for (std::size_t k = 1; k < length && i + k < n; ++k)
        {
            const auto c = static_cast<unsigned char> (text[i + k]);
            const auto low = k == 1 ? secondLow : static_cast<unsigned char> (0x80);
            const auto high = k == 1 ? secondHigh : static_cast<unsigned char> (0xBF);
            if (c < low || c > high)
                break;
            ++valid;
        }

        if (length != 0 && valid == length)
        {
            if (copying)
                out.append (text.substr (i, length));
            i += length;
            continue;
        }

        if (! copying)
        {
            // Only a starting size: one bad byte can grow into three, so `out` may still have to
            // reallocate.
            out.reserve (n + 8);
            out.assign (text.substr (0, i));
            copying = true;
        }
        out.append ("\xEF\xBF\xBD");
        // For E2 82 41 two bytes are well formed, so one U+FFFD replaces both and 41 is read next
        // as a new lead. A byte that cannot lead is stepped over singly, which keeps the loop
        // moving.
        i += valid == 0 ? 1 : valid;
    }

    if (! copying)
        return std::string (text);
    return out;
}

void makeTagTextsValidUtf8 (EmbeddedTags& tags)
{
    makeValid (tags.title);
    makeValid (tags.artist);
    makeValid (tags.album);
    makeValid (tags.albumArtist);
    makeValid (tags.genre);
    makeValid (tags.musicalKey);
    if (tags.picture.has_value())
        tags.picture->mimeType = toValidUtf8 (tags.picture->mimeType);
}

} // namespace tavro::app
