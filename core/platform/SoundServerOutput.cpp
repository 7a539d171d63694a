// The sound-server output device and its states:
//
//   closed  -> open      open connected to the server and made a corked stream
//   open    -> playing   start: the callback renders what the stream lacks, then it uncorks
//   playing -> open      stop: corked and flushed, the callback told it stopped
//   playing -> held      holdOutput (true): corked at once, the queue kept, nothing rendered
//   held    -> playing   holdOutput (false): what the stream lacks rendered, then uncorked
//   open, playing, held -> failed   the server went away (the stream or the context failed):
//                        isOpen turns false and the callback hears audioDeviceError once; a
//                        failed device stays failed, and the engine opens a new one
//   any     -> closed    close (and the destructor)
//
// Threads: open, start, stop and close run on the device manager's thread (the message
// thread). The server's requests for more sound arrive on the client library's own
// thread, which holds the library's lock while it renders; start and stop take that lock
// to change the callback, so the callback never renders after stop has returned.
//
// Depth: the stream holds queuedBlocks blocks, at least minimumQueuedSamples (0.19 s at
// 44.1 kHz) and at least four blocks. The server asks for a block each time one has
// played; the callback renders it at once, so the stream stays full and the render
// thread, or the server itself, may be late by up to that depth without a sound lost: on
// a desktop with a busy loop on every core, 93 ms still ran dry a few times a minute
// where 186 ms seldom did. So that a pause, a play and a skip are not late by as much, the
// engine corks the stream (holdOutput) and replaces its queue (dropQueuedOutput) itself.
// The latency the device reports is the server's own reading of what the stream and the
// sink hold ahead of the ear (kept current by the server's timing updates and interpolated
// between them), taken on the library's thread just before each block is rendered and
// whenever the server sends new timing: the engine delays the position and the picture by it.
// Should the stream run dry (the server counts it and says so: an underrun), it starts
// again as soon as the next block arrives (its start threshold is one block), so a late
// block costs about the time it was late.

#include "core/platform/SoundServerOutput.h"

