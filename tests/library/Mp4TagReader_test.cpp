/*
 * Feeds readMp4Tags with MP4 buffers assembled in memory and compares the fields that come back.
 * The fixtures nest from the inside out: a value goes into a data box, that into an item, the
 * items into a list, and the list into a file. The tests separate two kinds of failure: no value
 * at all when the buffer does not open like an MP4, and a value with empty fields when it does but
 * holds no usable tags.
 */
#include "core/library/Mp4TagReader.h"
#include "library/TagFixtures.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
std::optional<EmbeddedTags> read (const Bytes& b)
{
    return readMp4Tags (b.data(), b.size());
}

Bytes binaryItem (std::string_view code, const Bytes& value)
{
    return box (code, mp4Data (0, value));
}

Bytes allItems()
{
    // Literals such as "\xA9" "ART" are split because a hex escape takes every hex digit after it:
    // "\xA9A" would be one oversized escape. "\xA9nam" needs no split, as n is not a hex digit.
    // The track value 0, 0, 0, 4, 0, 12 holds number 4 of 12, each as a big-endian pair after two
    // leading bytes.
    return mp4TextItem ("\xA9nam", " Title ") + mp4TextItem ("\xA9" "ART", "Artist") + mp4TextItem ("\xA9" "alb", "Album")
           + mp4TextItem ("aART", "Band") + mp4TextItem ("\xA9gen", "Jazz") + mp4TextItem ("\xA9" "day", "2004-05-06T00:00:00Z")
           + binaryItem ("trkn", Bytes { 0, 0, 0, 4, 0, 12, 0, 0 }) + binaryItem ("disk", Bytes { 0, 0, 0, 1, 0, 2 })
           + box ("tmpo", mp4Data (21, u16be (97))) + box ("covr", mp4Data (14, pictureBytes (50)))
           + box ("gnre", mp4Data (0, u16be (18)));
}
} // namespace

TEST (Mp4TagReader, readsEveryItem)
{
    const auto tags = read (mp4File (allItems()));
    ASSERT_TRUE (tags.has_value());
    EXPECT_EQ (tags->title, "Title");
    EXPECT_EQ (tags->artist, "Artist");
    EXPECT_EQ (tags->album, "Album");
    EXPECT_EQ (tags->albumArtist, "Band");
    // The numeric genre item comes last in the list and does not replace the text genre read
    // before it.
    EXPECT_EQ (tags->genre, "Jazz");
    EXPECT_EQ (tags->year, 2004);
    EXPECT_EQ (tags->trackNumber, 4);
    EXPECT_EQ (tags->discNumber, 1);
    EXPECT_EQ (tags->bpm, 97.0);
    ASSERT_TRUE (tags->picture.has_value());
    EXPECT_EQ (tags->picture->mimeType, "image/png");
    EXPECT_EQ (tags->picture->bytes, pictureBytes (50));
}

TEST (Mp4TagReader, itemRules)
{
    // Each item breaks or tests one rule. The track value has three bytes, so its 16-bit number is
    // cut off; a tempo of zero counts as none; of two covers the first is kept; a title marked as
    // binary and a disc number marked as text are both ignored.
    const auto tags = read (mp4File (mp4TextItem ("\xA9gen", "  ") + mp4TextItem ("\xA9gen", "Later")
                                     + binaryItem ("trkn", Bytes { 0, 0, 9 }) + binaryItem ("tmpo", u16be (0))
                                     + box ("covr", mp4Data (13, pictureBytes (5, 1))) + box ("covr", mp4Data (14, pictureBytes (5, 2)))
                                     + binaryItem ("\xA9nam", bytesOf ("binary title")) + mp4TextItem ("disk", "text disc")
                                     + box ("\xA9" "ART", box ("name", Bytes (4, 0)) + box ("data", Bytes (8, 0)) + mp4Data (1, bytesOf ("Third box")))));
    EXPECT_EQ (tags->genre, ""); // present and empty, so the later genre is ignored
    EXPECT_FALSE (tags->trackNumber.has_value());
    EXPECT_FALSE (tags->bpm.has_value());
    EXPECT_EQ (tags->picture->mimeType, "image/jpeg");
    EXPECT_EQ (tags->picture->bytes, pictureBytes (5, 1));
    EXPECT_FALSE (tags->title.has_value());
    EXPECT_FALSE (tags->discNumber.has_value());
    EXPECT_EQ (tags->artist, "Third box"); // non-data children and data boxes of 16 bytes are passed over
}

