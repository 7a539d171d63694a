/*
 * Checks that the tag readers give the same result from a window of a file as from a buffer in
 * memory, and that reads outside the available bytes fail cleanly. ByteCursor is tried first on
 * its own, then the four tag formats through FileWindowByteSource, then a window that promises
 * more than its file holds.
 */
#include "core/library/ByteCursor.h"
#include "core/library/FlacTagReader.h"
#include "core/library/Id3v2TagReader.h"
#include "core/library/Mp4TagReader.h"
#include "core/library/WavTagReader.h"
#include "library/TagFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
// A temporary file holding `bytes`, open for reading.
class TempFile
{
public:
    explicit TempFile (const Bytes& bytes)
    {
        char name[] = "/tmp/tavro-bytesource-XXXXXX";
        // mkstemp replaces the X characters in place, so name must be a writable array and is
        // copied to path afterwards.
        descriptor = ::mkstemp (name);
        path = name;
        EXPECT_GE (descriptor, 0);
        EXPECT_EQ (::write (descriptor, bytes.data(), bytes.size()), static_cast<ssize_t> (bytes.size()));
    }
    ~TempFile()
    {
        ::close (descriptor);
        ::unlink (path.c_str());
    }
    int fd() const { return descriptor; }

private:
    int descriptor = -1;
    std::string path;
};
} // namespace

TEST (ByteCursor, readsStayInsideTheRangeAndFailedReadsDoNotMove)
{
    const Bytes data { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    ByteCursor cursor (data.data(), data.size());
    EXPECT_EQ (cursor.readU16BE(), 0x0102u);
    EXPECT_EQ (cursor.readU24BE(), 0x030405u);
    // The reads take 2, 3 and 4 bytes and so use up all 9. Read as little-endian, the last four, 6
    // 7 8 9, give 0x09080706.
    EXPECT_EQ (cursor.readU32LE(), 0x09080706u);
    EXPECT_FALSE (cursor.readU8().has_value());
    EXPECT_EQ (cursor.position(), 9u);

    EXPECT_TRUE (cursor.seek (2));
    EXPECT_FALSE (cursor.readU64BE().has_value()); // 7 left
    EXPECT_EQ (cursor.position(), 2u);
    EXPECT_FALSE (cursor.seek (10));
    EXPECT_EQ (cursor.position(), 2u);
    // The end itself is a valid position, where reading zero bytes succeeds; 10 is past it.
    EXPECT_TRUE (cursor.seek (9));
    EXPECT_EQ (cursor.readBytes (0), Bytes {});

    cursor.seek (1);
    EXPECT_EQ (cursor.readU64BE(), 0x0203040506070809ull);
    cursor.seek (4);
    EXPECT_FALSE (cursor.skip (~std::uint64_t (0))); // no wrap-around: goes to the end
    EXPECT_EQ (cursor.position(), 9u);
    cursor.seek (4);
    // Position 4 plus this length would wrap round to 1 and seem to fit. Unlike skip, the failed
    // read leaves the position alone.
    EXPECT_FALSE (cursor.readString (~std::uint64_t (0) - 2).has_value());
    EXPECT_EQ (cursor.position(), 4u);

    const auto inner = cursor.window (3, 100);
    // The length asked for is cut to what is left: 9 - 3 = 6.
    EXPECT_EQ (inner.length(), 6u);
    ByteCursor nothing (nullptr, 50);
    // A null buffer holds nothing, whatever length it is given, so even zero bytes are refused.
    EXPECT_FALSE (nothing.has (0));
}

TEST (FileWindowByteSource, readersGiveTheSameResultsFromAFileAsFromMemory)
{
    // Large pictures and data blocks put tags far apart, and in the MP4 and WAV files behind the
    // bulk of the data, so a reader has to move a long way through the file.
    const Bytes fixtures[] = {
        id3Tag (3, id3Text (3, "TIT2", "Title") + id3Picture (3, 3, pictureBytes (200000)) + id3Text (3, "TPE1", "Artist")),
        flacFile (flacBlock (4, vorbisComments ({ "TITLE=T", "ARTIST=A" })) + flacBlock (6, flacPictureBody (3, "image/png", "", pictureBytes (70000)), true)),
        box ("ftyp", bytesOf ("M4A ")) + box ("mdat", Bytes (300000, 1))
            + box ("moov", box ("udta", mp4Meta (mp4TextItem ("\xA9nam", "Late") + box ("covr", mp4Data (13, pictureBytes (40000)))))),
        wavFile (infoList ({ { "INAM", "Wav" } }) + riffChunk ("data", Bytes (150001, 2)) + riffChunk ("id3 ", id3Tag (4, id3Text (4, "TALB", "Chunk")))),
    };
    using Reader = std::optional<EmbeddedTags> (*) (const std::uint8_t*, std::size_t);
    using SourceReader = std::optional<EmbeddedTags> (*) (const ByteSource&);
    // The pointer types choose between the two overloads of each name. The order must match
    // fixtures, since both are read with the same index.
    const std::pair<Reader, SourceReader> readers[] = {
        { readId3v2Tags, readId3v2Tags }, { readFlacTags, readFlacTags }, { readMp4Tags, readMp4Tags }, { readWavTags, readWavTags },
    };

    for (std::size_t i = 0; i < std::size (fixtures); ++i)
    {
        SCOPED_TRACE (i);
        const auto& bytes = fixtures[i];
        const auto [fromMemory, fromSource] = readers[i];
        const auto expected = fromMemory (bytes.data(), bytes.size());
        ASSERT_TRUE (expected.has_value());
        // Makes sure that equal results below aren't just equally empty.
        ASSERT_TRUE (hasAnyTag (*expected));

        // The extra zero bytes lie behind the window and must not affect the result.
        TempFile file (bytes + Bytes (1000, 0));
        EXPECT_EQ (fromSource (FileWindowByteSource (file.fd(), 0, bytes.size())), expected);

        // A window shorter than the file sees only its own bytes, as a shorter buffer would.
        const auto shortLength = bytes.size() * 2 / 3;
        EXPECT_EQ (fromSource (FileWindowByteSource (file.fd(), 0, shortLength)), fromMemory (bytes.data(), shortLength));

        // A window that starts inside the file.
        TempFile shifted (Bytes (777, 9) + bytes);
        // Offsets count from the window's start, so the 777 bytes in front must not shift
        // anything.
        EXPECT_EQ (fromSource (FileWindowByteSource (shifted.fd(), 777, bytes.size())), expected);
    }
}

TEST (FileWindowByteSource, aFileShorterThanItsWindowFailsReadsPastItsEnd)
{
    TempFile file (Bytes { 1, 2, 3, 4, 5, 6, 7, 8 });
    FileWindowByteSource source (file.fd(), 0, 100); // the file shrank after its size was taken
    std::uint8_t out[8] {};
    EXPECT_TRUE (source.copy (4, 4, out));
    EXPECT_EQ (out[0], 5);
    // Bytes 6 and 7 exist but 8 and 9 don't: a partly available range fails as a whole. The next
    // read also runs past the window, and zero bytes at its very end succeed.
    EXPECT_FALSE (source.copy (6, 4, out));
    EXPECT_FALSE (source.copy (90, 20, out));
    EXPECT_TRUE (source.copy (100, 0, out));
}
