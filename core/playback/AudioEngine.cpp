// The engine's coarse state (PlayerState) and who moves it:
//
//   any     -> loading   play begins
//   loading -> playing   play opened the file and started it
//   loading -> error     play could not open the file (the old track keeps playing)
//   playing -> paused    pause, with a current track
//   paused  -> playing   resume, with a current track
//   any     -> playing   advanceToPreloaded with the preloaded file
//   any     -> idle      unload; initialise that opened a device
//   any     -> error     initialise that could open no device
//
// A failed preloadNext or advanceToPreloaded changes nothing. ready, seeking and
// transitioning are never set here.
//
// The end-of-stream flag is a handshake: the audio thread raises it only while it
// is clear, the watchdog takes it with an exchange, and a successful play or
// advance lowers it. A finished track left loaded at its end raises it again on
// the next block, so onTrackFinished repeats every watchdog tick until somebody
// acts on it.

#include "core/playback/AudioEngine.h"

#include "core/infra/Logger.h"
#include "core/library/TrackReader.h"

#include <algorithm>
#include <cmath>

namespace tavro::app
{

namespace
{
constexpr const char* category = "audio";

std::string text (const juce::String& s)
{
    return s.toStdString();
}
} // namespace

void AudioEngine::Watchdog::timerCallback()
{
    engine.deliverTrackFinished();
}

AudioEngine::AudioEngine (juce::AudioFormatManager& formatManager, std::unique_ptr<juce::AudioDeviceManager> devices)
    : formats (formatManager),
      deviceManager (devices != nullptr ? std::move (devices) : std::make_unique<juce::AudioDeviceManager>())
{
    readAheadThread.startThread (juce::Thread::Priority::high);
    watchdog = std::make_unique<Watchdog> (*this);
    watchdog->startTimer (1000 / watchdogHz);
    deviceManager->addChangeListener (this);
}

AudioEngine::~AudioEngine()
{
    deviceManager->removeChangeListener (this);
    watchdog.reset();
    shutdown();
    // Asked to end now, the analysis thread ends while the read-ahead is waited for.
    // Both are waited for however long a busy machine takes: a thread stopped by
    // force aborts the process.
    tap.signalThreadShouldExit();
    tap.notify();
    readAheadThread.stopThread (-1);
}

void AudioEngine::deliverTrackFinished()
{
    if (finished.exchange (false) && onTrackFinished)
        onTrackFinished();
}

float AudioEngine::effectiveGain() const noexcept
{
    return mutedFlag.load() ? 0.0f : volumeLevel.load();
}

AudioEngine::Opened AudioEngine::open (const juce::File& file, double startSeconds)
{
    if (! file.existsAsFile())
        return { nullptr, "file does not exist" };

    // The one place the engine asks for a reader: the track reader the waveform reads too,
    // so both see the same length.
    auto reader = openTrackReader (formats, file);
    if (reader == nullptr)
        return { nullptr, "no decoder could open this file" };

    auto transport = std::make_unique<TrackTransport> (std::move (reader), readAheadThread, readAheadSamples, maximumChannels);

    auto rate = fallbackSampleRate;
    auto blockSize = fallbackBufferSize;
    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        rate = device->getCurrentSampleRate();
        blockSize = device->getCurrentBufferSizeSamples();
    }
    // Positioned before the read-ahead starts, so a resumed track begins with
    // its own audio rather than a gap while the buffer refills.
    if (startSeconds > 0.0)
        transport->setPosition (startSeconds);
    transport->prepare (blockSize, rate);
    return { std::move (transport), {} };
}

bool AudioEngine::play (const juce::File& file, double startSeconds)
{
    state = static_cast<int32_t> (PlayerState::loading);

    auto opened = open (file, startSeconds);
    if (opened.transport == nullptr)
    {
        Logger::instance().warning (category, "cannot play " + redactPath (text (file.getFullPathName())) + ": " + opened.error);
        state = static_cast<int32_t> (PlayerState::error);
        if (onLoadFailed)
            onLoadFailed (file);
        return false;
    }

    opened.transport->setGain (effectiveGain());

    // Destroyed after the lock is released: their read-ahead teardown waits.
    std::unique_ptr<TrackTransport> oldCurrent, oldNext;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        oldCurrent = std::exchange (current, std::move (opened.transport));
        currentFile = file;
        oldNext = std::move (next);
        nextFile = juce::File();
    }

    tap.reset();
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (current != nullptr)
            current->start();
    }
    state = static_cast<int32_t> (PlayerState::playing);
    finished = false;
    return true;
}

