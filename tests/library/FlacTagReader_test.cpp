/*
 * Builds small FLAC files in memory, runs them through readFlacTags by way of read, and checks the
 * fields that come out. The fixtures nest: a comment or picture body goes into flacBlock, whose
 * last argument marks the final block, and the joined blocks go into flacFile. Block order matters
 * in these cases, because text and number fields keep the first value while picture blocks follow
 * a front cover rule. Damaged input is made by changing bytes after a valid body or file was
 * built, so that one fault is tested at a time.
 */
#include "core/library/FlacTagReader.h"
#include "library/TagFixtures.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
std::optional<EmbeddedTags> read (const Bytes& b)
{
    return readFlacTags (b.data(), b.size());
}

// Block type numbers from the FLAC format, passed as the first argument of flacBlock.
constexpr std::uint8_t comment = 4;
constexpr std::uint8_t picture = 6;
} // namespace

TEST (FlacTagReader, readsEveryCommentKeyCaseInsensitively)
{
    // The last two comments set nothing: one has no equals sign to split at, and the other has a
    // key that fills no field. Neither stops the comments around it from being read. A tempo of 0
    // counts as no tempo, and 07/12 gives track 7 because the digits end at the slash.
    const auto tags = read (flacFile (flacBlock (comment, vorbisComments ({
                                                               "TITLE= Title ",
                                                               "Artist=Artist",
                                                               "album=Album",
                                                               "ALBUM ARTIST=Band",
                                                               "GENRE=Ambient",
                                                               "TRACKNUMBER=07/12",
                                                               "DISCNUMBER=2",
                                                               "DATE=1999-04-01",
                                                               "BPM=0",
                                                               "INITIALKEY=F#m",
                                                               "no equals sign",
                                                               "COMMENT=a=b",
                                                           }),
                                              true)));
    ASSERT_TRUE (tags.has_value());
    EXPECT_EQ (tags->title, "Title");
    EXPECT_EQ (tags->artist, "Artist");
    EXPECT_EQ (tags->album, "Album");
    EXPECT_EQ (tags->albumArtist, "Band");
    EXPECT_EQ (tags->genre, "Ambient");
    EXPECT_EQ (tags->trackNumber, 7);
    EXPECT_EQ (tags->discNumber, 2);
    EXPECT_EQ (tags->year, 1999);
    EXPECT_FALSE (tags->bpm.has_value());
    EXPECT_EQ (tags->musicalKey, "F#m");
}

TEST (FlacTagReader, firstBlockToSetAFieldWins)
{
    // Precedence is decided field by field and not block by block: the second block still supplies
    // the artist and the tempo that the first one lacks. The year comes from ORIGINALDATE in the
    // first block, so neither DATE nor YEAR in the second can replace it.
    const auto tags = read (flacFile (flacBlock (comment, vorbisComments ({ "TITLE=First", "GENRE=", "ORIGINALDATE=1970" }))
                                      + flacBlock (comment, vorbisComments ({ "TITLE=Second", "ARTIST=Only second", "GENRE=Jazz",
                                                                              "DATE=2001", "BPM=90", "YEAR=1800" }),
                                                   true)));
    EXPECT_EQ (tags->title, "First");
    EXPECT_EQ (tags->artist, "Only second");
    // This differs from setTextIfAbsent, which leaves a field open after a blank value.
    EXPECT_EQ (tags->genre, ""); // an empty genre is present and blocks later ones
    EXPECT_EQ (tags->year, 1970);
    EXPECT_EQ (tags->bpm, 90.0);
}

TEST (FlacTagReader, pictureBlocksPreferTheFrontCover)
{
    const auto back = pictureBytes (20, 1), front = pictureBytes (20, 50), front2 = pictureBytes (20, 90);
    // Type 3 is the front cover and type 4 the back cover. The pictures differ in their second
    // pictureBytes argument, so comparing the bytes shows which block was kept.
    const auto block = [] (std::uint32_t type, const Bytes& data, bool last = false) {
        return flacBlock (picture, flacPictureBody (type, "image/png", "desc", data), last);
    };
    EXPECT_EQ (read (flacFile (block (4, back) + block (3, front, true)))->picture->bytes, front);
    EXPECT_EQ (read (flacFile (block (3, front) + block (4, back, true)))->picture->bytes, front);
    // A front cover replaces whatever picture is held, even an earlier front cover, so among
    // several the last one stays. This is the reverse of the rule for text fields.
    EXPECT_EQ (read (flacFile (block (3, front) + block (3, front2, true)))->picture->bytes, front2);
    EXPECT_EQ (read (flacFile (block (3, front, true)))->picture->mimeType, "image/png");
}