TEST (Mp4TagReader, boxSizeForms)
{
    const auto items = mp4TextItem ("\xA9nam", "Found");
    const auto ftyp = box ("ftyp", bytesOf ("M4A ") + u32be (0));
    const auto moov = box ("moov", box ("udta", mp4Meta (items)));

    // A 64-bit size, on a box passed over and on a box walked into.
    EXPECT_EQ (read (ftyp + box64 ("free", Bytes (40, 0)) + moov)->title, "Found");
    EXPECT_EQ (read (ftyp + box64 ("moov", box ("udta", mp4Meta (items))))->title, "Found");

    // Size 0 runs to the end of the buffer.
    Bytes toEnd = ftyp + u32be (0) + bytesOf ("moov") + box ("udta", mp4Meta (items));
    EXPECT_EQ (read (toEnd)->title, "Found");

    // The "moov" after a large "mdat" is still found.
    EXPECT_EQ (read (ftyp + box ("mdat", Bytes (200000, 0xAA)) + moov)->title, "Found");

    // A box that claims more than the buffer holds is walked over what there is.
    Bytes claimsMore = ftyp + moov;
    // Box sizes are big-endian, so offset 3 is the lowest byte of the moov size. That byte has to
    // stay below 156 before the addition, or it would wrap and claim less instead of more.
    claimsMore[ftyp.size() + 3] += 100;
    EXPECT_EQ (read (claimsMore)->title, "Found");

    // A size below its header length ends the walk.
    EXPECT_FALSE (hasAnyTag (*read (ftyp + u32be (4) + bytesOf ("free") + moov)));
    // Size 1 means that a 64-bit size follows the type, which makes the header 16 bytes long, so
    // 12 is too small here although it would do for a plain 8-byte header.
    EXPECT_FALSE (hasAnyTag (*read (ftyp + u32be (1) + bytesOf ("free") + u64be (12) + moov)));
}

TEST (Mp4TagReader, metaBoxOfFourBytesIsNotEntered)
{
    const auto ftyp = box ("ftyp", bytesOf ("M4A ") + u32be (0));
    // The body of a meta box starts with four bytes of version and flags before its children, so
    // this one has no room for a child.
    const auto bare = read (ftyp + box ("moov", box ("meta", u32be (0))));
    ASSERT_TRUE (bare.has_value());
    EXPECT_FALSE (hasAnyTag (*bare));
    // "ilst" directly inside "moov" is read, since the walk reads an item list wherever it meets one.
    EXPECT_EQ (read (ftyp + box ("moov", box ("ilst", mp4TextItem ("\xA9nam", "x"))))->title, "x");
}

TEST (Mp4TagReader, nestingStopsAtNineLevels)
{
    // With seven moov boxes, meta is the eighth box down and ilst the ninth; one more moov pushes
    // ilst to the tenth, which is not reached.
    const auto nested = [] (int moovLevels) {
        Bytes inner = mp4Meta (mp4TextItem ("\xA9nam", "Deep"));
        for (int i = 0; i < moovLevels; ++i)
            inner = box ("moov", inner);
        return box ("ftyp", bytesOf ("M4A ")) + inner;
    };
    EXPECT_EQ (read (nested (7))->title, "Deep"); // "ilst" walked at the ninth level
    EXPECT_FALSE (read (nested (8))->title.has_value());
}

TEST (Mp4TagReader, itemsThatDoNotFitEndTheList)
{
    // The second item claims 1000 bytes, far more than the list has left. Unlike an outer box that
    // claims too much, it is dropped, while items read before it stay.
    Bytes items = mp4TextItem ("\xA9nam", "Kept") + u32be (1000) + bytesOf ("\xA9" "ART") + mp4Data (1, bytesOf ("Lost"));
    const auto tags = read (mp4File (items));
    EXPECT_EQ (tags->title, "Kept");
    EXPECT_FALSE (tags->artist.has_value());
}

TEST (Mp4TagReader, onlyKnownFirstBoxesGiveAValue)
{
    for (const char* first : { "ftyp", "moov", "free", "mdat" })
        EXPECT_TRUE (read (box (first, Bytes (8, 0))).has_value()) << first;
    EXPECT_FALSE (read (box ("wide", Bytes (8, 0))).has_value());
    // The split keeps the f of "fty" out of the \x08 escape.
    EXPECT_FALSE (read (bytesOf ("\0\0\0\x08" "fty")).has_value());
    EXPECT_FALSE (read ({}).has_value());
}

TEST (Mp4TagReader, itemTextIsMadeValidUtf8)
{
    // 0xC0 cannot occur in valid UTF-8. It becomes U+FFFD, the bytes EF BF BD, and its neighbours
    // stay.
    EXPECT_EQ (read (mp4File (mp4TextItem ("\xA9nam", "x\xC0y")))->title, "x\xEF\xBF\xBDy");
}
