/*
 * Builds, reads and writes JSON text around one value type. Parsing starts in parseJson, which
 * sets up a fresh JsonReader; parseValue looks at one byte and hands over to the string, number,
 * array or object rule, and the last two call parseValue again for what they hold. The rules share
 * one offset, one nesting depth and one count of values, and the first false result travels up
 * through every caller and ends the parse. Object members wait on a stack shared by all open
 * objects until their object closes. Writing goes the other way: dump calls write, which recurses
 * through the tree and appends to one string.
 */
#include "core/infra/JsonValue.h"

#include "core/infra/PositionIndex.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/random.h>
#include <system_error>

namespace tavro
{

namespace
{
    // A function-local static, so that lookups are safe even during static
    // initialisation of other translation units (clang does not accept a
    // constinit value of this type over GCC's standard library).
    const JsonValue& sharedNull()
    {
        // Default construction leaves its kind at null, and the static lifetime lets find and at
        // return a reference to it instead of a copy.
        static const JsonValue value;
        return value;
    }

    // Just the four bytes that JSON counts as white space; std::isspace would also take vertical
    // tab and form feed, and depends on the locale.
    bool isWhitespace (char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    // Tells which bytes may belong to a number, not whether they form one: "1-2" is one run here,
    // and parseNumber leaves the verdict to from_chars.
    bool isNumberByte (char c)
    {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    }

    // The -1 for any other byte is what ends the digit loop in readHexUnit, so it has to stay
    // outside 0 to 15.
    int hexDigitValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    /** The code unit of the hexadecimal digits at the start of four bytes, and
        how many digits there were (0 to 4). */
    std::pair<uint32_t, int> readHexUnit (const char* fourBytes)
    {
        // Each digit shifts the earlier ones up by four bits: "00e9" gives { 0xE9, 4 }, while
        // "4g00" stops at the 'g' and gives { 4, 1 }. All four bytes must be readable, which the
        // callers check beforehand.
        uint32_t unit = 0;
        int digits = 0;
        while (digits < 4)
        {
            const int v = hexDigitValue (fourBytes[digits]);
            if (v < 0)
                break;
            unit = (unit << 4) | (uint32_t) v;
            ++digits;
        }
        return { unit, digits };
    }

    // The four branches follow the UTF-8 length limits, with six payload bits in each continuation
    // byte. U+00E9 takes the second one: 0xC0 | 3 and 0x80 | 0x29 give C3 A9. Surrogate halves are
    // not filtered out and take the three-byte branch.
    void appendUtf8 (std::string& out, uint32_t codePoint)
    {
        if (codePoint < 0x80)
        {
            out.push_back ((char) codePoint);
        }
        else if (codePoint < 0x800)
        {
            const char bytes[] = { (char) (0xC0 | (codePoint >> 6)), (char) (0x80 | (codePoint & 0x3F)) };
            out.append (bytes, 2);
        }
        else if (codePoint < 0x10000)
        {
            const char bytes[] = { (char) (0xE0 | (codePoint >> 12)),
                                   (char) (0x80 | ((codePoint >> 6) & 0x3F)),
                                   (char) (0x80 | (codePoint & 0x3F)) };
            out.append (bytes, 3);
        }
        else
        {
            const char bytes[] = { (char) (0xF0 | (codePoint >> 18)),
                                   (char) (0x80 | ((codePoint >> 12) & 0x3F)),
                                   (char) (0x80 | ((codePoint >> 6) & 0x3F)),
                                   (char) (0x80 | (codePoint & 0x3F)) };
            out.append (bytes, 4);
        }
    }

    /** The key of the hash that indexes object keys: random, drawn once per
        process. The standard library's string hash is fixed and can be
        undone, so a document could choose thousands of keys that share a
        slot and make every lookup a scan; without the key no one can. */
    struct KeyHashSeed
    {
        uint64_t k0 = 0;
        uint64_t k1 = 0;
    };

    // The seed must stay the same for the life of the process, because a hash stored in an index
    // is compared with hashes computed later. Initialisation of a local static runs once even when
    // several threads arrive together.
    const KeyHashSeed& keyHashSeed()
    {
        static const KeyHashSeed seed = []
        {
            uint64_t words[2] {};
            // Anything but the full 16 bytes, the -1 of an error included, counts as failure, and
            // both words are then drawn again from random_device, which yields 32 bits per call.
            if (::getrandom (words, sizeof (words), 0) != (ssize_t) sizeof (words))
            {
                std::random_device device;
                for (auto& word : words)
                    word = ((uint64_t) device() << 32) ^ device();
            }
            return KeyHashSeed { words[0], words[1] };
        }();
        return seed;
    }

    // Needs bits between 1 and 63: with 0 the right shift would be by 64, which is undefined for a
    // 64-bit value. The calls below pass constants from 13 to 32.
    uint64_t rotateLeft (uint64_t x, int bits)
    {
        return (x << bits) | (x >> (64 - bits));
    }

    /** SipHash-1-3 of the bytes under the seed: a keyed hash made for tables
        whose keys come from strangers (the lighter rounds that hash tables
        use; nothing here needs a cryptographic digest). */
    uint64_t keyedHash (const KeyHashSeed& seed, std::string_view text)
    {
        // The four starting constants belong to the definition of SipHash; each half of the seed
        // is mixed into two of the four state words.
        uint64_t v0 = 0x736f6d6570736575ULL ^ seed.k0;
        uint64_t v1 = 0x646f72616e646f6dULL ^ seed.k1;
        uint64_t v2 = 0x6c7967656e657261ULL ^ seed.k0;
        uint64_t v3 = 0x7465646279746573ULL ^ seed.k1;

        const auto round = [&]
        {
            // The statements depend on their order, since each one reads what the ones before it
            // have just changed.
            v0 += v1; v1 = rotateLeft (v1, 13); v1 ^= v0; v0 = rotateLeft (v0, 32);
            v2 += v3; v3 = rotateLeft (v3, 16); v3 ^= v2;
            v0 += v3; v3 = rotateLeft (v3, 21); v3 ^= v0;
            v2 += v1; v1 = rotateLeft (v1, 17); v1 ^= v2; v2 = rotateLeft (v2, 32);
        };
        const auto absorb = [&] (uint64_t word)
        {
            // The word enters on both sides of a single round, the "1" of SipHash-1-3.
            v3 ^= word;
            round();
            v0 ^= word;
        };

        const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
        const size_t size = text.size();
        // Rounds the size down to a multiple of 8: for 11 bytes whole is 8, and the last three go
        // into the closing word.
        const size_t whole = size & ~(size_t) 7;
        for (size_t i = 0; i < whole; i += 8)
        {
            // Assembled byte by byte with the first byte lowest, so the result depends neither on
            // the machine's byte order nor on the alignment of the text.
            uint64_t word = 0;
            for (int b = 7; b >= 0; --b)
                word = (word << 8) | bytes[i + (size_t) b];
            absorb (word);
        }

        // The closing word holds the low eight bits of the length on top and up to seven leftover
        // bytes below, so a key and the same key with a NUL appended give different words. It is
        // absorbed even when nothing is left over, so an empty key is hashed too.
        uint64_t last = (uint64_t) size << 56;
        for (size_t i = whole; i < size; ++i)
            last |= (uint64_t) bytes[i] << (8 * (i - whole));
        absorb (last);

        // Closing step: the marker sets this phase apart from absorbing, and the three rounds are
        // the "3" of SipHash-1-3.
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }

    /** Moves the top of a stack, from `base` on, into `out` and pops it. */
    template <typename T>
    void moveStackTop (std::vector<T>& stack, size_t base, std::vector<T>& out)
    {
        // Reserving first makes one allocation do for the whole batch. The base must not exceed
        // the stack's size, or the subtraction wraps round.
        out.reserve (stack.size() - base);
        out.insert (out.end(), std::make_move_iterator (stack.begin() + (std::ptrdiff_t) base),
                    std::make_move_iterator (stack.end()));
        // The moved-from entries have to go, so that the enclosing object finds its own members on
        // top again.
        stack.erase (stack.begin() + (std::ptrdiff_t) base, stack.end());
    }

    // Below this many members a scan is cheaper than hashing.
    constexpr size_t membersBeforeIndex = 16;

    void appendSpaces (std::string& out, int count)
    {
        // A negative count would turn into a huge size_t in the cast, so it is treated like zero.
        if (count > 0)
            out.append ((size_t) count, ' ');
    }
} // namespace

//==============================================================================
JsonValue::JsonValue (bool value) : kind (JsonKind::boolean), boolean (value) {}
// Integers are stored as doubles; a 32-bit one, signed or not, fits exactly.
JsonValue::JsonValue (int value) : kind (JsonKind::number), number ((double) value) {}
JsonValue::JsonValue (uint32_t value) : kind (JsonKind::number), number ((double) value) {}
JsonValue::JsonValue (int64_t value) : kind (JsonKind::number), number ((double) value) {}
JsonValue::JsonValue (double value) : kind (JsonKind::number), number (value) {}
// Without this overload a string literal would convert to bool rather than to std::string, since
// the built-in pointer conversion wins over a user-defined one. The null test is needed because
// building a std::string from a null pointer is undefined.
JsonValue::JsonValue (const char* value) : kind (JsonKind::string), text (value != nullptr ? value : "") {}
JsonValue::JsonValue (std::string value) : kind (JsonKind::string), text (std::move (value)) {}

// An empty array is distinct from null: it dumps as "[]" and takes elements without being reset
// first.
JsonValue JsonValue::array()
{
    JsonValue v;
    v.kind = JsonKind::array;
    return v;
}

JsonValue JsonValue::object()
{
    JsonValue v;
    v.kind = JsonKind::object;
    return v;
}

// Each call scans the members, so building an object of n keys this way takes time quadratic in n.
// Both arguments are taken by value, so a value copied out of this very object survives the reset
// and any regrowth of the vector.
void JsonValue::set (std::string key, JsonValue value)
{
    // Assigning a whole new value also clears the text, number or elements left from the former
    // kind.
    if (kind != JsonKind::object)
        *this = object();

    for (auto& member : members)
    {
        if (member.first == key)
        {
            member.second = std::move (value);
            return;
        }
    }
    members.emplace_back (std::move (key), std::move (value));
}

// Growth may move the elements, so references obtained earlier from at do not outlive this call.
void JsonValue::push_back (JsonValue element)
{
    if (kind != JsonKind::array)
        *this = array();
    elements.push_back (std::move (element));
}

// The reference points into this object and holds until its members change. Because a miss gives a
// null value and not an error, calls can be chained: find ("a").find ("b") ends in null when
// either key is absent.
const JsonValue& JsonValue::find (std::string_view key) const
{
    if (kind == JsonKind::object)
        for (const auto& member : members)
            if (member.first == key)
                return member.second;
    return sharedNull();
}

// Tells apart what find cannot: a member whose value is null and a key that is absent.
bool JsonValue::contains (std::string_view key) const
{
    if (kind == JsonKind::object)
        for (const auto& member : members)
            if (member.first == key)
                return true;
    return false;
}

const JsonValue& JsonValue::at (size_t index) const
{
    if (kind == JsonKind::array && index < elements.size())
        return elements[index];
    return sharedNull();
}

size_t JsonValue::size() const
{
    // A string gives 0 as well, whatever its length, so this is no test for empty text.
    if (kind == JsonKind::array)
        return elements.size();
    if (kind == JsonKind::object)
        return members.size();
    return 0;
}

std::vector<std::string> JsonValue::keys() const
{
    std::vector<std::string> result;
    if (kind == JsonKind::object)
    {
        result.reserve (members.size());
        for (const auto& member : members)
            result.push_back (member.first);
    }
    return result;
}

std::string JsonValue::asString (const std::string& fallback) const
{
    // The kind decides and not the text, so an empty string is returned as such and does not give
    // the fallback.
    return kind == JsonKind::string ? text : fallback;
}

double JsonValue::asDouble (double fallback) const
{
    return kind == JsonKind::number ? number : fallback;
}

int64_t JsonValue::asInt64 (int64_t fallback) const
{
    // NaN has to be caught here: it compares false with both bounds below and would reach the
    // cast.
    if (kind != JsonKind::number || ! std::isfinite (number))
        return fallback;
    const double truncated = std::trunc (number);
    // Converting a double outside int64's range is undefined; 2^63 is exact.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        return fallback;
    return (int64_t) truncated;
}

uint32_t JsonValue::asUInt32 (uint32_t fallback) const
{
    if (kind != JsonKind::number || ! std::isfinite (number))
        return fallback;
    constexpr double twoTo32 = 4294967296.0;
    // fmod keeps the sign of its first operand, so negative results are lifted by one modulus: -1
    // stays -1 and becomes 4294967295, while 4294967301 gives 5 at once.
    double reduced = std::fmod (std::trunc (number), twoTo32);
    if (reduced < 0)
        reduced += twoTo32;
    // fmod is exact, so reduced is an integer in [0, 2^32) and converts safely.
    return (uint32_t) reduced;
}

bool JsonValue::asBool (bool fallback) const
{
    if (kind == JsonKind::boolean)
        return boolean;
    // Written as a negated equality so that NaN, which equals nothing, comes out true; -0.0 equals
    // 0 and gives false.
    if (kind == JsonKind::number)
        return ! (number == 0.0);
    return fallback;
}

// Skipped elements leave no gap, so positions in the result need not match those in the array.
std::vector<std::string> JsonValue::asStringArray() const
{
    std::vector<std::string> result;
    if (kind == JsonKind::array)
    {
        result.reserve (elements.size());
        for (const auto& element : elements)
            if (element.kind == JsonKind::string)
                result.push_back (element.text);
    }
    return result;
}

std::string JsonValue::dump (int indent) const
{
    std::string out;
    write (out, indent, 0);
    return out;
}

// The depth serves the indentation alone. With indent 2, {"a":[1]} puts the member at (0 + 1) * 2
// = 2 spaces, the 1 at (1 + 1) * 2 = 4, the ']' at 1 * 2 = 2 and the '}' at 0. Recursion goes as
// deep as the value is nested, and no limit applies here.
void JsonValue::write (std::string& out, int indent, int depth) const
{
    const bool indenting = indent > 0;

    switch (kind)
    {
        case JsonKind::null:    out += "null"; return;
        case JsonKind::boolean: out += boolean ? "true" : "false"; return;
        case JsonKind::number:  writeJsonNumber (out, number); return;
        case JsonKind::string:  writeJsonString (out, text); return;

        case JsonKind::array:
            // Handled apart so that an empty array stays "[]" on one line when indenting; empty
            // objects get the same treatment below.
            if (elements.empty())
            {
                out += "[]";
                return;
            }
            out.push_back ('[');
            for (size_t i = 0; i < elements.size(); ++i)
            {
                if (i > 0)
                    out.push_back (',');
                if (indenting)
                {
                    out.push_back ('\n');
                    appendSpaces (out, (depth + 1) * indent);
                }
                elements[i].write (out, indent, depth + 1);
            }
            if (indenting)
            {
                out.push_back ('\n');
                appendSpaces (out, depth * indent);
            }
            out.push_back (']');
            return;

        case JsonKind::object:
            if (members.empty())
            {
                out += "{}";
                return;
            }
            out.push_back ('{');
            for (size_t i = 0; i < members.size(); ++i)
            {
                if (i > 0)
                    out.push_back (',');
                if (indenting)
                {
                    out.push_back ('\n');
                    appendSpaces (out, (depth + 1) * indent);
                }
                writeJsonString (out, members[i].first);
                out += indenting ? ": " : ":";
                members[i].second.write (out, indent, depth + 1);
            }
            if (indenting)
            {
                out.push_back ('\n');
                appendSpaces (out, depth * indent);
            }
            out.push_back ('}');
            return;
    }
}

// Has to keep the separators of the compact branch of write, because its output is promised to be
// the same.
void writeJsonStringArray (std::string& out, const std::vector<std::string>& texts)
{
    out.push_back ('[');
    for (size_t i = 0; i < texts.size(); ++i)
    {
        if (i > 0)
            out.push_back (',');
        writeJsonString (out, texts[i]);
    }
    out.push_back (']');
}

void writeJsonKey (std::string& out, std::string_view key, bool first)
{
    // The comma goes before the key, so the caller needs to know just whether a member came
    // earlier, not whether one will follow.
    if (! first)
        out.push_back (',');
    writeJsonString (out, key);
    out.push_back (':');
}

JsonValue stringArrayToJson (const std::vector<std::string>& texts)
{
    JsonValue result = JsonValue::array();
    // Filling elements directly allows a single allocation up front; each text is copied into a
    // string value.
    result.elements.reserve (texts.size());
    for (const auto& t : texts)
        result.elements.emplace_back (t);
    return result;
}

void writeJsonString (std::string& out, std::string_view text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    // Computed at compile time, one entry for each byte value. Entries from 0x80 up stay false,
    // which is how UTF-8 sequences pass through unchanged.
    static constexpr auto needsEscape = []
    {
        std::array<bool, 256> table {};
        for (int c = 0; c < 0x20; ++c)
            table[(size_t) c] = true;
        table['"'] = true;
        table['\\'] = true;
        return table;
    }();

    out.push_back ('"');
    // Plain bytes are appended in runs, not one by one. For a"b the quote at i = 1 flushes "a",
    // sets runStart to 2 and writes its escape; the "b" goes out after the loop.
    size_t runStart = 0;
    const char* const bytes = text.data();
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i)
    {
        // Plain char may be signed, and a byte from 0x80 up would then be a negative index into
        // the table.
        const auto byte = (unsigned char) bytes[i];
        if (! needsEscape[byte])
            continue;

        out.append (text.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (byte)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0D: out += "\\r"; break;
            case 0x09: out += "\\t"; break;
            default:
            {
                const char escape[] = { '\\', 'u', '0', '0', hexDigits[byte >> 4], hexDigits[byte & 0x0F] };
                out.append (escape, sizeof (escape));
                break;
            }
        }
    }
    // The last run, which is the whole text when nothing needed an escape.
    out.append (text.data() + runStart, text.size() - runStart);
    out.push_back ('"');
}

void writeJsonNumber (std::string& out, double value)
{
    // to_chars would write words such as "nan" or "inf" here, and JSON has no such tokens.
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }
    // to_chars without a format gives the shortest text that reads back
    // exactly, choosing plain or exponent form by length, plain on a tie.
    char buffer[64];
    // The shortest form of a double is far below 64 characters, so the error code needs no look.
    // 10000 stays plain on a tie with 1e+04, but 100000 is longer than its exponent form and is
    // written as 1e+05.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
    out.append (buffer, result.ptr);
}