bool AudioEngine::preloadNext (const juce::File& file)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (next != nullptr && nextFile == file)
            return true;
    }

    auto opened = open (file, 0.0);
    if (opened.transport == nullptr)
        return false;

    opened.transport->setGain (effectiveGain());
    std::unique_ptr<TrackTransport> oldNext;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        oldNext = std::exchange (next, std::move (opened.transport));
        nextFile = file;
    }
    return true;
}

bool AudioEngine::advanceToPreloaded (const juce::File& file)
{
    std::unique_ptr<TrackTransport> oldCurrent;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (next == nullptr || nextFile != file)
            return false;

        nextFile = juce::File();
        oldCurrent = std::exchange (current, std::move (next));
        currentFile = file;
    }

    tap.reset();
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (current != nullptr)
        {
            current->setPosition (0.0);
            current->start();
        }
    }
    state = static_cast<int32_t> (PlayerState::playing);
    finished = false;
    return true;
}

void AudioEngine::pause()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (current == nullptr)
        return;
    current->stop();
    state = static_cast<int32_t> (PlayerState::paused);
}

void AudioEngine::resume()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (current == nullptr)
        return;
    current->start();
    state = static_cast<int32_t> (PlayerState::playing);
}

void AudioEngine::unload()
{
    std::unique_ptr<TrackTransport> oldCurrent, oldNext;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (current != nullptr)
            current->stop();
        oldCurrent = std::move (current);
        oldNext = std::move (next);
        currentFile = juce::File();
        nextFile = juce::File();
    }
    state = static_cast<int32_t> (PlayerState::idle);
}

void AudioEngine::seek (double seconds)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (current == nullptr)
        return;

    const auto upper = std::max (0.0, current->lengthSeconds() - 0.25);
    // NaN compares false both ways; it lands at the start like a negative target.
    const auto target = seconds > upper ? upper : (seconds >= 0.0 ? seconds : 0.0);
    current->setPosition (target);
    lastPosition = target;
}

double AudioEngine::positionSeconds() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return current != nullptr ? current->positionSeconds() : lastPosition.load();
}

double AudioEngine::lengthSeconds() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return current != nullptr ? current->lengthSeconds() : 0.0;
}

bool AudioEngine::isPlaying() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return current != nullptr && current->isPlaying();
}

void AudioEngine::setVolume (float newVolume)
{
    // NaN would otherwise pass both comparisons and reach the gain.
    const auto clamped = std::isnan (newVolume) ? 0.0f : std::clamp (newVolume, 0.0f, 1.0f);
    volumeLevel = clamped;

    const auto gain = effectiveGain();
    const juce::SpinLock::ScopedLockType sl (lock);
    if (current != nullptr)
        current->setGain (gain);
    if (next != nullptr)
        next->setGain (gain);
}

void AudioEngine::setMuted (bool shouldMute)
{
    mutedFlag = shouldMute;
    setVolume (volumeLevel.load());
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                    int numOutputChannels, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    if (outputChannelData == nullptr || numOutputChannels <= 0 || numSamples <= 0)
        return;

    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[channel], numSamples);

    if (! lock.tryEnter())
    {
        underruns.fetch_add (1);
        return;
    }

    if (current != nullptr)
    {
        juce::AudioBuffer<float> output (outputChannelData, numOutputChannels, numSamples);
        current->render (output, 0, numSamples);
        lastPosition = current->positionSeconds();

        bool expected = false;
        if (current->hasStreamFinished())
            finished.compare_exchange_strong (expected, true);

        tap.pushSamples (outputChannelData, numOutputChannels, numSamples);
    }

    lock.exit();
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    const auto rate = device->getCurrentSampleRate();
    const auto blockSize = device->getCurrentBufferSizeSamples();
    tap.setSampleRate (rate);

    const juce::SpinLock::ScopedLockType sl (lock);
    if (current != nullptr)
        current->prepare (blockSize, rate);
    if (next != nullptr)
        next->prepare (blockSize, rate);
}

void AudioEngine::audioDeviceStopped()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (current != nullptr)
        current->release();
    if (next != nullptr)
        next->release();
}

void AudioEngine::audioDeviceError (const juce::String& errorMessage)
{
    Logger::instance().warning (category, "device error: " + text (errorMessage));
    underruns.fetch_add (1);
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        tap.setSampleRate (device->getCurrentSampleRate());
        Logger::instance().info (category, "device changed to " + text (device->getName()));
    }
    else
    {
        Logger::instance().warning (category, "audio device lost");
    }

    if (onDeviceChanged)
        onDeviceChanged();
}

