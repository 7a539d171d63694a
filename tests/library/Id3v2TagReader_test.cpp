/*
 * Assembles ID3v2 tags byte by byte for versions 2, 3 and 4, parses them with readId3v2Tags, and
 * compares the resulting fields. A frame made by id3Text, id3Picture or id3Frame must be given the
 * same version as the id3Tag around it, because ids and sizes are laid out differently; one test
 * mixes the layouts on purpose. Other cases cover genre numbers, text encodings, the choice of
 * picture and damaged sizes. A result without a value means that no header was found, while an
 * empty tag still gives a value.
 */
#include "core/library/Id3v1Genres.h"
#include "core/library/Id3v2TagReader.h"
#include "library/TagFixtures.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
std::optional<EmbeddedTags> read (const Bytes& b)
{
    return readId3v2Tags (b.data(), b.size());
}

// The same tag in the frame ids of the given version.
Bytes fullTag (int version)
{
    const bool v22 = version <= 2;
    // Version 2 frame ids have three letters and later ones four, so each frame is named in both
    // forms and the version picks one.
    const auto id = [&] (const char* modern, const char* old) { return v22 ? old : modern; };
    Bytes frames = id3Text (version, id ("TIT2", "TT2"), "Title")
                   + id3Text (version, id ("TPE1", "TP1"), "Artist")
                   + id3Text (version, id ("TALB", "TAL"), "Album")
                   + id3Text (version, id ("TPE2", "TP2"), "Band")
                   + id3Text (version, id ("TCON", "TCO"), "(17)")
                   + id3Text (version, id ("TRCK", "TRK"), "3/12")
                   + id3Text (version, id ("TPOS", "TPA"), "2/2")
                   + id3Text (version, id ("TYER", "TYE"), "1999")
                   + id3Text (version, id ("TBPM", "TBP"), "128")
                   + id3Text (version, id ("TKEY", "TKE"), "Am")
                   + id3Picture (version, 3, pictureBytes (300), v22 ? "PNG" : "image/png")
                   + id3Text (version, id ("TXXX", "TXX"), "ignored");
    // The zero bytes after the last frame are padding: the reader must stop there and not take
    // them for a frame. The TXXX or TXX frame before them must change no field.
    return id3Tag (version, frames + Bytes (64, 0)); // with padding
}
} // namespace

TEST (Id3v2TagReader, readsTheSameTagInEveryVersionLayout)
{
    for (int version : { 2, 3, 4 })
    {
        // Names the version in a failure message, since the three rounds share the same
        // assertions.
        SCOPED_TRACE (version);
        const auto tags = read (fullTag (version));
        ASSERT_TRUE (tags.has_value());
        EXPECT_EQ (tags->title, "Title");
        EXPECT_EQ (tags->artist, "Artist");
        EXPECT_EQ (tags->album, "Album");
        EXPECT_EQ (tags->albumArtist, "Band");
        EXPECT_EQ (tags->genre, "Rock");
        EXPECT_EQ (tags->trackNumber, 3);
        EXPECT_EQ (tags->discNumber, 2);
        EXPECT_EQ (tags->year, 1999);
        EXPECT_EQ (tags->bpm, 128.0);
        EXPECT_EQ (tags->musicalKey, "Am");
        ASSERT_TRUE (tags->picture.has_value());
        EXPECT_EQ (tags->picture->mimeType, "image/png");
        EXPECT_EQ (tags->picture->bytes, pictureBytes (300));
    }
}

TEST (Id3v2TagReader, frameSizesArePlainInVersion3AndSynchsafeInVersion4)
{
    // A body of 128 bytes: plain size 0x80, synchsafe 0x0100. Each layout misreads the other.
    const std::string title = "T" + std::string (126, 'x');
    // The encoding byte and 127 characters make 128, the smallest size that the two layouts write
    // differently. With a shorter title this test could not tell them apart.
    const Bytes body = u8 (0) + bytesOf (title);
    const Bytes plain = bytesOf ("TIT2") + u32be (128) + u16be (0) + body;
    const Bytes safe = bytesOf ("TIT2") + synchsafe (128) + u16be (0) + body;

    EXPECT_EQ (read (id3Tag (3, plain))->title, title);
    EXPECT_FALSE (read (id3Tag (4, plain))->title.has_value()); // synchsafe 0x80 is 0: the walk ends
    EXPECT_EQ (read (id3Tag (4, safe))->title, title);
    EXPECT_FALSE (read (id3Tag (3, safe))->title.has_value()); // 256 runs past the tag
}

