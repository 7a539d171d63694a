#include "core/playback/AudioEngine.h"

#include "core/infra/Logger.h"
#include "playback/AudioTestSupport.h"
#include "support/Awaited.h"
#include "support/FixtureFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
constexpr double rate = 48000.0;

bool loggedSince (size_t before, int level, const std::string& message)
{
    const auto entries = Logger::instance().recentEntries (Logger::maximumEntries);
    for (size_t i = entries.size() > before ? before : 0; i < entries.size(); ++i)
        if (entries[i].level == level && entries[i].category == "audio" && entries[i].message == message)
            return true;
    return false;
}

size_t logCount()
{
    return Logger::instance().recentEntries (Logger::maximumEntries).size();
}

/** Counts the rising zero crossings of a signal: its cycles. */
int cycles (const std::vector<float>& samples)
{
    int count = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            ++count;
    return count;
}

class AudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Logger::instance().clear();
        ASSERT_TRUE (writeConstant (quarter, rate, 2, 96000, 0.25f));         // 2 s
        ASSERT_TRUE (writeConstant (negativeHalf, rate, 2, 48000, -0.5f));     // 1 s
        ASSERT_TRUE (writeConstant (shortClip, rate, 1, 4800, 0.5f));          // 0.1 s, mono
        ASSERT_TRUE (undecodable.replaceWithText ("this is not audio"));
    }

    ScratchFolder scratch;
    juce::File quarter = scratch.file ("quarter.wav");
    juce::File negativeHalf = scratch.file ("negative-half.wav");
    juce::File shortClip = scratch.file ("short.wav");
    juce::File undecodable = scratch.file ("noise.wav");
    juce::File missing = scratch.file ("missing.wav");
    Decoders decoders;
    AudioEngine engine { decoders.formats() };
};
} // namespace

TEST_F (AudioEngineTest, StateFollowsTheTransportOperations)
{
    struct Step
    {
        const char* what;
        std::function<bool (AudioEngine&)> operation;
        bool result;
        PlayerState after;
    };
    const std::vector<Step> steps {
        { "pause without a track", [] (AudioEngine& e) { e.pause(); return true; }, true, PlayerState::idle },
        { "resume without a track", [] (AudioEngine& e) { e.resume(); return true; }, true, PlayerState::idle },
        { "play a missing file", [&] (AudioEngine& e) { return e.play (missing, 0); }, false, PlayerState::error },
        { "play", [&] (AudioEngine& e) { return e.play (quarter, 0); }, true, PlayerState::playing },
        { "pause", [] (AudioEngine& e) { e.pause(); return true; }, true, PlayerState::paused },
        { "resume", [] (AudioEngine& e) { e.resume(); return true; }, true, PlayerState::playing },
        { "preload an undecodable file", [&] (AudioEngine& e) { return e.preloadNext (undecodable); }, false, PlayerState::playing },
        { "pause again", [] (AudioEngine& e) { e.pause(); return true; }, true, PlayerState::paused },
        { "advance with nothing preloaded", [&] (AudioEngine& e) { return e.advanceToPreloaded (negativeHalf); }, false, PlayerState::paused },
        { "preload", [&] (AudioEngine& e) { return e.preloadNext (negativeHalf); }, true, PlayerState::paused },
        { "advance to another file", [&] (AudioEngine& e) { return e.advanceToPreloaded (shortClip); }, false, PlayerState::paused },
        { "advance to the preloaded file", [&] (AudioEngine& e) { return e.advanceToPreloaded (negativeHalf); }, true, PlayerState::playing },
        { "play an undecodable file", [&] (AudioEngine& e) { return e.play (undecodable, 0); }, false, PlayerState::error },
        { "unload", [] (AudioEngine& e) { e.unload(); return true; }, true, PlayerState::idle },
    };

    EXPECT_EQ (engine.playerState(), PlayerState::idle);
    for (const auto& step : steps)
    {
        EXPECT_EQ (step.operation (engine), step.result) << step.what;
        EXPECT_EQ (engine.playerState(), step.after) << step.what;
    }
}

TEST_F (AudioEngineTest, SeekClampsToTheTrack)
{
    struct Case { juce::File* file; double target, expected; };
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& c : { Case { &quarter, 1.0, 1.0 }, Case { &quarter, 10.0, 1.75 }, Case { &quarter, -3.0, 0.0 },
                           Case { &quarter, nan, 0.0 }, Case { &shortClip, 0.05, 0.0 }, Case { &shortClip, 5.0, 0.0 } })
    {
        ASSERT_TRUE (engine.play (*c.file, 0.5));
        engine.seek (c.target);
        EXPECT_NEAR (engine.positionSeconds(), c.expected, 1.0e-9) << c.file->getFileName() << " to " << c.target;
    }
}

TEST_F (AudioEngineTest, AStartPositionPastTheEndEndsTheTrackAtOnceWhateverTheNumber)
{
    // A damaged stored journey can hand back any start position.
    int finishedCalls = 0;
    engine.onTrackFinished = [&] { ++finishedCalls; };
    for (const auto start : { 5.0, 1.0e300, std::numeric_limits<double>::infinity() })
    {
        finishedCalls = 0;
        ASSERT_TRUE (engine.play (quarter, start));
        EXPECT_EQ (engine.positionSeconds(), 2.0) << start;
        EXPECT_TRUE (render (engine).isSilent()) << start;
        EXPECT_FALSE (engine.isPlaying()) << start;
        ASSERT_TRUE (pumpUntil ([&] { return finishedCalls > 0; })) << start;
    }
}

