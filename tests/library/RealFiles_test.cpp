// Files written by real encoders and tag tools (tests/fixtures/make-fixtures.sh), so that the readers
// meet what listeners' files hold and not only what the byte-built fixtures spell out.

#include "core/library/MetadataService.h"

#include "support/FixtureFiles.h"

#include <gtest/gtest.h>

using namespace tavro::app;

namespace
{
using tavro::test::fixture;
using tavro::test::fixtureBytes;

struct Expected
{
    const char* file;
    const char* title;
    const char* artist;
    const char* album;
    const char* albumArtist;
    const char* genre;
    std::optional<int> track, disc, year;
    std::optional<double> bpm;
    std::optional<std::string> key;
    const char* pictureFile; // nullptr: no picture
    const char* codec;
    TrackAvailability availability;
    double sampleRate;
    int channels;
};
} // namespace

TEST (RealFiles, tagsAndStreamPropertiesFromRealWriters)
{
    const auto none = std::nullopt;
    const Expected table[] = {
        { "lame-tagged.mp3", "Lame Title", "Lame Artist", "Lame Album", "Lame Artist", "Rock", 5, none, 2003, none, none,
          "cover.jpg", "mp3 file", TrackAvailability::available, 8000, 1 },
        { "mutagen-v24.mp3", "\xC3\x9Cn\xC3\xAF" "code T\xC3\xAFtle", "Art\xC3\xAFst", "Alb\xC3\xBCm", "Album Artist", "Jazz", 7, 2, 2019,
          128.0, "F#m", "cover.png", "mp3 file", TrackAvailability::available, 8000, 1 },
        { "id3v2-tool.mp3", "Tool Title", "Tool Artist", "Tool Album", "Tool Artist", "Rock", 3, none, 1999, none, none,
          nullptr, "mp3 file", TrackAvailability::available, 8000, 1 },
        { "tagged.flac", "Flac Title", "Flac Artist", "Flac Album", "Flac Band", "Jazz", 7, 1, 1999, 96.0, "Am",
          "cover.png", "flac file", TrackAvailability::available, 22050, 2 },
        // Ogg files hold Vorbis comments, which the decoder reads: in the encoder's lower case, in a
        // tagger's upper case with UTF-8 text, a number of a set and a full date; and none at all,
        // where the names come from the file and folder.
        { "03 - Ogg Band - Ogg Song.ogg", "Ogg Title", "Ogg Artist", "Ogg Album", "Ogg Artist", "", none, none, none, none, none,
          nullptr, "ogg-vorbis file", TrackAvailability::available, 8000, 1 },
        { "05 - Name Band - Name Song.ogg", "Tagged Ogg Title", "\xC3\x96gg \xC3\x84rtist", "Tagged Ogg Album", "\xC3\x96gg \xC3\x84rtist",
          "Trip-Hop", 9, none, 2005, none, none, nullptr, "ogg-vorbis file", TrackAvailability::available, 8000, 1 },
        { "07 - Plain Band - Plain Song.ogg", "Plain Song", "Plain Band", "fixtures", "Plain Band", "", 7, none, none, none, none,
          nullptr, "ogg-vorbis file", TrackAvailability::available, 8000, 1 },
        { "info.wav", "Wav Title", "Wav Artist", "Wav Album", "Wav Artist", "Ambient", 4, none, 1987, none, none,
          nullptr, "wav file", TrackAvailability::available, 8000, 1 },
        { "id3-chunk.wav", "Chunk Title", "Chunk Artist", "Chunk Album", "Chunk Artist", "", none, none, none, none, none,
          "cover.png", "wav file", TrackAvailability::available, 8000, 1 },
        // AIFF starts with "FORM", not with an ID3v2 header: its ID3 chunk is not read.
        { "09 - Aiff Band - Aiff Song.aiff", "Aiff Song", "Aiff Band", "fixtures", "Aiff Band", "", 9, none, none, none, none,
          nullptr, "aiff file", TrackAvailability::available, 8000, 1 },
        { "items-last.m4a", "M4a Title", "M4a Artist", "M4a Album", "M4a Band", "Pop", 4, 1, 2004, none, none,
          "cover.png", "m4a", TrackAvailability::unsupported, 0, 0 },
        { "items-first.m4a", "M4a Title", "M4a Artist", "M4a Album", "M4a Band", "Pop", 4, 1, 2004, none, none,
          "cover.png", "m4a", TrackAvailability::unsupported, 0, 0 },
    };

    const MetadataService service;
    for (const auto& e : table)
    {
        SCOPED_TRACE (e.file);
        ASSERT_TRUE (fixture (e.file).existsAsFile());
        const auto record = service.extract (fixture (e.file));
        EXPECT_EQ (record.title, e.title);
        EXPECT_EQ (record.artist, e.artist);
        EXPECT_EQ (record.album, e.album);
        EXPECT_EQ (record.albumArtist, e.albumArtist);
        EXPECT_EQ (record.genre, e.genre);
        EXPECT_EQ (record.trackNumber, e.track);
        EXPECT_EQ (record.discNumber, e.disc);
        EXPECT_EQ (record.year, e.year);
        EXPECT_EQ (record.bpm, e.bpm);
        EXPECT_EQ (record.musicalKey, e.key);
        EXPECT_EQ (record.codec, e.codec);
        EXPECT_EQ (record.availability, e.availability);
        EXPECT_EQ (record.sampleRate, e.sampleRate);
        EXPECT_EQ (record.channels, e.channels);
        // An MP3's length counts whole frames, encoder delay and padding included: at 8 kHz
        // that is up to a fifth of a second more than the half second of tone.
        if (e.sampleRate > 0)
        {
            EXPECT_NEAR (record.durationSeconds, 0.6, 0.15);
        }
        EXPECT_EQ (record.durationSeconds > 0, e.sampleRate > 0);
        if (e.pictureFile == nullptr)
        {
            EXPECT_FALSE (record.artwork.has_value());
        }
        else
        {
            ASSERT_TRUE (record.artwork.has_value());
            EXPECT_EQ (record.artwork->bytes, fixtureBytes (e.pictureFile));
            EXPECT_EQ (record.artwork->mimeType, juce::String (e.pictureFile).endsWith (".png") ? "image/png" : "image/jpeg");
        }
        EXPECT_TRUE (service.contentHash (fixture (e.file)).has_value());
    }
}

