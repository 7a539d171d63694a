#include "core/playback/TrackTransport.h"

#include <cmath>

namespace tavro::app
{

namespace
{
double usableRate (const juce::AudioFormatReader& reader)
{
    return std::isfinite (reader.sampleRate) && reader.sampleRate > 0.0 ? reader.sampleRate : 44100.0;
}

constexpr int fadeOutSamples = 256;
// A busy machine may keep the read-ahead thread from running for a while; past this a
// caller goes on, and the audio thread moves to the new place once it is read.
constexpr int readyWaitMs = 3000;
} // namespace

void TrackTransport::StreamSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const auto read = stream.read (*info.buffer, info.startSample, info.numSamples);
    if (read < info.numSamples && ! stream.hasFinished())
        missing += info.numSamples - read;
}

TrackTransport::TrackTransport (std::unique_ptr<juce::AudioFormatReader> reader, juce::TimeSliceThread& readAheadThread,
                                int readAheadSamples, int maximumChannels)
    : fileRate (usableRate (*reader)),
      stream (std::move (reader), readAheadThread, readAheadSamples, maximumChannels),
      resampler (&streamSource, false, maximumChannels)
{
}

TrackTransport::~TrackTransport()
{
    release();
}

void TrackTransport::prepare (int blockSize, double deviceSampleRate)
{
    const auto resample = std::abs (deviceSampleRate - fileRate) > 0.5;
    if (resample)
    {
        resampler.setResamplingRatio (fileRate / deviceSampleRate);
        // Room for blocks up to four times this size, so that the audio thread never grows it.
        resampler.prepareToPlay (blockSize * 4, deviceSampleRate);
    }
    resampling = resample;
    prepared = true;
    (void) stream.waitUntilReady (readyWaitMs);
}

void TrackTransport::release()
{
    if (! prepared.exchange (false))
        return;
    if (resampling)
        resampler.releaseResources();
}

void TrackTransport::command (bool play) noexcept
{
    auto word = control.load();
    uint32_t next = 0;
    do
        next = ((word + oneCommand) & ~playingBit) | (play ? playingBit : 0u);
    while (! control.compare_exchange_weak (word, next));
}

void TrackTransport::start() noexcept
{
    command (true);
}

void TrackTransport::stop() noexcept
{
    command (false);
}

void TrackTransport::setPosition (double seconds)
{
    // A start position comes back from a stored journey: a damaged one may hold
    // any number, and one past the int64 range would turn into a read position
    // far before the start, which plays silence for ever instead of ending.
    const auto length = stream.totalLength();
    const auto wanted = std::isnan (seconds) ? 0.0 : seconds * fileRate;
    const auto sample = wanted <= 0.0 ? juce::int64 { 0 }
                      : wanted >= static_cast<double> (length) ? length
                                                                : static_cast<juce::int64> (wanted);
    // Counted before the stream moves, so that a block begun before it that finds an end there
    // (the old place's, or the new one's) stops nothing: the command came since it began.
    control.fetch_add (oneCommand);
    stream.seek (sample);
    (void) stream.waitUntilReady (readyWaitMs);
}

double TrackTransport::positionSeconds() const noexcept
{
    return static_cast<double> (stream.position()) / fileRate;
}

double TrackTransport::lengthSeconds() const noexcept
{
    return static_cast<double> (stream.totalLength()) / fileRate;
}

bool TrackTransport::hasStreamFinished() const noexcept
{
    return stream.hasFinished();
}

bool TrackTransport::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    const auto seen = control.load();
    const bool playNow = (seen & playingBit) != 0;
    const bool fadeOut = ! playNow && wasPlaying;
    if (playNow && ! wasPlaying)
        lastGain = gain.load();
    wasPlaying = playNow;

    if (! prepared.load() || (! playNow && ! fadeOut))
    {
        buffer.clear (startSample, numSamples);
        lastGain = gain.load();
        return true;
    }

    const bool resample = resampling.load();
    // What the resampler holds of the old place must not blend into the new one.
    if (stream.takeOffer() && resample)
        resampler.flushBuffers();

    const juce::AudioSourceChannelInfo info (&buffer, startSample, numSamples);
    streamSource.missing = 0;
    if (resample)
        resampler.getNextAudioBlock (info);
    else
        streamSource.getNextAudioBlock (info);

    if (fadeOut)
    {
        const auto fade = std::min (fadeOutSamples, numSamples);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.applyGainRamp (channel, startSample, fade, 1.0f, 0.0f);
        if (numSamples > fade)
            buffer.clear (startSample + fade, numSamples - fade);
    }
    else if (hasStreamFinished())
    {
        // A seek, pause or start since the block began stands instead: the next block follows it.
        auto expected = seen;
        if (control.compare_exchange_strong (expected, seen & ~playingBit))
            wasPlaying = false;
    }

    const auto target = gain.load();
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.applyGainRamp (channel, startSample, numSamples, lastGain, target);
    lastGain = target;
    return fadeOut || streamSource.missing == 0;
}

} // namespace tavro::app