bool AudioEngine::initialise (const std::string& deviceType, const std::string& deviceName, double sampleRate, int bufferSize)
{
    if (! deviceType.empty())
        deviceManager->setCurrentAudioDeviceType (deviceType, true);

    // The device manager reports success without opening anything when its
    // type lists no device at all; that is no device, whatever the text says.
    const auto openError = [this] (const juce::String& error) -> std::string {
        if (error.isNotEmpty())
            return text (error);
        return deviceManager->getCurrentAudioDevice() == nullptr ? "no output device" : std::string();
    };

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = deviceName;
    setup.sampleRate = sampleRate;
    setup.bufferSize = bufferSize;
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;

    auto error = openError (deviceManager->initialise (0, 2, nullptr, true, deviceName, &setup));
    if (! error.empty())
    {
        Logger::instance().warning (category, "preferred device unavailable (" + error + "), falling back to the default");
        error = openError (deviceManager->initialise (0, 2, nullptr, true));
    }

    // Registered whether or not a device opened, so a device selected later is heard.
    deviceManager->addAudioCallback (this);

    if (! error.empty())
    {
        Logger::instance().warning (category, "no audio device could be opened: " + error);
        state = static_cast<int32_t> (PlayerState::error);
        return false;
    }

    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        tap.setSampleRate (device->getCurrentSampleRate());
        Logger::instance().info (category, "device open: " + text (device->getName()) + " at "
                                               + std::to_string (static_cast<long long> (device->getCurrentSampleRate()))
                                               + " Hz, buffer " + std::to_string (device->getCurrentBufferSizeSamples()));
    }
    state = static_cast<int32_t> (PlayerState::idle);
    return true;
}

void AudioEngine::shutdown()
{
    unload();
    deviceManager->removeAudioCallback (this);
    deviceManager->closeAudioDevice();
}

bool AudioEngine::selectDevice (const std::string& typeName, const std::string& deviceName)
{
    if (! typeName.empty())
        deviceManager->setCurrentAudioDeviceType (typeName, true);

    auto setup = deviceManager->getAudioDeviceSetup();
    setup.outputDeviceName = deviceName;
    const auto error = deviceManager->setAudioDeviceSetup (setup, true);
    if (error.isNotEmpty())
    {
        Logger::instance().warning (category, "cannot select device " + deviceName + ": " + text (error));
        return false;
    }
    return true;
}

bool AudioEngine::setSampleRate (double rate)
{
    auto setup = deviceManager->getAudioDeviceSetup();
    setup.sampleRate = rate;
    return deviceManager->setAudioDeviceSetup (setup, true).isEmpty();
}

bool AudioEngine::setBufferSize (int samples)
{
    auto setup = deviceManager->getAudioDeviceSetup();
    setup.bufferSize = samples;
    return deviceManager->setAudioDeviceSetup (setup, true).isEmpty();
}

void AudioEngine::addDeviceListener (juce::ChangeListener* listener)
{
    deviceManager->addChangeListener (listener);
}

void AudioEngine::removeDeviceListener (juce::ChangeListener* listener)
{
    deviceManager->removeChangeListener (listener);
}

std::vector<std::string> AudioEngine::availableDeviceTypes() const
{
    std::vector<std::string> names;
    for (auto* type : deviceManager->getAvailableDeviceTypes())
        names.push_back (text (type->getTypeName()));
    return names;
}

std::vector<std::string> AudioEngine::availableDevices (const std::string& typeName) const
{
    std::vector<std::string> names;
    for (auto* type : deviceManager->getAvailableDeviceTypes())
    {
        if (text (type->getTypeName()) != typeName)
            continue;
        type->scanForDevices();
        for (const auto& name : type->getDeviceNames (false))
            names.push_back (text (name));
    }
    return names;
}

std::vector<double> AudioEngine::availableSampleRates() const
{
    std::vector<double> rates;
    if (auto* device = deviceManager->getCurrentAudioDevice())
        for (auto rate : device->getAvailableSampleRates())
            rates.push_back (rate);
    return rates;
}

std::vector<int> AudioEngine::availableBufferSizes() const
{
    std::vector<int> sizes;
    if (auto* device = deviceManager->getCurrentAudioDevice())
        for (auto size : device->getAvailableBufferSizes())
            sizes.push_back (size);
    return sizes;
}

AudioDeviceInfo AudioEngine::deviceInfo() const
{
    AudioDeviceInfo info;
    info.typeName = text (deviceManager->getCurrentAudioDeviceType());
    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        info.deviceName = text (device->getName());
        info.sampleRate = device->getCurrentSampleRate();
        info.bufferSize = device->getCurrentBufferSizeSamples();
        info.outputChannels = device->getActiveOutputChannels().countNumberOfSetBits();
        info.isOpen = device->isOpen();
    }
    info.cpuUsage = deviceManager->getCpuUsage();
    info.underruns = underruns.load();
    return info;
}

} // namespace tavro::app
