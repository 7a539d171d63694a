#include "core/library/TrackReader.h"

#include "core/library/ByteSource.h"
#include "core/library/ReadOnlyFile.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tavro::app
{

namespace
{
const juce::String mp3DecoderName = "MP3 file";

// What the MP3 decoder assumes of every frame. Its length is whole frames of this many samples;
// its frame count is right (from the Xing or Info frame, else the file size over the first
// frame's size).
constexpr juce::int64 decoderFrameSamples = 1152;

// The MP3 decoder for streams whose frames hold fewer samples than it assumes. It decodes
// sequentially without fault (it counts the samples it really decodes), but its seeks assume
// 1152 samples a frame: in a 576-sample stream a seek lands near half the sample asked for, and
// its position table is not exact to the frame even where it guesses right. So the decoder is
// only ever read straight on from its first sample: a read ahead of where it stands decodes and
// drops what lies between, a read behind it starts again from the first sample. A seek costs
// decoding up to the wanted sample; reads that continue the last one, as playback and the
// waveform's make, cost nothing more.
class ShortFrameMp3Reader final : public juce::AudioFormatReader
{
public:
    ShortFrameMp3Reader (std::unique_ptr<juce::AudioFormatReader> mp3Decoder, int frameSamples)
        : juce::AudioFormatReader (nullptr, mp3Decoder->getFormatName()),
          decoder (std::move (mp3Decoder))
    {
        sampleRate = decoder->sampleRate;
        bitsPerSample = decoder->bitsPerSample;
        numChannels = decoder->numChannels;
        usesFloatingPointData = decoder->usesFloatingPointData;
        metadataValues = decoder->metadataValues;
        lengthInSamples = decoder->lengthInSamples / decoderFrameSamples * frameSamples;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                           numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        if (startSampleInFile >= runOutAt || (startSampleInFile != position && ! moveTo (startSampleInFile)))
        {
            for (int channel = 0; channel < numDestChannels; ++channel)
                if (destSamples[channel] != nullptr)
                    std::fill_n (destSamples[channel] + startOffsetInDestBuffer, numSamples, 0);
            return false;
        }

        if (! decoder->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, position, numSamples))
        {
            ranOut();
            return false;
        }
        position += numSamples;
        return true;
    }

private:
    static constexpr juce::int64 unknownPosition = -1;
    static constexpr int dropBlockSamples = 4096;

    bool moveTo (juce::int64 sample)
    {
        if (position == unknownPosition || sample < position)
            position = 0; // the decoder finds its first sample exactly

        if (dropped.empty())
            dropped.resize (2 * static_cast<size_t> (dropBlockSamples));
        int* const channels[] = { dropped.data(), dropped.data() + dropBlockSamples };
        while (position < sample)
        {
            const auto n = static_cast<int> (std::min<juce::int64> (dropBlockSamples, sample - position));
            if (! decoder->readSamples (channels, 2, 0, position, n))
            {
                ranOut();
                return false;
            }
            position += n;
        }
        return true;
    }

    // The decoder fails a read when the stream runs out before the length it counted (a cut
    // file; a length guessed from the file size), leaving its own position unknown. Reads from
    // there on are silent rather than each decoding the whole stream again to fail once more.
    void ranOut()
    {
        runOutAt = std::min (runOutAt, position);
        position = unknownPosition;
    }

    std::unique_ptr<juce::AudioFormatReader> decoder;
    juce::int64 position = 0; // where the decoder stands; it starts at the first sample
    juce::int64 runOutAt = std::numeric_limits<juce::int64>::max();
    std::vector<int> dropped;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> withTrueLength (std::unique_ptr<juce::AudioFormatReader> decoder,
                                                         const std::optional<MpegFrameHeader>& firstFrame)
{
    if (decoder == nullptr || ! firstFrame || decoder->getFormatName() != mp3DecoderName
        || firstFrame->sampleRate != static_cast<int> (decoder->sampleRate) || firstFrame->samplesPerFrame <= 0
        || firstFrame->samplesPerFrame >= decoderFrameSamples)
        return decoder;
    return std::make_unique<ShortFrameMp3Reader> (std::move (decoder), firstFrame->samplesPerFrame);
}

std::unique_ptr<juce::AudioFormatReader> openTrackReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> decoder (formats.createReaderFor (file));
    if (decoder == nullptr || decoder->getFormatName() != mp3DecoderName)
        return decoder;

    std::optional<MpegFrameHeader> firstFrame;
    if (const ReadOnlyFile opened (file.getFullPathName().toStdString()); opened.isOpen())
        firstFrame = findFirstMpegFrame (FileWindowByteSource (opened.fd(), 0, opened.size()));
    return withTrueLength (std::move (decoder), firstFrame);
}

} // namespace tavro::app
