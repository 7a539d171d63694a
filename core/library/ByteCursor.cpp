/*
 * Reads numbers, text and raw bytes in sequence from a bounded range held in memory or behind a
 * ByteSource. A read checks the bounds with has(), fetches through copyOut() from whichever
 * backing is set, and advances pos only after the bytes have arrived. Windows are copies that
 * share the backing and differ in base, len and pos. The code keeps pos at or below len, which
 * lets len - pos be computed without wrapping.
 */
#include "core/library/ByteCursor.h"

#include <algorithm>
#include <cstring>

namespace tavro::app
{

// Null data leaves both backing pointers null, so has() fails even for 0 bytes: readBytes (0) then
// gives no value, not an empty vector.
ByteCursor::ByteCursor (const std::uint8_t* data, std::uint64_t length)
    : memory (data), len (data != nullptr ? length : 0)
{
}

ByteCursor::ByteCursor (const ByteSource& byteSource, std::uint64_t offset, std::uint64_t length)
    : source (&byteSource)
{
    const auto total = byteSource.size();
    // The offset is clamped first so that total - base cannot wrap: offset 120 in a source of 100
    // bytes gives base 100 and length 0.
    base = std::min (offset, total);
    len = std::min (length, total - base);
}

ByteCursor ByteCursor::window (std::uint64_t offset, std::uint64_t count) const
{
    ByteCursor result = *this;
    const auto start = std::min (offset, len);
    // The offset counts from the start of this range, not from pos. With base 100 and len 40,
    // window (10, 50) starts at 110 and holds 30 bytes.
    result.base = base + start;
    result.len = std::min (count, len - start);
    result.pos = 0;
    return result;
}

bool ByteCursor::copyOut (std::uint64_t n, std::uint8_t* destination) const
{
    // An empty vector may hand over a null destination, which memcpy must not get even for 0
    // bytes.
    if (n == 0)
        return true;
    if (memory != nullptr)
    {
        std::memcpy (destination, memory + base + pos, static_cast<std::size_t> (n));
        return true;
    }
    return source->copy (base + pos, static_cast<std::size_t> (n), destination);
}

std::optional<std::uint8_t> ByteCursor::readU8()
{
    std::uint8_t b[1];
    if (! has (1) || ! copyOut (1, b))
        return std::nullopt;
    pos += 1;
    return b[0];
}

std::optional<std::uint32_t> ByteCursor::readU16BE()
{
    std::uint8_t b[2];
    if (! has (2) || ! copyOut (2, b))
        return std::nullopt;
    pos += 2;
    return (std::uint32_t (b[0]) << 8) | b[1];
}

std::optional<std::uint32_t> ByteCursor::readU24BE()
{
    std::uint8_t b[3];
    if (! has (3) || ! copyOut (3, b))
        return std::nullopt;
    pos += 3;
    return (std::uint32_t (b[0]) << 16) | (std::uint32_t (b[1]) << 8) | b[2];
}

std::optional<std::uint32_t> ByteCursor::readU32BE()
{
    std::uint8_t b[4];
    if (! has (4) || ! copyOut (4, b))
        return std::nullopt;
    pos += 4;
    // Each byte is widened before its shift; a plain byte promotes to int, where 0x80 << 24 would
    // not fit.
    return (std::uint32_t (b[0]) << 24) | (std::uint32_t (b[1]) << 16) | (std::uint32_t (b[2]) << 8) | b[3];
}

std::optional<std::uint64_t> ByteCursor::readU64BE()
{
    if (! has (8))
        return std::nullopt;
    // Enough bytes remain, yet the source can still fail on the second word after the first has
    // moved pos, so the start is kept to go back to.
    const auto start = pos;
    const auto high = readU32BE();
    const auto low = readU32BE();
    if (! high || ! low)
    {
        pos = start;
        return std::nullopt;
    }
    return (std::uint64_t (*high) << 32) | *low;
}

std::optional<std::uint32_t> ByteCursor::readU32LE()
{
    std::uint8_t b[4];
    if (! has (4) || ! copyOut (4, b))
        return std::nullopt;
    pos += 4;
    return (std::uint32_t (b[3]) << 24) | (std::uint32_t (b[2]) << 16) | (std::uint32_t (b[1]) << 8) | b[0];
}

std::optional<std::string> ByteCursor::readString (std::uint64_t n)
{
    if (! has (n))
        return std::nullopt;
    // Allocated only after the bounds check, so a corrupt length field cannot ask for more memory
    // than the range has bytes.
    std::string text (static_cast<std::size_t> (n), '\0');
    if (! copyOut (n, reinterpret_cast<std::uint8_t*> (text.data())))
        return std::nullopt;
    pos += n;
    return text;
}

bool ByteCursor::readInto (std::uint64_t n, std::uint8_t* destination)
{
    if (! has (n) || ! copyOut (n, destination))
        return false;
    pos += n;
    return true;
}

std::optional<std::vector<std::uint8_t>> ByteCursor::readBytes (std::uint64_t n)
{
    if (! has (n))
        return std::nullopt;
    std::vector<std::uint8_t> bytes (static_cast<std::size_t> (n));
    if (! copyOut (n, bytes.data()))
        return std::nullopt;
    pos += n;
    return bytes;
}

bool ByteCursor::seek (std::uint64_t p)
{
    if (p > len)
        return false;
    pos = p;
    return true;
}

bool ByteCursor::skip (std::uint64_t n)
{
    // Compared with what remains, because pos + n could overflow for a huge n.
    if (n > len - pos)
    {
        pos = len;
        return false;
    }
    pos += n;
    return true;
}

} // namespace tavro::app
