/*
 * Pulls tags out of an MP4 file by walking its nested boxes with bounded cursors. Both readMp4Tags
 * overloads meet in readBoxes, which checks the type of the first box before walkMp4Atoms descends
 * through the container boxes to an item list. Each item found there goes to parseMp4Item, which
 * decodes its value into the one EmbeddedTags passed down by reference. A malformed size ends the
 * level it occurs on, while the tags gathered up to then are kept.
 */
#include "core/library/Mp4TagReader.h"

#include "core/library/ByteCursor.h"

#include <algorithm>

namespace tavro::app
{

namespace
{
// Bounds the recursion, so that deeply nested boxes cannot exhaust the stack.
constexpr int maxDepth = 8;
constexpr std::uint32_t pngIndicator = 14;

// Values with these indicators are tried only as numbers and others only as text, so a track
// number marked as text is ignored. Pictures are handled before this test.
bool isBinaryIndicator (std::uint32_t indicator)
{
    return indicator == 0 || indicator == 21;
}

void applyTextItem (std::string_view code, const std::string& text, EmbeddedTags& tags)
{
    // The literals for "ART", "alb" and "day" are split because a hex escape takes in every hex
    // digit after it: an unsplit "\xA9alb" would read the "a" as part of the escape.
    if (code == "\xA9nam")
        setTextIfAbsent (tags.title, text);
    else if (code == "\xA9" "ART")
        setTextIfAbsent (tags.artist, text);
    else if (code == "\xA9" "alb")
        setTextIfAbsent (tags.album, text);
    else if (code == "aART")
        setTextIfAbsent (tags.albumArtist, text);
    else if (code == "\xA9gen")
    {
        if (! tags.genre)
            tags.genre = text;
    }
    else if (code == "\xA9" "day")
    {
        if (! tags.year)
            tags.year = parseLeadingInt (text);
    }
}

void applyBinaryItem (std::string_view code, const std::vector<std::uint8_t>& value, EmbeddedTags& tags)
{
    if (code == "trkn")
    {
        // The number is big-endian in bytes 2 and 3, so 00 00 01 02 gives 258.
        if (! tags.trackNumber && value.size() >= 4)
            tags.trackNumber = (value[2] << 8) | value[3];
    }
    else if (code == "disk")
    {
        if (! tags.discNumber && value.size() >= 4)
            tags.discNumber = (value[2] << 8) | value[3];
    }
    else if (code == "tmpo")
    {
        // A tempo of zero leaves the field absent. Bytes 00 80 give 128.
        if (! tags.bpm && value.size() >= 2)
            if (const int bpm = (value[0] << 8) | value[1]; bpm != 0)
                tags.bpm = static_cast<double> (bpm);
    }
}

bool isBinaryCode (std::string_view code)
{
    return code == "trkn" || code == "disk" || code == "tmpo";
}

bool isTextCode (std::string_view code)
{
    return code == "\xA9nam" || code == "\xA9" "ART" || code == "\xA9" "alb" || code == "aART" || code == "\xA9gen"
           || code == "\xA9" "day";
}

void walkItemList (ByteCursor list, EmbeddedTags& tags)
{
    while (list.has (8))
    {
        const auto size = list.readU32BE();
        const auto code = list.readString (4);
        // The size counts its own eight-byte header, so a smaller one would wrap round in the
        // unsigned subtraction below.
        if (! size || ! code || *size < 8)
            return;
        const std::uint64_t bodyLength = *size - 8;
        if (! list.has (bodyLength))
            return;
        parseMp4Item (*code, list.window (list.position(), bodyLength), tags);
        list.skip (bodyLength);
    }
}

std::optional<EmbeddedTags> readBoxes (ByteCursor cursor)
{
    // Copied before the cursor moves, so that the walk starts at the first box and not behind its
    // type.
    const auto all = cursor;
    cursor.skip (4);
    const auto firstType = cursor.readString (4);
    if (! firstType || (*firstType != "ftyp" && *firstType != "moov" && *firstType != "free" && *firstType != "mdat"))
        return std::nullopt;

    EmbeddedTags tags;
    walkMp4Atoms (all, tags, 0);
    makeTagTextsValidUtf8 (tags);
    return tags;
}
} // namespace

std::optional<EmbeddedTags> readMp4Tags (const std::uint8_t* data, std::size_t length)
{
    return readBoxes (ByteCursor (data, length));
}

std::optional<EmbeddedTags> readMp4Tags (const ByteSource& source)
{
    return readBoxes (ByteCursor (source, 0, source.size()));
}

void walkMp4Atoms (ByteCursor boxes, EmbeddedTags& tags, int depth)
{
    if (depth > maxDepth)
        return;

    while (boxes.has (8))
    {
        const auto boxStart = boxes.position();
        const auto size32 = boxes.readU32BE();
        const auto type = boxes.readString (4);
        if (! size32 || ! type)
            return;

        std::uint64_t boxSize = *size32;
        std::uint64_t headerLength = 8;
        // A size of 1 means that the real size follows the type as 64 bits, which makes the header
        // 16 bytes long.
        if (*size32 == 1)
        {
            const auto size64 = boxes.readU64BE();
            if (! size64)
                return;
            boxSize = *size64;
            headerLength = 16;
        }
        else if (*size32 == 0)
        {
            boxSize = boxes.length() - boxStart; // runs to the end of the range
        }
        // Keeps the subtraction of the header length below from wrapping round.
        if (boxSize < headerLength)
            return;

        const auto payloadStart = boxes.position();
        // Clamped to what is left, so a container cut off by the end of the data is still
        // searched.
        const auto payloadLength = std::min (boxes.remaining(), boxSize - headerLength);
        const auto payload = boxes.window (payloadStart, payloadLength);

        if (*type == "moov" || *type == "udta" || *type == "trak" || *type == "mdia")
            walkMp4Atoms (payload, tags, depth + 1);
        else if (*type == "meta")
        {
            if (payloadLength > 4)
                walkMp4Atoms (payload.window (4, payloadLength - 4), tags, depth + 1); // after version and flags
        }
        else if (*type == "ilst")
            walkItemList (payload, tags);

        // Each round moves on by at least the header, even for an empty box, so the loop ends.
        boxes.seek (payloadStart + payloadLength);
    }
}

void parseMp4Item (std::string_view itemCode, ByteCursor body, EmbeddedTags& tags)
{
    while (body.has (8))
    {
        const auto size = body.readU32BE();
        const auto type = body.readString (4);
        if (! size || ! type || *size < 8)
            return;
        const std::uint64_t childLength = *size - 8;
        if (! body.has (childLength))
            return;

        // A "data" box spends 16 bytes on its header, indicator word and four skipped bytes. One
        // of 24 bytes therefore holds an 8-byte value, and one of 16 holds none and is passed
        // over.
        if (*type != "data" || *size <= 16)
        {
            body.skip (childLength);
            continue;
        }

        const auto word = body.readU32BE();
        if (! word || ! body.skip (4))
            return;
        // The top byte of the word is not part of the indicator.
        const std::uint32_t indicator = *word & 0xFFFFFF;
        const std::uint64_t valueLength = *size - 16;

        if (itemCode == "covr")
        {
            // The length is checked before reading, so an oversized picture is never loaded.
            if (valueLength >= 1 && valueLength <= maxEmbeddedPictureBytes && ! tags.picture)
                if (auto bytes = body.readBytes (valueLength))
                    tags.picture = EmbeddedArtwork { indicator == pngIndicator ? "image/png" : "image/jpeg", std::move (*bytes) };
        }
        else if (! isBinaryIndicator (indicator))
        {
            if (isTextCode (itemCode))
                if (const auto text = body.readString (valueLength))
                    applyTextItem (itemCode, trimTagText (*text), tags);
        }
        else if (isBinaryCode (itemCode))
        {
            // No binary item looks past its fourth byte.
            if (const auto value = body.readBytes (std::min<std::uint64_t> (valueLength, 4)))
                applyBinaryItem (itemCode, *value, tags);
        }
        // Also reached when the value was not stored, so a further picture is not tried after an
        // oversized one.
        return; // the first usable "data" box ends the item
    }
}

} // namespace tavro::app
