/*
 * Checks the path from an audio file to a metadata record: file name guesses, embedded tags,
 * decoder metadata and the content hash. Pure functions are called directly with tables or
 * hand-built records. The fixture tests instead build a small file in memory, write it into a
 * folder that lives for one test, and hand it to the service. Many expected values are computed
 * here from the same inputs, such as frame counts or the hashed byte ranges, so a fixture and its
 * expectation must change together.
 */
#include "core/library/MetadataService.h"
#include "core/library/Sha256.h"
#include "library/TagFixtures.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <fcntl.h>
#include <fstream>
#include <tuple>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
// Gives each test its own folder and its own service, so no file or service object carries over
// from one test to the next.
class MetadataServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the folder still has to be created. The
        // fatal assertion keeps the test body from running without it.
        folder = juce::File::createTempFile ("metadata");
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Creates parent folders as needed, because the folder name is itself an input: "Live/x.wav"
    // makes "Live" the album candidate. A second write to the same path replaces the content,
    // which the tests with loops rely on.
    juce::File write (const juce::String& relativePath, const Bytes& bytes)
    {
        const auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        if (bytes.empty())
            EXPECT_TRUE (file.replaceWithText ({})); // replaceWithData deletes the file for no data
        else
            EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    juce::File folder;
    MetadataService service;
};

// A PCM WAV of `frames` 16-bit mono frames at 44.1 kHz, with `chunks` after the samples.
Bytes pcmWav (std::size_t frames, const Bytes& chunks = {})
{
    // Two zero bytes per frame, so 44100 frames become 88200 bytes and last one second. Extra
    // chunks must already be complete RIFF chunks, as they are appended as they are.
    return wavFile (riffChunk ("data", Bytes (frames * 2, 0)) + chunks);
}

// `count` silent mono frames of one MPEG version (header bits 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5) and
// layer, no CRC, no padding: all-zero side information or allocation decodes as silence.
Bytes silentMpegFrames (std::uint32_t versionBits, int layer, std::uint32_t bitRateIndex, std::uint32_t sampleRateIndex,
                        std::size_t frameBytes, std::size_t count)
{
    // The layer is stored as 4 minus its number, the set bit 16 means no CRC, and 3 in bits 6 and
    // 7 means mono. Version bits 3, layer 3, bit rate index 9 and sample rate index 2 give
    // 0xFFFB98C0.
    const auto header = 0xFFE00000u | versionBits << 19 | std::uint32_t (4 - layer) << 17 | 1u << 16 | bitRateIndex << 12
                      | sampleRateIndex << 10 | 3u << 6;
    // frameBytes counts the four header bytes, so it must be at least 4. It must also match the
    // length the header implies, or a decoder looks for the next header in the wrong place: 128
    // kbit/s at 32 kHz in MPEG-1 layer 3 is 144 * 128000 / 32000 = 576 bytes.
    Bytes frame = u32be (header) + Bytes (frameBytes - 4, 0);
    Bytes frames;
    for (std::size_t i = 0; i < count; ++i)
        frames += frame;
    return frames;
}

// Hashes with JUCE rather than the project's own sha256Hex, so an error in that function cannot
// appear on both sides of a comparison.
std::string referenceSha256 (const Bytes& bytes)
{
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();
}
} // namespace