//==============================================================================
bool JsonReader::fail (const char* message)
{
    error = message;
    return false;
}

// Messages passed here end in "at offset ", since the number is appended directly. Returning false
// lets a rule report and stop in one statement.
bool JsonReader::failAt (const char* message, size_t at)
{
    error = message;
    error += std::to_string (at);
    return false;
}

void JsonReader::skipWhitespace()
{
    while (offset < length && isWhitespace (data[offset]))
        ++offset;
}

bool JsonReader::literalFollows (std::string_view literal) const
{
    // The length test comes first, so memcmp does not read past the end. The byte after the
    // literal is not looked at: in "truex" the x is left over, and the caller refuses it as
    // unexpected.
    return length - offset >= literal.size() && std::memcmp (data + offset, literal.data(), literal.size()) == 0;
}

// The state is not reset here, so one reader serves one document. Text that is empty or all white
// space fails in beginValue with "unexpected end of input".
bool JsonReader::parseDocument (JsonValue& out)
{
    skipWhitespace();
    if (! parseValue (out))
        return false;
    skipWhitespace();
    if (offset < length)
        return failAt ("unexpected trailing content at offset ", offset);
    return true;
}

// Consumes nothing: on success the offset still stands on the value's first byte, which the caller
// may then read.
bool JsonReader::beginValue()
{
    if (offset >= length)
        return fail ("unexpected end of input");

    // Counted before the comparison, so a maximum of 3 lets three values begin and refuses the
    // fourth.
    if (++values > limits.maximumValues)
        return failAt ("too many values at offset ", offset);

    // True for values 1, 4097, 8193 and so on. Asking at the first value lets a parse that is
    // already unwanted stop before reading anything.
    if (values % JsonLimits::valuesBetweenStopChecks == 1 && limits.shouldStop && limits.shouldStop())
        return failAt ("parse stopped at offset ", offset);

    return true;
}

