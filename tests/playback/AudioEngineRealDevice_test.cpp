#include "core/playback/AudioEngine.h"
#include "core/platform/SoundServerOutput.h"

#include "playback/AudioTestSupport.h"
#include "support/MonitorRecording.h"
#include "support/PrivateSoundServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace tavro::app;
using namespace tavro::test;

// Plays through the platform's default output. scripts/run-tests.sh provides a
// private sound server with a null sink whose device runs in real time, and says
// so with TAVRO_SOUND_SERVER; elsewhere the test skips rather than touch a
// listener's own sound server.
TEST (AudioEngineRealDevice, PlaysTwoTracksOfDifferentRatesBackToBackInRealTime)
{
    if (std::getenv ("TAVRO_SOUND_SERVER") == nullptr)
        GTEST_SKIP() << "no private sound server; scripts/run-tests.sh starts one";

    ScratchFolder scratch;
    const auto first = scratch.file ("first-44100.wav");
    const auto second = scratch.file ("second-48000.wav");
    ASSERT_TRUE (writeSine (first, 44100.0, 2, 26460, 440.0));  // 0.6 s
    ASSERT_TRUE (writeSine (second, 48000.0, 1, 28800, 660.0)); // 0.6 s

    Decoders decoders;
    AudioEngine engine (decoders.formats(), createPlayerDeviceManager());
    ASSERT_TRUE (engine.initialise ("", "", 0, 0));

    const auto info = engine.deviceInfo();
    EXPECT_TRUE (info.isOpen);
    EXPECT_FALSE (info.typeName.empty());
    EXPECT_FALSE (info.deviceName.empty());
    EXPECT_GT (info.sampleRate, 0.0);
    EXPECT_GT (info.bufferSize, 0);
    EXPECT_GE (info.outputChannels, 1);

    int endings = 0;
    bool advanced = false;
    engine.onTrackFinished = [&] {
        ++endings;
        if (! advanced)
            advanced = engine.advanceToPreloaded (second);
    };

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE (engine.play (first, 0));
    ASSERT_TRUE (engine.preloadNext (second));
    EXPECT_EQ (engine.lengthSeconds(), 0.6);

    bool analysed = false;
    double loudest = 0.0;
    ASSERT_TRUE (pumpUntil ([&] {
        analysed = analysed || engine.featureTap().isRunning();
        loudest = std::max (loudest, engine.featureTap().features().level);
        return endings >= 2;
    }, std::chrono::seconds (120)));
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    EXPECT_TRUE (advanced);
    EXPECT_EQ (engine.lengthSeconds(), 0.6);
    // The end is rendered before it is heard; the position heard reaches it once the device
    // has played what it held.
    EXPECT_TRUE (pumpUntil ([&] { return engine.positionSeconds() >= 0.6; })) << engine.positionSeconds();
    // Real time: 1.2 s of audio cannot be over sooner, whatever the device's rate, less what
    // a device that queues ahead takes at once as it starts (the sound server's stream holds
    // 0.19 s).
    EXPECT_GE (elapsed, 0.9);
    EXPECT_TRUE (analysed);
    EXPECT_GT (loudest, 0.01);

    engine.shutdown();
    EXPECT_FALSE (engine.deviceInfo().isOpen);
}

