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
// is clear, the watchdog takes it with an exchange, and a successful play, advance
// or seek lowers it. A finished track left loaded at its end raises it again on
// the next block while play is wanted, so onTrackFinished repeats every watchdog
// tick until somebody acts on it. A pause is never undone by the end: a track
// paused in its last block (its fade-out reads to the end) raises nothing, and an
// end raised before the pause is not delivered while paused. The paused track
// stays at its end, and play finds the end again at once.
//
// What the listener hears follows the listener at once on a device that queues ahead
// (OutputStreamControl): a pause and a stop hold the output, a play releases it, and a
// track or a place the listener moves to drops what was queued. Only the natural end of a
// track into the preloaded next one keeps the queue, so that the two meet without a gap.
// Without a play wanted the output stays held, so an idle or paused player costs the
// device nothing.
//
// The device, as the engine sees it:
//
//   open    -> away      the device reported an error and is no longer open (a sound server
//                        that went away): the position stands where it was last heard, and
//                        isOutputAway says so until the device renders again; play stays
//                        wanted, and a play asked for meanwhile moves nothing
//   away    -> open      rejoin: at once, then 0.25, 0.5 and 1 s apart, then every 2 s,
//                        the device type is asked afresh and the device opened again; the
//                        track goes on from where it stood, held or not as the listener left it
//   open    -> open      on a device of another type than the player's first (no server
//                        answered at start-up) and with no device the listener chose, every
//                        2 s: the first type is asked, and the output moves to it when it
//                        lists a device
//
// The position heard: the audio thread keeps the blocks the device still holds, each
// with the stretch of the track it carries (PlayoutHistory), and publishes with every
// block the positions heard from then to one block later. A play, an advance, a seek
// and an unload begin a new stretch on the message thread (beginStretch); until the
// device plays a block of it, the position reads where it began. The ends, the tap and
// the watchdog go by the render: the end of a track is delivered as it is rendered,
// which lets the next track follow in the queue without a gap. A device that holds its
// queue on a pause stops the ear where it is: the position heard stays there until the
// output is released.

#include "core/playback/AudioEngine.h"

#include "core/infra/Logger.h"
#include "core/library/TrackReader.h"
#include "core/playback/OutputStreamControl.h"

#include <algorithm>
#include <cmath>
#include <thread>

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
    // An end is only delivered while play is wanted: paused, stopped or idle, the
    // watchdog rests until play is wanted again, rather than waking the player 20
    // times a second for nothing. An end raised before a pause is still there then.
    if (! engine.playIntended.load())
        stopTimer();
}

void AudioEngine::Rejoiner::handleAsyncUpdate()
{
    // A device reports its loss a moment before it reads as closed: it is looked at once more.
    if (! engine.rejoinNeeded())
    {
        if (! isTimerRunning())
            startTimer (250);
        return;
    }
    // Once the device is away the backoff runs its course; another error changes nothing.
    if (isTimerRunning() && engine.positionAtLoss.has_value())
        return;
    stopTimer();
    engine.rejoin();
}

void AudioEngine::Rejoiner::timerCallback()
{
    stopTimer();
    if (engine.rejoinNeeded())
        engine.rejoin();
}

void AudioEngine::wakeForPlay()
{
    if (watchdog != nullptr && ! watchdog->isTimerRunning())
        watchdog->startTimer (1000 / watchdogHz);
    tap.expectSamples(); // it rests while nothing plays
}

AudioEngine::AudioEngine (juce::AudioFormatManager& formatManager, std::unique_ptr<juce::AudioDeviceManager> devices)
    : formats (formatManager),
      deviceManager (devices != nullptr ? std::move (devices) : std::make_unique<juce::AudioDeviceManager>())
{
    readAheadThread.startThread (juce::Thread::Priority::high);
    watchdog = std::make_unique<Watchdog> (*this);
    rejoiner = std::make_unique<Rejoiner> (*this);
    deviceManager->addChangeListener (this);
}

