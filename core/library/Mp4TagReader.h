#pragma once

#include "core/library/ByteSource.h"
#include "core/library/EmbeddedTags.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavro::app
{

class ByteCursor;

/** Reads the item list ("moov"/"udta"/"meta"/"ilst") of an MP4 or M4A file. No value unless the
    first box is "ftyp", "moov", "free" or "mdat"; otherwise the fields found, possibly none.
    Never reads outside the range. Any thread. */
std::optional<EmbeddedTags> readMp4Tags (const std::uint8_t* data, std::size_t length);
std::optional<EmbeddedTags> readMp4Tags (const ByteSource& source);

/** The box walk over `boxes` at nesting `depth`; boxes deeper than nine levels are not entered. */
void walkMp4Atoms (ByteCursor boxes, EmbeddedTags& tags, int depth);

/** Applies one "ilst" item, whose code is `itemCode` and whose body holds its "data" boxes. */
void parseMp4Item (std::string_view itemCode, ByteCursor body, EmbeddedTags& tags);

} // namespace tavro::app