// What a listener hears while the window asks for the position, the length and the
// state (here from another thread, as fast as it can) and transport changes land now
// and then: a new track, the preloaded one, a seek, a volume change. Each of them keeps
// a tone going, so any silent stretch inside it is a block the player lost.
//
// The test's own sound server: on the session's, a test beside it that played before this
// tone began (or after it ended) was heard as a gap inside it.
TEST (AudioEngineRealDevice, ATonePlaysWithoutAGapWhileItsStateIsReadAndItsTransportChanges)
{
    if (! MonitorRecording::available() || ! PrivateSoundServer::available())
        GTEST_SKIP() << "no private sound server or no parec; scripts/run-tests.sh starts the server";

    PrivateSoundServer server;
    ASSERT_TRUE (server.ready());
    ScratchFolder scratch;
    const auto low = scratch.file ("low.wav");
    const auto high = scratch.file ("high.wav");
    ASSERT_TRUE (writeSine (low, 44100.0, 2, 44100 * 20, 330.0));
    ASSERT_TRUE (writeSine (high, 48000.0, 2, 48000 * 20, 495.0));

    MonitorRecording recording (scratch.file ("monitor.raw"));
    ASSERT_TRUE (recording.waitUntilRecording());

    // Blocks of 2048 samples: with 512 the sound server of a machine busy with other work
    // leaves gaps of its own, a tone and nothing else playing. A block the player loses is as
    // plain at either size.
    Decoders decoders;
    AudioEngine engine (decoders.formats(), createPlayerDeviceManager());
    ASSERT_TRUE (engine.initialise ("", "", 0, 2048));
    ASSERT_TRUE (engine.play (low, 0));

    std::atomic<bool> stop { false };
    std::atomic<long> reads { 0 };
    std::thread reader ([&] {
        double sum = 0;
        while (! stop)
        {
            sum += engine.positionSeconds() + engine.lengthSeconds() + (engine.isPlaying() ? 1.0 : 0.0)
                 + static_cast<double> (engine.playerState());
            ++reads;
        }
        EXPECT_GT (sum, 0.0);
    });

    // Some 6 s of tone, a change every 150 ms.
    juce::File preloaded;
    for (int change = 0; change < 40; ++change)
    {
        pumpFor (std::chrono::milliseconds (150));
        switch (change % 5)
        {
            case 0: engine.setVolume (change % 2 == 0 ? 0.8f : 0.9f); break;
            case 1: engine.seek (engine.positionSeconds() - 0.5); break;
            case 2: preloaded = change % 2 == 0 ? high : low; EXPECT_TRUE (engine.preloadNext (preloaded)); break;
            case 3: EXPECT_TRUE (engine.advanceToPreloaded (preloaded)); break;
            default: EXPECT_TRUE (engine.play (change % 2 == 0 ? low : high, 1.0)); break;
        }
    }
    pumpFor (std::chrono::milliseconds (300));
    stop = true;
    reader.join();
    const auto underruns = engine.deviceInfo().underruns;
    engine.shutdown();

    const auto gaps = gapsInsideTone (recording.stop());
    EXPECT_GT (reads.load(), 1000);
    // Under ThreadSanitizer every thread runs several times slower, the sound server's
    // included, and a gap says nothing of the player: there the test is for the races.
#if ! defined(__SANITIZE_THREAD__)
    EXPECT_EQ (underruns, 0);
    EXPECT_TRUE (gaps.empty()) << gaps.size() << " gaps: " << describe (gaps);
#else
    (void) underruns;
    (void) gaps;
#endif
}

namespace
{
/** One thread spinning on each core at normal priority, pinned nowhere, until it goes: a
    desktop busy with a build of make -jN beside the music.
*/
class BusyCores
{
public:
    BusyCores()
    {
        for (unsigned core = 0; core < std::max (1u, std::thread::hardware_concurrency()); ++core)
            loops.emplace_back ([this] {
                unsigned long spins = 0;
                while (! stop.load (std::memory_order_relaxed))
                    ++spins;
                EXPECT_GT (spins, 0u);
            });
    }

    ~BusyCores()
    {
        stop = true;
        for (auto& loop : loops)
            loop.join();
    }

    BusyCores (const BusyCores&) = delete;
    BusyCores& operator= (const BusyCores&) = delete;

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> loops;
};

/** A tone of 30 s and a sound server of its own, whose output is recorded from construction:
    what the tests beside it play is not heard.
*/
struct ToneAndRecording
{
    PrivateSoundServer server;
    ScratchFolder scratch;
    juce::File tone = scratch.file ("tone.wav");
    MonitorRecording recording { scratch.file ("monitor.raw") };