TEST (RealFiles, streamPropertiesMatchTheDecoderReadingThePlainFile)
{
    // extract hands the decoders a buffered stream, and FLAC files without their metadata blocks;
    // the decoders must report exactly what they report over the plain file.
    MetadataService service;
    for (const char* name : { "lame-tagged.mp3", "mutagen-v24.mp3", "tagged.flac", "03 - Ogg Band - Ogg Song.ogg", "info.wav",
                              "id3-chunk.wav", "09 - Aiff Band - Aiff Song.aiff" })
    {
        SCOPED_TRACE (name);
        const std::unique_ptr<juce::AudioFormatReader> plain (service.formatManager().createReaderFor (fixture (name)));
        ASSERT_NE (plain, nullptr);
        const auto record = service.extract (fixture (name));
        EXPECT_EQ (record.sampleRate, plain->sampleRate);
        // The MP3 decoder counts 1152 samples in every frame; its lengths are checked against
        // the tone the files hold instead.
        if (! juce::String (name).endsWith (".mp3"))
        {
            EXPECT_EQ (record.durationSeconds, double (plain->lengthInSamples) / plain->sampleRate);
        }
        EXPECT_EQ (record.channels, int (plain->numChannels));
        EXPECT_EQ (record.bitDepth, int (plain->bitsPerSample));
        EXPECT_EQ (record.codec, plain->getFormatName().toLowerCase().toStdString());
    }
}

TEST (RealFiles, mp3LengthsMatchTheToneForEveryVersionAndKindOfBitRate)
{
    // One second of tone each; whole frames, encoder delay and padding add up to 0.16 s.
    const struct
    {
        const char* file;
        double sampleRate;
    } table[] = {
        { "mpeg/mpeg1-44100-cbr.mp3", 44100 },       { "mpeg/mpeg1-44100-vbr.mp3", 44100 },
        { "mpeg/mpeg2-22050-cbr.mp3", 22050 },       { "mpeg/mpeg2-22050-cbr-info.mp3", 22050 },
        { "mpeg/mpeg2-22050-vbr.mp3", 22050 },       { "mpeg/mpeg25-8000-cbr.mp3", 8000 },
        { "mpeg/mpeg25-11025-vbr.mp3", 11025 },      { "mpeg/layer2-44100.mp3", 44100 },
        { "mpeg/layer2-22050.mp3", 22050 },
    };
    const MetadataService service;
    for (const auto& e : table)
    {
        SCOPED_TRACE (e.file);
        const auto record = service.extract (fixture (e.file));
        EXPECT_EQ (record.availability, TrackAvailability::available);
        EXPECT_EQ (record.sampleRate, e.sampleRate);
        EXPECT_GE (record.durationSeconds, 1.0);
        EXPECT_LE (record.durationSeconds, 1.2);
    }
}