TEST_F (AudioEngineTest, WithoutATrackPositionKeepsTheLastRenderedValueAndLengthIsZero)
{
    ASSERT_TRUE (engine.play (quarter, 0));
    for (int i = 0; i < 4; ++i)
        (void) render (engine);
    const auto position = engine.positionSeconds();
    EXPECT_NEAR (position, 4 * 512 / rate, 1.0e-9);

    engine.unload();
    EXPECT_EQ (engine.positionSeconds(), position);
    EXPECT_EQ (engine.lengthSeconds(), 0.0);
    EXPECT_FALSE (engine.isPlaying());

    engine.seek (1.0); // no track: nothing moves
    EXPECT_EQ (engine.positionSeconds(), position);
    EXPECT_TRUE (render (engine).isSilent());
}

TEST_F (AudioEngineTest, PreloadOpensAFileOnceAndPlayDropsThePreloadedTrack)
{
    ASSERT_TRUE (engine.play (quarter, 0));
    ASSERT_TRUE (engine.preloadNext (negativeHalf));

    // Preloading the same file again reuses the open track: it no longer needs the file.
    const auto moved = scratch.file ("moved.wav");
    ASSERT_TRUE (negativeHalf.moveFileTo (moved));
    EXPECT_TRUE (engine.preloadNext (negativeHalf));
    ASSERT_TRUE (moved.moveFileTo (negativeHalf));

    // Another file replaces the first preload.
    ASSERT_TRUE (engine.preloadNext (shortClip));
    EXPECT_FALSE (engine.advanceToPreloaded (negativeHalf));

    // play drops whatever was preloaded.
    ASSERT_TRUE (engine.play (quarter, 0));
    EXPECT_FALSE (engine.advanceToPreloaded (shortClip));
    EXPECT_EQ (engine.playerState(), PlayerState::playing);
}

TEST_F (AudioEngineTest, VolumeAndMuteScaleTheRenderedSamples)
{
    ASSERT_TRUE (engine.play (quarter, 0));
    EXPECT_TRUE (render (engine).allEqual (0.25f * 0.9f));

    // A gain change ramps over one block and holds from the next one on.
    const auto settle = [this] { (void) render (engine); return render (engine); };

    engine.setVolume (1.5f);
    EXPECT_EQ (engine.volume(), 1.0f);
    EXPECT_TRUE (settle().allEqual (0.25f));

    engine.setVolume (-0.2f);
    EXPECT_EQ (engine.volume(), 0.0f);
    EXPECT_TRUE (settle().isSilent());

    engine.setVolume (0.6f);
    engine.setMuted (true);
    EXPECT_TRUE (engine.isMuted());
    EXPECT_EQ (engine.volume(), 0.6f);
    EXPECT_TRUE (settle().isSilent());

    // A track preloaded while muted is muted as well, and unmuting restores both.
    ASSERT_TRUE (engine.preloadNext (negativeHalf));
    ASSERT_TRUE (engine.advanceToPreloaded (negativeHalf));
    EXPECT_TRUE (render (engine).isSilent());
    engine.setMuted (false);
    EXPECT_TRUE (settle().allEqual (-0.5f * 0.6f));
}

TEST_F (AudioEngineTest, RendersSilenceWithoutATrackAndWhilePaused)
{
    EXPECT_TRUE (render (engine).isSilent());

    ASSERT_TRUE (engine.play (quarter, 0));
    ASSERT_FALSE (render (engine).isSilent());

    // Pausing does not wait for the audio thread: the next block fades out over
    // its first 256 samples and everything after it is silent.
    engine.pause();
    EXPECT_FALSE (engine.isPlaying());
    const auto fade = render (engine);
    EXPECT_NEAR (fade.left[0], 0.25f * 0.9f, 1.0e-6f);
    EXPECT_LT (std::abs (fade.left[255]), 0.01f);
    EXPECT_TRUE (std::all_of (fade.left.begin() + 256, fade.left.end(), [] (float s) { return s == 0.0f; }));
    EXPECT_TRUE (render (engine).isSilent());

    engine.resume();
    EXPECT_TRUE (render (engine).allEqual (0.25f * 0.9f));
    EXPECT_EQ (engine.deviceInfo().underruns, 0);
}

TEST_F (AudioEngineTest, ReadersAndTransportChangesOnTheMessageThreadNeverCostTheAudioThreadABlock)
{
    // A ramp: every sample says where in the file it lies, so a block shows whether it
    // plays one stretch of the file, and which.
    const auto ramp = scratch.file ("ramp.wav");
    constexpr juce::int64 rampLength = 96000;
    ASSERT_TRUE (writeAudio (ramp, rate, 1, rampLength, [] (int, juce::int64 i) { return static_cast<float> (i) / rampLength; }));
    ASSERT_TRUE (engine.play (ramp, 0));
    engine.setVolume (1.0f);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, brokenBlocks { 0 }, silentBlocks { 0 };
    std::thread audio ([&] {
        while (! stop)
        {
            // About as fast as a device asks: the read-ahead keeps up with real time only.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            const auto block = render (engine, 64);
            ++blocks;
            if (block.isSilent())
                ++silentBlocks;
            for (size_t i = 1; i < block.left.size(); ++i)
                if (std::abs (block.left[i] - block.left[i - 1] - 1.0f / rampLength) > 1.0e-6f)
                {
                    ++brokenBlocks;
                    break;
                }
        }
    });

    // The message thread asks as a window does, only far more often, and now and then
    // moves the track back so that it never ends, or changes the volume by nothing.
    for (int round = 0; round < 150; ++round)
    {
        const auto until = blocks.load() + 20;
        while (blocks.load() < until)
        {
            (void) engine.positionSeconds();
            (void) engine.lengthSeconds();
            (void) engine.isPlaying();
        }
        if (round % 3 == 0)
            engine.seek (0.25);
        else
            engine.setVolume (1.0f);
    }
    stop = true;
    audio.join();

    EXPECT_GE (blocks.load(), 3000);
    EXPECT_EQ (engine.deviceInfo().underruns, 0);
    EXPECT_EQ (silentBlocks.load(), 0);
    // A seek lands at the start of a block, never inside one.
    EXPECT_EQ (brokenBlocks.load(), 0);
}