    bool ready() { return server.ready() && writeSine (tone, 44100.0, 2, 44100 * 30, 441.0) && recording.waitUntilRecording(); }
};

/** Runs the message loop until the recording holds that many more seconds. */
bool recordFor (MonitorRecording& recording, double seconds)
{
    const auto until = recording.seconds() + seconds;
    return pumpUntil ([&] { return recording.seconds() >= until; }, std::chrono::seconds (120));
}

// Silences of 2 ms and more inside a tone.
std::vector<Gap> silencesIn (const std::vector<int16_t>& recorded)
{
    return gapsInsideTone (recorded, 2000, 64, MonitorRecording::rate / 500);
}
} // namespace

// The player opened as a listener's runs (its own default device and buffer) while every
// core is busy with other work at the same priority: the music goes on without a silence.
TEST (AudioEngineRealDevice, ATonePlaysWithoutASilenceWhileEveryCoreIsBusy)
{
    if (! MonitorRecording::available() || ! PrivateSoundServer::available())
        GTEST_SKIP() << "no private sound server or no parec; scripts/run-tests.sh starts the server";

    ToneAndRecording fixture;
    ASSERT_TRUE (fixture.ready());
    auto& recording = fixture.recording;
    const auto& tone = fixture.tone;

    Decoders decoders;
    AudioEngine engine (decoders.formats(), createPlayerDeviceManager());
    ASSERT_TRUE (engine.initialise ("", "", 0, 0));
    int underruns = 0;
    {
        const BusyCores busy;
        ASSERT_TRUE (engine.play (tone, 0));
        ASSERT_TRUE (recordFor (recording, 5.0));
        underruns = engine.deviceInfo().underruns;
        engine.shutdown();
    }

    const auto silences = silencesIn (recording.stop());
#if ! defined(__SANITIZE_THREAD__)
    EXPECT_TRUE (silences.empty()) << silences.size() << " silences: " << describe (silences);
    EXPECT_EQ (underruns, 0);
#else
    (void) silences;
    (void) underruns;
#endif
}

// One block rendered 300 ms late (another callback of the same device holds its thread):
// the listener hears at most that much silence, not the device's time-out, and the engine
// counts the underrun.
TEST (AudioEngineRealDevice, ABlockRenderedLateCostsNoMoreThanItsLatenessAndIsCounted)
{
    if (! MonitorRecording::available())
        GTEST_SKIP() << "no private sound server or no parec; scripts/run-tests.sh starts the server";

    struct LateOnce : juce::AudioIODeviceCallback
    {
        std::atomic<int> blocks { 0 };
        std::atomic<bool> late { false };
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            if (++blocks == armedAt)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                late = true;
            }
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
        std::atomic<int> armedAt { -1 };
    };

    ToneAndRecording fixture;
    ASSERT_TRUE (fixture.ready());
    auto& recording = fixture.recording;
    const auto& tone = fixture.tone;

    Decoders decoders;
    auto devices = createPlayerDeviceManager();
    auto& deviceManager = *devices;
    AudioEngine engine (decoders.formats(), std::move (devices));
    ASSERT_TRUE (engine.initialise ("", "", 0, 0));
    LateOnce lateOnce;
    deviceManager.addAudioCallback (&lateOnce);
    ASSERT_TRUE (engine.play (tone, 0));
    ASSERT_TRUE (recordFor (recording, 1.0));
    lateOnce.armedAt = lateOnce.blocks + 1;
    ASSERT_TRUE (pumpUntil ([&] { return lateOnce.late.load(); }, std::chrono::seconds (60)));
    ASSERT_TRUE (recordFor (recording, 3.0));
    const auto underruns = engine.deviceInfo().underruns;
    deviceManager.removeAudioCallback (&lateOnce);
    engine.shutdown();

    const auto silences = silencesIn (recording.stop());
    int64_t longest = 0;
    for (const auto& silence : silences)
        longest = std::max (longest, silence.frames);
    // What was queued before the late block plays on, so the silence is shorter than the
    // lateness; half a second leaves room for a busy machine's own.
#if ! defined(__SANITIZE_THREAD__)
    EXPECT_LT (longest, MonitorRecording::rate / 2) << describe (silences);
#else
    (void) longest;