// Expects white space to be skipped already and `out` to be freshly constructed: strings are
// appended and elements added without clearing what was there.
bool JsonReader::parseValue (JsonValue& out)
{
    if (! beginValue())
        return false;

    switch (data[offset])
    {
        case '"':
            out.kind = JsonKind::string;
            return parseString (out.text);
        case '[':
            return parseArray (out);
        case '{':
            return parseObject (out);
        case 't':
            if (literalFollows ("true"))
            {
                offset += 4;
                out.kind = JsonKind::boolean;
                out.boolean = true;
                return true;
            }
            // A misspelt word falls through to parseNumber, which finds no number byte and reports
            // an unexpected character at the word's start.
            break;
        case 'f':
            if (literalFollows ("false"))
            {
                offset += 5;
                out.kind = JsonKind::boolean;
                out.boolean = false;
                return true;
            }
            break;
        case 'n':
            if (literalFollows ("null"))
            {
                offset += 4;
                out.kind = JsonKind::null;
                return true;
            }
            break;
        default:
            break;
    }
    return parseNumber (out);
}

bool JsonReader::parseNumber (JsonValue& out)
{
    const size_t start = offset;
    size_t end = start;
    while (end < length && isNumberByte (data[end]))
        ++end;

    if (end == start)
        return failAt ("unexpected character at offset ", start);

    // The conversion's verdict decides; a run accepted only in part keeps the
    // value of its accepted prefix and is consumed whole.
    double value = 0.0;
    const auto result = std::from_chars (data + start, data + end, value, std::chars_format::general);
    // Covers runs that are no number, such as "-", a leading plus as in "+1", which from_chars
    // does not accept, and values too large for a double, such as 1e999.
    if (result.ec != std::errc {})
        return failAt ("invalid number at offset ", start);

    offset = end;
    out.kind = JsonKind::number;
    out.number = value;
    return true;
}

