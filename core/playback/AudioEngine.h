#pragma once

#include "core/playback/AudioDeviceInfo.h"
#include "core/playback/AudioFeatureTap.h"
#include "core/playback/LatestValue.h"
#include "core/playback/PlayerState.h"
#include "core/playback/Playout.h"
#include "core/playback/TrackTransport.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

class OutputStreamControl;

/** The player's sound output.

    Owns the audio device manager and the output device it opens, plays one
    track at a time through a transport with read-ahead, keeps a preloaded next
    track ready, applies volume and mute, reports position and length in the
    track's own seconds, and feeds every rendered block to its feature tap. The
    position it reports, and the features the tap shows, are those of the sound
    heard now: a block is rendered while the device still holds its latency's worth
    of sound ahead of it (about 0.2 s on a desktop's sound server). It
    decides nothing about what plays next; the end of a track reaches the
    message thread through the watchdog and onTrackFinished.

    Threads: every public member but the four device callbacks runs on the
    message thread. The device's thread runs audioDeviceIOCallbackWithContext,
    which takes no lock at all and never waits, logs, allocates or calls back: it
    plays the transport published in an atomic pointer, and the message thread
    keeps a transport it took away alive until the block that may still render
    it has ended. Position, length and whether it plays are atomics the message
    thread reads without waiting for anyone. The lock is shared only with the
    device's start and stop callbacks, never with the audio thread; files are
    opened, the tap is reset, callbacks are called and old transports are
    destroyed outside it.
*/
class AudioEngine : public juce::AudioIODeviceCallback, public juce::ChangeListener
{
public:
    static constexpr int readAheadSamples = 65536;
    static constexpr int maximumChannels = 2;
    static constexpr double fallbackSampleRate = 48000.0;
    static constexpr int fallbackBufferSize = 512;
    static constexpr int watchdogHz = 20;

    /** Turns the audio thread's end-of-stream flag into onTrackFinished on the
        message thread, every 50 ms.
    */
    class Watchdog : public juce::Timer
    {
    public:
        explicit Watchdog (AudioEngine& owner) : engine (owner) {}
        void timerCallback() override;

    private:
        AudioEngine& engine;
    };

    /** Opens the output again when the device went away, and moves it to the device
        manager's first type once that type lists a device (see the source's top).
    */
    class Rejoiner : public juce::Timer, public juce::AsyncUpdater
    {
    public:
        explicit Rejoiner (AudioEngine& owner) : engine (owner) {}
        ~Rejoiner() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;
        void timerCallback() override;

    private:
        AudioEngine& engine;
    };

    /** formats must outlive the engine. devices is the device manager to own; by
        default a plain one with the platform's device types. The player passes its own
        (the desktop's sound server first): its first type is the one the engine joins
        whenever it lists a device and the listener chose none.
    */
    explicit AudioEngine (juce::AudioFormatManager& formats, std::unique_ptr<juce::AudioDeviceManager> devices = nullptr);
    ~AudioEngine() override;

    AudioEngine (const AudioEngine&) = delete;
    AudioEngine& operator= (const AudioEngine&) = delete;

    /** Opens the output: the named type and device when they can be opened, else
        the default device. An empty type keeps the default type; a rate or size of
        0 keeps the device's default. False (state error) when no device opened;
        everything else keeps working silently then.
    */
    bool initialise (const std::string& deviceType, const std::string& deviceName, double sampleRate, int bufferSize);
    /** Unloads, detaches from the device and closes it. */
    void shutdown();

    /** Opens the file and starts it at startSeconds. On failure the previous track
        stays in place and playing, the state becomes error, onLoadFailed is called
        and a warning is logged.
    */
    bool play (const juce::File& file, double startSeconds);
    /** Opens the file as the next track without starting it; the same file twice
        opens it once. False when it cannot be opened; nothing else changes then.
    */
    bool preloadNext (const juce::File& file);
    /** Makes the preloaded track current and starts it from 0; false, with nothing
        changed, unless the preloaded track is this file.
    */
    bool advanceToPreloaded (const juce::File& file);

    void pause();
    void resume();
    /** Drops both tracks; the last position and the end-of-stream flag stay. */
    void unload();

    /** Clamped to [0, max (0, length - 0.25)] seconds; nothing without a track. A track that
        ran out while not paused plays on from there, and its end, if not yet delivered, is not.
    */
    void seek (double seconds);

    /** Seconds into the current track as the listener hears it now, or the last position
        heard without one. Any thread, read without waiting: the position rendered less what
        the device still holds ahead of the ear, moving on in real time between blocks by at
        most one block. After a play, an advance or a seek it reads where that began until
        the listener hears the new sound, never the old track's tail nor a position below it.
        Without a device (blocks rendered by hand) the position rendered.
    */
    double positionSeconds() const noexcept;
    /** The current track's length in seconds, or 0. Any thread. */
    double lengthSeconds() const noexcept;
    /** Started, not paused, and not run out. Any thread. */
    bool isPlaying() const noexcept;
    /** A device reported an error (a sound server that went away) and none has rendered a
        block since: nothing is heard, whatever isPlaying says, and the position stands where
        the sound stopped. Play stays wanted through it, so the track goes on by itself once
        a device renders again (a paused one stays held, and away, until play). Any thread.
    */
    bool isOutputAway() const noexcept { return outputAway.load(); }

    /** Clamped to [0, 1]. */
    void setVolume (float volume);
    void setMuted (bool muted);
    bool isMuted() const noexcept { return mutedFlag.load(); }
    float volume() const noexcept { return volumeLevel.load(); }
    PlayerState playerState() const noexcept { return static_cast<PlayerState> (state.load()); }