#endif
    EXPECT_GE (underruns, 1);
}

namespace
{
/** Frames the recording held at this moment: what was heard up to about now. */
int64_t framesHeard (const MonitorRecording& recording)
{
    return static_cast<int64_t> (recording.seconds() * MonitorRecording::rate);
}

/** The last frame louder than the bound, or -1. */
int64_t lastLouderThan (const std::vector<int16_t>& samples, int bound, int64_t from = 0)
{
    int64_t last = -1;
    for (auto i = std::max<int64_t> (0, from); i < static_cast<int64_t> (samples.size()); ++i)
        if (std::abs (static_cast<int> (samples[static_cast<size_t> (i)])) > bound)
            last = i;
    return last;
}

/** The first frame from that one on louder than the bound, or -1. */
int64_t firstLouderThan (const std::vector<int16_t>& samples, int bound, int64_t from)
{
    for (auto i = std::max<int64_t> (0, from); i < static_cast<int64_t> (samples.size()); ++i)
        if (std::abs (static_cast<int> (samples[static_cast<size_t> (i)])) > bound)
            return i;
    return -1;
}

// Blocks of 4096 samples: the moment of a command is read from the size of the recording,
// which lags what the sink plays by the recorder's own latency (some tens of milliseconds,
// more on a busy machine); a block of this size leaves room for that, and the stream's depth
// (four blocks) is still far beyond it.
constexpr int commandBlockSize = 4096;
} // namespace

// A pause stops what the listener hears at once: after it, the sink plays at most one more
// block of the tone, not the stream's queue.
TEST (AudioEngineRealDevice, APauseIsHeardWithinOneBlock)
{
    if (! MonitorRecording::available() || ! PrivateSoundServer::available())
        GTEST_SKIP() << "no private sound server or no parec; scripts/run-tests.sh starts the server";

    ToneAndRecording fixture;
    ASSERT_TRUE (fixture.ready());
    Decoders decoders;
    AudioEngine engine (decoders.formats(), createPlayerDeviceManager());
    ASSERT_TRUE (engine.initialise ("", "", 0, commandBlockSize));
    const auto block = engine.deviceInfo().bufferSize;
    ASSERT_TRUE (engine.play (fixture.tone, 0));
    ASSERT_TRUE (pumpUntil ([&] { return engine.positionSeconds() > 1.0; }, std::chrono::seconds (60)));

    const auto pausedAt = framesHeard (fixture.recording);
    engine.pause();
    ASSERT_TRUE (recordFor (fixture.recording, 1.0));
    engine.shutdown();

    const auto heard = fixture.recording.stop();
    const auto lastLoud = lastLouderThan (heard, 2000);
    ASSERT_GE (lastLoud, 0) << "the tone was never heard";
    EXPECT_LE (lastLoud - pausedAt, block) << "heard " << lastLoud - pausedAt << " frames after the pause";
}

// A skip drops what the stream queued of the track it leaves: the other tone (here quieter)
// is heard within two blocks of the command.
TEST (AudioEngineRealDevice, TheOtherToneArrivesWithinTwoBlocksOfASkip)
{
    if (! MonitorRecording::available() || ! PrivateSoundServer::available())
        GTEST_SKIP() << "no private sound server or no parec; scripts/run-tests.sh starts the server";

    ToneAndRecording fixture;
    ASSERT_TRUE (fixture.ready());
    const auto quiet = fixture.scratch.file ("quiet.wav");
    ASSERT_TRUE (writeSine (quiet, 44100.0, 2, 44100 * 10, 660.0, 0.2f));
    Decoders decoders;
    AudioEngine engine (decoders.formats(), createPlayerDeviceManager());
    ASSERT_TRUE (engine.initialise ("", "", 0, commandBlockSize));
    const auto block = engine.deviceInfo().bufferSize;
    engine.setVolume (1.0f);
    ASSERT_TRUE (engine.play (fixture.tone, 0));
    ASSERT_TRUE (pumpUntil ([&] { return engine.positionSeconds() > 1.0; }, std::chrono::seconds (60)));

    const auto skippedAt = framesHeard (fixture.recording);
    ASSERT_TRUE (engine.play (quiet, 0));
    ASSERT_TRUE (recordFor (fixture.recording, 1.0));
    engine.shutdown();

    // The first tone peaks at half the range, the other one at a fifth of it.
    const auto heard = fixture.recording.stop();
    const auto lastOfFirst = lastLouderThan (heard, 12000);
    ASSERT_GE (lastOfFirst, 0) << "the first tone was never heard";
    const auto other = firstLouderThan (heard, 2000, lastOfFirst + 1);
    ASSERT_GE (other, 0) << "the other tone was never heard";
    // Under ThreadSanitizer opening and decoding the other track takes several times as long
    // as the blocks it is measured in: there the test is for the races.
#if ! defined(__SANITIZE_THREAD__)
    EXPECT_LE (other - skippedAt, 2 * block) << "the other tone came " << other - skippedAt << " frames after the skip";
#endif
}