TEST (FileNameGuess, guessesFromCommonNamingPatterns)
{
    struct Case
    {
        const char* name;
        std::optional<int> track;
        std::optional<std::string> artist;
        std::string title;
    };
    // A leading number is a track only when a separator follows and the value fits: "01Song" and
    // "007" stay titles, while "2001" and "00" fall through to the artist. The first " - " splits
    // artist from title, so later ones stay in the title. Only the last extension goes, both slash
    // styles end a folder, and a name with nothing left becomes "Unknown".
    const Case table[] = {
        { "01 - Artist - Title.mp3", 1, "Artist", "Title" },
        { "1. Song.flac", 1, std::nullopt, "Song" },
        { "2001 - A Space Odyssey.ogg", std::nullopt, "2001", "A Space Odyssey" },
        { "01Song.mp3", std::nullopt, std::nullopt, "01Song" },
        { "007.wav", std::nullopt, std::nullopt, "007" },
        { ".mp3", std::nullopt, std::nullopt, ".mp3" },
        { "/music/Band/03 Tune.mp3", 3, std::nullopt, "Tune" },
        { "C:\\Music\\12_Intro.wav", 12, std::nullopt, "Intro" },
        { "00 - Hidden.mp3", std::nullopt, "00", "Hidden" },
        { "01 -.mp3", 1, std::nullopt, "Unknown" },
        { "   .mp3", std::nullopt, std::nullopt, "Unknown" },
        { "", std::nullopt, std::nullopt, "Unknown" },
        { "Artist - Title - Live.mp3", std::nullopt, "Artist", "Title - Live" },
        { " - Title.mp3", std::nullopt, std::nullopt, "- Title" },
        { "Title - .mp3", std::nullopt, std::nullopt, "Title -" },
        { "a.b.c.mp3", std::nullopt, std::nullopt, "a.b.c" },
        { "05-_-Track.mp3", 5, std::nullopt, "Track" },
    };
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        const auto guess = guessTagsFromFileName (c.name);
        EXPECT_EQ (guess.trackNumber, c.track);
        EXPECT_EQ (guess.artist, c.artist);
        EXPECT_EQ (guess.title, c.title);
    }
}

// Decoder metadata ranks below what the record already holds: it fills gaps and replaces nothing.
// Values are trimmed first, so a blank artist counts as absent.
TEST (MetadataRecord, applyReaderMetadataFillsOnlyWhatIsEmptyFromExactKeys)
{
    juce::StringPairArray metadata;
    metadata.set ("title", "  Decoder title ");
    metadata.set ("artist", "   ");
    metadata.set ("genre", "Jazz");
    // Only the number before the slash is the track, so "4/10" gives 4. Likewise the date below
    // gives just its leading year.
    metadata.set ("track", "4/10");
    metadata.set ("date", "1970-01-01");

    ExtractedMetadata record;
    record.album = "Kept";
    applyReaderMetadata (metadata, record);
    EXPECT_EQ (record.title, "Decoder title");
    EXPECT_EQ (record.artist, "");
    EXPECT_EQ (record.album, "Kept");
    EXPECT_EQ (record.genre, "Jazz");
    EXPECT_EQ (record.trackNumber, 4);
    EXPECT_EQ (record.year, 1970);

    // A StringPairArray ignores case in its lookups by default, so a plain lookup of "title" would
    // find "TITLE". The empty title expected below requires the keys to be compared exactly.
    juce::StringPairArray otherCase;
    otherCase.set ("TITLE", "Upper");
    otherCase.set ("album", "Other");
    otherCase.set ("track", "9");
    ExtractedMetadata filled;
    filled.trackNumber = 2;
    filled.album = "Tagged";
    applyReaderMetadata (otherCase, filled);
    EXPECT_EQ (filled.title, "");
    EXPECT_EQ (filled.album, "Tagged");
    EXPECT_EQ (filled.trackNumber, 2);
}

TEST (MetadataRecord, applyReaderMetadataFallsBackToTheOggReadersNames)
{
    // The Ogg reader hands each byte of a comment over as one character: "\xC3\xBC" is one UTF-8 letter.
    juce::StringPairArray metadata;
    metadata.set ("title", "Own key");
    // The plain key wins when both are present. The blank "artist" below does not count as
    // present, so its id3 counterpart is used.
    metadata.set ("id3title", "Ogg name");
    metadata.set ("artist", "  ");
    metadata.set ("id3artist", juce::String::charToString (0xC3) + juce::String::charToString (0xBC) + " ");
    // 0xE9 opens a three-byte UTF-8 sequence, but "t" cannot continue one. The text is therefore
    // taken as Latin-1 and each 0xE9 becomes the two bytes C3 A9.
    metadata.set ("id3album", juce::String::charToString (0xE9) + "t" + juce::String::charToString (0xE9));
    metadata.set ("id3genre", "Dub");
    metadata.set ("id3trackNumber", "9/12");
    metadata.set ("id3date", "2005-03-01");

    ExtractedMetadata record;
    applyReaderMetadata (metadata, record);
    EXPECT_EQ (record.title, "Own key");
    EXPECT_EQ (record.artist, "\xC3\xBC");
    EXPECT_EQ (record.album, "\xC3\xA9t\xC3\xA9") << "bytes that are no UTF-8 read as Latin-1";
    EXPECT_EQ (record.genre, "Dub");
    EXPECT_EQ (record.trackNumber, 9);
    EXPECT_EQ (record.year, 2005);
}

