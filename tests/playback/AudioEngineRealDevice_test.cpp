#include "core/playback/AudioEngine.h"

#include "playback/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