TEST_F (AudioEngineTest, TheEndOfATrackIsDeliveredOnEveryWatchdogTickUntilActedOn)
{
    int finishedCalls = 0;
    engine.onTrackFinished = [&] { ++finishedCalls; };

    ASSERT_TRUE (engine.play (shortClip, 0));
    for (int i = 0; i < 12; ++i) // 6144 samples: past the 4800 of the clip
        (void) render (engine);
    EXPECT_FALSE (engine.isPlaying());

    ASSERT_TRUE (pumpUntil ([&] { return finishedCalls == 1; }));

    // Left at its end, the track reports its end again after every block, and
    // each raise reaches the listener once.
    for (int expected = 2; expected <= 4; ++expected)
    {
        (void) render (engine);
        ASSERT_TRUE (pumpUntil ([&] { return finishedCalls == expected; }));
    }
    pumpFor (std::chrono::milliseconds (150));
    EXPECT_EQ (finishedCalls, 4); // nothing rendered, nothing raised

    // Unloading right after the end keeps a raised flag: one more delivery.
    (void) render (engine);
    engine.unload();
    ASSERT_TRUE (pumpUntil ([&] { return finishedCalls == 5; }));
    (void) render (engine);
    pumpFor (std::chrono::milliseconds (150));
    EXPECT_EQ (finishedCalls, 5);
}

TEST_F (AudioEngineTest, TheWatchdogRestsThroughAPauseAndDeliversTheEndOncePlayResumes)
{
    int finishedCalls = 0;
    engine.onTrackFinished = [&] { ++finishedCalls; };

    ASSERT_TRUE (engine.play (shortClip, 0));
    (void) render (engine);
    engine.pause();
    pumpFor (std::chrono::milliseconds (200)); // a tick or more: the watchdog finds nothing to wait for
    EXPECT_EQ (finishedCalls, 0);

    engine.resume();
    for (int i = 0; i < 12; ++i)
        (void) render (engine);
    ASSERT_TRUE (pumpUntil ([&] { return finishedCalls >= 1; }));
}

TEST_F (AudioEngineTest, ASeekPauseOrPlayAsATrackEndsIsTakenOrTheEndIsDelivered)
{
    // The listener acts just as the audio thread finds the end of the track. Whatever the moment,
    // either the command takes effect (the track plays on from where it went, so it ends again)
    // or the end is delivered, and the controller starts the next track. Never neither: the
    // engine saying it plays at a place that stands still, with no end to come.
    // Each round starts the track close to its end while no block renders, lets the audio
    // thread go, and acts a little later each round, over the length of the block that finds
    // the end: blocks of a whole second, so that much of that block's work comes after the end.
    constexpr int blockSamples = 48000;
    constexpr double nearEnd = 0.75; // where a seek past the end of negativeHalf (1 s) lands

    std::atomic<bool> stop { false }, hold { true }, held { false };
    std::thread audio ([&] {
        // Allocated once, so that a block begins the moment the thread is let go.
        std::vector<float> left (blockSamples), right (blockSamples);
        float* outputs[] = { left.data(), right.data() };
        const juce::AudioIODeviceCallbackContext context {};
        while (! stop)
        {
            if (hold)
            {
                held = true;
                while (hold && ! stop)
                    std::this_thread::yield();
                held = false;
                continue;
            }
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, blockSamples, context);
        }
    });
    const auto startNearTheEnd = [&] {
        hold = true;
        (void) tavro::test::spunUntil ([&] { return held.load(); }, "the audio thread to stop before its next block");
        return engine.play (negativeHalf, nearEnd);
    };
    // Returns as the audio thread sets out on its next block.
    const auto letGo = [&] {
        hold = false;
        (void) tavro::test::spunUntil ([&] { return ! held.load(); }, "the audio thread to set out on its next block", false);
    };

    // Looks at the position until the block under way moves it (just after it found the end), or
    // the limit: the test's clock.
    const auto look = [&] (uint64_t limit) {
        uint64_t looks = 0;
        while (looks < limit && engine.positionSeconds() == nearEnd)
            ++looks;
        return looks;
    };
    // How long the block takes to get there, as a median: a busy machine interrupts some.
    std::vector<uint64_t> lengths;
    for (int i = 0; i < 15 && startNearTheEnd(); ++i)
    {
        letGo();
        lengths.push_back (look (std::numeric_limits<uint64_t>::max()));
    }
    std::sort (lengths.begin(), lengths.end());
    const auto looksToTheEnd = lengths.empty() ? 0 : lengths[lengths.size() / 2];

    int ends = 0;
    engine.onTrackFinished = [&] { ++ends; };
    // Ticked here rather than by its timer, so that a round waits no longer than its end takes.
    AudioEngine::Watchdog watchdog (engine);
    const auto endDeliveredSince = [&] (int before) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (ends == before && std::chrono::steady_clock::now() < deadline)
        {
            watchdog.timerCallback();
            std::this_thread::yield();
        }
        return ends > before;
    };

    struct Command
    {
        const char* what;
        std::function<void()> run;
    };
    const std::vector<Command> commands {
        { "a seek past the end", [&] { engine.seek (5.0); } },
        { "a seek to the start", [&] { engine.seek (0.0); } },
        { "a pause, a seek and play", [&] { engine.pause(); engine.seek (0.5); engine.resume(); } },
    };
    constexpr int rounds = 100, moments = 40;

    bool lost = lengths.size() < 15;
    EXPECT_FALSE (lost) << "the track did not start";
    for (const auto& command : commands)
        for (int round = 0; round < rounds && ! lost; ++round)
        {
            if (! startNearTheEnd())
            {
                lost = true;
                ADD_FAILURE() << "the track did not start again";
                break;
            }
            const auto before = ends;
            const auto wait = looksToTheEnd * static_cast<uint64_t> (round % moments) / moments;
            letGo();
            (void) look (wait);
            command.run();

            // Each command leaves the track playing short of its end, so an end always follows.
            if (! endDeliveredSince (before))
            {
                lost = true;
                ADD_FAILURE() << command.what << ", round " << round << ": no end came, and the engine "
                              << (engine.isPlaying() ? "says it plays" : "does not play") << " at "
                              << engine.positionSeconds() << " s";
            }
        }

    stop = true;
    audio.join();
}

