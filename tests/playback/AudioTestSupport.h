#pragma once

// Audio fixtures made in code, a stand-in output device, and helpers that drive
// the audio engine's render callback from the test thread.

#include "core/library/MetadataService.h"
#include "core/playback/OutputStreamControl.h"
#include "support/ScratchFolder.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tavro::test
{

/** The player's one decoder registry, owned as the player owns it. */
struct Decoders
{
    tavro::app::MetadataService metadata;
    juce::AudioFormatManager& formats() { return metadata.formatManager(); }
};

using SampleFunction = std::function<float (int channel, juce::int64 index)>;

/** Writes numSamples frames of the function's samples with the given format
    (WAV, FLAC or Ogg Vorbis, chosen by the file's extension).
*/
inline bool writeAudio (const juce::File& file, double rate, int channels, juce::int64 numSamples,
                        const SampleFunction& sample, int bitsPerSample = 32)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto extension = file.getFileExtension().toLowerCase();
    int quality = 0;
    if (extension == ".flac")
    {
        format = std::make_unique<juce::FlacAudioFormat>();
        bitsPerSample = std::min (bitsPerSample, 24);
    }
    else if (extension == ".ogg")
    {
        format = std::make_unique<juce::OggVorbisAudioFormat>();
        quality = 5;
    }
    else
    {
        format = std::make_unique<juce::WavAudioFormat>();
    }

    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels),
                                                                              bitsPerSample, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    constexpr int chunk = 8192;
    juce::AudioBuffer<float> buffer (channels, chunk);
    for (juce::int64 start = 0; start < numSamples; start += chunk)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (chunk, numSamples - start));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, sample (c, start + i));
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    return true;
}

inline bool writeConstant (const juce::File& file, double rate, int channels, juce::int64 numSamples, float value)
{
    return writeAudio (file, rate, channels, numSamples, [value] (int, juce::int64) { return value; });
}

inline bool writeSine (const juce::File& file, double rate, int channels, juce::int64 numSamples, double frequency,
                       float amplitude = 0.5f)
{
    return writeAudio (file, rate, channels, numSamples, [=] (int, juce::int64 i) {
        return amplitude * static_cast<float> (std::sin (2.0 * M_PI * frequency * static_cast<double> (i) / rate));
    });
}

/** One rendered stereo block. */
struct Block
{
    std::vector<float> left, right;

    bool isSilent() const
    {
        for (auto s : left)
            if (s != 0.0f)
                return false;
        for (auto s : right)
            if (s != 0.0f)
                return false;
        return true;
    }

    bool allEqual (float value, float tolerance = 1.0e-6f) const
    {
        for (const auto* channel : { &left, &right })
            for (auto s : *channel)
                if (std::abs (s - value) > tolerance)
                    return false;
        return true;
    }
};

/** Calls the callback as a device would, from the calling thread. Output
    buffers start as garbage so that a callback that forgets to write is seen.
*/
inline Block render (juce::AudioIODeviceCallback& callback, int numSamples = 512)
{
    Block block { std::vector<float> (static_cast<size_t> (numSamples), 123.0f),
                  std::vector<float> (static_cast<size_t> (numSamples), 123.0f) };
    float* outputs[] = { block.left.data(), block.right.data() };
    const juce::AudioIODeviceCallbackContext context {};
    callback.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, numSamples, context);
    return block;
}

/** Runs the message loop until the condition holds or a generous time is up. */
inline bool pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds (30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

inline void pumpFor (std::chrono::milliseconds duration)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (duration.count()));
}

//==============================================================================
/** An output device that renders only when a test asks it to. */
class FakeOutputDevice : public juce::AudioIODevice
{
public:
    FakeOutputDevice (const juce::String& name, const juce::String& typeName) : juce::AudioIODevice (name, typeName) {}
    ~FakeOutputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512, 1024 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double sampleRate, int bufferSize) override
    {
        rate = sampleRate > 0 ? sampleRate : 48000.0;
        blockSize = bufferSize > 0 ? bufferSize : 512;
        activeOutputs = outputs;
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr)
            return;
        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return latency; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return underruns; }

    /** The device's own underrun count since it opened, as a test sets it. */
    int underruns = 0;
    /** What the device holds ahead of the ear before the block it asks for, as a test sets it. */
    std::atomic<int> latency { 0 };

    /** Renders one block through whatever the device manager installed. */
    Block renderBlock()
    {
        if (callback == nullptr)
            return {};
        return render (*callback, blockSize);
    }

    /** Goes as a device whose server went away does: no longer open, and it says so. */
    void lose (const juce::String& why)
    {
        opened = false;
        if (callback != nullptr)
            callback->audioDeviceError (why);
    }

private:
    juce::AudioIODeviceCallback* callback = nullptr;
    double rate = 48000.0;
    int blockSize = 512;
    juce::BigInteger activeOutputs;
    bool opened = false;
};

/** A fake that queues ahead of the ear, as a sound server's stream does: it keeps what the
    engine asks of its queue.
*/
class QueuedFakeOutputDevice : public FakeOutputDevice, public tavro::app::OutputStreamControl
{
public:
    using FakeOutputDevice::FakeOutputDevice;
    void holdOutput (bool shouldHold) override { held = shouldHold; }
    void dropQueuedOutput() override { ++drops; }

    bool held = false;
    int drops = 0;
};

/** Its devices queue ahead (QueuedFakeOutputDevice) when its name begins with "Queued". */
class FakeOutputType : public juce::AudioIODeviceType
{
public:
    /** outputs is read on every query, so a test can plug devices in and out; it must outlive the type. */
    FakeOutputType (const juce::String& name, const juce::StringArray& outputs) : juce::AudioIODeviceType (name), names (outputs) {}

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? juce::StringArray() : names; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr || asInput ? -1 : names.indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        if (! names.contains (outputName))
            return nullptr;
        if (getTypeName().startsWith ("Queued"))
            return new QueuedFakeOutputDevice (outputName, getTypeName());
        return new FakeOutputDevice (outputName, getTypeName());
    }

    /** How often the type was asked afresh for its devices, as a device that went away is looked for. */
    std::atomic<int> scans { 0 };

private:
    const juce::StringArray& names;
};

/** A device manager whose only device types are fakes: type name and output names. */
class FakeDeviceManager : public juce::AudioDeviceManager
{
public:
    explicit FakeDeviceManager (std::vector<std::pair<juce::String, juce::StringArray>> typesToOffer)
        : types (std::move (typesToOffer))
    {
    }

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& list) override
    {
        for (const auto& [name, outputs] : types)
            list.add (new FakeOutputType (name, outputs));
    }

    FakeOutputDevice* device() { return dynamic_cast<FakeOutputDevice*> (getCurrentAudioDevice()); }

    /** Plugs in (or out) the devices of an offered type. */
    void setOutputs (const juce::String& typeName, const juce::StringArray& outputs)
    {
        for (auto& [name, names] : types)
            if (name == typeName)
                names = outputs;
    }

private:
    std::vector<std::pair<juce::String, juce::StringArray>> types;
};

} // namespace tavro::test
