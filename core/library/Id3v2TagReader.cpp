/*
 * Turns the frames of an ID3v2 tag into the fields of one EmbeddedTags record. Both public readers
 * wrap their input in a ByteCursor and hand it to readTag, which checks the header, works out
 * where the tag ends and walks the frames in file order. Text frames go on to parseId3v2Frame,
 * which decodes and stores them; pictures go straight to parsePicture. The record is the only
 * state the frames share: the first usable text for a field stays, so frame order decides between
 * duplicates. UTF-8 repair runs once, after the last frame.
 */
#include "core/library/Id3v2TagReader.h"

#include "core/library/ByteCursor.h"
#include "core/library/Id3v1Genres.h"

#include <algorithm>

namespace tavro::app
{

namespace
{
enum class FrameKind
{
    none, title, artist, album, albumArtist, genre, trackNumber, discNumber, year, bpm, musicalKey, picture
};

// One table serves the three-character ids of version 2.2 and the four-character ids of later
// versions, so callers need not know the tag's version. An unknown id gives none, which makes the
// callers pass over the frame.
FrameKind frameKind (std::string_view id)
{
    struct Entry { std::string_view id; FrameKind kind; };
    static constexpr Entry table[] = {
        { "TIT2", FrameKind::title },       { "TT2", FrameKind::title },
        { "TPE1", FrameKind::artist },      { "TP1", FrameKind::artist },
        { "TALB", FrameKind::album },       { "TAL", FrameKind::album },
        { "TPE2", FrameKind::albumArtist }, { "TP2", FrameKind::albumArtist },
        { "TCON", FrameKind::genre },       { "TCO", FrameKind::genre },
        { "TRCK", FrameKind::trackNumber }, { "TRK", FrameKind::trackNumber },
        { "TPOS", FrameKind::discNumber },  { "TPA", FrameKind::discNumber },
        { "TYER", FrameKind::year },        { "TDRC", FrameKind::year },
        { "TYE", FrameKind::year },         { "TDRL", FrameKind::year },
        { "TBPM", FrameKind::bpm },         { "TBP", FrameKind::bpm },
        { "TKEY", FrameKind::musicalKey },  { "TKE", FrameKind::musicalKey },
        { "APIC", FrameKind::picture },     { "PIC", FrameKind::picture },
    };
    for (const auto& entry : table)
        if (entry.id == id)
            return entry.kind;
    return FrameKind::none;
}

char asciiLower (char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

// `body` is the frame body after its encoding byte. The picture bytes are read last, straight
// into the record, and only when they will be kept.
void parsePicture (bool isVersion22Frame, std::uint8_t encoding, ByteCursor body, EmbeddedTags& tags)
{
    std::string mimeType;
    if (isVersion22Frame)
    {
        auto format = body.readString (3).value_or (std::string());
        std::transform (format.begin(), format.end(), format.begin(), asciiLower);
        // Version 2.2 stores a three-letter format instead of a MIME text. "PNG" in either case
        // gives image/png; everything else, an unreadable format included, counts as JPEG.
        mimeType = format == "png" ? "image/png" : "image/jpeg";
    }
    else
    {
        // The MIME text ends at its 0 byte, which is consumed here: the picture type follows it.
        while (const auto b = body.readU8())
        {
            if (*b == 0)
                break;
            mimeType.push_back (static_cast<char> (*b));
        }
    }

    const auto pictureType = body.readU8();
    if (! pictureType)
        return;

    // The description before the picture ends as its encoding demands. In UTF-16 the bytes are
    // taken in pairs, because a lone 0 is half of an ordinary letter: in 41 00 00 00 the text ends
    // at the second pair, not at the first 0.
    if (encoding == 1 || encoding == 2)
    {
        while (body.has (2))
        {
            const auto first = *body.readU8();
            const auto second = *body.readU8();
            if (first == 0 && second == 0)
                break;
        }
    }
    else
    {
        while (const auto b = body.readU8())
            if (*b == 0)
                break;
    }

    const auto pictureLength = body.remaining();
    if (pictureLength < 1 || pictureLength > maxEmbeddedPictureBytes)
        return;
    // The first picture is held whatever its type; a later one replaces it only if it is a front
    // cover (type 3). The test precedes readBytes, so a rejected picture is not loaded.
    if (tags.picture.has_value() && *pictureType != 3)
        return;

    if (auto bytes = body.readBytes (pictureLength))
        tags.picture = EmbeddedArtwork { mimeType.empty() ? std::string ("image/jpeg") : std::move (mimeType), std::move (*bytes) };
}

std::optional<EmbeddedTags> readTag (ByteCursor cursor)
{
    const auto magic = cursor.readString (3);
    if (! magic || *magic != "ID3")
        return std::nullopt;

    const auto majorVersion = cursor.readU8();
    if (! majorVersion || ! cursor.skip (1))
        return std::nullopt;
    const auto flags = cursor.readU8();
    const auto size = cursor.readU32BE();
    if (! flags || ! size)
        return std::nullopt;

    // The declared size leaves out the 10-byte header. Size bytes 00 00 02 01 mean 2 * 128 + 1 =
    // 257, so the tag ends at 267, or at the end of the input if that comes first.
    const std::uint64_t tagEnd = std::min<std::uint64_t> (std::uint64_t (syncsafeToInt (*size)) + 10, cursor.length());

    if ((*flags & 0x40) != 0)
    {
        if (const auto extendedSize = cursor.readU32BE())
        {
            // From version 2.4 the extended size counts its own four bytes, which are already
            // read: a declared 6 leaves 2 to skip. Before that it counts only what follows.
            if (*majorVersion >= 4)
            {
                const std::uint64_t declared = syncsafeToInt (*extendedSize);
                if (declared < 4)
                    cursor.seek (cursor.length()); // a size that cannot hold itself: no frame is read
                else
                    cursor.skip (declared - 4);
            }
            else
            {
                cursor.skip (*extendedSize);
            }
        }
    }

    EmbeddedTags tags;
    const bool version22 = *majorVersion < 3;
    const std::uint64_t idLength = version22 ? 3 : 4;
    // Id and size take 3 + 3 bytes in version 2.2; later versions use 4 + 4 and two flag bytes.
    const std::uint64_t headerLength = version22 ? 6 : 10;

    while (cursor.position() + headerLength <= tagEnd)
    {
        const auto id = cursor.readString (idLength);
        // A 0 where an id should start is the padding after the last frame.
        if (! id || (*id)[0] == '\0')
            break;

        std::optional<std::uint32_t> frameSize;
        // The same four size bytes differ by version: 00 00 01 00 is 256 in 2.3 but 128 in 2.4,
        // where each byte carries seven bits. A wrong choice would put every later frame at the
        // wrong place.
        if (version22)
            frameSize = cursor.readU24BE();
        else if (*majorVersion == 3)
            frameSize = cursor.readU32BE();
        else if (const auto raw = cursor.readU32BE())
            frameSize = syncsafeToInt (*raw);
        if (! frameSize)
            break;
        // The flag bytes must be consumed here, or bodyStart would point at them instead of the
        // body.
        if (! version22 && ! cursor.readU16BE())
            break;

        const std::uint64_t bodyStart = cursor.position();
        // An empty frame or one reaching past the tag ends the walk; the fields gathered so far
        // are still returned.
        if (*frameSize == 0 || bodyStart + *frameSize > tagEnd)
            break;

        // Only frames that can fill a field are read at all.
        const auto frameId = trimTagText (*id);
        if (const auto kind = frameKind (frameId); kind == FrameKind::picture)
        {
            auto body = cursor.window (bodyStart, *frameSize);
            // The id, not the tag's version, chooses the picture layout.
            if (const auto encoding = body.readU8())
                parsePicture (frameId == "PIC", *encoding, body, tags);
        }
        else if (kind != FrameKind::none)
        {
            const auto body = cursor.readBytes (*frameSize);
            if (! body)
                break;
            // The size check above guarantees the encoding byte. A body of that byte alone passes
            // length 0, which parseId3v2Frame ignores.
            parseId3v2Frame (frameId, (*body)[0], body->data() + 1, body->size() - 1, tags);
        }
        // The next frame starts at the declared end, however much of this one was read.
        cursor.seek (bodyStart + *frameSize);
    }

    makeTagTextsValidUtf8 (tags);
    return tags;
}
} // namespace

std::optional<EmbeddedTags> readId3v2Tags (const std::uint8_t* data, std::size_t length)
{
    return readTag (ByteCursor (data, length));
}

std::optional<EmbeddedTags> readId3v2Tags (const ByteSource& source)
{
    return readTag (ByteCursor (source, 0, source.size()));
}

void parseId3v2Frame (std::string_view frameId, std::uint8_t encoding, const std::uint8_t* body, std::size_t bodyLength,
                      EmbeddedTags& tags)
{
    if (bodyLength == 0)
        return;

    const auto kind = frameKind (frameId);
    if (kind == FrameKind::picture)
    {
        ByteCursor afterEncoding (body, bodyLength);
        // The encoding also arrives as an argument, so its byte in the body is stepped over.
        afterEncoding.skip (1);
        parsePicture (frameId == "PIC", encoding, afterEncoding, tags);
        return;
    }
    if (kind == FrameKind::none)
        return;

    const auto text = decodeId3Text (encoding, body, bodyLength);
    const auto trimmed = trimTagText (text);
    if (trimmed.empty())
        return;

    switch (kind)
    {
        case FrameKind::title: setTextIfAbsent (tags.title, trimmed); break;
        case FrameKind::artist: setTextIfAbsent (tags.artist, trimmed); break;
        case FrameKind::album: setTextIfAbsent (tags.album, trimmed); break;
        case FrameKind::albumArtist: setTextIfAbsent (tags.albumArtist, trimmed); break;
        case FrameKind::musicalKey: setTextIfAbsent (tags.musicalKey, trimmed); break;
        case FrameKind::genre:
            // A genre that parses to nothing, such as "(200)", leaves the field open for a later
            // frame.
            if (! tags.genre)
                if (auto genre = parseGenreText (trimmed); ! genre.empty())
                    tags.genre = std::move (genre);
            break;
        case FrameKind::trackNumber:
            if (! tags.trackNumber)
                tags.trackNumber = parseLeadingInt (trimmed);
            break;
        case FrameKind::discNumber:
            if (! tags.discNumber)
                tags.discNumber = parseLeadingInt (trimmed);
            break;
        case FrameKind::year:
            // Several ids share this field, so whichever frame first yields a number sets the
            // year.
            if (! tags.year)
                tags.year = parseLeadingInt (trimmed);
            break;
        case FrameKind::bpm:
            if (! tags.bpm)
                if (const auto bpm = parseLeadingInt (trimmed); bpm && *bpm > 0)
                    tags.bpm = static_cast<double> (*bpm);
            break;
        case FrameKind::none:
        case FrameKind::picture:
            break;
    }
}

std::string decodeId3Text (std::uint8_t encoding, const std::uint8_t* bytes, std::size_t length)
{
    switch (encoding)
    {
        case 0: return latin1ToUtf8 (bytes, length);
        case 1: return utf16ToUtf8 (bytes, length, false);
        case 2: return utf16ToUtf8 (bytes, length, true);
        default:
        {
            const auto* end = std::find (bytes, bytes + length, std::uint8_t (0));
            return std::string (reinterpret_cast<const char*> (bytes), static_cast<std::size_t> (end - bytes));
        }
    }
}

std::string latin1ToUtf8 (const std::uint8_t* bytes, std::size_t length)
{
    std::string text;
    text.reserve (length);
    // Each ISO-8859-1 byte equals its code point, so 0xE9 becomes the two bytes C3 A9.
    for (std::size_t i = 0; i < length && bytes[i] != 0; ++i)
        appendUtf8 (text, bytes[i]);
    return text;
}

std::string utf16ToUtf8 (const std::uint8_t* bytes, std::size_t length, bool bigEndianByDefault)
{
    std::string text;
    // The byte-order mark test below reads two bytes.
    if (length < 2)
        return text;

    bool bigEndian = bigEndianByDefault;
    std::size_t i = 0;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE)
    {
        bigEndian = false;
        i = 2;
    }
    else if (bytes[0] == 0xFE && bytes[1] == 0xFF)
    {
        bigEndian = true;
        i = 2;
    }

    // Callers check that two bytes remain at the index; an odd last byte is therefore dropped.
    const auto unitAt = [&] (std::size_t at) {
        return bigEndian ? std::uint32_t ((bytes[at] << 8) | bytes[at + 1]) : std::uint32_t ((bytes[at + 1] << 8) | bytes[at]);
    };

    text.reserve ((length - i) / 2);
    while (i + 2 <= length)
    {
        const auto unit = unitAt (i);
        if (unit == 0)
            break;
        i += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 2 <= length)
        {
            const auto low = unitAt (i);
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // When the second unit is no low surrogate, it is not consumed and the next pass
                // decodes it by itself.
                appendUtf8 (text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8 (text, unit); // an unpaired surrogate comes out as U+FFFD
    }
    return text;
}

} // namespace tavro::app