TEST_F (AudioEngineTest, AdvancingToThePreloadedTrackFromTheWatchdogSwitchesByTheNextBlock)
{
    ASSERT_TRUE (engine.play (shortClip, 0));
    ASSERT_TRUE (engine.preloadNext (negativeHalf));
    bool advanced = false;
    engine.onTrackFinished = [&] { advanced = engine.advanceToPreloaded (negativeHalf); };

    Block last;
    for (int i = 0; i < 10; ++i) // 5120 samples: the clip's 4800 end inside the last block
        last = render (engine);
    EXPECT_TRUE (last.left[0] != 0.0f && last.left[511] == 0.0f);

    ASSERT_TRUE (pumpUntil ([&] { return advanced; }));
    EXPECT_EQ (engine.playerState(), PlayerState::playing);
    EXPECT_TRUE (render (engine).allEqual (-0.5f * 0.9f));
    EXPECT_NEAR (engine.positionSeconds(), 512 / rate, 1.0e-9);
    EXPECT_EQ (engine.lengthSeconds(), 1.0);
}

TEST_F (AudioEngineTest, AFailedPlayKeepsTheCurrentTrackPlaying)
{
    std::vector<juce::File> failed;
    engine.onLoadFailed = [&] (juce::File file) { failed.push_back (file); };
    ASSERT_TRUE (engine.play (quarter, 0));
    (void) render (engine);

    struct Case { juce::File file; std::string error; };
    for (const auto& c : { Case { missing, "file does not exist" }, Case { undecodable, "no decoder could open this file" } })
    {
        const auto before = logCount();
        EXPECT_FALSE (engine.play (c.file, 0));
        EXPECT_EQ (engine.playerState(), PlayerState::error);
        EXPECT_TRUE (engine.isPlaying());
        EXPECT_EQ (engine.lengthSeconds(), 2.0);
        EXPECT_TRUE (render (engine).allEqual (0.25f * 0.9f));
        const auto redacted = redactPath (c.file.getFullPathName().toStdString());
        EXPECT_TRUE (loggedSince (before, LogLevel::warning, "cannot play " + redacted + ": " + c.error)) << c.error;
    }
    EXPECT_EQ (failed, (std::vector<juce::File> { missing, undecodable }));
}

TEST_F (AudioEngineTest, AFileOfAnotherRatePlaysAtItsOwnPitchAndReportsItsOwnLength)
{
    // 441 Hz at 44.1 kHz: 100 samples a cycle in the file. Played on a 48 kHz
    // output without correction it would come out at 480 Hz and run 9% fast.
    const auto file = scratch.file ("sine-44100.wav");
    ASSERT_TRUE (writeSine (file, 44100.0, 2, 44100, 441.0));
    ASSERT_TRUE (engine.play (file, 0));
    EXPECT_EQ (engine.lengthSeconds(), 1.0);

    std::vector<float> output;
    constexpr int blocks = 16; // well inside what the read-ahead holds before play returns
    for (int i = 0; i < blocks; ++i)
    {
        const auto block = render (engine);
        output.insert (output.end(), block.left.begin(), block.left.end());
    }
    const auto seconds = blocks * 512 / rate;
    EXPECT_NEAR (cycles (output), 441.0 * seconds, 1.5);
    EXPECT_NEAR (engine.positionSeconds(), seconds, 0.002);

    engine.seek (0.5);
    EXPECT_NEAR (engine.positionSeconds(), 0.5, 1.0e-4);
    engine.seek (5.0);
    EXPECT_NEAR (engine.positionSeconds(), 0.75, 1.0e-4);
}