AudioEngine::~AudioEngine()
{
    deviceManager->removeChangeListener (this);
    watchdog.reset();
    rejoiner.reset();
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
    // Taken while paused too: a block that began before the pause may raise it after.
    if (finished.exchange (false) && playerState() != PlayerState::paused && onTrackFinished)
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

void AudioEngine::publish (TrackTransport* transport)
{
    audible.store (transport);
    // A block that began before the store may still render the transport before it.
    const auto seen = blocksRendering.load();
    if ((seen & 1) != 0)
        while (blocksRendering.load() == seen)
            std::this_thread::yield();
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
    opened.transport->start();
    tap.reset();

    // Destroyed once nothing renders them and the lock is released: their read-ahead teardown waits.
    std::unique_ptr<TrackTransport> oldCurrent, oldNext;
    juce::File oldCurrentFile, oldNextFile;
    {
        const std::lock_guard<std::mutex> sl (lock);
        oldCurrent = std::exchange (current, std::move (opened.transport));
        oldNext = std::move (next);
        std::swap (oldCurrentFile, currentFile);
        std::swap (oldNextFile, nextFile);
        currentFile = file;
    }
    publish (current.get());
    dropQueuedOutput();
    published (*current);
    state = static_cast<int32_t> (PlayerState::playing);
    finished = false;
    return true;
}

bool AudioEngine::preloadNext (const juce::File& file)
{
    if (next != nullptr && nextFile == file)
        return true;

    auto opened = open (file, 0.0);
    if (opened.transport == nullptr)
        return false;

    opened.transport->setGain (effectiveGain());
    std::unique_ptr<TrackTransport> oldNext;
    juce::File oldNextFile (file);
    {
        const std::lock_guard<std::mutex> sl (lock);
        oldNext = std::exchange (next, std::move (opened.transport));
        std::swap (oldNextFile, nextFile);
    }
    return true;
}

bool AudioEngine::advanceToPreloaded (const juce::File& file)
{
    if (next == nullptr || nextFile != file)
        return false;

    tap.reset();
    // A track that ran out hands over to the next one after what is queued; one the
    // listener leaves early is cut off there.
    const bool cut = current == nullptr || ! current->hasStreamFinished();
    // A preloaded track is read ahead from its start, so this waits for nothing.
    if (next->positionSeconds() != 0.0)
        next->setPosition (0.0);
    next->start();

    std::unique_ptr<TrackTransport> oldCurrent;
    juce::File oldCurrentFile;
    {
        const std::lock_guard<std::mutex> sl (lock);
        oldCurrent = std::exchange (current, std::move (next));
        std::swap (oldCurrentFile, currentFile);
        std::swap (currentFile, nextFile);
    }
    publish (current.get());
    if (cut)
        dropQueuedOutput();
    published (*current);
    state = static_cast<int32_t> (PlayerState::playing);
    finished = false;
    return true;
}

void AudioEngine::published (const TrackTransport& transport)
{
    beginStretch (transport.positionSeconds());
    currentLength = transport.lengthSeconds();
    audibleEnded = false;
    playIntended = true;
    wakeForPlay();
    holdOutput (false);
}

OutputStreamControl* AudioEngine::outputControl() const
{
    return dynamic_cast<OutputStreamControl*> (deviceManager->getCurrentAudioDevice());
}

void AudioEngine::holdOutput (bool shouldHold)
{
    if (auto* control = outputControl())
        control->holdOutput (shouldHold);
}

void AudioEngine::dropQueuedOutput()
{
    if (auto* control = outputControl())
        control->dropQueuedOutput();
}

void AudioEngine::pause()
{
    if (current == nullptr)
        return;
    current->stop();
    playIntended = false;
    // A held queue stops the ear where it is; without one the device plays out what it
    // holds, and the position heard moves on to where the render stopped.
    if (outputControl() != nullptr)
    {
        heldPosition = positionSeconds();
        positionHeld = true;
    }
    holdOutput (true);
    state = static_cast<int32_t> (PlayerState::paused);
}

void AudioEngine::resume()
{
    if (current == nullptr)
        return;
    current->start();
    audibleEnded = false;
    playIntended = true;
    wakeForPlay();
    // While the device is away the ear stays where the sound stopped; the device's first
    // block, or the new stretch of a rejoin, lets it go.
    if (! outputAway.load())
        positionHeld = false;
    holdOutput (false);
    state = static_cast<int32_t> (PlayerState::playing);
}

void AudioEngine::unload()
{
    // The position heard now stays, though the device may still play what it holds.
    const auto heardNow = positionSeconds();
    std::unique_ptr<TrackTransport> oldCurrent, oldNext;
    juce::File oldCurrentFile, oldNextFile;
    playIntended = false;
    holdOutput (true);
    {
        const std::lock_guard<std::mutex> sl (lock);
        oldCurrent = std::move (current);
        oldNext = std::move (next);
        std::swap (oldCurrentFile, currentFile);
        std::swap (oldNextFile, nextFile);
    }
    publish (nullptr);
    dropQueuedOutput();
    beginStretch (heardNow);
    currentLength = 0.0;
    playIntended = false;
    audibleEnded = false;
    state = static_cast<int32_t> (PlayerState::idle);
}

void AudioEngine::seek (double seconds)
{
    if (current == nullptr)
        return;

    const auto upper = std::max (0.0, current->lengthSeconds() - 0.25);
    // NaN compares false both ways; it lands at the start like a negative target.
    const auto target = seconds > upper ? upper : (seconds >= 0.0 ? seconds : 0.0);
    current->setPosition (target);
    // The listener may move a track that ran out a moment ago, before its end was delivered: it
    // plays on from there, and that end is news no more, as a seek never lands at the end. An end
    // raised after this by a block that began before it still comes, and the next track begins.
    if (playIntended.load())
        current->start();
    dropQueuedOutput();
    beginStretch (target);
    finished = false;
    audibleEnded = false;
}

double AudioEngine::positionSeconds() const noexcept
{
    if (positionHeld.load())
        return heldPosition.load();
    const auto current = stretch.load();
    const auto start = stretchStart.load();
    const auto moment = heard.load();
    if (moment.stretch != current)
        return start; // nothing of this stretch rendered yet
    if (moment.spanNs <= 0)
        return moment.toSeconds;
    const auto fraction = std::clamp (static_cast<double> (playoutClockNs() - moment.timeNs) / static_cast<double> (moment.spanNs), 0.0, 1.0);
    return moment.fromSeconds + (moment.toSeconds - moment.fromSeconds) * fraction;
}

void AudioEngine::beginStretch (double seconds)
{
    positionHeld = false;
    // The listener moved (a seek, another track) while the device was away: once it is back
    // the track goes on from the new place, which the rejoin takes afresh.
    positionAtLoss.reset();
    stretchStart = seconds;
    stretch.fetch_add (1);
}

double AudioEngine::lengthSeconds() const noexcept
{
    return currentLength.load();
}

bool AudioEngine::isPlaying() const noexcept
{
    return playIntended.load() && ! audibleEnded.load();
}

void AudioEngine::setVolume (float newVolume)
{
    // NaN would otherwise pass both comparisons and reach the gain.
    const auto clamped = std::isnan (newVolume) ? 0.0f : std::clamp (newVolume, 0.0f, 1.0f);
    volumeLevel = clamped;

    const auto gain = effectiveGain();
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

    // What the device holds ahead of the ear once this block is handed over: its latency,
    // which lies before the block it asks for, and the block. Blocks rendered by hand,
    // without a device, are heard as they are rendered.
    int64_t queued = 0;
    if (auto* device = runningDevice.load())
        queued = std::max (0, device->getOutputLatencyInSamples()) + numSamples;
    const auto renderedStretch = stretch.load();

    blocksRendering.fetch_add (1);
    if (auto* transport = audible.load())
    {
        const auto from = transport->positionSeconds();
        juce::AudioBuffer<float> output (outputChannelData, numOutputChannels, numSamples);
        if (! transport->render (output, 0, numSamples))
            underruns.fetch_add (1);
        history.append (renderedStretch, numSamples, from, transport->positionSeconds());

        const auto atEnd = transport->hasStreamFinished();
        audibleEnded = atEnd && ! transport->isPlaying();
        bool expected = false;
        if (atEnd && playIntended.load())
            finished.compare_exchange_strong (expected, true);

        // A paused track renders silence for as long as the device runs: the picture
        // would only be measuring it, so the tap hears nothing and decays, then rests.
        if (transport->isPlaying())
            tap.pushSamples (outputChannelData, numOutputChannels, numSamples, queued);
        else
            tap.passSamples (numSamples, queued);
    }
    else
    {
        const auto still = stretchStart.load();
        history.append (renderedStretch, numSamples, still, still);
        tap.passSamples (numSamples, queued);
    }
    blocksRendering.fetch_add (1);

    const auto now = playoutClockNs();
    const auto rate = deviceRate.load();
    const PlayoutMoment moment { history.renderedSamples(), queued, numSamples, now, rate };
    const auto heardIndex = moment.heardAt (now);
    const auto span = std::min<int64_t> (numSamples, queued);
    const auto start = stretchStart.load();
    heard.store ({ renderedStretch, history.positionAt (heardIndex, renderedStretch, start),
                   history.positionAt (heardIndex + span, renderedStretch, start), now,
                   static_cast<int64_t> (static_cast<double> (span) * 1.0e9 / rate) });
    // A device that carried on after an error plays again: the ear moves with it. (A paused
    // player's hold stays: it wants no play.)
    if (playIntended.load())
        positionHeld = false;
    outputAway = false;
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    const auto rate = device->getCurrentSampleRate();
    const auto blockSize = device->getCurrentBufferSizeSamples();
    tap.setSampleRate (rate);
    if (rate > 0.0)
        deviceRate = rate;
    deviceUnderrunsAtStart = device->getXRunCount();
    runningDevice = device;

    const std::lock_guard<std::mutex> sl (lock);
    if (current != nullptr)
        current->prepare (blockSize, rate);
    if (next != nullptr)
        next->prepare (blockSize, rate);
}

void AudioEngine::audioDeviceStopped()
{
    if (auto* device = runningDevice.exchange (nullptr))
        underruns += device->getXRunCount() - deviceUnderrunsAtStart.load();

    const std::lock_guard<std::mutex> sl (lock);
    if (current != nullptr)
        current->release();
    if (next != nullptr)
        next->release();
}

void AudioEngine::audioDeviceError (const juce::String& errorMessage)
{
    Logger::instance().warning (category, "device error: " + text (errorMessage));
    underruns.fetch_add (1);
    // Nothing plays until the device renders again (or is opened again): the ear stops here.
    if (! positionHeld.load())
    {
        heldPosition = positionSeconds();
        positionHeld = true;
    }
    outputAway = true;
    // The device's thread: whether the device is gone is looked at on the message thread.
    if (rejoiner != nullptr)
        rejoiner->triggerAsyncUpdate();
}

void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        tap.setSampleRate (device->getCurrentSampleRate());
        // A device opens released; a paused or idle player keeps it held.
        if (! playIntended.load())
            holdOutput (true);
        if (! rejoining)
            Logger::instance().info (category, "device changed to " + text (device->getName()));
    }
    else if (! rejoining)
    {
        Logger::instance().warning (category, "audio device lost");
    }

    if (onDeviceChanged)
        onDeviceChanged();
}

