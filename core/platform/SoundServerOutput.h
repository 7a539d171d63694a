#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace tavro::app
{

/** Output to the desktop's sound server through its own client library (libpulse, which
    PipeWire serves as well), as a device type of the framework's device manager.

    Why not the framework's ALSA type through the server's ALSA plugin: its device thread
    runs at normal priority and waits up to 2 s for the device after each write, and a
    plugin stream that ran dry starts again only once its buffer is full, so on a busy
    desktop one late block turned into two seconds of silence. Here the server asks for
    what it lacks and gets it at once: a late block costs its own length and no more, the
    stream holds a music player's depth of sound (0.19 s at 44.1 kHz, or four blocks when
    they are larger), restarts from the first block after running dry, and every time it
    ran dry is counted (getXRunCount). Blocks are 1024 samples unless asked otherwise. Its
    latency (getOutputLatencyInSamples) is the server's own reading of what the stream and
    the sink hold ahead of the ear, before the block the callback renders next.

    One output device, the server's default sink, named defaultDeviceName; no inputs. The
    type lists it only while a server answers, so without one the device manager picks its
    next type, as before.
*/
class SoundServerOutputType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Sound server";
    static constexpr const char* defaultDeviceName = "Default output";

    SoundServerOutputType();
    ~SoundServerOutputType() override;

    /** Asks the server whether it answers, and its sample rate; waits at most 2 s. */
    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    /** Null for any name but defaultDeviceName's output or while no server answered. */
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    bool serverAnswers = false;
    double serverSampleRate = 0.0;
};

/** The device manager the player opens its output with: the sound-server type first, so
    that it is the default wherever a server runs, then the platform's own types.
*/
std::unique_ptr<juce::AudioDeviceManager> createPlayerDeviceManager();

} // namespace tavro::app