// Embedded tags rank above the record's current content, the reverse of applyReaderMetadata. What
// counts is whether the optional field is set, not whether it has text: the empty genre clears
// "Old genre", while the unset artist leaves "Untouched" alone.
TEST (MetadataRecord, applyTagsOverwritesWithEveryPresentField)
{
    EmbeddedTags tags;
    tags.title = "T";
    tags.genre = "";
    tags.bpm = 99.0;
    tags.picture = EmbeddedArtwork { "image/png", { 1 } };
    ExtractedMetadata record;
    record.title = "Old";
    record.genre = "Old genre";
    record.artist = "Untouched";
    applyTags (tags, record);
    EXPECT_EQ (record.title, "T");
    EXPECT_EQ (record.genre, "");
    EXPECT_EQ (record.artist, "Untouched");
    EXPECT_EQ (record.bpm, 99.0);
    EXPECT_EQ (record.artwork, tags.picture);
}

TEST_F (MetadataServiceTest, registersTheBasicDecodersInOrder)
{
    auto& formats = service.formatManager();
    // Further formats may follow the five, but fewer would make the indexing below reach past the
    // end, so this check is fatal.
    ASSERT_GE (formats.getNumKnownFormats(), 5);
    const char* names[] = { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file", "MP3 file" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (formats.getKnownFormat (i)->getFormatName(), names[i]);
    // The list is wider than the decoders above: .m4a, for one, is listed because its tags can be
    // read even though its audio cannot be decoded here. The order is compared too.
    EXPECT_EQ (MetadataService::supportedExtensions(),
               (std::vector<std::string> { ".mp3", ".wav", ".flac", ".m4a", ".aac", ".aiff", ".aif", ".ogg", ".wma" }));
}

// The decision rests on the extension, in either case, and on the file type. Content plays no
// part: one meaningless byte or an empty file is enough for true.
TEST_F (MetadataServiceTest, canReadNeedsARegularFileWithASupportedExtension)
{
    EXPECT_TRUE (MetadataService::canRead (write ("SONG.MP3", { 1 })));
    EXPECT_TRUE (MetadataService::canRead (write ("a.Flac", { 1 })));
    EXPECT_TRUE (MetadataService::canRead (write ("empty.wav", {})));
    EXPECT_FALSE (MetadataService::canRead (write ("notes.txt", { 1 })));
    EXPECT_FALSE (MetadataService::canRead (write ("noextension", { 1 })));
    EXPECT_FALSE (MetadataService::canRead (write ("song.mp3.part", { 1 })));
    EXPECT_FALSE (MetadataService::canRead (folder.getChildFile ("absent.mp3")));

    const auto directory = folder.getChildFile ("album.flac");
    ASSERT_TRUE (directory.createDirectory());
    EXPECT_FALSE (MetadataService::canRead (directory));

    const auto fifo = folder.getChildFile ("pipe.mp3");
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // The file type has to be settled before such an open, or the test would hang.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (MetadataService::canRead (fifo));
}

TEST_F (MetadataServiceTest, somethingThatIsNotARegularFileIsMissingWithNothingElse)
{
    // The name and its parent folder would yield a track, an artist, a title and an album if they
    // were parsed. The empty fields below thus show that a missing file gets no guesses from its
    // path.
    const auto directory = folder.getChildFile ("Live").getChildFile ("01 - Band - Tune.mp3");
    ASSERT_TRUE (directory.createDirectory());
    const auto fifo = folder.getChildFile ("02 - Band - Pipe.mp3");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& file : { directory, folder.getChildFile ("absent.mp3"), fifo })
    {
        SCOPED_TRACE (file.getFullPathName());
        const auto record = service.extract (file);
        EXPECT_EQ (record.availability, TrackAvailability::missing);
        EXPECT_EQ (record.codec, "");
        EXPECT_EQ (record.title, "");
        EXPECT_EQ (record.album, "");
        EXPECT_FALSE (record.trackNumber.has_value());
    }
    EXPECT_FALSE (service.contentHash (fifo).has_value());
}

