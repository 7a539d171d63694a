#pragma once

#include "core/library/ByteSource.h"
#include "core/library/EmbeddedTags.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavro::app
{

/** Reads the INFO list and any "id3 "/"ID3 " chunk of a RIFF WAVE file; in chunk order, the first
    to set a field wins. No value unless the range starts with "RIFF", any 4 bytes, "WAVE";
    otherwise the fields found before the first chunk that does not fit, possibly none. Never reads
    outside the range. Any thread. */
std::optional<EmbeddedTags> readWavTags (const std::uint8_t* data, std::size_t length);
std::optional<EmbeddedTags> readWavTags (const ByteSource& source);

} // namespace tavro::app
