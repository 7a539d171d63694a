/*
 * Walks the metadata blocks of a FLAC stream and gathers comments and pictures into EmbeddedTags.
 * Both readFlacTags overloads wrap their input in a ByteCursor and share readBlocks, which passes
 * comment blocks to parseVorbisComments and picture blocks to readPictureBody. applyComment maps
 * one comment to a field and sends a picture held as text through decodeBase64 to the same
 * readPictureBody. Set fields are kept, so order matters, except that a front cover block replaces
 * an earlier picture. Text becomes valid UTF-8 only at the end of readBlocks; direct callers of
 * parseVorbisComments get it unchecked.
 */
#include "core/library/FlacTagReader.h"

#include "core/library/ByteCursor.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tavro::app
{

namespace
{
constexpr std::uint8_t vorbisCommentBlock = 4;
constexpr std::uint8_t pictureBlock = 6;
constexpr std::uint32_t frontCover = 3;

// Carries the picture type beside the artwork while the body is parsed; callers take only the
// artwork.
struct PictureBody
{
    std::uint32_t type = 0;
    EmbeddedArtwork artwork;
};

// A PICTURE body as FLAC stores it, both in its own block and Base64-encoded in a comment: type,
// MIME, description, four numbers nobody here needs, then the picture bytes. With
// `onlyFrontCover` any other type is turned down before its bytes are read.
std::optional<PictureBody> readPictureBody (ByteCursor cursor, bool onlyFrontCover)
{
    const auto type = cursor.readU32BE();
    const auto mimeLength = cursor.readU32BE();
    if (! type || ! mimeLength)
        return std::nullopt;

    PictureBody picture;
    picture.type = *type;
    if (auto mime = cursor.readString (*mimeLength))
        picture.artwork.mimeType = std::move (*mime);
    else
        picture.artwork.mimeType = "image/jpeg";

    const auto descriptionLength = cursor.readU32BE();
    if (! descriptionLength || ! cursor.skip (*descriptionLength))
        return std::nullopt;
    // Four 32-bit numbers: 4 x 4 = 16 bytes.
    cursor.skip (16);

    const auto dataLength = cursor.readU32BE();
    // The declared length can be anything up to 4 GiB, so it is bounded before readBytes is asked
    // for that much.
    if (! dataLength || *dataLength < 1 || *dataLength > maxEmbeddedPictureBytes)
        return std::nullopt;
    if (onlyFrontCover && picture.type != frontCover)
        return std::nullopt;
    auto bytes = cursor.readBytes (*dataLength);
    if (! bytes)
        return std::nullopt;
    picture.artwork.bytes = std::move (*bytes);
    return picture;
}

std::vector<std::uint8_t> decodeBase64 (std::string_view text)
{
    // Built at compile time: maps each byte to its 6-bit value, or to -1 when it is outside the
    // Base64 alphabet.
    static constexpr auto values = [] {
        std::array<std::int8_t, 256> table {};
        table.fill (-1);
        for (int i = 0; i < 26; ++i)
        {
            table[static_cast<std::size_t> ('A' + i)] = static_cast<std::int8_t> (i);
            table[static_cast<std::size_t> ('a' + i)] = static_cast<std::int8_t> (26 + i);
        }
        for (int i = 0; i < 10; ++i)
            table[static_cast<std::size_t> ('0' + i)] = static_cast<std::int8_t> (52 + i);
        table[static_cast<std::size_t> ('+')] = 62;
        table[static_cast<std::size_t> ('/')] = 63;
        return table;
    }();

    // An upper bound, cut to size at the end. Four characters give three bytes and the extra 3
    // cover an unfinished group: 7 characters reserve 6 bytes and fill 5.
    std::vector<std::uint8_t> bytes (text.size() / 4 * 3 + 3);
    std::size_t written = 0;
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (const char c : text)
    {
        // Padding ends the data; bits left over that do not fill a byte are dropped.
        if (c == '=')
            break;
        const auto value = values[static_cast<unsigned char> (c)];
        if (value < 0)
            continue; // line breaks and other stray characters
        bits = (bits << 6) | static_cast<std::uint32_t> (value);
        bitCount += 6;
        if (bitCount >= 8)
        {
            // For "TW" the values 19 and 22 make 1238 in 12 bits: 1238 >> 4 = 77 is written and
            // the low 4 bits, 6, wait for the next character. Clearing the written bits keeps
            // `bits` small enough for the next shift.
            bitCount -= 8;
            bytes[written++] = static_cast<std::uint8_t> (bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    bytes.resize (written);
    return bytes;
}

// Changes only A to Z, so key matching does not depend on the locale and bytes of 0x80 and above
// pass through.
char asciiLower (char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

void applyComment (std::string_view comment, EmbeddedTags& tags)
{
    // Splits at the first '=', so the value may hold more of them, as Base64 padding does.
    const auto equals = comment.find ('=');
    if (equals == std::string_view::npos)
        return;
    std::string key (comment.substr (0, equals));
    std::transform (key.begin(), key.end(), key.begin(), asciiLower);
    const auto value = comment.substr (equals + 1);

    if (key == "title")
        setTextIfAbsent (tags.title, value);
    else if (key == "artist")
        setTextIfAbsent (tags.artist, value);
    else if (key == "album")
        setTextIfAbsent (tags.album, value);
    else if (key == "albumartist" || key == "album artist")
        setTextIfAbsent (tags.albumArtist, value);
    else if (key == "genre")
    {
        // Unlike setTextIfAbsent, this stores a blank value as a present, empty genre, which then
        // keeps later genre comments out.
        if (! tags.genre)
            tags.genre = trimTagText (value);
    }
    else if (key == "tracknumber")
    {
        // A value without a usable number leaves the field absent, so a later comment can still
        // fill it.
        if (! tags.trackNumber)
            tags.trackNumber = parseLeadingInt (value);
    }
    else if (key == "discnumber")
    {
        if (! tags.discNumber)
            tags.discNumber = parseLeadingInt (value);
    }
    else if (key == "date" || key == "year" || key == "originaldate")
    {
        // The three keys share one field: the first of them, in comment order, that yields a
        // number wins.
        if (! tags.year)
            tags.year = parseLeadingInt (value);
    }
    else if (key == "bpm")
    {
        // Zero leaves the tempo absent rather than storing it.
        if (! tags.bpm)
            if (const auto bpm = parseLeadingInt (value); bpm && *bpm > 0)
                tags.bpm = static_cast<double> (*bpm);
    }
    else if (key == "key" || key == "initialkey")
        setTextIfAbsent (tags.musicalKey, value);
    else if (key == "metadata_block_picture")
    {
        // Returns before the costly decoding. A picture comment fills only an empty slot, whatever
        // its type, and a front cover block read later can still replace it.
        if (tags.picture)
            return;
        const auto decoded = decodeBase64 (value);
        if (auto picture = readPictureBody (ByteCursor (decoded.data(), decoded.size()), false))
            tags.picture = std::move (picture->artwork);
    }
}

std::optional<EmbeddedTags> readBlocks (ByteCursor cursor)
{
    const auto magic = cursor.readString (4);
    if (! magic || *magic != "fLaC")
        return std::nullopt;

    EmbeddedTags tags;
    for (;;)
    {
        // A block header is one byte, with the last-block flag in the top bit and the type in the
        // low seven, then a 24-bit length.
        const auto header = cursor.readU8();
        const auto blockLength = cursor.readU24BE();
        if (! header || ! blockLength)
            break;
        // A block that claims more than is left ends the walk; the fields gathered so far are
        // still returned.
        if (! cursor.has (*blockLength))
            break;

        const auto blockStart = cursor.position();
        const auto block = cursor.window (blockStart, *blockLength);
        const auto type = static_cast<std::uint8_t> (*header & 0x7F);
        if (type == vorbisCommentBlock)
        {
            parseVorbisComments (block, tags);
        }
        else if (type == pictureBlock)
        {
            // A later front cover replaces whatever picture came first.
            if (auto picture = readPictureBody (block, tags.picture.has_value()))
                tags.picture = std::move (picture->artwork);
        }

        // Moves on by the declared length, not by what a parser consumed, so a block abandoned
        // halfway or of another type does not shift the next header.
        cursor.seek (blockStart + *blockLength);
        if ((*header & 0x80) != 0)
            break;
    }

    makeTagTextsValidUtf8 (tags);
    return tags;
}
} // namespace

std::optional<EmbeddedTags> readFlacTags (const std::uint8_t* data, std::size_t length)
{
    return readBlocks (ByteCursor (data, length));
}

std::optional<EmbeddedTags> readFlacTags (const ByteSource& source)
{
    return readBlocks (ByteCursor (source, 0, source.size()));
}

void parseVorbisComments (const std::uint8_t* data, std::size_t length, EmbeddedTags& tags)
{
    parseVorbisComments (ByteCursor (data, length), tags);
}

void parseVorbisComments (ByteCursor block, EmbeddedTags& tags)
{
    // Lengths inside a comment block are little-endian, unlike the big-endian ones of block
    // headers and pictures.
    const auto vendorLength = block.readU32LE();
    if (! vendorLength || ! block.skip (*vendorLength))
        return;
    const auto count = block.readU32LE();
    if (! count || *count == 0)
        return;

    // The count comes from the file; the first failed read ends the loop, and comments applied
    // before it stay in `tags`.
    for (std::uint32_t i = 0; i < *count; ++i)
    {
        const auto commentLength = block.readU32LE();
        if (! commentLength)
            return;
        const auto comment = block.readString (*commentLength);
        if (! comment)
            return;
        applyComment (*comment, tags);
    }
}

} // namespace tavro::app