// With no tags, the name supplies track, artist and title, the parent folder supplies the album,
// and the artist doubles as album artist. The codec is the decoder's format name in lower case,
// "WAV file" becoming "wav file".
TEST_F (MetadataServiceTest, untaggedWavTakesItsNamesFromTheFileAndFolder)
{
    const auto record = service.extract (write ("Live/03 - Band - Tune.wav", pcmWav (44100)));
    EXPECT_EQ (record.availability, TrackAvailability::available);
    EXPECT_EQ (record.title, "Tune");
    EXPECT_EQ (record.artist, "Band");
    EXPECT_EQ (record.albumArtist, "Band");
    EXPECT_EQ (record.album, "Live");
    EXPECT_EQ (record.trackNumber, 3);
    EXPECT_EQ (record.codec, "wav file");
    EXPECT_EQ (record.sampleRate, 44100.0);
    EXPECT_DOUBLE_EQ (record.durationSeconds, 1.0);
    EXPECT_EQ (record.channels, 1);
    EXPECT_EQ (record.bitDepth, 16);
    EXPECT_FALSE (record.artwork.has_value());
}

TEST_F (MetadataServiceTest, taggedWavKeepsItsTagsOverTheFileName)
{
    // The tags are spread over two containers: the INFO list holds title, artist and album, the
    // ID3 chunk the album artist and the cover. Both must be merged into one record. The file name
    // disagrees on title and artist, so a guess that slipped through would show.
    const auto record = service.extract (
        write ("Live/03 - Band - Tune.wav",
               pcmWav (100, infoList ({ { "INAM", "Real title" }, { "IART", "Real artist" }, { "IPRD", "Real album" } })
                                + riffChunk ("id3 ", id3Tag (3, id3Text (3, "TPE2", "Album band") + id3Picture (3, 3, pictureBytes (64)))))));
    EXPECT_EQ (record.title, "Real title");
    EXPECT_EQ (record.artist, "Real artist");
    EXPECT_EQ (record.album, "Real album");
    EXPECT_EQ (record.albumArtist, "Album band");
    EXPECT_FALSE (record.trackNumber.has_value()); // with title and artist tagged, the file name is not consulted
    ASSERT_TRUE (record.artwork.has_value());
    EXPECT_EQ (record.artwork->bytes, pictureBytes (64));
}

// The length is frames times samples per frame over the sample rate. Layer 3 holds 1152 samples in
// MPEG-1 but 576 in MPEG-2 and 2.5, so using one constant would double or halve some results.
TEST_F (MetadataServiceTest, mp3LengthCountsTheSamplesEachVersionAndLayerPutsInAFrame)
{
    struct Case
    {
        const char* name;
        std::uint32_t versionBits;
        int layer;
        std::uint32_t bitRateIndex, sampleRateIndex;
        std::size_t frameBytes;
        double sampleRate;
        int samplesPerFrame;
    };
    // Each frameBytes follows from its row's indexes, rounded down to whole slots. The first row
    // is 32 kbit/s at 44.1 kHz in layer 1: 12 * 32000 / 44100 is 8 slots of four bytes, so 32.
    const Case cases[] = {
        { "mpeg1-layer1-44100", 3, 1, 1, 0, 32, 44100, 384 },
        { "mpeg1-layer2-48000", 3, 2, 1, 1, 96, 48000, 1152 },
        { "mpeg1-layer3-32000", 3, 3, 9, 2, 576, 32000, 1152 },
        { "mpeg2-layer1-22050", 2, 1, 1, 0, 68, 22050, 384 },
        { "mpeg2-layer2-24000", 2, 2, 8, 1, 384, 24000, 1152 },
        { "mpeg2-layer3-22050", 2, 3, 4, 0, 104, 22050, 576 },
        { "mpeg2-layer3-16000", 2, 3, 8, 2, 288, 16000, 576 },
        { "mpeg25-layer2-8000", 0, 2, 1, 2, 144, 8000, 1152 },
        { "mpeg25-layer3-11025", 0, 3, 4, 0, 208, 11025, 576 },
        { "mpeg25-layer3-8000", 0, 3, 2, 2, 144, 8000, 576 },
    };
    constexpr std::size_t frameCount = 50;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto frames = silentMpegFrames (c.versionBits, c.layer, c.bitRateIndex, c.sampleRateIndex, c.frameBytes, frameCount);
        // For the 32 kHz row this is 50 * 1152 / 32000 = 1.8 seconds.
        const auto expected = double (frameCount * std::size_t (c.samplesPerFrame)) / c.sampleRate;
        // Each stream is tried bare and behind an ID3 tag with the same expected length, so the
        // tag's bytes must not be counted as audio.
        for (const auto& bytes : { frames, id3Tag (3, id3Text (3, "TIT2", "Tagged")) + frames })
        {
            const auto record = service.extract (write (juce::String (c.name) + ".mp3", bytes));
            EXPECT_EQ (record.availability, TrackAvailability::available);
            EXPECT_EQ (record.sampleRate, c.sampleRate);
            EXPECT_DOUBLE_EQ (record.durationSeconds, expected);
        }
    }
}

