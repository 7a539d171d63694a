#include "core/playback/AudioEngine.h"

#include "playback/AudioTestSupport.h"
#include "support/MonitorRecording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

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
    AudioEngine engine (decoders.formats());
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
    EXPECT_GE (engine.positionSeconds(), 0.6);
    // Real time: 1.2 s of audio cannot be over sooner, whatever the device's rate.
    EXPECT_GE (elapsed, 1.1);
    EXPECT_TRUE (analysed);
    EXPECT_GT (loudest, 0.01);

    engine.shutdown();
    EXPECT_FALSE (engine.deviceInfo().isOpen);
}

// What a listener hears while the window asks for the position, the length and the
// state (here from another thread, as fast as it can) and transport changes land now
// and then: a new track, the preloaded one, a seek, a volume change. Each of them keeps
// a tone going, so any silent stretch inside it is a block the player lost.
TEST (AudioEngineRealDevice, ATonePlaysWithoutAGapWhileItsStateIsReadAndItsTransportChanges)
{
    if (! MonitorRecording::available())
        GTEST_SKIP() << "no private sound server or no parec; scripts/run-tests.sh starts the server";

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
    AudioEngine engine (decoders.formats());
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