TEST_F (AudioEngineTest, Mp3sOfEveryMpegVersionLastAsLongAsTheirAudio)
{
    // One second of tone each (tests/fixtures/make-fixtures.sh), with encoder delay and padding.
    // The decoder counts 1152 samples in every frame; MPEG-2 and 2.5 Layer III frames hold 576,
    // which would make these run to twice their length, in silence after the tone.
    int finishedCalls = 0;
    engine.onTrackFinished = [&] { ++finishedCalls; };
    for (const char* name : { "mpeg/mpeg1-44100-cbr.mp3", "mpeg/mpeg1-44100-vbr.mp3", "mpeg/layer2-44100.mp3",
                              "mpeg/layer2-22050.mp3", "mpeg/mpeg2-22050-cbr.mp3", "mpeg/mpeg2-22050-cbr-info.mp3",
                              "mpeg/mpeg2-22050-vbr.mp3", "mpeg/mpeg25-11025-vbr.mp3", "mpeg/mpeg25-8000-cbr.mp3" })
    {
        for (const auto start : { 0.0, 0.5 })
        {
            SCOPED_TRACE (std::string (name) + " from " + std::to_string (start));
            ASSERT_TRUE (engine.play (fixture (name), 0));
            const auto length = engine.lengthSeconds();
            EXPECT_GE (length, 1.0);
            EXPECT_LE (length, 1.2);
            if (start > 0.0)
                engine.seek (start);

            // Blocks pulled faster than the read-ahead thread decodes find nothing buffered and
            // play nothing: only blocks that moved the track on count as heard.
            double heard = 0.0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
            while (engine.isPlaying() && std::chrono::steady_clock::now() < deadline)
            {
                const auto before = engine.positionSeconds();
                (void) render (engine);
                if (engine.positionSeconds() > before)
                    heard += 512 / rate;
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            EXPECT_FALSE (engine.isPlaying());
            // Counted in whole blocks, with the resampler reading a little ahead of its output.
            EXPECT_NEAR (heard, length - start, 0.1);
            EXPECT_GE (engine.positionSeconds(), length);
            EXPECT_LT (engine.positionSeconds(), length + 0.03);

            finishedCalls = 0;
            ASSERT_TRUE (pumpUntil ([&] { return finishedCalls > 0; }));
            engine.unload();
        }
    }
}

TEST_F (AudioEngineTest, WithoutADeviceFilesStillOpenAndReportLengthAndPosition)
{
    const auto info = engine.deviceInfo();
    EXPECT_FALSE (info.isOpen);
    EXPECT_EQ (info.deviceName, "");
    EXPECT_EQ (info.sampleRate, 0.0);
    EXPECT_EQ (info.bufferSize, 0);
    EXPECT_EQ (info.outputChannels, 0);
    EXPECT_TRUE (engine.availableSampleRates().empty());
    EXPECT_TRUE (engine.availableBufferSizes().empty());

    ASSERT_TRUE (engine.play (quarter, 1.5));
    EXPECT_EQ (engine.lengthSeconds(), 2.0);
    EXPECT_NEAR (engine.positionSeconds(), 1.5, 1.0e-9);
    EXPECT_TRUE (engine.isPlaying());
}

TEST_F (AudioEngineTest, ANewTrackResetsTheFeatureTap)
{
    ASSERT_TRUE (engine.play (quarter, 0));
    EXPECT_FALSE (engine.featureTap().isRunning());
    (void) render (engine);
    EXPECT_TRUE (engine.featureTap().isRunning());

    ASSERT_TRUE (engine.play (negativeHalf, 0));
    EXPECT_EQ (engine.featureTap().features(), AudioFeatures {});
}

//==============================================================================
namespace
{
class AudioEngineDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override { Logger::instance().clear(); ASSERT_TRUE (writeConstant (tone, rate, 2, 48000, 0.5f)); }

    AudioEngine& makeEngine (std::vector<std::pair<juce::String, juce::StringArray>> types)
    {
        auto manager = std::make_unique<FakeDeviceManager> (std::move (types));
        devices = manager.get();
        engine = std::make_unique<AudioEngine> (decoders.formats(), std::move (manager));
        return *engine;
    }

    ScratchFolder scratch;
    juce::File tone = scratch.file ("tone.wav");
    Decoders decoders;
    FakeDeviceManager* devices = nullptr;
    std::unique_ptr<AudioEngine> engine;
};
} // namespace

TEST_F (AudioEngineDeviceTest, OpensTheSavedDeviceWithItsRateAndBufferSize)
{
    auto& e = makeEngine ({ { "Fake", { "Speakers", "Headphones" } }, { "Other", { "Line out" } } });
    ASSERT_TRUE (e.initialise ("Fake", "Headphones", 44100.0, 256));
    EXPECT_EQ (e.playerState(), PlayerState::idle);

    const auto info = e.deviceInfo();
    EXPECT_EQ (info.typeName, "Fake");
    EXPECT_EQ (info.deviceName, "Headphones");
    EXPECT_EQ (info.sampleRate, 44100.0);
    EXPECT_EQ (info.bufferSize, 256);
    EXPECT_EQ (info.outputChannels, 2);
    EXPECT_TRUE (info.isOpen);
    EXPECT_EQ (e.featureTap().sampleRate(), 44100.0);
    EXPECT_TRUE (loggedSince (0, LogLevel::info, "device open: Headphones at 44100 Hz, buffer 256"));

    EXPECT_EQ (e.availableDeviceTypes(), (std::vector<std::string> { "Fake", "Other" }));
    EXPECT_EQ (e.availableDevices ("Other"), (std::vector<std::string> { "Line out" }));
    EXPECT_TRUE (e.availableDevices ("Nothing").empty());
    EXPECT_EQ (e.availableSampleRates(), (std::vector<double> { 44100.0, 48000.0 }));
    EXPECT_EQ (e.availableBufferSizes(), (std::vector<int> { 256, 512, 1024 }));
}