TEST_F (MetadataServiceTest, m4aGivesItsTagsButIsUnsupported)
{
    // The track number is the big-endian pair in the last two of the four bytes, here 7. No
    // decoder opens the file, so the audio fields keep their zeros, while the album still comes
    // from the folder.
    const auto record = service.extract (write ("Album/song.m4a", mp4File (mp4TextItem ("\xA9nam", "Mp4 title") + box ("trkn", mp4Data (0, Bytes { 0, 0, 0, 7 })))));
    EXPECT_EQ (record.availability, TrackAvailability::unsupported);
    EXPECT_EQ (record.title, "Mp4 title");
    EXPECT_EQ (record.trackNumber, 7);
    EXPECT_EQ (record.codec, "m4a");
    EXPECT_EQ (record.sampleRate, 0.0);
    EXPECT_EQ (record.channels, 0);
    EXPECT_EQ (record.durationSeconds, 0.0);
    EXPECT_EQ (record.artist, "");
    EXPECT_EQ (record.album, "Album");
}

TEST_F (MetadataServiceTest, m4aWithItsItemsAfterTwelveMebibytesOfSamplesIsReadFromTheEnd)
{
    // ftyp, an mdat that fills the head window, then exactly 12 MiB of "free" and "moov".
    const Bytes ftyp = box ("ftyp", bytesOf ("M4A ") + u32be (0));
    const Bytes moov = box ("moov", box ("udta", mp4Meta (mp4TextItem ("\xA9nam", "At the end"))));
    const std::uint64_t window = 12582912;
    const std::uint64_t mdatSize = window;
    // Makes "free" and "moov" together exactly 12 MiB, so a window of that size at the end of the
    // file starts right on the "free" header. Starting anywhere else, a reader would have no box
    // boundary to walk from.
    const std::uint64_t freeSize = window - moov.size();

    const auto file = folder.getChildFile ("late.m4a");
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE (fd, 0);
    // Only the eight header bytes of "mdat" are written. The pwrite calls leave gaps that read as
    // zeros, so a file of over 24 MiB needs just three small writes.
    const Bytes head = ftyp + u32be (std::uint32_t (mdatSize)) + bytesOf ("mdat");
    const Bytes tail = u32be (std::uint32_t (freeSize)) + bytesOf ("free");
    ASSERT_EQ (::pwrite (fd, head.data(), head.size(), 0), ssize_t (head.size()));
    ASSERT_EQ (::pwrite (fd, tail.data(), tail.size(), off_t (ftyp.size() + mdatSize)), ssize_t (tail.size()));
    ASSERT_EQ (::pwrite (fd, moov.data(), moov.size(), off_t (ftyp.size() + mdatSize + freeSize)), ssize_t (moov.size()));
    ::close (fd);

    // The file name alone would give "late", so this title can only come from the "moov" at the
    // end.
    EXPECT_EQ (service.extract (file).title, "At the end");
}

