/*
 * Builds small RIFF WAVE files in memory with the tag fixtures and checks what readWavTags takes
 * from them. The reader walks the chunks in file order and collects fields from the INFO list and
 * from an embedded ID3v2 tag; a field already set is kept, so the earlier chunk wins. A chunk that
 * does not fit ends the walk but keeps what was read, and input that is not RIFF WAVE gives no
 * value.
 */
#include "core/library/Id3v2TagReader.h"
#include "core/library/WavTagReader.h"
#include "library/TagFixtures.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
std::optional<EmbeddedTags> read (const Bytes& b)
{
    return readWavTags (b.data(), b.size());
}

Bytes samples (std::size_t count)
{
    return riffChunk ("data", Bytes (count, 0x11));
}
} // namespace

TEST (WavTagReader, readsTheInfoList)
{
    // The 101 sample bytes are followed by a pad byte, which the reader must step over to find the
    // list. Genre "(17)" is the ID3v1 number for Rock, "5/9" keeps only the 5, and the later ITRK
    // does not replace it.
    const auto tags = read (wavFile (samples (101)
                                     + infoList ({ { "INAM", "Odd title" }, { "IART", " Artist " }, { "IPRD", "Album" }, { "IGNR", "(17)" },
                                                   { "IPRT", "5/9" }, { "ITRK", "6" }, { "ICRD", "1987-01-01" }, { "ICMT", "ignored" } })));
    ASSERT_TRUE (tags.has_value());
    EXPECT_EQ (tags->title, "Odd title");
    EXPECT_EQ (tags->artist, "Artist");
    EXPECT_EQ (tags->album, "Album");
    EXPECT_EQ (tags->genre, "Rock");
    EXPECT_EQ (tags->trackNumber, 5);
    EXPECT_EQ (tags->year, 1987);
}

TEST (WavTagReader, genreThatNamesNothingIsPresentAndEmpty)
{
    // The first IGNR settles the genre although its number has no name, so "Jazz" must not fill
    // it.
    const auto tags = read (wavFile (infoList ({ { "IGNR", "(200)" }, { "IGNR", "Jazz" } })));
    EXPECT_EQ (tags->genre, "");
}

TEST (WavTagReader, chunkOrderDecidesBetweenInfoAndId3)
{
    const auto id3 = riffChunk ("id3 ", id3Tag (3, id3Text (3, "TIT2", "Id3 title") + id3Text (3, "TPE1", "Id3 artist")
                                                  + id3Picture (3, 3, pictureBytes (9))));
    const auto info = infoList ({ { "INAM", "Info title" } });

    const auto infoFirst = read (wavFile (info + id3));
    EXPECT_EQ (infoFirst->title, "Info title");
    EXPECT_EQ (infoFirst->artist, "Id3 artist");
    EXPECT_EQ (infoFirst->picture->bytes, pictureBytes (9));

    const auto id3First = read (wavFile (id3 + info));
    EXPECT_EQ (id3First->title, "Id3 title");

    const auto upper = read (wavFile (riffChunk ("ID3 ", id3Tag (4, id3Text (4, "TALB", "Upper")))));
    EXPECT_EQ (upper->album, "Upper");
}

TEST (WavTagReader, chunksThatDoNotFitEndTheWalk)
{
    // A "data" chunk larger than the buffer hides everything after it.
    auto big = wavFile (samples (10) + infoList ({ { "INAM", "Early" } }) + bytesOf ("data") + u32le (1 << 30) + Bytes (16, 0)
                        + infoList ({ { "IART", "Late" } }));
    const auto tags = read (big);
    EXPECT_EQ (tags->title, "Early");
    EXPECT_FALSE (tags->artist.has_value());

    // A last chunk of odd size without its pad byte is still read, and the walk ends there.
    const auto unpadded = read (wavFile (riffChunk ("LIST", bytesOf ("INFO") + riffChunk ("INAM", bytesOf ("Odd"), false), false)));
    EXPECT_EQ (unpadded->title, "Odd");

    // An INFO item whose text runs past the list ends the list only.
    const Bytes brokenList = riffChunk ("LIST", bytesOf ("INFO") + bytesOf ("INAM") + u32le (50) + bytesOf ("short"));
    // The item claims 50 bytes where 5 are left. The next chunk is still found, because its place
    // follows from the size of the list and not of the item.
    const auto broken = read (wavFile (brokenList + riffChunk ("id3 ", id3Tag (3, id3Text (3, "TPE1", "Still read")))));
    EXPECT_FALSE (broken->title.has_value());
    EXPECT_EQ (broken->artist, "Still read");
}

TEST (WavTagReader, onlyRiffWaveGivesAValue)
{
    auto file = wavFile (infoList ({ { "INAM", "x" } }));
    EXPECT_TRUE (read (file).has_value());
    for (const char* marker : { "RIFX", "RF64", "BW64", "riff" })
    {
        auto other = file;
        std::copy (marker, marker + 4, other.begin());
        EXPECT_FALSE (read (other).has_value()) << marker;
    }
    auto notWave = file;
    // Byte 8 starts the form type, after "RIFF" and the 4-byte size.
    notWave[8] = 'A';
    EXPECT_FALSE (read (notWave).has_value());
    EXPECT_FALSE (read (bytesOf ("RIFF\0\0\0\0WAV")).has_value());
}

TEST (WavTagReader, infoTextIsMadeValidUtf8)
{
    // Neither 0xFC nor 0xDF forms a UTF-8 sequence here, so each becomes one U+FFFD, the bytes EF
    // BF BD.
    EXPECT_EQ (read (wavFile (infoList ({ { "INAM", "Gr\xFC\xDF" } })))->title, "Gr\xEF\xBF\xBD\xEF\xBF\xBD");
}