juce::AudioIODeviceType* AudioEngine::typeToJoin() const
{
    if (listenerChoseDevice)
        return deviceManager->getCurrentDeviceTypeObject();
    const auto& types = deviceManager->getAvailableDeviceTypes();
    return types.isEmpty() ? nullptr : types.getFirst();
}

bool AudioEngine::rejoinNeeded() const
{
    if (! joinWanted)
        return false;
    auto* device = deviceManager->getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen())
        return true;
    auto* type = typeToJoin();
    return type != nullptr && type->getTypeName() != deviceManager->getCurrentAudioDeviceType();
}

void AudioEngine::rejoin()
{
    auto* device = deviceManager->getCurrentAudioDevice();
    const bool away = device == nullptr || ! device->isOpen();
    if (away && ! positionAtLoss.has_value())
    {
        // What the listener last heard: the device that went away took what it had queued.
        positionAtLoss = positionSeconds();
        rejoinAttempts = 0;
    }

    if (! openTypeToJoin())
    {
        static constexpr int delaysMs[] = { 250, 500, 1000, 2000 };
        const auto delay = delaysMs[std::min<size_t> (static_cast<size_t> (rejoinAttempts), std::size (delaysMs) - 1)];
        ++rejoinAttempts;
        rejoiner->startTimer (delay);
        return;
    }

    rejoinAttempts = 0;
    if (positionAtLoss.has_value())
    {
        if (current != nullptr)
            current->setPosition (*positionAtLoss);
        beginStretch (*positionAtLoss);
        positionAtLoss.reset();
    }
    if (! playIntended.load())
        holdOutput (true);
    if (auto* opened = deviceManager->getCurrentAudioDevice())
        Logger::instance().info (category, (away ? "device rejoined: " : "device changed to ") + text (opened->getName()));
}

