#pragma once

#include "core/library/ByteSource.h"
#include "core/library/EmbeddedTags.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavro::app
{

class ByteCursor;

/** Reads the Vorbis comments and pictures of FLAC metadata blocks. No value unless the range
    starts with "fLaC"; otherwise the fields found before the first damaged block, possibly none.
    Never reads outside the range. Any thread. */
std::optional<EmbeddedTags> readFlacTags (const std::uint8_t* data, std::size_t length);
std::optional<EmbeddedTags> readFlacTags (const ByteSource& source);

/** Applies one Vorbis comment block (vendor, count, comments) to `tags`, filling only absent fields. */
void parseVorbisComments (const std::uint8_t* data, std::size_t length, EmbeddedTags& tags);
void parseVorbisComments (ByteCursor block, EmbeddedTags& tags);

} // namespace tavro::app