TEST (Id3v2TagReader, extendedHeaderIsSkipped)
{
    // The header flag 0x40 announces an extended header. In version 3 a stated size of 6 means
    // that ten bytes are skipped: four of size and six of content.
    const Bytes frames = id3Text (3, "TIT2", "After");
    // Version 3: the size does not count its own four bytes.
    EXPECT_EQ (read (id3Tag (3, u32be (6) + Bytes (6, 0) + frames, 0x40))->title, "After");
    // Version 4: a synchsafe size that counts itself.
    const Bytes frames4 = id3Text (4, "TIT2", "After");
    // Here the 6 covers the four size bytes and the two after them. Counting as version 3 does
    // would skip ten bytes and land behind the id of the TIT2 frame.
    EXPECT_EQ (read (id3Tag (4, synchsafe (6) + Bytes (2, 1) + frames4, 0x40))->title, "After");
    // A version 4 size too small to hold itself puts the cursor at the end: no frame is read.
    const auto none = read (id3Tag (4, synchsafe (3) + frames4, 0x40));
    ASSERT_TRUE (none.has_value());
    EXPECT_FALSE (hasAnyTag (*none));
}

TEST (Id3v2TagReader, tagLargerThanTheBufferIsReadToTheBufferEnd)
{
    Bytes tag = id3Tag (3, id3Text (3, "TIT2", "Kept") + id3Text (3, "TPE1", "Cut off"));
    tag.resize (tag.size() - 3); // the second frame no longer fits
    // Byte 9 is the last of the four size bytes in the header, and 0x7F is the most it can hold,
    // 127. The end of the buffer has to limit the walk, not this number.
    tag[9] = 0x7F;               // and the header claims far more
    const auto tags = read (tag);
    EXPECT_EQ (tags->title, "Kept");
    EXPECT_FALSE (tags->artist.has_value());
}

TEST (Id3v2TagReader, firstNonBlankFrameWinsAndNumbersParseTheirLeadingDigits)
{
    // Each field is first offered a value that cannot be used: a blank title, a tempo of 0, a
    // track text without leading digits. The year is the exception: both frames are usable, and
    // TDRC wins because it comes first.
    const Bytes frames = id3Text (4, "TIT2", std::string ("  \0\0 ", 5)) + id3Text (4, "TIT2", "Second")
                         + id3Text (4, "TIT2", "Third") + id3Text (4, "TDRC", "2019-03-02") + id3Text (4, "TYER", "1980")
                         + id3Text (4, "TBPM", "0") + id3Text (4, "TBPM", "128.5") + id3Text (4, "TRCK", "Side A")
                         + id3Text (4, "TRCK", "7");
    const auto tags = read (id3Tag (4, frames));
    EXPECT_EQ (tags->title, "Second");
    EXPECT_EQ (tags->year, 2019);
    EXPECT_EQ (tags->bpm, 128.0); // a tempo of 0 leaves the field open for the next frame
    EXPECT_EQ (tags->trackNumber, 7);
}

TEST (Id3v2TagReader, genreForms)
{
    // A number, with or without brackets, is looked up in the genre list, and text after the
    // bracket is ignored. Brackets around something else, or around nothing, are kept as plain
    // text. A number that is off the list, or too large for an int, gives no genre at all instead
    // of its digits.
    const std::pair<std::string, std::optional<std::string>> table[] = {
        { "(17)", "Rock" },      { "17", "Rock" },          { "(17)Rock", "Rock" }, { "(RX)", "(RX)" },
        { "Trip Hop", "Trip Hop" }, { " (0) ", "Blues" },   { "148", "Abstract" },   { "(200)", std::nullopt },
        { "149", std::nullopt }, { "99999999999999", std::nullopt }, { "()", "()" }, { "(", "(" },
    };
    for (const auto& [text, expected] : table)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (read (id3Tag (3, id3Text (3, "TCON", text)))->genre, expected);
    }
    // A genre number outside the list leaves the field open for a later frame.
    EXPECT_EQ (read (id3Tag (3, id3Text (3, "TCON", "(200)") + id3Text (3, "TCON", "Jazz")))->genre, "Jazz");
}

