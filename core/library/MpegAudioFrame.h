#pragma once

#include "core/library/ByteSource.h"

#include <cstdint>
#include <optional>

namespace tavro::app
{

/** What the four header bytes of one MPEG audio frame say about the stream. */
struct MpegFrameHeader
{
    enum class Version { mpeg1, mpeg2, mpeg25 };

    Version version = Version::mpeg1;
    int layer = 0;            // 1, 2 or 3
    int sampleRate = 0;       // samples per second
    int bitRate = 0;          // bits per second
    int samplesPerFrame = 0;  // per channel: 384, 1152 or 576
    int frameBytes = 0;       // the whole frame, header included
};

/** The frame header in `header` (the frame's first four bytes, big-endian). No value unless the
    sync bits are set and the version, layer, bit rate and sample rate fields all hold a defined
    value; free-format frames (bit rate index 0) give no value, as nothing here decodes them. */
std::optional<MpegFrameHeader> parseMpegFrameHeader (std::uint32_t header);

/** The first frame of the MPEG audio stream in `bytes`: after an ID3v2 tag at the start, the
    first place within the first 64 KiB where a frame header is followed by another of the same
    version, layer and sample rate (or by the end of the bytes). No value when there is none. */
std::optional<MpegFrameHeader> findFirstMpegFrame (const ByteSource& bytes);

} // namespace tavro::app