TEST (FlacTagReader, brokenPictureIsDroppedAlone)
{
    // The description length runs past its block: no picture from it, but the next block counts.
    Bytes broken = u32be (3) + u32be (9) + bytesOf ("image/png") + u32be (5000) + bytesOf ("short");
    const auto good = pictureBytes (8);
    // The broken block claims to be a front cover, yet the picture of type 0 after it is taken: a
    // picture that fails to parse must not claim the field or end the walk over the blocks.
    const auto tags = read (flacFile (flacBlock (picture, broken) + flacBlock (picture, flacPictureBody (0, "image/gif", "", good))
                                      + flacBlock (comment, vorbisComments ({ "TITLE=After" }), true)));
    ASSERT_TRUE (tags->picture.has_value());
    EXPECT_EQ (tags->picture->bytes, good);
    EXPECT_EQ (tags->picture->mimeType, "image/gif");
    EXPECT_EQ (tags->title, "After");

    // A MIME length past the block falls back to JPEG and leaves the rest unreadable here.
    const Bytes mimeTooLong = u32be (3) + u32be (100000) + bytesOf ("image/png");
    EXPECT_FALSE (read (flacFile (flacBlock (picture, mimeTooLong, true)))->picture.has_value());

    // Data of zero bytes, or longer than the block, gives nothing.
    EXPECT_FALSE (read (flacFile (flacBlock (picture, flacPictureBody (3, "image/png", "", {}), true)))->picture.has_value());
    Bytes dataPastEnd = flacPictureBody (3, "image/png", "", pictureBytes (10));
    // The body still declares ten bytes of picture data but now holds nine. The picture is refused
    // whole and not returned one byte short.
    dataPastEnd.resize (dataPastEnd.size() - 1);
    EXPECT_FALSE (read (flacFile (flacBlock (picture, dataPastEnd, true)))->picture.has_value());
}

TEST (FlacTagReader, base64PictureCommentDecodesAcrossLineBreaks)
{
    const auto data = pictureBytes (1000, 3);
    const auto encoded = base64 (flacPictureBody (4, "image/jpeg", "back", data), 76);
    // Makes sure the encoded text really contains line breaks; without them the test would pass
    // and prove nothing about skipping them.
    ASSERT_NE (encoded.find ("\r\n"), std::string::npos);
    const auto tags = read (flacFile (flacBlock (comment, vorbisComments ({ "METADATA_BLOCK_PICTURE=" + encoded }), true)));
    ASSERT_TRUE (tags->picture.has_value());
    EXPECT_EQ (tags->picture->bytes, data);
    EXPECT_EQ (tags->picture->mimeType, "image/jpeg");

    // The first picture that decodes wins, whatever its type.
    const auto other = base64 (flacPictureBody (3, "image/png", "", pictureBytes (10, 9)));
    const auto both = read (flacFile (flacBlock (comment, vorbisComments ({ "metadata_block_picture=" + encoded,
                                                                             "metadata_block_picture=" + other }),
                                                 true)));
    // The back cover stays although a front cover follows, so the preference tested for picture
    // blocks does not apply to pictures held in comments.
    EXPECT_EQ (both->picture->bytes, data);
}

TEST (FlacTagReader, walkEndsAtTheLastBlockOrTheFirstBlockThatDoesNotFit)
{
    const auto lastBitSet = read (flacFile (flacBlock (comment, vorbisComments ({ "TITLE=One" }), true)
                                            + flacBlock (comment, vorbisComments ({ "ARTIST=Never" }), true)));
    EXPECT_EQ (lastBitSet->title, "One");
    EXPECT_FALSE (lastBitSet->artist.has_value());

    // One byte is taken from the end, so the second block is shorter than its header says. It is
    // dropped whole, while the title read before it is kept.
    auto cut = flacFile (flacBlock (comment, vorbisComments ({ "TITLE=One" })) + flacBlock (comment, vorbisComments ({ "ARTIST=Cut" }), true));
    cut.pop_back();
    const auto truncated = read (cut);
    EXPECT_EQ (truncated->title, "One");
    EXPECT_FALSE (truncated->artist.has_value());

    // A comment count larger than the comments there stops at the last whole one.
    Bytes lying = vorbisComments ({ "TITLE=Real" });
    // Four bytes of vendor length and seven of vendor text come before the comment count, whose
    // low byte is first. Byte 11 therefore turns a count of 1 into 200.
    lying[4 + 7] = 200;
    EXPECT_EQ (read (flacFile (flacBlock (comment, lying, true)))->title, "Real");
}

TEST (FlacTagReader, onlyABufferThatStartsWithTheMarkerGivesAValue)
{
    EXPECT_FALSE (read (bytesOf ("fLa")).has_value());
    EXPECT_FALSE (read (bytesOf ("ID3\x03")).has_value());
    // The marker alone is enough for a value, so callers can tell a FLAC file without tags from
    // data that is not FLAC.
    const auto bare = read (bytesOf ("fLaC"));
    ASSERT_TRUE (bare.has_value());
    EXPECT_FALSE (hasAnyTag (*bare));
}

TEST (FlacTagReader, commentTextIsMadeValidUtf8)
{
    EXPECT_EQ (read (flacFile (flacBlock (comment, vorbisComments ({ "TITLE=Caf\xE9" }), true)))->title, "Caf\xEF\xBF\xBD");
}