bool AudioEngine::openTypeToJoin()
{
    auto* type = typeToJoin();
    if (type == nullptr)
        return false;
    // The type asked once, when the device manager first listed it: a server that came
    // or came back since is only seen by asking again.
    type->scanForDevices();
    if (type->getDeviceNames (false).isEmpty())
        return false;

    // Closed first: the device manager keeps an unchanged setup's device, gone or not, and
    // waits 1.5 s before it changes the type of an open one.
    rejoining = true;
    deviceManager->closeAudioDevice();
    if (type->getTypeName() != deviceManager->getCurrentAudioDeviceType())
    {
        deviceManager->setCurrentAudioDeviceType (type->getTypeName(), false);
    }
    else
    {
        const auto setup = deviceManager->getAudioDeviceSetup();
        (void) deviceManager->setAudioDeviceSetup (setup, false);
    }
    // The change callback runs now, while it is known to be this, and logs nothing.
    deviceManager->dispatchPendingMessages();
    rejoining = false;

    auto* device = deviceManager->getCurrentAudioDevice();
    return device != nullptr && device->isOpen();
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
    listenerChoseDevice = ! deviceName.empty();
    joinWanted = true;
    if (! playIntended.load())
        holdOutput (true);
    if (rejoinNeeded())
    {
        rejoinAttempts = 3;
        rejoiner->startTimer (2000);
    }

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
    joinWanted = false;
    if (rejoiner != nullptr)
    {
        rejoiner->stopTimer();
        rejoiner->cancelPendingUpdate();
    }
    unload();
    deviceManager->removeAudioCallback (this);
    deviceManager->closeAudioDevice();
}

bool AudioEngine::selectDevice (const std::string& typeName, const std::string& deviceName)
{
    if (! typeName.empty())
        deviceManager->setCurrentAudioDeviceType (typeName, true);

    listenerChoseDevice = true;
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
    if (auto* device = runningDevice.load())
        info.underruns += device->getXRunCount() - deviceUnderrunsAtStart.load();
    return info;
}

} // namespace tavro::app