// The sound server goes away in the middle of a track and comes back on the same socket:
// the position stands while it is away, and then the device renders again and the track
// goes on from there.
TEST (AudioEngineRealDevice, TheOutputRejoinsARestartedSoundServerAndThePositionMovesAgain)
{
    if (! PrivateSoundServer::available())
        GTEST_SKIP() << "no private sound server; scripts/run-tests.sh starts the server";

    struct CountsBlocks : juce::AudioIODeviceCallback
    {
        std::atomic<int> blocks { 0 };
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            ++blocks;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    ToneAndRecording fixture;
    ASSERT_TRUE (fixture.ready());
    auto& server = fixture.server;
    Decoders decoders;
    auto devices = createPlayerDeviceManager();
    auto& deviceManager = *devices;
    AudioEngine engine (decoders.formats(), std::move (devices));
    ASSERT_TRUE (engine.initialise ("", "", 0, 0));
    CountsBlocks counter;
    deviceManager.addAudioCallback (&counter);
    ASSERT_TRUE (engine.play (fixture.tone, 0));
    ASSERT_TRUE (pumpUntil ([&] { return engine.positionSeconds() > 0.5; }, std::chrono::seconds (60)));

    server.kill();
    ASSERT_TRUE (pumpUntil ([&] { return ! engine.deviceInfo().isOpen; }, std::chrono::seconds (60)))
        << "the device never said that the server went away";
    const auto whenLost = engine.positionSeconds();

    // While it is away, nothing renders and the position stands.
    ASSERT_TRUE (server.start());
    const auto blocksAway = counter.blocks.load();
    bool movedWhileAway = false;
    ASSERT_TRUE (pumpUntil ([&] {
        const auto open = engine.deviceInfo().isOpen;
        movedWhileAway = movedWhileAway || (! open && engine.positionSeconds() != whenLost);
        return open && counter.blocks > blocksAway + 10;
    }, std::chrono::seconds (60))) << "the callback never ran again";
    EXPECT_FALSE (movedWhileAway);
    ASSERT_TRUE (pumpUntil ([&] { return engine.positionSeconds() > whenLost + 0.5; }, std::chrono::seconds (60)))
        << "the position never moved again";
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_EQ (engine.deviceInfo().typeName, SoundServerOutputType::typeName);
    deviceManager.removeAudioCallback (&counter);
    engine.shutdown();
}

// Paused when the server goes away, the player is paused when it is back: it rejoins, and
// stays where it was until play.
TEST (AudioEngineRealDevice, APausedPlayerRejoinsARestartedServerPausedAndPlaysOnWhenAsked)
{
    if (! PrivateSoundServer::available())
        GTEST_SKIP() << "no private sound server; scripts/run-tests.sh starts the server";

    ToneAndRecording fixture;
    ASSERT_TRUE (fixture.ready());
    Decoders decoders;
    AudioEngine engine (decoders.formats(), createPlayerDeviceManager());
    ASSERT_TRUE (engine.initialise ("", "", 0, 0));
    ASSERT_TRUE (engine.play (fixture.tone, 0));
    ASSERT_TRUE (pumpUntil ([&] { return engine.positionSeconds() > 0.5; }, std::chrono::seconds (60)));
    engine.pause();

    fixture.server.kill();
    ASSERT_TRUE (pumpUntil ([&] { return ! engine.deviceInfo().isOpen; }, std::chrono::seconds (60)))
        << "the device never said that the server went away";
    ASSERT_TRUE (fixture.server.start());
    ASSERT_TRUE (pumpUntil ([&] { return engine.deviceInfo().isOpen; }, std::chrono::seconds (60))) << "never rejoined";
    const auto whenBack = engine.positionSeconds();
    EXPECT_EQ (engine.playerState(), PlayerState::paused);
    EXPECT_FALSE (engine.isPlaying());

    engine.resume();
    ASSERT_TRUE (pumpUntil ([&] { return engine.positionSeconds() > whenBack + 0.5; }, std::chrono::seconds (60)))
        << "the position never moved again";
    engine.shutdown();
}

// No server answered when the player started: it plays on whatever else there was, or on
// nothing, and moves to the server once one answers.
TEST (AudioEngineRealDevice, APlayerStartedBeforeTheServerMovesToItOnceItAnswers)
{
    if (! PrivateSoundServer::available())
        GTEST_SKIP() << "no private sound server; scripts/run-tests.sh starts the server";

    ToneAndRecording fixture;
    ASSERT_TRUE (fixture.ready());
    fixture.server.kill();
    Decoders decoders;
    AudioEngine engine (decoders.formats(), createPlayerDeviceManager());
    (void) engine.initialise ("", "", 0, 0);
    ASSERT_NE (engine.deviceInfo().typeName, SoundServerOutputType::typeName);
    ASSERT_TRUE (engine.play (fixture.tone, 0));

    ASSERT_TRUE (fixture.server.start());
    ASSERT_TRUE (pumpUntil ([&] { return engine.deviceInfo().typeName == SoundServerOutputType::typeName && engine.deviceInfo().isOpen; },
                            std::chrono::seconds (60)))
        << "never moved to the server";
    const auto whenJoined = engine.positionSeconds();
    ASSERT_TRUE (pumpUntil ([&] { return engine.positionSeconds() > whenJoined + 0.5; }, std::chrono::seconds (60)))
        << "the position never moved on the server";
    engine.shutdown();
}

// The sound-server device reports the server's own reading of what lies ahead of the ear,
// not the depth it asked for: a block rendered late, while the server played on from the
// queue, finds that much less waiting before the next one. Counted in samples.
TEST (AudioEngineRealDevice, TheSoundServersLatencyIsTheOneTheServerReadsAndMovesWithTheQueue)
{
    if (std::getenv ("TAVRO_SOUND_SERVER") == nullptr)
        GTEST_SKIP() << "no private sound server; scripts/run-tests.sh starts one";

    constexpr int kept = 4096;
    struct LatencyReader : juce::AudioIODeviceCallback
    {
        juce::AudioIODevice* device = nullptr;
        std::atomic<int> blocks { 0 };
        std::atomic<int> lateAt { -1 };
        std::array<std::atomic<int>, kept> latencies {};

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int channels, int samples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            for (int channel = 0; channel < channels; ++channel)
                juce::FloatVectorOperations::clear (outputs[channel], samples);
            const auto block = blocks.load();
            latencies[static_cast<size_t> (block % kept)] = device->getOutputLatencyInSamples();
            if (block == lateAt.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (100)); // a render that came late
            blocks = block + 1;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice* started) override { device = started; }
        void audioDeviceStopped() override {}
    };

    constexpr double rate = 44100.0;
    constexpr int blockSize = 1024, queue = 8192, late = static_cast<int> (rate / 10);
    SoundServerOutputType type;
    type.scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (SoundServerOutputType::defaultDeviceName, {}));
    ASSERT_NE (device, nullptr);
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    ASSERT_EQ (device->open ({}, outputs, rate, blockSize), juce::String());
    LatencyReader reader;
    device->start (&reader);
    // A second and a half of sound, then one block late.
    ASSERT_TRUE (pumpUntil ([&] { return reader.blocks.load() >= static_cast<int> (1.5 * rate / blockSize); }, std::chrono::seconds (60)));
    const auto lateBlock = reader.blocks.load() + 1;
    reader.lateAt = lateBlock;
    ASSERT_TRUE (pumpUntil ([&] { return reader.blocks.load() > lateBlock + 2; }, std::chrono::seconds (60)));
    device->stop();
    device->close();

    const auto before = reader.latencies[static_cast<size_t> (lateBlock % kept)].load();
    const auto after = reader.latencies[static_cast<size_t> ((lateBlock + 1) % kept)].load();
    // At least a block waits as the server asks for one; no more than the stream and a tenth of
    // a second in the sink.
    EXPECT_GE (before, blockSize);
    // Under ThreadSanitizer the client library's own thread is several times slower, and its
    // readings scatter by more than the bounds below: there the test is for the races.