TEST_F (AudioEngineDeviceTest, FallsBackToTheDefaultDeviceWhenTheSavedOneIsGone)
{
    auto& e = makeEngine ({ { "Fake", { "Speakers", "Headphones" } } });
    ASSERT_TRUE (e.initialise ("Fake", "USB DAC", 0, 0));
    EXPECT_EQ (e.deviceInfo().deviceName, "Speakers");
    EXPECT_TRUE (loggedSince (0, LogLevel::warning, "preferred device unavailable (No such device: USB DAC), falling back to the default"));

    // The device renders the engine's audio through the device manager.
    ASSERT_TRUE (e.play (tone, 0));
    ASSERT_NE (devices->device(), nullptr);
    EXPECT_TRUE (devices->device()->renderBlock().allEqual (0.5f * 0.9f));
}

TEST_F (AudioEngineDeviceTest, WithNoDeviceAtAllReportsFailureAndKeepsWorkingSilently)
{
    auto& e = makeEngine ({ { "Fake", {} } });
    EXPECT_FALSE (e.initialise ("", "", 0, 0));
    EXPECT_EQ (e.playerState(), PlayerState::error);
    EXPECT_TRUE (loggedSince (0, LogLevel::warning, "no audio device could be opened: no output device"));
    EXPECT_FALSE (e.deviceInfo().isOpen);

    ASSERT_TRUE (e.play (tone, 0.25));
    EXPECT_EQ (e.lengthSeconds(), 1.0);
    EXPECT_NEAR (e.positionSeconds(), 0.25, 1.0e-9);
}

TEST_F (AudioEngineDeviceTest, SelectsDevicesRatesAndBufferSizesAndReportsChanges)
{
    auto& e = makeEngine ({ { "Fake", { "Speakers", "Headphones" } } });
    int changes = 0;
    e.onDeviceChanged = [&] { ++changes; };
    ASSERT_TRUE (e.initialise ("", "", 48000.0, 512));
    ASSERT_TRUE (e.play (tone, 0));

    EXPECT_TRUE (e.selectDevice ("Fake", "Headphones"));
    EXPECT_EQ (e.deviceInfo().deviceName, "Headphones");
    EXPECT_TRUE (devices->device()->renderBlock().allEqual (0.5f * 0.9f));

    EXPECT_FALSE (e.selectDevice ("", "Nope"));
    EXPECT_TRUE (loggedSince (0, LogLevel::warning, "cannot select device Nope: No such device: Nope"));

    ASSERT_TRUE (e.selectDevice ("", "Speakers"));
    EXPECT_TRUE (e.setSampleRate (44100.0));
    EXPECT_TRUE (e.setBufferSize (1024));
    EXPECT_EQ (e.deviceInfo().sampleRate, 44100.0);
    EXPECT_EQ (e.deviceInfo().bufferSize, 1024);
    EXPECT_EQ (e.featureTap().sampleRate(), 44100.0);

    ASSERT_TRUE (pumpUntil ([&] { return changes > 0; }));
    EXPECT_TRUE (loggedSince (0, LogLevel::info, "device changed to Speakers"));

    e.shutdown();
    EXPECT_FALSE (e.deviceInfo().isOpen);
    pumpFor (std::chrono::milliseconds (50));
    EXPECT_TRUE (loggedSince (0, LogLevel::warning, "audio device lost"));
}

TEST_F (AudioEngineDeviceTest, ADeviceChosenAfterAFailedStartIsHeard)
{
    auto& e = makeEngine ({ { "Fake", {} } });
    ASSERT_FALSE (e.initialise ("", "", 0, 0));
    devices->setOutputs ("Fake", { "Speakers" });
    ASSERT_TRUE (e.selectDevice ("", "Speakers"));
    ASSERT_TRUE (e.play (tone, 0));
    EXPECT_TRUE (devices->device()->renderBlock().allEqual (0.5f * 0.9f));
}

// A device that ran dry counts it itself: each such underrun joins the engine's count, and
// stays in it after the device closes, as the blocks the engine could not fill do.
TEST_F (AudioEngineDeviceTest, TheDevicesOwnUnderrunsJoinTheEnginesCountAndStayAfterItCloses)
{
    auto& e = makeEngine ({ { "Fake", { "Speakers", "Headphones" } } });
    ASSERT_TRUE (e.initialise ("", "Speakers", 0, 0));
    ASSERT_TRUE (e.play (tone, 0));
    devices->device()->underruns = 3;
    EXPECT_EQ (e.deviceInfo().underruns, 3);

    ASSERT_TRUE (e.selectDevice ("", "Headphones"));
    EXPECT_EQ (e.deviceInfo().underruns, 3);
    devices->device()->underruns = 2;
    EXPECT_EQ (e.deviceInfo().underruns, 5);

    e.shutdown();
    EXPECT_EQ (e.deviceInfo().underruns, 5);
}