TEST (Id3v2TagReader, genreListHasItsPublishedSpellings)
{
    // Spellings such as Psychadelic and Bebob are what the lookup has to return; correcting them
    // in the list makes this test fail.
    const std::pair<int, const char*> table[] = {
        { 0, "Blues" },        { 1, "Classic Rock" }, { 2, "Country" },      { 64, "Native US" },
        { 67, "Psychadelic" }, { 78, "Rock & Roll" }, { 85, "Bebob" },       { 100, "Humour" },
        { 123, "A Cappella" }, { 127, "Drum & Bass" }, { 128, "Club-House" }, { 132, "BritPop" },
        { 134, "Polsk Punk" }, { 136, "Christian Gangsta Rap" }, { 140, "Contemporary Christian" },
        { 145, "Anime" },      { 146, "Jpop" },       { 147, "Synthpop" },   { 148, "Abstract" },
    };
    for (const auto& [number, name] : table)
        EXPECT_EQ (id3v1GenreName (number), name) << number;
    // Valid numbers run from 0 to 148, so these two sit just outside each end.
    EXPECT_FALSE (id3v1GenreName (149).has_value());
    EXPECT_FALSE (id3v1GenreName (-1).has_value());
}

TEST (Id3v2TagReader, frontCoverTakesPrecedence)
{
    const auto back = pictureBytes (10, 1);
    const auto front = pictureBytes (10, 100);
    const auto front2 = pictureBytes (10, 200);
    // UTF-16 descriptions check that the MIME text's 0 byte is consumed before the picture type.
    const auto description = utf16 ("Cover", false, true);
    // If the 0 byte that ends the MIME text were left over, it would be read as the picture type,
    // and the two-byte characters of the description would be paired one byte off, so that its end
    // would be missed.
    const auto picture = [&] (std::uint8_t type, const Bytes& data) { return id3Picture (3, type, data, "image/jpeg", 1, description); };

    EXPECT_EQ (read (id3Tag (3, picture (4, back) + picture (3, front)))->picture->bytes, front);
    EXPECT_EQ (read (id3Tag (3, picture (3, front) + picture (4, back)))->picture->bytes, front);
    // As with FLAC picture blocks, the later of two front covers stays.
    EXPECT_EQ (read (id3Tag (3, picture (3, front) + picture (3, front2)))->picture->bytes, front2);
    EXPECT_EQ (read (id3Tag (3, picture (0, back) + picture (4, front)))->picture->bytes, back); // first of any type until a front cover

    const auto latin1 = read (id3Tag (4, id3Picture (4, 3, front, "", 0, bytesOf ("desc"))));
    EXPECT_EQ (latin1->picture->mimeType, "image/jpeg"); // empty MIME text
    EXPECT_EQ (latin1->picture->bytes, front);
}

TEST (Id3v2TagReader, pictureSizeCap)
{
    // The limit is inclusive and counts the picture bytes alone: the frame as a whole is longer
    // than the limit, because its description fields come on top.
    const auto exact = read (id3Tag (4, id3Picture (4, 3, Bytes (maxEmbeddedPictureBytes, 7))));
    ASSERT_TRUE (exact->picture.has_value());
    EXPECT_EQ (exact->picture->bytes.size(), maxEmbeddedPictureBytes);

    // One byte too many drops the picture but not the result, which is why the value can still be
    // dereferenced here.
    const auto over = read (id3Tag (4, id3Picture (4, 3, Bytes (maxEmbeddedPictureBytes + 1, 7))));
    EXPECT_FALSE (over->picture.has_value());

    // A picture with no bytes after its description is dropped alone.
    const auto empty = read (id3Tag (3, id3Picture (3, 3, {}) + id3Text (3, "TIT2", "Still")));
    EXPECT_FALSE (empty->picture.has_value());
    EXPECT_EQ (empty->title, "Still");
}

