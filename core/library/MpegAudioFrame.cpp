/*
 * Finds the first MPEG audio frame in a byte source and works out its format and length from the
 * four header bytes. findFirstMpegFrame jumps over a leading ID3v2 tag, then tries each offset in
 * a limited window with parseMpegFrameHeader. As audio data can imitate a header by chance, a
 * candidate counts only if a matching header follows where its frame ends, or if the frame reaches
 * the end of the source.
 */
#include "core/library/MpegAudioFrame.h"

#include "core/library/ByteCursor.h"
#include "core/library/Id3v2TagReader.h"

#include <algorithm>
#include <array>

namespace tavro::app
{

namespace
{
// Kilobits per second by bit rate index 1 to 14; the MPEG-2 and MPEG-2.5 tables are shared.
constexpr std::array<std::array<int, 15>, 3> mpeg1BitRates { {
    { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
    { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 },
} };
constexpr std::array<std::array<int, 15>, 3> mpeg2BitRates { {
    { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
    { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
    { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
} };

// Counted from the end of the tag, not from the start of the file.
constexpr std::uint64_t searchBytes = 65536;

std::optional<std::uint32_t> headerAt (const ByteSource& bytes, std::uint64_t offset)
{
    ByteCursor cursor (bytes, offset, 4);
    return cursor.readU32BE();
}

// Bit rate is left out because it may change from frame to frame in a variable bit rate stream.
bool sameStream (const MpegFrameHeader& a, const MpegFrameHeader& b)
{
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}
} // namespace

std::optional<MpegFrameHeader> parseMpegFrameHeader (std::uint32_t header)
{
    // The top eleven bits must all be set. As an example, FF FB 90 00 passes and decodes below as
    // MPEG-1 Layer III, 128 kbit/s, 44100 Hz, without padding.
    if ((header & 0xFFE00000u) != 0xFFE00000u)
        return std::nullopt;
    const auto versionBits = (header >> 19) & 3;
    const auto layerBits = (header >> 17) & 3;
    const auto bitRateIndex = (header >> 12) & 15;
    const auto sampleRateIndex = (header >> 10) & 3;
    const auto padding = static_cast<int> ((header >> 9) & 1);
    // Besides reserved values this keeps the table lookups in range: bit rate index 15 and sample
    // rate index 3 lie past the ends of their arrays.
    if (versionBits == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || sampleRateIndex == 3)
        return std::nullopt;

    MpegFrameHeader frame;
    frame.version = versionBits == 3 ? MpegFrameHeader::Version::mpeg1
                  : versionBits == 2 ? MpegFrameHeader::Version::mpeg2
                                     : MpegFrameHeader::Version::mpeg25;
    frame.layer = 4 - static_cast<int> (layerBits);

    constexpr std::array<int, 3> mpeg1Rates { 44100, 48000, 32000 };
    const auto divisor = frame.version == MpegFrameHeader::Version::mpeg1 ? 1 : frame.version == MpegFrameHeader::Version::mpeg2 ? 2 : 4;
    frame.sampleRate = mpeg1Rates[sampleRateIndex] / divisor;

    const auto& rates = frame.version == MpegFrameHeader::Version::mpeg1 ? mpeg1BitRates : mpeg2BitRates;
    frame.bitRate = rates[static_cast<std::size_t> (frame.layer - 1)][bitRateIndex] * 1000;

    // Layer III halves its granules below MPEG-1: 576 samples a frame, not 1152.
    frame.samplesPerFrame = frame.layer == 1 ? 384
                          : frame.layer == 2 || frame.version == MpegFrameHeader::Version::mpeg1 ? 1152
                                                                                                 : 576;
    if (frame.layer == 1)
        frame.frameBytes = (12 * frame.bitRate / frame.sampleRate + padding) * 4;
    else
        frame.frameBytes = frame.samplesPerFrame / 8 * frame.bitRate / frame.sampleRate + padding;
    return frame;
}

std::optional<MpegFrameHeader> findFirstMpegFrame (const ByteSource& bytes)
{
    std::uint64_t start = 0;
    {
        ByteCursor cursor (bytes, 0, bytes.size());
        const auto magic = cursor.readString (3);
        const auto versionAndRevision = cursor.readU16BE();
        const auto flags = cursor.readU8();
        const auto size = cursor.readU32BE();
        // Each size byte carries seven bits, so a set top bit means this is no valid tag. Size
        // bytes 00 00 02 01 give 257 and a start of 267; the flag 0x10 adds ten bytes for a
        // footer.
        if (magic && *magic == "ID3" && versionAndRevision && flags && size && (*size & 0x80808080u) == 0)
            start = 10 + syncsafeToInt (*size) + ((*flags & 0x10) != 0 ? 10 : 0);
    }

    // If the tag claims to reach past the end of the source, the loop does not run and no frame is
    // found.
    const auto end = std::min (bytes.size(), start + searchBytes);
    for (auto offset = start; offset + 4 <= end; ++offset)
    {
        const auto word = headerAt (bytes, offset);
        if (! word)
            return std::nullopt;
        const auto frame = parseMpegFrameHeader (*word);
        if (! frame)
            continue;
        const auto next = offset + static_cast<std::uint64_t> (frame->frameBytes);
        // No header can follow here, so the last or only frame is accepted unconfirmed.
        if (next >= bytes.size())
            return frame;
        // The following header may lie beyond the search window. If it is missing or differs, the
        // search resumes one byte after the candidate, as the true frame may start inside the
        // supposed one.
        if (const auto nextWord = headerAt (bytes, next))
            if (const auto following = parseMpegFrameHeader (*nextWord); following && sameStream (*frame, *following))
                return frame;
    }
    return std::nullopt;
}

} // namespace tavro::app