TEST_F (MetadataServiceTest, fallbackReadersAndTheOrderOfSources)
{
    // A FLAC file that holds an ID3v2 tag and no FLAC metadata.
    const auto flac = service.extract (write ("x/id3.flac", id3Tag (3, id3Text (3, "TIT2", "From ID3"))));
    EXPECT_EQ (flac.title, "From ID3");
    // The tag is read although the decoder finds no audio. A failed decode marks the file
    // unreadable but does not discard the names already found.
    EXPECT_EQ (flac.availability, TrackAvailability::unreadable);
    EXPECT_EQ (flac.codec, "flac");

    // An MP3 whose only frame is a picture: that counts as a tag, the names come from the file.
    const auto mp3 = service.extract (write ("x/04 - Singer - Song.mp3", id3Tag (4, id3Picture (4, 3, pictureBytes (16)))));
    EXPECT_EQ (mp3.title, "Song");
    EXPECT_EQ (mp3.artist, "Singer");
    EXPECT_EQ (mp3.trackNumber, 4);
    EXPECT_TRUE (mp3.artwork.has_value());

    // An MP3 with FLAC metadata blocks is read by the second fallback.
    const auto odd = service.extract (write ("x/odd.mp3", flacFile (flacBlock (4, vorbisComments ({ "TITLE=Flac inside" }), true))));
    EXPECT_EQ (odd.title, "Flac inside");

    // Upper-case extensions are read like lower-case ones; the codec is the extension until a decoder names itself.
    const auto upper = service.extract (write ("x/SONG.MP3", id3Tag (3, id3Text (3, "TIT2", "Loud"))));
    EXPECT_EQ (upper.title, "Loud");
    EXPECT_EQ (upper.codec, "mp3");
    EXPECT_EQ (upper.availability, TrackAvailability::unreadable);

    const auto dotOnly = service.extract (write ("x/.mp3", {}));
    EXPECT_EQ (dotOnly.title, ".mp3");
    EXPECT_EQ (dotOnly.codec, "mp3");

    // Without an extension the file is unsupported rather than unreadable, and the codec stays
    // empty. The title still falls back to the file name.
    const auto noExtension = service.extract (write ("x/README", bytesOf ("text")));
    EXPECT_EQ (noExtension.availability, TrackAvailability::unsupported);
    EXPECT_EQ (noExtension.codec, "");
    EXPECT_EQ (noExtension.title, "README");
}

TEST_F (MetadataServiceTest, contentHashCoversTheFirstAndLast64KiBAndTheLength)
{
    // The sizes sit on the edges of the two 64 KiB windows. Up to 65536 there is only the first
    // one; at 65537 the two overlap in all but one byte, at 131071 in a single byte; at 200000 the
    // middle 68928 bytes are left out.
    for (const std::size_t size : { std::size_t (1), std::size_t (65536), std::size_t (65537), std::size_t (131071), std::size_t (200000) })
    {
        SCOPED_TRACE (size);
        Bytes bytes (size);
        // Neighbouring bytes differ, so a window that is off by one byte gives another hash.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = std::uint8_t ((i * 7919) >> 3);
        const auto file = write ("hash.bin", bytes);

        Bytes hashed (bytes.begin(), bytes.begin() + std::ptrdiff_t (std::min<std::size_t> (size, 65536)));
        if (size > 65536)
            hashed.insert (hashed.end(), bytes.end() - 65536, bytes.end());
        // The length goes in as decimal digits after the bytes. It separates long files that share
        // both windows but differ in size.
        hashed += bytesOf (std::to_string (size));

        EXPECT_EQ (service.contentHash (file), referenceSha256 (hashed));
    }
    // An empty file has no hash at all, instead of the hash of the digit "0". An absent file and a
    // folder give none either.
    EXPECT_FALSE (service.contentHash (write ("empty.bin", {})).has_value());
    EXPECT_FALSE (service.contentHash (folder.getChildFile ("absent.bin")).has_value());
    EXPECT_FALSE (service.contentHash (folder).has_value());
}

// Every field of a record, for comparing two of them.
auto fieldsOf (const ExtractedMetadata& m)
{
    // The tuple holds references, so the record must outlive it. A temporary record works inside a
    // single EXPECT_EQ, but not if the tuple is stored first. A field added to the record is
    // compared only once it is listed here.
    return std::tie (m.title, m.artist, m.album, m.albumArtist, m.genre, m.durationSeconds, m.trackNumber, m.discNumber,
                     m.year, m.bpm, m.musicalKey, m.codec, m.sampleRate, m.channels, m.bitDepth, m.artwork, m.availability);
}