// Reads object keys as well as values, and a key arrives here with its first byte unchecked, hence
// the test for the opening quote. The text is appended to `out`.
bool JsonReader::parseString (std::string& out)
{
    if (offset >= length || data[offset] != '"')
        return failAt ("expected string at offset ", offset);
    ++offset;

    for (;;)
    {
        // Copy the run of plain bytes up to the next quote or backslash at once.
        const size_t runStart = offset;
        while (offset < length && data[offset] != '"' && data[offset] != '\\')
            ++offset;
        out.append (data + runStart, offset - runStart);

        // The run ended at the end of the text and not at a quote or backslash, so the next byte
        // must not be read.
        if (offset >= length)
            return fail ("unterminated string");

        if (data[offset] == '"')
        {
            ++offset;
            return true;
        }

        ++offset; // the backslash
        if (offset >= length)
            return fail ("unterminated string");

        const char escaped = data[offset++];
        switch (escaped)
        {
            case '"':  out.push_back ('"'); break;
            case '\\': out.push_back ('\\'); break;
            case '/':  out.push_back ('/'); break;
            case 'b':  out.push_back ('\x08'); break;
            case 'f':  out.push_back ('\x0C'); break;
            case 'n':  out.push_back ('\n'); break;
            case 'r':  out.push_back ('\r'); break;
            case 't':  out.push_back ('\t'); break;
            case 'u':
            {
                // Guards the four-byte read of readHexUnit; the offset is at most the length, so
                // the subtraction cannot wrap.
                if (length - offset < 4)
                    return fail ("truncated \\u escape");
                const auto [unit, digits] = readHexUnit (data + offset);
                if (digits == 0)
                    return fail ("invalid \\u escape");
                offset += 4; // all four bytes, even when fewer were digits

                // A high surrogate followed by an escaped low surrogate is one
                // code point beyond the basic plane, written as one 4-byte
                // sequence: two 3-byte halves are not valid UTF-8. A lone
                // half is still written on its own.
                if (unit >= 0xD800 && unit <= 0xDBFF && length - offset >= 6
                    && data[offset] == '\\' && data[offset + 1] == 'u')
                {
                    // The second escape is just looked at. Unless it is a full four-digit low half
                    // the offset stays put, and the next turn of the loop reads it as an escape of
                    // its own.
                    const auto [low, lowDigits] = readHexUnit (data + offset + 2);
                    if (lowDigits == 4 && low >= 0xDC00 && low <= 0xDFFF)
                    {
                        offset += 6;
                        appendUtf8 (out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        break;
                    }
                }
                appendUtf8 (out, unit);
                break;
            }
            default:
                return fail ("invalid escape sequence");
        }
    }
}

bool JsonReader::parseArray (JsonValue& out)
{
    // Tested before the increment, so a maximum of 512 admits 512 open containers and refuses the
    // next. Arrays and objects share the count; each closing bracket lowers it, and a failure
    // leaves it as it is, since the parse is over.
    if (depth >= limits.maximumDepth)
        return failAt ("nesting too deep at offset ", offset);
    ++depth;

    ++offset; // '['
    out.kind = JsonKind::array;
    skipWhitespace();
    // The empty array is settled before the loop, because every turn of the loop demands a value.
    if (offset < length && data[offset] == ']')
    {
        ++offset;
        --depth;
        return true;
    }

    // Arrays grow in place: the program's large arrays (id lists) make
    // doubling cheap, and small arrays of containers are rare.
    for (;;)
    {
        // The element is parsed in its final place. The reference stays good because nested calls
        // fill that element and do not touch this vector.
        out.elements.emplace_back();
        if (! parseValue (out.elements.back()))
            return false;
        skipWhitespace();
        if (offset < length && data[offset] == ',')
        {
            // After a comma the loop requires another value, so in "[1,]" the ']' is refused as an
            // unexpected character.
            ++offset;
            skipWhitespace();
            continue;
        }
        if (offset < length && data[offset] == ']')
        {
            ++offset;
            --depth;
            return true;
        }
        return failAt ("expected ',' or ']' at offset ", offset);
    }
}

bool JsonReader::parseObject (JsonValue& out)
{
    if (depth >= limits.maximumDepth)
        return failAt ("nesting too deep at offset ", offset);
    ++depth;

    ++offset; // '{'
    out.kind = JsonKind::object;
    skipWhitespace();
    if (offset < length && data[offset] == '}')
    {
        ++offset;
        --depth;
        return true;
    }

    // Marks where this object's members begin, above those of the enclosing objects. It is a
    // position and not a pointer, because pushes by nested objects can reallocate the stack.
    const size_t base = memberStack.size();
    // The members' positions by a keyed hash of their keys, once there are enough of them
    // (the keys are strangers' choice), so that a document with very many members stays
    // linear.
    PositionIndex index;
    const KeyHashSeed& seed = keyHashSeed();

    for (;;)
    {
        // Kept off the stack until its value is complete: objects inside that value push and pop
        // above the same base, and this object's members must stay contiguous.
        JsonValue::Member member;
        if (! parseString (member.first))
            return false;
        skipWhitespace();
        if (offset >= length || data[offset] != ':')
            return failAt ("expected ':' at offset ", offset);
        ++offset;
        skipWhitespace();
        if (! parseValue (member.second))
            return false;

        // A repeated key replaces the earlier member's value where it stands.
        const JsonValue::Member* members = memberStack.data() + base;
        const size_t count = memberStack.size() - base;
        const auto isKeyAt = [this, members, &member] (size_t position)
        {
            if (onKeyCompared)
                onKeyCompared (members[position].first);
            return members[position].first == member.first;
        };
        size_t existing = PositionIndex::npos;
        uint64_t keyHash = 0;
        // With up to 15 earlier members the keys are compared one by one; from the 16th on the
        // index takes over.
        if (count < membersBeforeIndex)
        {
            for (size_t i = 0; i < count; ++i)
                if (isKeyAt (i))
                {
                    existing = i;
                    break;
                }
        }
        else
        {
            // An empty index means it has not been built yet, as there are at least 16 members to
            // put in. They are entered once, and later members are added one at a time.
            if (index.empty())
                for (size_t i = 0; i < count; ++i)
                    index.insertNew (keyedHash (seed, members[i].first), i);
            keyHash = keyedHash (seed, member.first);
            // The key comparison goes along with the hash, because different keys can share one.
            existing = index.find (keyHash, isKeyAt);
        }

        if (existing != PositionIndex::npos)
        {
            // {"a":1,"b":2,"a":3} ends up as a = 3, b = 2: the first position with the last value.
            memberStack[base + existing].second = std::move (member.second);
        }
        else
        {
            memberStack.push_back (std::move (member));
            // The index must learn of each new member once it exists, or a later repeat would be
            // missed. keyHash is set by then, since a filled index implies that the hashing branch
            // ran; count is the new member's position.
            if (! index.empty())
                index.insertNew (keyHash, count);
        }

        skipWhitespace();
        if (offset < length && data[offset] == ',')
        {
            ++offset;
            skipWhitespace();
            continue;
        }
        if (offset < length && data[offset] == '}')
        {
            ++offset;
            --depth;
            // Has to run after nested objects have taken theirs, which the recursion ensures, so
            // everything from base on belongs to this object.
            moveStackTop (memberStack, base, out.members);
            return true;
        }
        return failAt ("expected ',' or '}' at offset ", offset);
    }
}

//==============================================================================
std::optional<JsonValue> parseJson (std::string_view text, std::string* error, const JsonLimits& limits)
{
    // The reader keeps a view of the text, which must live until the call returns; the resulting
    // value owns copies of its strings.
    JsonReader reader;
    reader.data = text.data();
    reader.length = text.size();
    reader.limits = limits;

    JsonValue value;
    if (! reader.parseDocument (value))
    {
        // The reader is about to be discarded, so its message is moved out, not copied.
        if (error != nullptr)
            *error = std::move (reader.error);
        return std::nullopt;
    }
    return value;
}

std::optional<JsonValue> parseJsonFile (const std::string& path, std::string* error)
{
    // Binary mode keeps the bytes as they are on disk, so offsets in error messages match the
    // file.
    std::ifstream stream (path, std::ios::in | std::ios::binary);
    if (! stream.is_open())
    {
        if (error != nullptr)
            *error = "cannot open " + path;
        return std::nullopt;
    }
    const std::string bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    // No limits are passed, so the defaults apply: nesting is bounded, the number of values is
    // not.
    return parseJson (bytes, error);
}

} // namespace tavro