#if ! defined(__SANITIZE_THREAD__)
    EXPECT_LE (before, queue + static_cast<int> (rate / 10));
    // The late block joined the queue, and the server played on from it the while: half of that
    // at the least is gone.
    EXPECT_LE (after, before + blockSize - late / 2) << before << " before the late block, " << after << " after it";
#else
    (void) after;
#endif
}

// A burst of tone after a second of silence: the picture (the tap's level) and the position
// reach it no sooner than the sink's monitor hears it. Where the monitor stands is what it has
// recorded when each is seen; its own delay (parec's 20 ms fragments) makes them look early,
// which the tolerance of 0.1 s covers; a lead of the stream's depth (0.19 s) does not pass.
TEST (AudioEngineRealDevice, ThePictureAndThePositionReachASoundNoSoonerThanItIsHeard)
{
    if (! MonitorRecording::available())
        GTEST_SKIP() << "no private sound server or no parec; scripts/run-tests.sh starts the server";

    constexpr int rate = MonitorRecording::rate;
    ScratchFolder scratch;
    const auto burst = scratch.file ("burst.wav");
    ASSERT_TRUE (writeAudio (burst, rate, 2, 2 * rate, [] (int, juce::int64 i) {
        return i < rate ? 0.0f : 0.5f * static_cast<float> (std::sin (2.0 * M_PI * 1000.0 * static_cast<double> (i - rate) / rate));
    }));
    MonitorRecording recording (scratch.file ("monitor.raw"));
    ASSERT_TRUE (recording.waitUntilRecording());

    Decoders decoders;
    AudioEngine engine (decoders.formats(), createPlayerDeviceManager());
    ASSERT_TRUE (engine.initialise ("", "", 0, 0));
    ASSERT_TRUE (engine.play (burst, 0));
    const auto monitorFrames = [&] { return static_cast<int64_t> (recording.seconds() * rate); };
    int64_t pictureAt = -1, positionAt = -1;
    ASSERT_TRUE (pumpUntil ([&] {
        if (pictureAt < 0 && engine.featureTap().features().level > 0.02)
            pictureAt = monitorFrames();
        if (positionAt < 0 && engine.positionSeconds() >= 1.0)
            positionAt = monitorFrames();
        return pictureAt >= 0 && positionAt >= 0;
    }, std::chrono::seconds (120))) << "the burst in the picture and the position";
    ASSERT_TRUE (recordFor (recording, 0.3));
    engine.shutdown();

    const auto samples = recording.stop();
    const auto onset = std::find_if (samples.begin(), samples.end(), [] (int16_t s) { return std::abs (static_cast<int> (s)) > 2000; });
    ASSERT_NE (onset, samples.end()) << "the monitor heard no burst";
    const auto heardAt = static_cast<int64_t> (onset - samples.begin());
    EXPECT_GE (pictureAt, heardAt - rate / 10) << "the picture, " << heardAt - pictureAt << " frames before the sound";
    EXPECT_GE (positionAt, heardAt - rate / 10) << "the position, " << heardAt - positionAt << " frames before the sound";
}
