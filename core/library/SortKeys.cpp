/*
 * Turns the sort keys of many rows into byte strings whose byte order is the wanted order, and
 * gives distinct texts small integer ranks. A caller of SortKeys opens each row with beginRow,
 * appends its keys in one fixed sequence, then asks ascendingOrder for the sorted row indices.
 * TextRanks numbers texts as they are added, and ranks turns those numbers into places in the
 * order. Both compare bytes as unsigned and fold ASCII letters by the same rule as compareTexts.
 */
#include "core/library/SortKeys.h"

#include "core/infra/MemoryAdvice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tavro::app
{

SortKeys::SortKeys (size_t expectedRows, size_t expectedBytesPerRow)
{
    reserveToFill (starts, expectedRows);
    reserveToFill (keys, expectedRows * expectedBytesPerRow);
}

void SortKeys::beginRow()
{
    // Only the start is kept: a row's key ends where the next one begins, and the last row's at
    // the end of keys.
    starts.push_back (static_cast<std::uint32_t> (keys.size()));
}

void SortKeys::addText (std::string_view text, bool foldAsciiCase)
{
    // Bytes 0 and 1 are escaped as 1 1 and 1 2 so that 0 can end the text: a text that
    // begins another then sorts first, whatever the keys after it hold.
    for (const char c : text)
    {
        auto byte = static_cast<unsigned char> (c);
        if (byte <= 1)
        {
            keys.push_back ('\x01');
            keys.push_back (static_cast<char> (byte + 1));
            continue;
        }
        if (foldAsciiCase && byte >= 'A' && byte <= 'Z')
            byte = static_cast<unsigned char> (byte + ('a' - 'A'));
        keys.push_back (static_cast<char> (byte));
    }
    // "a" becomes 61 00 and "a" followed by a NUL becomes 61 01 01 00, so the shorter text still
    // sorts first.
    keys.push_back ('\0');
}

// Most significant byte first, so that comparing the bytes compares the numbers; 0x0102 in 2 bytes
// gives 01 02.
void SortKeys::addBigEndian (std::uint64_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        keys.push_back (static_cast<char> ((value >> shift) & 0xff));
}

void SortKeys::addOptionalInt (std::optional<int> value)
{
    // An absent value writes this marker alone; it already differs from a present value's marker,
    // so the missing 4 bytes never misalign a comparison.
    keys.push_back (value.has_value() ? '\x01' : '\0');
    // Flipping the sign bit puts negatives below positives: -1 becomes 7FFFFFFF and 0 becomes
    // 80000000.
    if (value.has_value())
        addBigEndian (static_cast<std::uint32_t> (*value) ^ 0x80000000u, 4);
}

void SortKeys::addInt64 (std::int64_t value, bool descending)
{
    auto bits = static_cast<std::uint64_t> (value) ^ 0x8000000000000000ull;
    // Inverting every bit reverses the order: 1 ends in FE and 2 in FD, so 2 comes first.
    addBigEndian (descending ? ~bits : bits, 8);
}

void SortKeys::addDouble (double value)
{
    if (std::isnan (value))
    {
        // No number encodes to 0: even minus infinity gives 000FFFFFFFFFFFFF.
        addBigEndian (0, 8);
        return;
    }
    // This looks idle but replaces -0 by +0, whose bits differ and would otherwise get different
    // keys.
    if (value == 0.0)
        value = 0.0;

    // IEEE 754 bits read as an integer order positive numbers; negative ones order the
    // other way round and below every positive one.
    auto bits = std::bit_cast<std::uint64_t> (value);
    // -2.0 becomes 3FFFFFFFFFFFFFFF, -1.0 becomes 400FFFFFFFFFFFFF and 1.0 becomes
    // BFF0000000000000, in ascending order.
    bits = (bits & 0x8000000000000000ull) != 0 ? ~bits : bits | 0x8000000000000000ull;
    addBigEndian (bits, 8);
}

std::vector<size_t> SortKeys::ascendingOrder() const
{
    struct Entry
    {
        std::uint64_t prefix;
        std::uint32_t row;
    };

    const auto rows = starts.size();
    const auto keyOf = [this, rows] (size_t row)
    {
        const size_t begin = starts[row];
        const size_t end = row + 1 < rows ? starts[row + 1] : keys.size();
        return std::string_view (keys.data() + begin, end - begin);
    };

    std::vector<Entry> entries;
    reserveToFill (entries, rows);
    for (size_t row = 0; row < rows; ++row)
    {
        const auto key = keyOf (row);
        std::uint64_t prefix = 0;
        // A key shorter than 8 bytes is padded with zeros; 61 00 gives 6100000000000000. With the
        // same kinds of key in each row, no key begins a different one, so padding cannot make two
        // different keys tie.
        for (size_t i = 0; i < 8; ++i)
            prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char> (key[i]) : 0u);
        entries.push_back ({ prefix, static_cast<std::uint32_t> (row) });
    }

    std::sort (entries.begin(), entries.end(), [&keyOf] (const Entry& a, const Entry& b)
    {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        // The first 8 bytes are equal here, so comparison resumes at byte 8; the min keeps substr
        // from throwing on a shorter key.
        const auto x = keyOf (a.row);
        const auto y = keyOf (b.row);
        // std::string_view compares its bytes as unsigned.
        const int result = x.substr (std::min<size_t> (8, x.size())).compare (y.substr (std::min<size_t> (8, y.size())));
        // std::sort is not stable by itself; the row index as last resort makes it so.
        return result != 0 ? result < 0 : a.row < b.row;
    });

    std::vector<size_t> order;
    reserveToFill (order, rows);
    for (const auto& entry : entries)
        order.push_back (entry.row);
    return order;
}