#include "core/playback/OutputStreamControl.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace tavro::app
{

namespace
{
constexpr int minimumQueuedBlocks = 4;
constexpr int minimumQueuedSamples = 8192;
constexpr int defaultBlockSize = 1024;
constexpr int replaceFadeSamples = 128;
constexpr int maximumOutputChannels = 2;
constexpr double fallbackSampleRate = 48000.0;
constexpr const char* clientName = "Vaviv Azuzoz";

struct ServerProbe
{
    bool answers = false;
    double sampleRate = 0.0;
};

/** Connects, asks the server for its sample rate and disconnects, within the limit. */
ServerProbe probeServer (std::chrono::milliseconds limit)
{
    ServerProbe probe;
    auto* loop = pa_mainloop_new();
    if (loop == nullptr)
        return probe;
    auto* context = pa_context_new (pa_mainloop_get_api (loop), clientName);
    if (context != nullptr && pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0)
    {
        pa_operation* asked = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            const auto state = pa_context_get_state (context);
            if (! PA_CONTEXT_IS_GOOD (state))
                break;
            if (state == PA_CONTEXT_READY && asked == nullptr)
                asked = pa_context_get_server_info (
                    context,
                    [] (pa_context*, const pa_server_info* info, void* user) {
                        if (info != nullptr)
                            *static_cast<ServerProbe*> (user) = { true, static_cast<double> (info->sample_spec.rate) };
                    },
                    &probe);
            if (asked != nullptr && pa_operation_get_state (asked) != PA_OPERATION_RUNNING)
                break;
            // Bounded waits, so that a server that never answers costs the limit and no more.
            if (pa_mainloop_prepare (loop, 50 * 1000) < 0 || pa_mainloop_poll (loop) < 0 || pa_mainloop_dispatch (loop) < 0)
                break;
        }
        if (asked != nullptr)
        {
            pa_operation_cancel (asked);
            pa_operation_unref (asked);
        }
        pa_context_disconnect (context);
    }
    if (context != nullptr)
        pa_context_unref (context);
    pa_mainloop_free (loop);
    return probe;
}

class SoundServerOutput : public juce::AudioIODevice, public OutputStreamControl
{
public:
    explicit SoundServerOutput (double serverRate)
        : juce::AudioIODevice (SoundServerOutputType::defaultDeviceName, SoundServerOutputType::typeName),
          serverSampleRate (serverRate > 0.0 ? serverRate : fallbackSampleRate),
          sampleRate (serverSampleRate)
    {
    }

    ~SoundServerOutput() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }

    juce::Array<double> getAvailableSampleRates() override
    {
        // The server converts any of them to its own rate; its own comes first.
        juce::Array<double> rates { serverSampleRate };
        for (auto rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
            rates.addIfNotAlreadyThere (rate);
        return rates;
    }

    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512, 1024, 2048, 4096 }; }
    int getDefaultBufferSize() override { return defaultBlockSize; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double requestedRate,
                       int requestedBlockSize) override
    {
        close();
        lastError.clear();
        failed = false;
        lossReported = false;
        if (outputChannels.getHighestBit() < 0)
            return lastError = "no output channels";

        numChannels = juce::jlimit (1, maximumOutputChannels, outputChannels.getHighestBit() + 1);
        activeOutputs.clear();
        activeOutputs.setRange (0, numChannels, true);
        sampleRate = requestedRate > 0.0 ? requestedRate : serverSampleRate;
        blockSize = requestedBlockSize > 0 ? requestedBlockSize : defaultBlockSize;
        queuedBlocks = std::max (minimumQueuedBlocks, (minimumQueuedSamples + blockSize - 1) / blockSize);
        rendered.setSize (numChannels, blockSize);
        interleaved.assign (static_cast<size_t> (numChannels * blockSize), 0.0f);

        lastError = connect();
        if (lastError.isNotEmpty())
            disconnect();
        return lastError;
    }

    void close() override
    {
        stop();
        disconnect();
    }

    bool isOpen() override { return stream != nullptr && ! failed.load(); }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (stream == nullptr || newCallback == nullptr || callback.load() != nullptr)
            return;
        newCallback->audioDeviceAboutToStart (this);

        pa_threaded_mainloop_lock (mainloop);
        callback = newCallback;
        held = false;
        replaceQueued = false;
        render();
        forget (pa_stream_cork (stream, 0, nullptr, nullptr));
        pa_threaded_mainloop_unlock (mainloop);
    }

    void holdOutput (bool shouldHold) override
    {
        if (mainloop == nullptr)
            return;
        pa_threaded_mainloop_lock (mainloop);
        if (stream != nullptr && ! failed.load() && callback.load() != nullptr && held != shouldHold)
        {
            held = shouldHold;
            // Released, the queue is topped up before the server plays it, so what was kept
            // and what follows it meet without a gap.
            if (! held)
                render();
            forget (pa_stream_cork (stream, held ? 1 : 0, nullptr, nullptr));
        }
        pa_threaded_mainloop_unlock (mainloop);
    }

    void dropQueuedOutput() override
    {
        if (mainloop == nullptr)
            return;
        pa_threaded_mainloop_lock (mainloop);
        // Not flushed: an emptied stream waits for its start threshold and the sink for the
        // server's next request, a silence of some milliseconds at every skip and seek. The
        // next block is written over the queue where the server reads it instead, and the
        // server asks at once for the rest, which is written over what is left of the old.
        if (stream != nullptr && ! failed.load())
        {
            replaceQueued = true;
            render();
        }
        pa_threaded_mainloop_unlock (mainloop);
    }

    void stop() override
    {
        if (mainloop == nullptr)
            return;
        pa_threaded_mainloop_lock (mainloop);
        auto* stopped = callback.exchange (nullptr);
        held = false;
        if (stream != nullptr && stopped != nullptr && ! failed.load())
        {
            forget (pa_stream_cork (stream, 1, nullptr, nullptr));
            forget (pa_stream_flush (stream, nullptr, nullptr));
        }
        pa_threaded_mainloop_unlock (mainloop);
        if (stopped != nullptr)
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    /** What lies ahead of the ear before the block the callback renders next: the stream's
        queue and the sink's own, as the server last told it; the depth asked for until then.
    */
    int getOutputLatencyInSamples() override { return latencySamples.load(); }
    int getInputLatencyInSamples() override { return 0; }
    /** Each time the server found the stream dry, since it opened. */
    int getXRunCount() const noexcept override { return underruns.load(); }

private:
    static void forget (pa_operation* operation)
    {
        if (operation != nullptr)
            pa_operation_unref (operation);
    }

    static void signal (void* user)
    {
        pa_threaded_mainloop_signal (static_cast<SoundServerOutput*> (user)->mainloop, 0);
    }

    juce::String connect()
    {
        mainloop = pa_threaded_mainloop_new();
        if (mainloop == nullptr)
            return "cannot make the sound server's client loop";
        context = pa_context_new (pa_threaded_mainloop_get_api (mainloop), clientName);
        if (context == nullptr)
            return "cannot make a sound server client";
        pa_context_set_state_callback (context, [] (pa_context*, void* user) { static_cast<SoundServerOutput*> (user)->contextStateChanged(); }, this);

        pa_threaded_mainloop_lock (mainloop);
        const auto error = connectLocked();
        pa_threaded_mainloop_unlock (mainloop);
        return error;
    }

    juce::String connectLocked()
    {
        if (pa_context_connect (context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || pa_threaded_mainloop_start (mainloop) < 0)
            return juce::String ("cannot reach the sound server: ") + pa_strerror (pa_context_errno (context));
        loopRunning = true;
        for (;;)
        {
            const auto state = pa_context_get_state (context);
            if (state == PA_CONTEXT_READY)
                break;
            if (! PA_CONTEXT_IS_GOOD (state))
                return juce::String ("cannot reach the sound server: ") + pa_strerror (pa_context_errno (context));
            pa_threaded_mainloop_wait (mainloop);
        }

        pa_sample_spec sampleFormat {};
        sampleFormat.format = PA_SAMPLE_FLOAT32LE;
        sampleFormat.rate = static_cast<uint32_t> (sampleRate);
        sampleFormat.channels = static_cast<uint8_t> (numChannels);
        pa_channel_map map;
        pa_channel_map_init_auto (&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
        stream = pa_stream_new (context, "Music", &sampleFormat, &map);
        if (stream == nullptr)
            return juce::String ("cannot make a stream: ") + pa_strerror (pa_context_errno (context));
        pa_stream_set_state_callback (stream, [] (pa_stream*, void* user) { static_cast<SoundServerOutput*> (user)->streamStateChanged(); }, this);
        pa_stream_set_write_callback (stream, [] (pa_stream*, size_t, void* user) { static_cast<SoundServerOutput*> (user)->render(); }, this);
        pa_stream_set_underflow_callback (stream, [] (pa_stream*, void* user) { static_cast<SoundServerOutput*> (user)->ranDry(); }, this);
        pa_stream_set_latency_update_callback (stream, [] (pa_stream*, void* user) {
            static_cast<SoundServerOutput*> (user)->measureLatency();
            signal (user);
        }, this);
        latencySamples = blockSize * queuedBlocks;

        blockBytes = static_cast<size_t> (blockSize) * pa_frame_size (&sampleFormat);
        pa_buffer_attr attributes {};
        attributes.maxlength = static_cast<uint32_t> (-1);
        attributes.tlength = static_cast<uint32_t> (blockBytes * static_cast<size_t> (queuedBlocks));
        attributes.prebuf = static_cast<uint32_t> (blockBytes);
        attributes.minreq = static_cast<uint32_t> (blockBytes);
        attributes.fragsize = static_cast<uint32_t> (-1);
        // Timing kept up to date by the server and interpolated between its updates, so that
        // the latency read is the one at the moment it is read.
        const auto flags = static_cast<pa_stream_flags_t> (PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback (stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
            return juce::String ("cannot open a stream: ") + pa_strerror (pa_context_errno (context));
        for (;;)
        {
            const auto state = pa_stream_get_state (stream);
            if (state == PA_STREAM_READY)
            {
                // The first timing reply, asked for as the stream became ready: the first latency
                // read is the server's.
                while (pa_stream_get_state (stream) == PA_STREAM_READY && pa_stream_get_timing_info (stream) == nullptr)
                    pa_threaded_mainloop_wait (mainloop);
                measureLatency();
                return {};
            }
            if (! PA_STREAM_IS_GOOD (state))
                return juce::String ("cannot open a stream: ") + pa_strerror (pa_context_errno (context));
            pa_threaded_mainloop_wait (mainloop);
        }
    }

    void disconnect()
    {
        if (mainloop == nullptr)
            return;
        pa_threaded_mainloop_lock (mainloop);
        if (stream != nullptr)
        {
            pa_stream_set_state_callback (stream, nullptr, nullptr);
            pa_stream_set_write_callback (stream, nullptr, nullptr);
            pa_stream_set_underflow_callback (stream, nullptr, nullptr);
            pa_stream_set_latency_update_callback (stream, nullptr, nullptr);
            pa_stream_disconnect (stream);
            pa_stream_unref (stream);
            stream = nullptr;
        }
        if (context != nullptr)
        {
            pa_context_set_state_callback (context, nullptr, nullptr);
            pa_context_disconnect (context);
            pa_context_unref (context);
            context = nullptr;
        }
        pa_threaded_mainloop_unlock (mainloop);
        if (loopRunning)
            pa_threaded_mainloop_stop (mainloop);
        loopRunning = false;
        pa_threaded_mainloop_free (mainloop);
        mainloop = nullptr;
    }

    // The client library's thread, with its lock held.
    void streamStateChanged()
    {
        if (! PA_STREAM_IS_GOOD (pa_stream_get_state (stream)))
            lost();
        signal (this);
    }

    void contextStateChanged()
    {
        // Only once the stream exists: a context that fails while open connects is open's error.
        if (stream != nullptr && ! PA_CONTEXT_IS_GOOD (pa_context_get_state (context)))
            lost();
        signal (this);
    }

    // The server went away (killed, restarted, crashed) or dropped the stream: nothing here
    // connects again by itself, so the device says it is no longer open and tells the
    // callback once. A loss is a device error, not the stream running dry.
    void lost()
    {
        if (lossReported.exchange (true))
            return;
        // The callback hears of it before the device reads as closed, so that whoever sees it
        // closed sees the position heard already standing.
        if (auto* running = callback.load())
            running->audioDeviceError ("lost the sound server");
        failed = true;
    }

    void ranDry()
    {
        if (! failed.load())
            ++underruns;
    }

    // The client library's thread (or start), with its lock held: as many whole blocks as
    // the stream has room for.
    void render()
    {
        auto* running = callback.load();
        if (running == nullptr || stream == nullptr || held || failed.load())
            return;
        auto room = pa_stream_writable_size (stream);
        // The server asks for more only as the sink plays: a replaced queue is filled whole.
        if (replaceQueued && room != static_cast<size_t> (-1))
            room = blockBytes * static_cast<size_t> (queuedBlocks);
        while (room != static_cast<size_t> (-1) && room >= blockBytes)
        {
            measureLatency();
            rendered.clear();
            running->audioDeviceIOCallbackWithContext (nullptr, 0, rendered.getArrayOfWritePointers(), numChannels, blockSize, {});
            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto* samples = rendered.getReadPointer (channel);
                for (int i = 0; i < blockSize; ++i)
                    interleaved[static_cast<size_t> (i * numChannels + channel)] = samples[i];
            }
            const bool replacing = std::exchange (replaceQueued, false);
            // What replaces the queue begins wherever its own waveform is; a short fade in keeps
            // that from clicking against what the listener heard last.
            if (replacing)
                for (int i = 0; i < std::min (blockSize, replaceFadeSamples); ++i)
                    for (int channel = 0; channel < numChannels; ++channel)
                        interleaved[static_cast<size_t> (i * numChannels + channel)] *= static_cast<float> (i) / replaceFadeSamples;
            const auto seek = replacing ? PA_SEEK_RELATIVE_ON_READ : PA_SEEK_RELATIVE;
            if (pa_stream_write (stream, interleaved.data(), blockBytes, nullptr, 0, seek) < 0)
                return;
            room -= blockBytes;
        }
    }

    // The client library's thread, or with its lock held. Before the server's first timing
    // reply, and when it has none, the last reading stands.
    void measureLatency()
    {
        pa_usec_t microseconds = 0;
        int negative = 0;
        if (stream == nullptr || pa_stream_get_latency (stream, &microseconds, &negative) != 0)
            return;
        latencySamples = negative != 0 ? 0 : static_cast<int> (std::llround (static_cast<double> (microseconds) * sampleRate / 1.0e6));
    }

    const double serverSampleRate;
    double sampleRate;
    int blockSize = defaultBlockSize;
    int queuedBlocks = minimumQueuedBlocks;
    int numChannels = maximumOutputChannels;
    size_t blockBytes = 0;
    juce::BigInteger activeOutputs;
    juce::String lastError;
    juce::AudioBuffer<float> rendered;
    std::vector<float> interleaved;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool loopRunning = false;
    // Corked by holdOutput, and the next block to be written where the server reads (see
    // dropQueuedOutput); read and written with the client library's lock held.
    bool held = false;
    bool replaceQueued = false;
    std::atomic<bool> failed { false };
    std::atomic<bool> lossReported { false };
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<int> underruns { 0 };
    std::atomic<int> latencySamples { 0 };
};

class PlayerDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new SoundServerOutputType());
        juce::AudioDeviceManager::createAudioDeviceTypes (types);
    }
};
} // namespace

SoundServerOutputType::SoundServerOutputType() : juce::AudioIODeviceType (typeName) {}

SoundServerOutputType::~SoundServerOutputType() = default;

void SoundServerOutputType::scanForDevices()
{
    const auto probe = probeServer (std::chrono::seconds (2));
    serverAnswers = probe.answers;
    serverSampleRate = probe.sampleRate;
}

juce::StringArray SoundServerOutputType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames || ! serverAnswers)
        return {};
    return { defaultDeviceName };
}

int SoundServerOutputType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput || ! serverAnswers ? -1 : 0;
}

int SoundServerOutputType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return ! asInput && dynamic_cast<SoundServerOutput*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* SoundServerOutputType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    if (! serverAnswers || inputDeviceName.isNotEmpty() || outputDeviceName != defaultDeviceName)
        return nullptr;
    return new SoundServerOutput (serverSampleRate);
}

std::unique_ptr<juce::AudioDeviceManager> createPlayerDeviceManager()
{
    return std::make_unique<PlayerDeviceManager>();
}

} // namespace tavro::app
