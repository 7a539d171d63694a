#include "core/playback/WaveformService.h"

#include "library/LibraryStoreFixture.h"
#include "playback/AudioTestSupport.h"
#include "support/FixtureFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
/** What the scripted decoder does: how long its files are, from which read on
    its reads fail, and whether reads wait at a gate until the test opens it.
*/
struct Script
{
    std::atomic<int> readersMade { 0 };
    std::atomic<int> reads { 0 };
    std::atomic<int> failFromRead { -1 }; // -1: never
    std::atomic<bool> gateOpen { true };
    std::atomic<juce::int64> length { 60000 };
};

class ScriptedReader : public juce::AudioFormatReader
{
public:
    ScriptedReader (juce::InputStream* stream, Script& s) : juce::AudioFormatReader (stream, "Scripted"), script (s)
    {
        sampleRate = 48000.0;
        bitsPerSample = 32;
        lengthInSamples = script.length;
        numChannels = 1;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64,
                      int numSamples) override
    {
        const auto read = script.reads++;
        while (! script.gateOpen)
        {
            // Waits like a slow disk, but gives up when its thread is told to stop.
            if (juce::Thread::currentThreadShouldExit())
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        if (script.failFromRead >= 0 && read >= script.failFromRead)
            return false;
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer, numSamples, 0.5f);
        return true;
    }

private:
    Script& script;
};

class ScriptedFormat : public juce::AudioFormat
{
public:
    explicit ScriptedFormat (Script& s) : juce::AudioFormat ("Scripted", ".scripted"), script (s) {}

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
    {
        ++script.readersMade;
        return new ScriptedReader (stream, script);
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    Script& script;
};

class WaveformServiceTest : public tavro::app::testing::LibraryStoreTest
{
protected:
    void SetUp() override
    {
        LibraryStoreTest::SetUp();
        formats.registerBasicFormats();
        formats.registerFormat (new ScriptedFormat (script), false);
        ASSERT_TRUE (scripted.replaceWithText ("decoded by the scripted format"));
        ASSERT_TRUE (writeAudio (ramp, 48000.0, 1, 1000, [] (int, juce::int64 i) { return (i + 1) / 1000.0f; }));
    }

    bool waitForReady (const std::string& id, int count = 1)
    {
        return pumpUntil ([&] { return std::count (ready.begin(), ready.end(), id) >= count; });
    }

    Script script;
    juce::AudioFormatManager formats;
    ScratchFolder scratch;
    juce::File scripted = scratch.file ("track.scripted");
    juce::File ramp = scratch.file ("ramp.wav");
    std::vector<std::string> ready;
};

/** The service with its callback recording into the fixture. */
struct Service
{
    WaveformService waveforms;
    Service (LibraryStore& store, juce::AudioFormatManager& formats, std::vector<std::string>& ready) : waveforms (store, formats)
    {
        waveforms.onAnalysisReady = [&ready] (std::string id) { ready.push_back (id); };
    }
};
} // namespace

TEST_F (WaveformServiceTest, AnalysesKnownFixtures)
{
    WaveformService service (store, formats);
    struct Case
    {
        const char* name;
        int channels;
        juce::int64 samples;
        SampleFunction sample;
        std::function<float (int bucket)> expected;
    };
    const std::vector<Case> cases {
        // 1000 samples: one-sample buckets from the first 600, normalised by the loudest (0.6).
        { "ramp", 1, 1000, [] (int, juce::int64 i) { return (i + 1) / 1000.0f; }, [] (int b) { return (b + 1) / 600.0f; } },
        // 300 samples fill buckets 0 to 299 and leave the rest 0.
        { "short", 1, 300, [] (int, juce::int64 i) { return i % 2 == 0 ? -0.5f : 0.25f; },
          [] (int b) { return b < 300 ? (b % 2 == 0 ? 1.0f : 0.5f) : 0.0f; } },
        // Quiet enough to keep its absolute peaks.
        { "quiet", 1, 6000, [] (int, juce::int64) { return 0.015f; }, [] (int) { return 0.015f; } },
        // Stereo: each bucket's peak over both channels.
        { "stereo", 2, 6000,
          [] (int c, juce::int64 i) { return (i / 10) % 2 == 0 ? (c == 0 ? 0.8f : 0.1f) : (c == 1 ? -0.4f : 0.2f); },
          [] (int b) { return b % 2 == 0 ? 1.0f : 0.5f; } },
        // Four channels: only the first two are measured.
        { "four-channels", 4, 6000, [] (int c, juce::int64) { return c < 2 ? 0.25f : 1.0f; }, [] (int) { return 1.0f; } },
        { "silent", 2, 6000, [] (int, juce::int64) { return 0.0f; }, [] (int) { return 0.0f; } },
    };

    for (const auto& c : cases)
    {
        const auto file = scratch.file (juce::String (c.name) + ".wav");
        ASSERT_TRUE (writeAudio (file, 44100.0, c.channels, c.samples, c.sample));
        const auto peaks = service.analyse (file);
        ASSERT_EQ (peaks.size(), 600u) << c.name;
        for (int b = 0; b < 600; ++b)
            ASSERT_NEAR (peaks[static_cast<size_t> (b)], c.expected (b), 1.0e-6f) << c.name << " bucket " << b;
    }

    // The four-channel file's loud channels would have made every bucket 1 before
    // normalising; measured on the first two its absolute peak is 0.25.
    const auto four = scratch.file ("four-quiet.wav");
    ASSERT_TRUE (writeAudio (four, 44100.0, 4, 6000, [] (int c, juce::int64) { return c < 2 ? 0.01f : 1.0f; }));
    EXPECT_NEAR (service.analyse (four)[0], 0.01f, 1.0e-6f);
}