// On a device that queues ahead, what the listener asks for acts on the queue: a pause and
// an idle player hold it, a play releases it, and a place or a track the listener moves to
// drops it; the natural end of a track into the preloaded one keeps it.
TEST_F (AudioEngineDeviceTest, APauseAPlayAndASkipActOnTheQueueOfADeviceThatHasOne)
{
    auto& e = makeEngine ({ { "Queued", { "Server" } } });
    ASSERT_TRUE (e.initialise ("", "", 48000.0, 512));
    auto* device = dynamic_cast<QueuedFakeOutputDevice*> (devices->device());
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->held);

    ASSERT_TRUE (e.play (tone, 0));
    EXPECT_FALSE (device->held);
    EXPECT_EQ (device->drops, 1);

    e.pause();
    EXPECT_TRUE (device->held);
    e.seek (0.5);
    EXPECT_TRUE (device->held) << "a seek while paused stays paused";
    EXPECT_EQ (device->drops, 2);
    e.resume();
    EXPECT_FALSE (device->held);

    e.seek (0.25);
    EXPECT_FALSE (device->held);
    EXPECT_EQ (device->drops, 3);

    // The listener skips to the preloaded track in the middle of this one.
    const auto copy = scratch.file ("copy.wav");
    ASSERT_TRUE (tone.copyFileTo (copy));
    ASSERT_TRUE (e.preloadNext (copy));
    ASSERT_TRUE (e.advanceToPreloaded (copy));
    EXPECT_EQ (device->drops, 4);
    EXPECT_FALSE (device->held);

    // This one plays to its end, and the next follows it with the queue kept.
    ASSERT_TRUE (e.preloadNext (tone));
    ASSERT_TRUE (pumpUntil ([&] {
        (void) device->renderBlock();
        return e.positionSeconds() >= e.lengthSeconds();
    })) << "the track never reached its end";
    ASSERT_TRUE (e.advanceToPreloaded (tone));
    EXPECT_EQ (device->drops, 4);

    e.unload();
    EXPECT_TRUE (device->held);
}

// The device's server goes away: it is no longer open, the position stands, it counts once
// as a device error, and once the type lists it again the engine opens it and plays on from
// there, with one line in the log each way.
TEST_F (AudioEngineDeviceTest, ADeviceWhoseServerWentAwayIsOpenedAgainOnceItIsBack)
{
    auto& e = makeEngine ({ { "Queued", { "Server" } } });
    ASSERT_TRUE (e.initialise ("", "", 48000.0, 512));
    ASSERT_TRUE (e.play (tone, 0));
    for (int block = 0; block < 20; ++block)
        (void) devices->device()->renderBlock();
    const auto heard = e.positionSeconds();
    ASSERT_GT (heard, 0.0);
    devices->dispatchPendingMessages(); // the opening's own "device changed to" line
    const auto logged = logCount();

    devices->setOutputs ("Queued", {});
    devices->device()->lose ("lost the sound server");
    EXPECT_FALSE (e.deviceInfo().isOpen);
    EXPECT_EQ (e.deviceInfo().underruns, 1);
    EXPECT_TRUE (loggedSince (logged, LogLevel::warning, "device error: lost the sound server"));

    devices->setOutputs ("Queued", { "Server" });
    ASSERT_TRUE (pumpUntil ([&] { return e.deviceInfo().isOpen; })) << "never opened again";
    // Between blocks the position heard moves on with the clock by at most the one block the
    // device was playing when it went away.
    EXPECT_NEAR (e.positionSeconds(), heard, 512.0 / 48000.0);
    EXPECT_TRUE (e.isPlaying());
    EXPECT_TRUE (devices->device()->renderBlock().allEqual (0.5f * 0.9f));
    EXPECT_GT (e.positionSeconds(), heard);
    EXPECT_EQ (e.deviceInfo().underruns, 1);
    EXPECT_TRUE (loggedSince (logged, LogLevel::info, "device rejoined: Server"));
    std::string lines;
    const auto entries = Logger::instance().recentEntries (Logger::maximumEntries);
    for (auto i = logged; i < entries.size(); ++i)
        lines += entries[i].message + "\n";
    EXPECT_EQ (logCount(), logged + 2) << "one line for the loss, one for the return:\n" << lines;
}

// Paused when the server went away, the device comes back held.
TEST_F (AudioEngineDeviceTest, APausedPlayerComesBackHeld)
{
    auto& e = makeEngine ({ { "Queued", { "Server" } } });
    ASSERT_TRUE (e.initialise ("", "", 48000.0, 512));
    ASSERT_TRUE (e.play (tone, 0));
    e.pause();
    devices->device()->lose ("lost the sound server");
    ASSERT_TRUE (pumpUntil ([&] { return e.deviceInfo().isOpen; })) << "never opened again";
    auto* device = dynamic_cast<QueuedFakeOutputDevice*> (devices->device());
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->held);
    EXPECT_EQ (e.playerState(), PlayerState::paused);
}