TEST (Id3v2TagReader, textEncodings)
{
    // The first byte of a body chooses the encoding: 0 is Latin-1, 1 and 2 are UTF-16, and 3 is
    // UTF-8. Without a byte order mark, 1 is read as little-endian and 2 as big-endian; a mark
    // overrides either. The surrogates D83C and DFB5 join to U+1F3B5, while half a pair becomes
    // one replacement and the character after it survives. Text ends at the first terminator, so a
    // second value is dropped.
    const std::pair<Bytes, std::string> table[] = {
        { u8 (0) + Bytes { 'C', 'a', 'f', 0xE9 }, "Caf\xC3\xA9" },
        { u8 (0) + bytesOf ("First") + u8 (0) + bytesOf ("Second"), "First" },
        { u8 (1) + utf16 ("Little", false, false), "Little" },
        { u8 (1) + utf16 ("Big", true, true), "Big" },
        { u8 (2) + utf16 ("Big", true, false), "Big" },
        { u8 (2) + utf16 ("Little", false, true), "Little" },
        { u8 (1) + Bytes { 0xFF, 0xFE, 0x3C, 0xD8, 0xB5, 0xDF }, "\xF0\x9F\x8E\xB5" },        // surrogate pair
        { u8 (1) + Bytes { 0xFF, 0xFE, 0x3C, 0xD8, 'x', 0 }, "\xEF\xBF\xBDx" },              // unpaired high
        { u8 (1) + Bytes { 0xFF, 0xFE, 0xB5, 0xDF, 'y', 0 }, "\xEF\xBF\xBDy" },              // unpaired low
        { u8 (1) + Bytes { 0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0 }, "a" },
        { u8 (3) + bytesOf ("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9" },
        { u8 (3) + bytesOf ("bad\xC3(x"), "bad\xEF\xBF\xBD(x" },                            // raw text is made valid
        { u8 (0x7F) + bytesOf ("raw\xFF"), "raw\xEF\xBF\xBD" },
    };
    // The rows share a version 3 header, so the encoding byte alone decides, even for UTF-8, which
    // the format added in version 4.
    for (const auto& [body, expected] : table)
        EXPECT_EQ (read (id3Tag (3, id3Frame (3, "TIT2", body)))->title, expected);
}

TEST (Id3v2TagReader, damagedFramesEndTheWalkAndKeepWhatCameBefore)
{
    // A frame of size 0 ends the walk, so the intact artist frame behind it is never reached.
    const Bytes zeroSize = bytesOf ("TALB") + u32be (0) + u16be (0);
    const auto tags = read (id3Tag (3, id3Text (3, "TIT2", "Before") + zeroSize + id3Text (3, "TPE1", "After")));
    EXPECT_EQ (tags->title, "Before");
    EXPECT_FALSE (tags->artist.has_value());

    // The frame claims 1000 bytes and holds two. Its text is not read up to the end of the tag;
    // the artist stays unset.
    const Bytes tooLong = bytesOf ("TPE1") + u32be (1000) + u16be (0) + u8 (0) + bytesOf ("x");
    EXPECT_FALSE (read (id3Tag (3, tooLong))->artist.has_value());
}

TEST (Id3v2TagReader, onlyABufferThatStartsWithAHeaderGivesAValue)
{
    EXPECT_FALSE (read ({}).has_value());
    EXPECT_FALSE (read (bytesOf ("ID")).has_value());
    EXPECT_FALSE (read (bytesOf ("ID3\x03\x00\x00\x00\x00")).has_value()); // header cut short
    // The header must stand at the very first byte; the reader does not search for it further in.
    EXPECT_FALSE (read (bytesOf ("xID3") + id3Tag (3, id3Text (3, "TIT2", "x"))).has_value());
    // A null pointer gives no value whatever length comes with it.
    EXPECT_FALSE (readId3v2Tags (nullptr, 100).has_value());

    const auto empty = read (id3Tag (3, {}));
    ASSERT_TRUE (empty.has_value());
    EXPECT_FALSE (hasAnyTag (*empty));
}

TEST (Id3v2TagReader, version22PictureFormat)
{
    // Version 2 names the picture format with three letters instead of a MIME type, and the reader
    // turns them into one.
    EXPECT_EQ (read (id3Tag (2, id3Picture (2, 0, pictureBytes (5), "PNG")))->picture->mimeType, "image/png");
    EXPECT_EQ (read (id3Tag (2, id3Picture (2, 0, pictureBytes (5), "JPG")))->picture->mimeType, "image/jpeg");
}

TEST (Id3v2TagReader, synchsafeIntegers)
{
    EXPECT_EQ (syncsafeToInt (0x00000000u), 0u);
    // Each byte carries seven bits, so the 1 in the second lowest byte is worth 128 and not 256.
    // Four such bytes hold 28 bits, which is why the largest result is 0x0FFFFFFF.
    EXPECT_EQ (syncsafeToInt (0x00000100u), 128u);
    EXPECT_EQ (syncsafeToInt (0x7F7F7F7Fu), 0x0FFFFFFFu);
    EXPECT_EQ (syncsafeToInt (0xFFFFFFFFu), 0x0FFFFFFFu); // top bits ignored
}
