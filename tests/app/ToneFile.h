#pragma once

// Real audio files for tests that run the player on them.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace tavro::test
{

// A mono WAV of a quiet tone: small, and long enough to seek into.
inline void writeTone (const juce::File& file, double seconds, double frequency)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 8000.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();

    const int total = (int) (seconds * 8000.0);
    juce::AudioBuffer<float> buffer (1, total);

    for (int i = 0; i < total; ++i)
        buffer.setSample (0, i, 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 8000.0));

    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, total));
}

} // namespace tavro::test
