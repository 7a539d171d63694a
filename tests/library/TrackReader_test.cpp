// The reader that playback and the waveform open a track with, over the real encoders' MP3s
// (tests/fixtures/make-fixtures.sh): one second of tone for each MPEG version and layer.

#include "core/library/MetadataService.h"
#include "core/library/TrackReader.h"

#include "support/FixtureFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tavro::app;
using tavro::test::fixture;

namespace
{
struct Mp3Case
{
    const char* file;
    int decoderFramesPerTrueFrame; // how many times the decoder over-counts: 1152 over the frame's samples
};

const Mp3Case mp3Cases[] = {
    { "mpeg/mpeg1-44100-cbr.mp3", 1 },  { "mpeg/mpeg1-44100-vbr.mp3", 1 },      { "mpeg/layer2-44100.mp3", 1 },
    { "mpeg/layer2-22050.mp3", 1 },     { "mpeg/mpeg2-22050-cbr.mp3", 2 },      { "mpeg/mpeg2-22050-cbr-info.mp3", 2 },
    { "mpeg/mpeg2-22050-vbr.mp3", 2 },  { "mpeg/mpeg25-11025-vbr.mp3", 2 },     { "mpeg/mpeg25-8000-cbr.mp3", 2 },
};

std::vector<float> readLeft (juce::AudioFormatReader& reader, juce::int64 start, int count)
{
    juce::AudioBuffer<float> buffer (1, count);
    buffer.clear();
    EXPECT_TRUE (reader.read (&buffer, 0, count, start, true, false));
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + count };
}
} // namespace

TEST (TrackReader, mp3sReportTheirTrueLengthAndReadSilencePastIt)
{
    MetadataService service;
    for (const auto& c : mp3Cases)
    {
        SCOPED_TRACE (c.file);
        const std::unique_ptr<juce::AudioFormatReader> plain (service.formatManager().createReaderFor (fixture (c.file)));
        const auto reader = openTrackReader (service.formatManager(), fixture (c.file));
        ASSERT_NE (plain, nullptr);
        ASSERT_NE (reader, nullptr);

        EXPECT_EQ (reader->lengthInSamples * c.decoderFramesPerTrueFrame, plain->lengthInSamples);
        const auto seconds = double (reader->lengthInSamples) / reader->sampleRate;
        EXPECT_GE (seconds, 1.0);
        EXPECT_LE (seconds, 1.2);
        EXPECT_EQ (reader->sampleRate, plain->sampleRate);
        EXPECT_EQ (reader->numChannels, plain->numChannels);
        EXPECT_EQ (reader->getFormatName(), plain->getFormatName());

        // The block that straddles the end keeps its audio and is silent after it; blocks past
        // the end are silent.
        const auto straddling = readLeft (*reader, reader->lengthInSamples - 300, 600);
        for (size_t i = 300; i < straddling.size(); ++i)
            ASSERT_EQ (straddling[i], 0.0f) << i;
        for (const auto s : readLeft (*reader, reader->lengthInSamples + 5000, 600))
            ASSERT_EQ (s, 0.0f);
    }
}

TEST (TrackReader, everySampleIsFoundWhereReadingFromTheStartFindsIt)
{
    // The decoder's own seeks assume 1152 samples a frame: in a 576-sample stream they land far
    // from the sample asked for. Blocks read in a jumping order must match one straight read.
    // (Where frames hold 1152 samples the decoder's seeks are used as they are, and may land a
    // frame off.)
    MetadataService service;
    for (const auto& c : mp3Cases)
    {
        if (c.decoderFramesPerTrueFrame == 1)
            continue;
        SCOPED_TRACE (c.file);
        const auto straight = openTrackReader (service.formatManager(), fixture (c.file));
        ASSERT_NE (straight, nullptr);
        const auto length = straight->lengthInSamples;
        std::vector<float> whole;
        for (juce::int64 start = 0; start < length; start += 1000)
        {
            const auto block = readLeft (*straight, start, 1000);
            whole.insert (whole.end(), block.begin(), block.end());
        }

        // The tone is there to compare: not silence matching silence.
        EXPECT_GT (*std::max_element (whole.begin() + length / 4, whole.begin() + length / 2), 0.5f);

        const auto jumping = openTrackReader (service.formatManager(), fixture (c.file));
        constexpr int count = 700;
        for (const auto start : { length / 2, juce::int64 { 100 }, length - count, juce::int64 { 3000 }, juce::int64 { 1500 },
                                  length / 3, length / 3 + count, juce::int64 { 5000 } })
        {
            SCOPED_TRACE (start);
            const auto block = readLeft (*jumping, start, count);
            float worst = 0.0f;
            for (int i = 0; i < count; ++i)
                worst = std::max (worst, std::abs (block[size_t (i)] - whole[size_t (start + i)]));
            EXPECT_LT (worst, 1.0e-4f);
        }
    }
}


TEST (TrackReader, aStreamCutShortOfItsCountedLengthReadsSilenceFromWhereItRunsOut)
{
    // Its Info frame counts every frame, but only the first half of the file is there.
    MetadataService service;
    tavro::test::ScratchFolder scratch;
    auto bytes = tavro::test::fixtureBytes ("mpeg/mpeg2-22050-cbr-info.mp3");
    const auto intact = openTrackReader (service.formatManager(), fixture ("mpeg/mpeg2-22050-cbr-info.mp3"));
    ASSERT_NE (intact, nullptr);
    const auto whole = readLeft (*intact, 0, static_cast<int> (intact->lengthInSamples));

    bytes.resize (bytes.size() / 2);
    const auto cut = scratch.file ("cut.mp3");
    ASSERT_TRUE (cut.replaceWithData (bytes.data(), bytes.size()));
    const auto reader = openTrackReader (service.formatManager(), cut);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, intact->lengthInSamples);

    std::vector<float> read;
    for (juce::int64 start = 0; start < reader->lengthInSamples; start += 1000)
    {
        juce::AudioBuffer<float> buffer (1, 1000);
        (void) reader->read (&buffer, 0, 1000, start, true, false);
        read.insert (read.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 1000);
    }
    const auto quarter = whole.size() / 4;
    EXPECT_TRUE (std::equal (whole.begin(), whole.begin() + static_cast<std::ptrdiff_t> (quarter), read.begin()));
    EXPECT_TRUE (std::all_of (read.begin() + static_cast<std::ptrdiff_t> (3 * quarter), read.end(), [] (float s) { return s == 0.0f; }));

    // What is there is still found from the start.
    const auto again = readLeft (*reader, 1000, 700);
    EXPECT_TRUE (std::equal (again.begin(), again.end(), whole.begin() + 1000));
}