TEST_F (WaveformServiceTest, FilesThatCannotBeReadGiveNoPeaks)
{
    WaveformService service (store, formats);
    const auto empty = scratch.file ("empty.wav");
    ASSERT_TRUE (writeAudio (empty, 44100.0, 2, 0, [] (int, juce::int64) { return 0.0f; }));
    const auto noise = scratch.file ("noise.wav");
    ASSERT_TRUE (noise.replaceWithText ("not audio"));

    EXPECT_TRUE (service.analyse (scratch.file ("missing.wav")).empty());
    EXPECT_TRUE (service.analyse (noise).empty());
    EXPECT_TRUE (service.analyse (empty).empty());

    // Not even the first bucket can be read: a failure, not 600 zeros.
    script.failFromRead = 0;
    EXPECT_TRUE (service.analyse (scripted).empty());

    // A read error later keeps what was measured, zeros after it.
    script.reads = 0;
    script.failFromRead = 10;
    const auto partial = service.analyse (scripted);
    ASSERT_EQ (partial.size(), 600u);
    EXPECT_EQ (partial[9], 1.0f);
    EXPECT_EQ (partial[10], 0.0f);
    EXPECT_EQ (partial[599], 0.0f);
}

TEST_F (WaveformServiceTest, AnswersFromMemoryThenTheStoreThenAnalysis)
{
    const auto id = addTrack (tags ("Ramp"));
    {
        Service service (store, formats, ready);
        EXPECT_TRUE (service.waveforms.peaksFor (id, ramp).empty());
        ASSERT_TRUE (waitForReady (id));

        // Computed in this run: exact values, and stored in the library.
        const auto exact = service.waveforms.peaksFor (id, ramp);
        ASSERT_EQ (exact.size(), 600u);
        EXPECT_FLOAT_EQ (exact[0], 1.0f / 600.0f);
        EXPECT_EQ (store.waveform (id).size(), 600u);

        // Memory wins over the store.
        ASSERT_TRUE (store.storeWaveform (id, std::vector<float> (600, 0.5f)));
        EXPECT_EQ (service.waveforms.peaksFor (id, ramp), exact);
    }

    // The next run reads the stored peaks, quantised to 1/255, without decoding:
    // the file is not even needed.
    ASSERT_TRUE (store.storeWaveform (id, std::vector<float> (600, 0.5f)));
    ASSERT_TRUE (ramp.deleteFile());
    Service service (store, formats, ready);
    const auto stored = service.waveforms.peaksFor (id, ramp);
    ASSERT_EQ (stored.size(), 600u);
    EXPECT_FLOAT_EQ (stored[0], 127.0f / 255.0f);
    pumpFor (std::chrono::milliseconds (100));
    EXPECT_EQ (ready.size(), 1u);
}

TEST_F (WaveformServiceTest, QueuesOneAnalysisPerTrackAtATime)
{
    const auto id = addTrack (tags ("Scripted"));
    Service service (store, formats, ready);
    script.gateOpen = false;

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (service.waveforms.peaksFor (id, scripted).empty());
    script.gateOpen = true;
    ASSERT_TRUE (waitForReady (id));
    pumpFor (std::chrono::milliseconds (100));

    EXPECT_EQ (script.readersMade, 1);
    EXPECT_EQ (ready, std::vector<std::string> { id });
    EXPECT_EQ (service.waveforms.peaksFor (id, scripted), std::vector<float> (600, 1.0f));
}

