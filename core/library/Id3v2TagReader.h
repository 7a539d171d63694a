#pragma once

#include "core/library/ByteSource.h"
#include "core/library/EmbeddedTags.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::app
{

/** Reads the ID3v2 tag (versions 2.2, 2.3 and 2.4) that starts at the first byte of the range.
    No value when the range does not start with an ID3v2 header; otherwise the fields found before
    the first damaged frame, possibly none. Never reads outside the range. Any thread. */
std::optional<EmbeddedTags> readId3v2Tags (const std::uint8_t* data, std::size_t length);
std::optional<EmbeddedTags> readId3v2Tags (const ByteSource& source);

/** Applies one frame to `tags`. For "APIC" and "PIC" `body` is the whole frame body; for every
    other frame it is the body after its encoding byte. Texts are left as decoded; the readers
    make them valid UTF-8 on the way out. */
void parseId3v2Frame (std::string_view frameId, std::uint8_t encoding, const std::uint8_t* body,
                      std::size_t bodyLength, EmbeddedTags& tags);

/** Text of an ID3v2 text frame: 0 ISO-8859-1, 1 UTF-16 (little-endian unless a byte-order mark
    says otherwise), 2 UTF-16 (big-endian unless a mark says otherwise), anything else the bytes
    as they are. Only the first NUL-terminated value is decoded. */
std::string decodeId3Text (std::uint8_t encoding, const std::uint8_t* bytes, std::size_t length);

/** ISO-8859-1 up to the first 0 byte, as UTF-8. */
std::string latin1ToUtf8 (const std::uint8_t* bytes, std::size_t length);

/** UTF-16 up to the first 0 unit, as UTF-8. A leading byte-order mark chooses the byte order and
    is dropped; a surrogate without its partner becomes U+FFFD. */
std::string utf16ToUtf8 (const std::uint8_t* bytes, std::size_t length, bool bigEndianByDefault);

/** The integer that a synchsafe 32-bit value (four 7-bit groups) stands for. */
constexpr std::uint32_t syncsafeToInt (std::uint32_t value)
{
    return ((value & 0x7F000000u) >> 3) | ((value & 0x007F0000u) >> 2) | ((value & 0x00007F00u) >> 1) | (value & 0x7Fu);
}

} // namespace tavro::app