// Bytes this thread has read from files so far (the kernel's count, page cache included).
std::uint64_t bytesReadByThisThread()
{
    // Linux only. Each line is a name with its colon and a number, hence the comparison with
    // "rchar:". The count covers read calls, not memory-mapped access, and belongs to the calling
    // thread alone. It comes back as 0 if the entry cannot be found.
    std::ifstream io ("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// The combined call must be indistinguishable from the two separate ones, whatever it shares
// between them. The cases vary where the hash windows fall: inside a cover larger than 64 KiB,
// over a whole file shorter than that, in the audio, or nowhere for the empty file, where both
// sides have no hash.
TEST_F (MetadataServiceTest, extractingWithTheHashGivesWhatExtractAndContentHashGiveApart)
{
    const auto picture = pictureBytes (200000, 3);
    const auto frames = silentMpegFrames (3, 3, 9, 2, 576, 300);
    const std::pair<const char*, Bytes> cases[] = {
        { "pictured.mp3", id3Tag (3, id3Text (3, "TIT2", "Song") + id3Picture (3, 3, picture)) + frames },
        { "small.mp3", id3Tag (3, id3Text (3, "TIT2", "Small")) + silentMpegFrames (3, 3, 9, 2, 576, 3) },
        { "untagged.mp3", frames },
        { "pictured.flac", flacFile (flacBlock (4, vorbisComments ({ "TITLE=Flac" })) + flacBlock (6, flacPictureBody (3, "image/png", "", picture), true)) },
        { "03 - Band - Tune.wav", pcmWav (100000, riffChunk ("id3 ", id3Tag (3, id3Picture (3, 3, picture)))) },
        { "song.m4a", mp4File (mp4TextItem ("\xA9nam", "M4a")) },
        { "empty.mp3", {} },
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = write (name, bytes);
        const auto together = service.extractWithHash (file);
        EXPECT_EQ (fieldsOf (together.metadata), fieldsOf (service.extract (file)));
        EXPECT_EQ (together.contentHash, service.contentHash (file));
    }
    const auto absent = service.extractWithHash (folder.getChildFile ("absent.mp3"));
    EXPECT_EQ (absent.metadata.availability, TrackAvailability::missing);
    EXPECT_FALSE (absent.contentHash.has_value());
}

// A file's cover is the most of what a scan reads of it: read twice, or its first part read
// again for each of the tag reader, the decoder and the hash, it costs a scan as much again.
TEST_F (MetadataServiceTest, aScansReadOfAFileReadsItsCoverOnce)
{
    const auto cover = pictureBytes (1 << 20, 5);
    // Eight frames are only 4608 bytes, so the last 64 KiB of the MP3 lie mostly in the cover. In
    // the FLAC file the cover comes last and fills them entirely.
    const auto frames = silentMpegFrames (3, 3, 9, 2, 576, 8);
    const std::pair<const char*, Bytes> cases[] = {
        { "cover.mp3", id3Tag (3, id3Text (3, "TIT2", "Song") + id3Picture (3, 3, cover)) + frames },
        { "cover.flac", flacFile (flacBlock (4, vorbisComments ({ "TITLE=Flac" })) + flacBlock (6, flacPictureBody (3, "image/jpeg", "", cover), true)) },
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        const auto file = write (name, bytes);
        // Taken after the file is written and right before the call, so that the difference holds
        // little but the service's own reads.
        const auto before = bytesReadByThisThread();
        const auto read = service.extractWithHash (file);
        const auto readBytes = bytesReadByThisThread() - before;
        ASSERT_TRUE (read.metadata.artwork.has_value());
        EXPECT_EQ (read.metadata.artwork->bytes, cover);
        // The limit is 1048576 + 131072 = 1179648 bytes. The hash's last window takes 65536 of the
        // allowance, so reading the first 64 KiB a second time would already use up the rest, and
        // a second read of the cover would far exceed it.
        ASSERT_TRUE (read.contentHash.has_value());
        // Besides the cover: the tags around it, the audio's first frames and the hash's last 64 KiB.
        EXPECT_LT (readBytes, cover.size() + 128 * 1024) << "read " << readBytes << " bytes for a cover of " << cover.size();
    }
}

TEST (Sha256, matchesAnIndependentImplementation)
{
    // Covers empty input, less than one 64-byte block, exactly one block, where the padding needs
    // a block of its own, and 1562 blocks with 32 bytes left over.
    for (const std::size_t size : { std::size_t (0), std::size_t (3), std::size_t (64), std::size_t (100000) })
    {
        const auto bytes = pictureBytes (size, 5);
        EXPECT_EQ (sha256Hex (bytes.data(), bytes.size()), referenceSha256 (bytes));
    }
    // A fixed, well-known digest ties the result to the standard itself, not just to agreement
    // between two implementations.
    EXPECT_EQ (sha256Hex ("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