    AudioFeatureTap& featureTap() noexcept { return tap; }

    AudioDeviceInfo deviceInfo() const;

    bool selectDevice (const std::string& typeName, const std::string& deviceName);
    bool setSampleRate (double rate);
    bool setBufferSize (int samples);

    /** The listener hears, on the message thread, each time the device manager opened, closed
        or switched a device or changed its rate or buffer size. Not owned; it removes itself
        before it goes.
    */
    void addDeviceListener (juce::ChangeListener* listener);
    void removeDeviceListener (juce::ChangeListener* listener);

    std::vector<std::string> availableDeviceTypes() const;
    std::vector<std::string> availableDevices (const std::string& typeName) const;
    std::vector<double> availableSampleRates() const;
    std::vector<int> availableBufferSizes() const;

    // juce::AudioIODeviceCallback
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    // juce::ChangeListener
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The end of the current track, on the message thread; repeated every 50 ms
        while a finished track stays loaded at its end and is not paused. Never while
        paused: a pause as the track ends leaves it paused at its end.
    */
    std::function<void()> onTrackFinished;
    /** The device manager opened, closed or switched a device. */
    std::function<void()> onDeviceChanged;
    /** play could not open the file. */
    std::function<void (juce::File)> onLoadFailed;

private:
    struct Opened
    {
        std::unique_ptr<TrackTransport> transport;
        std::string error;
    };

    Opened open (const juce::File& file, double startSeconds);
    float effectiveGain() const noexcept;
    void deliverTrackFinished();
    /** Makes transport the one the audio thread plays and returns once no block renders the one before. */
    void publish (TrackTransport* transport);
    /** The queries' answers for a transport just made current. */
    void published (const TrackTransport& transport);
    /** The current device's control of its queue, or null on a device without one. */
    OutputStreamControl* outputControl() const;
    void holdOutput (bool shouldHold);
    /** The listener moved on: what the device queued goes, once what it renders is the new place. */
    void dropQueuedOutput();
    /** The device is gone, or the output is not on the type it should join. */
    bool rejoinNeeded() const;
    /** One attempt to open the output again; the next one is timed when it fails. */
    void rejoin();
    bool openTypeToJoin();
    juce::AudioIODeviceType* typeToJoin() const;
    /** The message thread: what plays from now on is a new stretch that begins at seconds. */
    void beginStretch (double seconds);

    juce::AudioFormatManager& formats;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;
    juce::TimeSliceThread readAheadThread { "Tavro audio read-ahead" };
    std::unique_ptr<TrackTransport> current;
    std::unique_ptr<TrackTransport> next;
    juce::File currentFile;
    juce::File nextFile;
    std::mutex lock;
    // What the audio thread plays; current, or nothing.
    std::atomic<TrackTransport*> audible { nullptr };
    // Odd while a block renders: the audio thread adds 1 as it begins and as it ends one.
    std::atomic<uint64_t> blocksRendering { 0 };
    std::atomic<float> volumeLevel { 0.9f };
    std::atomic<bool> mutedFlag { false };
    std::atomic<int32_t> state { static_cast<int32_t> (PlayerState::idle) };
    std::atomic<bool> finished { false };
    // Blocks the audio thread could not fill, device errors, and the underruns of devices
    // that ran the engine and stopped; never lowered.
    std::atomic<int32_t> underruns { 0 };
    // The device running the engine and its own underrun count when it started: what it
    // counts since then is the engine's too.
    std::atomic<juce::AudioIODevice*> runningDevice { nullptr };
    std::atomic<int> deviceUnderrunsAtStart { 0 };
    std::atomic<double> currentLength { 0.0 };
    // The position heard (see PlayoutHistory): a new track or a seek begins a stretch, whose
    // number and first position the message thread sets; the audio thread keeps the blocks
    // the device still holds and publishes, with each block, the positions heard from its
    // moment to one block later.
    struct HeardPosition
    {
        uint64_t stretch = 0;
        double fromSeconds = 0.0;
        double toSeconds = 0.0;
        int64_t timeNs = 0;
        int64_t spanNs = 0;
    };
    std::atomic<uint64_t> stretch { 0 };
    std::atomic<double> stretchStart { 0.0 };
    // Set by a pause on a device that holds its queue and by a device error; cleared by a
    // play, a new stretch, or a block rendered while play is wanted: the ear stopped at
    // heldPosition.
    std::atomic<bool> positionHeld { false };
    std::atomic<double> heldPosition { 0.0 };
    // Raised by a device error; lowered by the next block rendered.
    std::atomic<bool> outputAway { false };
    std::atomic<double> deviceRate { fallbackSampleRate };
    PlayoutHistory history; // the audio thread's
    LatestValue<HeardPosition> heard;
    // Started and not paused since; and whether the audio thread found the track run out.
    std::atomic<bool> playIntended { false };
    std::atomic<bool> audibleEnded { false };
    AudioFeatureTap tap;
    std::unique_ptr<Watchdog> watchdog; // ticks while play is wanted
    std::unique_ptr<Rejoiner> rejoiner;
    // Message thread: a device was initialised and the output should stay open; the listener
    // named a device (initialise or selectDevice), so that the output stays on its type; the
    // position heard when the device went away, until it is back; failed attempts since.
    bool joinWanted = false;
    bool listenerChoseDevice = false;
    bool rejoining = false;
    std::optional<double> positionAtLoss;
    int rejoinAttempts = 0;
    // Play is wanted: the watchdog and the tap's thread, which rest otherwise, start.
    void wakeForPlay();
};

} // namespace tavro::app