TEST_F (WaveformServiceTest, AFailedAnalysisIsTriedAgainOnceItHasFinished)
{
    const auto id = addTrack (tags ("Unreadable"));
    Service service (store, formats, ready);
    script.failFromRead = 0;

    EXPECT_TRUE (service.waveforms.peaksFor (id, scripted).empty());
    // Once the first attempt is over, the next request queues another.
    ASSERT_TRUE (pumpUntil ([&] {
        (void) service.waveforms.peaksFor (id, scripted);
        return script.readersMade >= 2;
    }));
    EXPECT_TRUE (store.waveform (id).empty());
    EXPECT_TRUE (ready.empty());
}

TEST_F (WaveformServiceTest, CancelAllDropsQueuedAndRunningWorkSoItCanBeAskedForAgain)
{
    const auto first = addTrack (tags ("First"));
    const auto second = addTrack (tags ("Second"));
    Service service (store, formats, ready);
    script.gateOpen = false;

    (void) service.waveforms.peaksFor (first, scripted);
    (void) service.waveforms.peaksFor (second, scripted);
    ASSERT_TRUE (pumpUntil ([&] { return script.reads > 0; })); // the first one is running
    service.waveforms.cancelAll();
    EXPECT_EQ (script.readersMade, 1); // the second never started

    script.gateOpen = true;
    EXPECT_TRUE (service.waveforms.peaksFor (first, scripted).empty());
    ASSERT_TRUE (waitForReady (first));
    EXPECT_EQ (script.readersMade, 2);
    EXPECT_TRUE (store.waveform (second).empty());
}

TEST_F (WaveformServiceTest, NothingReachesAServiceThatIsGone)
{
    const auto id = addTrack (tags ("Ramp"));
    int reports = 0;
    {
        WaveformService service (store, formats);
        service.onAnalysisReady = [&reports] (std::string) { ++reports; };
        (void) service.peaksFor (id, ramp);
        // Finished and posted, but the message loop does not run before the service goes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (store.waveform (id).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ASSERT_FALSE (store.waveform (id).empty());
    }
    pumpFor (std::chrono::milliseconds (200));
    EXPECT_EQ (reports, 0);

    // A job still running when the service is destroyed is stopped and stores nothing.
    const auto other = addTrack (tags ("Scripted"));
    script.gateOpen = false;
    {
        WaveformService service (store, formats);
        service.onAnalysisReady = [&reports] (std::string) { ++reports; };
        (void) service.peaksFor (other, scripted);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (script.reads == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    pumpFor (std::chrono::milliseconds (200));
    EXPECT_EQ (reports, 0);
    EXPECT_TRUE (store.waveform (other).empty());
}

TEST (WaveformServiceMp3, ToneFillsTheStripForEveryMpegVersion)
{
    // One second of steady tone each (tests/fixtures/make-fixtures.sh); encoder delay and
    // padding leave a little quiet at either end. Measured over a length the decoder counted
    // at 1152 samples a frame, a 576-sample stream's tone would fill only half the strip.
    Decoders decoders;
    for (const char* name : { "mpeg/mpeg1-44100-cbr.mp3", "mpeg/layer2-22050.mp3", "mpeg/mpeg2-22050-cbr.mp3",
                              "mpeg/mpeg2-22050-cbr-info.mp3", "mpeg/mpeg2-22050-vbr.mp3", "mpeg/mpeg25-11025-vbr.mp3",
                              "mpeg/mpeg25-8000-cbr.mp3" })
    {
        SCOPED_TRACE (name);
        const auto peaks = WaveformService::analyse (decoders.formats(), fixture (name));
        ASSERT_EQ (peaks.size(), 600u);
        const auto loud = std::count_if (peaks.begin(), peaks.end(), [] (float p) { return p > 0.5f; });
        EXPECT_GE (loud, 500) << "loud buckets";
        const auto lastLoud = std::find_if (peaks.rbegin(), peaks.rend(), [] (float p) { return p > 0.5f; });
        EXPECT_GE (peaks.rend() - lastLoud, 540) << "buckets up to the last loud one";
    }
}