namespace
{
unsigned char foldedByte (char c, bool fold) noexcept
{
    const auto byte = static_cast<unsigned char> (c);
    return fold && byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char> (byte + ('a' - 'A')) : byte;
}
} // namespace

int compareTexts (std::string_view a, std::string_view b, bool foldAsciiCase) noexcept
{
    const auto common = std::min (a.size(), b.size());
    // Both bytes are widened to int before subtracting, so the difference lies within -255 to 255
    // and its sign is the order.
    for (size_t i = 0; i < common; ++i)
        if (const int difference = foldedByte (a[i], foldAsciiCase) - foldedByte (b[i], foldAsciiCase); difference != 0)
            return difference;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

TextRanks::TextRanks (bool foldAsciiCase, size_t expectedDistinctTexts)
    : fold (foldAsciiCase), numbers (expectedDistinctTexts)
{
    spans.reserve (expectedDistinctTexts);
}

std::uint32_t TextRanks::add (std::string_view text)
{
    // Texts equal but for case are folded alike, and so land together.
    if (fold)
    {
        folded.resize (text.size());
        for (size_t i = 0; i < text.size(); ++i)
            folded[i] = static_cast<char> (foldedByte (text[i], true));
        // From here text views the member buffer, which the next folding call overwrites; the
        // append below makes the lasting copy.
        text = folded;
    }

    const auto hash = std::hash<std::string_view> {} (text);
    // Different texts can share a hash, so a candidate number counts only if its stored text
    // matches.
    const auto known = numbers.find (hash, [this, text] (size_t number) { return textOf (number) == text; });
    if (known != PositionIndex::npos)
        return static_cast<std::uint32_t> (known);

    // A failure to grow between the two leaves only bytes that no span covers.
    const auto number = spans.size();
    bytes.append (text);
    spans.push_back ({ bytes.size() - text.size(), text.size() });
    numbers.insertNew (hash, number);
    return static_cast<std::uint32_t> (number);
}

std::vector<std::uint32_t> TextRanks::ranks() const
{
    // Sorts the numbers by text, then inverts that list: "c", "a", "b" are numbered 0, 1, 2,
    // byPlace becomes 1, 2, 0 and the ranks 2, 0, 1.
    std::vector<std::uint32_t> byPlace (spans.size());
    for (size_t i = 0; i < byPlace.size(); ++i)
        byPlace[i] = static_cast<std::uint32_t> (i);
    // The kept texts are folded already; views compare bytes as unsigned.
    std::sort (byPlace.begin(), byPlace.end(), [this] (std::uint32_t a, std::uint32_t b)
    {
        return textOf (a) < textOf (b);
    });

    std::vector<std::uint32_t> rankOf (spans.size());
    for (size_t place = 0; place < byPlace.size(); ++place)
        rankOf[byPlace[place]] = static_cast<std::uint32_t> (place);
    return rankOf;
}

} // namespace tavro::app
