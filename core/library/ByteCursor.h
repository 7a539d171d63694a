#pragma once

#include "core/library/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

/** A bounded reader over a range of bytes, in memory or in a ByteSource. Every read first checks
    that enough bytes remain after the position; a read that fails returns no value and leaves the
    position where it was, so no read ever leaves the range. Positions and sizes are 64-bit. */
class ByteCursor
{
public:
    /** Over `length` bytes at `data`, which must outlive the cursor. A null `data` has no bytes. */
    ByteCursor (const std::uint8_t* data, std::uint64_t length);

    /** Over `length` bytes of `source` from `offset`, clamped to the source's size. The source
        must outlive the cursor. */
    ByteCursor (const ByteSource& source, std::uint64_t offset, std::uint64_t length);

    /** A cursor over `count` bytes of this range from `offset` (clamped to the range), at position 0. */
    ByteCursor window (std::uint64_t offset, std::uint64_t count) const;

    std::uint64_t position() const { return pos; }
    std::uint64_t length() const { return len; }
    std::uint64_t remaining() const { return len - pos; }

    /** True when the range is set and at least `n` bytes remain after the position. */
    bool has (std::uint64_t n) const { return (memory != nullptr || source != nullptr) && n <= len - pos; }

    std::optional<std::uint8_t> readU8();
    std::optional<std::uint32_t> readU16BE();
    std::optional<std::uint32_t> readU24BE();
    std::optional<std::uint32_t> readU32BE();
    /** A big-endian 32-bit high word followed by the low word. */
    std::optional<std::uint64_t> readU64BE();
    std::optional<std::uint32_t> readU32LE();
    /** Exactly the next `n` bytes as text (taken as they are). */
    std::optional<std::string> readString (std::uint64_t n);
    /** Copies the next `n` bytes into `destination`, which must hold them, and moves on. */
    bool readInto (std::uint64_t n, std::uint8_t* destination);
    /** The next `n` bytes; `n` may be 0. */
    std::optional<std::vector<std::uint8_t>> readBytes (std::uint64_t n);

    /** False, position unchanged, when `p` lies past the end; otherwise moves there. */
    bool seek (std::uint64_t p);
    /** True and moves on `n` bytes when they remain; otherwise moves to the end and returns false. */
    bool skip (std::uint64_t n);

private:
    bool copyOut (std::uint64_t n, std::uint8_t* destination) const;

    const std::uint8_t* memory = nullptr;
    const ByteSource* source = nullptr;
    std::uint64_t base = 0; // offset of position 0 in the memory or the source
    std::uint64_t len = 0;
    std::uint64_t pos = 0;
};

} // namespace tavro::app