// Started while its first type listed nothing, the player plays on the next; it moves to the
// first once that lists a device.
TEST_F (AudioEngineDeviceTest, APlayerOnAnotherTypeMovesToTheFirstOnceItListsADevice)
{
    auto& e = makeEngine ({ { "Queued", {} }, { "Other", { "Line out" } } });
    ASSERT_TRUE (e.initialise ("", "", 0, 0));
    ASSERT_EQ (e.deviceInfo().typeName, "Other");
    ASSERT_TRUE (e.play (tone, 0));

    devices->setOutputs ("Queued", { "Server" });
    ASSERT_TRUE (pumpUntil ([&] { return e.deviceInfo().typeName == "Queued" && e.deviceInfo().isOpen; })) << "never moved";
    EXPECT_TRUE (devices->device()->renderBlock().allEqual (0.5f * 0.9f));
}

// The device holds 4096 samples ahead of each block it asks for (blocks of 512 at 48 kHz):
// the position the window shows is the one heard, the render's less what is queued, moving
// on by at most the one block the device plays before it asks again. Counted in samples.
TEST_F (AudioEngineDeviceTest, ThePositionIsTheOneHeardWhichTrailsTheRenderByTheDevicesLatency)
{
    auto& e = makeEngine ({ { "Fake", { "Speakers" } } });
    ASSERT_TRUE (e.initialise ("Fake", "Speakers", rate, 512));
    auto* device = devices->device();
    ASSERT_NE (device, nullptr);
    device->latency = 4096;
    constexpr int64_t block = 512, queued = 4096 + block;
    const auto heard = [&] { return static_cast<int64_t> (std::llround (e.positionSeconds() * rate)); };

    // From the start of a track, then after a seek, then in a track that follows: each reads
    // where it began until its own sound is heard, never the sound before it.
    struct Stretch { const char* what; std::function<void()> begin; int64_t startSample; };
    const std::vector<Stretch> stretches {
        { "a track from its start", [&] { ASSERT_TRUE (e.play (tone, 0)); }, 0 },
        { "a seek back", [&] { e.seek (0.25); }, 12000 },
        { "a track started at 0.5 s", [&] { ASSERT_TRUE (e.play (tone, 0.5)); }, 24000 },
        { "the preloaded track", [&] { ASSERT_TRUE (e.preloadNext (tone)); ASSERT_TRUE (e.advanceToPreloaded (tone)); }, 0 },
    };
    for (const auto& stretch : stretches)
    {
        stretch.begin();
        EXPECT_EQ (heard(), stretch.startSample) << stretch.what;
        for (int64_t rendered = block; rendered <= 30 * block; rendered += block)
        {
            ASSERT_FALSE (device->renderBlock().isSilent()) << stretch.what;
            const auto at = heard() - stretch.startSample;
            EXPECT_GE (at, std::max<int64_t> (0, rendered - queued)) << stretch.what << " after " << rendered;
            EXPECT_LE (at, std::max<int64_t> (0, rendered - queued + block)) << stretch.what << " after " << rendered;
        }
    }

    // Paused, the device plays what it holds and then silence: the position comes to rest
    // where the music stopped (its fade-out takes one block more).
    e.pause();
    for (int i = 0; i < 12; ++i)
        (void) device->renderBlock();
    const auto rest = heard();
    (void) device->renderBlock();
    EXPECT_EQ (heard(), rest);
    EXPECT_GE (rest, 30 * block);
    EXPECT_LE (rest, 31 * block);
}

// A burst after half a second of silence, through a device that holds 8192 samples ahead
// of each block: the tap shows nothing of it while the device has played less than that
// since the burst was rendered, and shows it once it has. Counted in samples.
TEST_F (AudioEngineDeviceTest, TheTapShowsASoundOnlyOnceTheDeviceHasPlayedItsLatency)
{
    const auto burst = scratch.file ("burst.wav");
    constexpr int64_t onset = 24000;
    ASSERT_TRUE (writeAudio (burst, rate, 2, 48000, [] (int, juce::int64 i) {
        return i < onset ? 0.0f : 0.5f * static_cast<float> (std::sin (2.0 * M_PI * 1000.0 * static_cast<double> (i) / rate));
    }));
    auto& e = makeEngine ({ { "Fake", { "Speakers" } } });
    bool announced = false; // the device's rate reaches the tap again then, which resets it
    e.onDeviceChanged = [&] { announced = true; };
    ASSERT_TRUE (e.initialise ("Fake", "Speakers", rate, 512));
    ASSERT_TRUE (pumpUntil ([&] { return announced; })) << "the device manager's news of the device";
    auto* device = devices->device();
    ASSERT_NE (device, nullptr);
    constexpr int64_t block = 512, latency = 8192;
    device->latency = static_cast<int> (latency);
    auto& tap = e.featureTap();

    ASSERT_TRUE (e.play (burst, 0));
    // Rendered up to onset + latency, the burst is not heard yet whenever the analysis runs.
    int64_t rendered = 0;
    while (rendered + block <= onset + latency)
    {
        (void) device->renderBlock();
        rendered += block;
        ASSERT_TRUE (pumpUntil ([&] { return tap.analysedThrough() > rendered - AudioFeatureTap::hopSize; }))
            << "the analysis of " << rendered << " samples";
        ASSERT_EQ (tap.features().level, 0.0) << "shown after " << rendered << " samples, " << rendered - onset
                                               << " of them the burst, with " << latency + block << " queued";
    }
    // Two blocks more: the burst's first frames are heard.
    for (int i = 0; i < 2; ++i)
        (void) device->renderBlock();
    EXPECT_TRUE (pumpUntil ([&] { return tap.features().level > 0.05; })) << "the burst, heard";
}
