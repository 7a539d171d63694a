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
} // namespace

TrackTransport::TrackTransport (std::unique_ptr<juce::AudioFormatReader> reader, juce::TimeSliceThread& readAheadThread,
                                int readAheadSamples, int maximumChannels)
    : fileRate (usableRate (*reader)),
      buffering (new juce::AudioFormatReaderSource (reader.release(), true), readAheadThread, true, readAheadSamples,
                 maximumChannels),
      resampler (&buffering, false, maximumChannels)
{
}

TrackTransport::~TrackTransport()
{
    release();
}

void TrackTransport::prepare (int blockSize, double deviceSampleRate)
{
    resampling = std::abs (deviceSampleRate - fileRate) > 0.5;
    if (resampling)
    {
        resampler.setResamplingRatio (fileRate / deviceSampleRate);
        resampler.prepareToPlay (blockSize, deviceSampleRate);
    }
    else
    {
        buffering.prepareToPlay (blockSize, deviceSampleRate);
    }
    prepared = true;
}

void TrackTransport::release()
{
    if (! prepared)
        return;
    prepared = false;
    if (resampling)
        resampler.releaseResources();
    else
        buffering.releaseResources();
}

void TrackTransport::start() noexcept
{
    if (playing)
        return;
    playing = true;
    fadingOut = false;
    lastGain = gain;
}

void TrackTransport::stop() noexcept
{
    if (! playing)
        return;
    playing = false;
    fadingOut = true;
}

void TrackTransport::setPosition (double seconds)
{
    // A start position comes back from a stored journey: a damaged one may hold
    // any number, and one past the int64 range would turn into a read position
    // far before the start, which plays silence for ever instead of ending.
    const auto length = buffering.getTotalLength();
    const auto wanted = std::isnan (seconds) ? 0.0 : seconds * fileRate;
    const auto sample = wanted <= 0.0 ? juce::int64 { 0 }
                      : wanted >= static_cast<double> (length) ? length
                                                                : static_cast<juce::int64> (wanted);
    buffering.setNextReadPosition (sample);
    if (resampling)
        resampler.flushBuffers();
}

double TrackTransport::positionSeconds() const
{
    return static_cast<double> (buffering.getNextReadPosition()) / fileRate;
}

double TrackTransport::lengthSeconds() const
{
    return static_cast<double> (buffering.getTotalLength()) / fileRate;
}

bool TrackTransport::hasStreamFinished() const
{
    return buffering.getNextReadPosition() >= buffering.getTotalLength() && ! buffering.isLooping();
}

void TrackTransport::render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (! prepared || (! playing && ! fadingOut))
    {
        buffer.clear (startSample, numSamples);
        lastGain = gain;
        return;
    }

    const juce::AudioSourceChannelInfo info (&buffer, startSample, numSamples);
    if (resampling)
        resampler.getNextAudioBlock (info);
    else
        buffering.getNextAudioBlock (info);

    if (fadingOut)
    {
        fadingOut = false;
        const auto fade = std::min (fadeOutSamples, numSamples);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.applyGainRamp (channel, startSample, fade, 1.0f, 0.0f);
        if (numSamples > fade)
            buffer.clear (startSample + fade, numSamples - fade);
    }
    else if (hasStreamFinished())
    {
        playing = false;
    }

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.applyGainRamp (channel, startSample, numSamples, lastGain, gain);
    lastGain = gain;
}

} // namespace tavro::app
