// Audio figures: the render callback's share of a block's real time while a FLAC
// plays, waveform analysis against decoding alone as multiples of real time, and
// the feature analysis's cost per second of audio.

#include "core/library/MetadataService.h"
#include "core/library/TrackReader.h"
#include "core/playback/AudioEngine.h"
#include "core/playback/FeatureFrameAnalyser.h"
#include "core/playback/WaveformService.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

namespace
{
using namespace tavro::app;

// Five minutes, as the figures are stated for; a run with a tiny minimum time
// (how the test suite runs every benchmark once) makes do with 20 seconds.
double fixtureSeconds = 300.0;

/** Stereo material with some movement: two drifting tones, a pulse and noise. */
float musicSample (int channel, juce::int64 i, double rate)
{
    const auto t = static_cast<double> (i) / rate;
    const auto pulse = 0.5 + 0.5 * std::sin (2.0 * M_PI * 2.0 * t);
    const auto noise = static_cast<double> ((i * 1103515245 + 12345 + channel * 977) % 2001) / 1000.0 - 1.0;
    return static_cast<float> (0.3 * std::sin (2.0 * M_PI * (220.0 + channel * 3.0) * t) + 0.2 * pulse * std::sin (2.0 * M_PI * 1760.0 * t)
                               + 0.05 * noise);
}

bool writeFile (const juce::File& file, juce::AudioFormat& format, double rate, int bits, int quality)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, bits, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release();

    const auto total = static_cast<juce::int64> (fixtureSeconds * rate);
    juce::AudioBuffer<float> buffer (2, 8192);
    for (juce::int64 start = 0; start < total; start += 8192)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (8192, total - start));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, musicSample (c, start + i, rate));
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    return true;
}

/** The fixture files, made once per run and removed at exit. */
struct Fixtures
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tavro-audio-bench-" + juce::Uuid().toString());
    std::map<std::string, juce::File> files;

    Fixtures()
    {
        folder.createDirectory();
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;
        juce::WavAudioFormat wav;

        if (const auto f = folder.getChildFile ("music-44100.flac"); writeFile (f, flac, 44100.0, 16, 0))
            files["flac"] = f;
        if (const auto f = folder.getChildFile ("music-48000.flac"); writeFile (f, flac, 48000.0, 16, 0))
            files["flac-48000"] = f;
        if (const auto f = folder.getChildFile ("music-44100.ogg"); writeFile (f, ogg, 44100.0, 16, 5))
            files["ogg"] = f;

        // No MP3 writer in the framework: the encoder is Debian's lame, when present.
        const auto source = folder.getChildFile ("music-44100.wav");
        const auto mp3 = folder.getChildFile ("music-44100.mp3");
        juce::ChildProcess lame;
        if (writeFile (source, wav, 44100.0, 16, 0)
            && lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", source.getFullPathName(), mp3.getFullPathName() })
            && lame.waitForProcessToFinish (600000) && lame.getExitCode() == 0 && mp3.existsAsFile())
            files["mp3"] = mp3;
        source.deleteFile();
    }

    ~Fixtures() { folder.deleteRecursively(); }

    static Fixtures& get()
    {
        static Fixtures fixtures;
        return fixtures;
    }

    juce::File file (const std::string& key) const
    {
        const auto found = files.find (key);
        return found != files.end() ? found->second : juce::File();
    }
};

MetadataService& decoders()
{
    static MetadataService metadata;
    return metadata;
}

// The render callback as the device calls it, 512 frames at 48 kHz, while a
// FLAC plays through the read-ahead and every block goes to the feature tap.
// The read-ahead is given time to refill between batches, outside the timing,
// so that the blocks measured carry audio rather than cache misses.
void renderCallbackWhilePlayingFlac (benchmark::State& state)
{
    const auto file = Fixtures::get().file ("flac-48000");
    AudioEngine engine (decoders().formatManager());
    if (! file.existsAsFile() || ! engine.play (file, 0))
    {
        state.SkipWithError ("cannot play the FLAC fixture");
        return;
    }

    constexpr int blockSize = 512;
    constexpr double blockSeconds = blockSize / 48000.0;
    std::vector<float> left (blockSize), right (blockSize);
    float* outputs[] = { left.data(), right.data() };
    const juce::AudioIODeviceCallbackContext context {};
    juce::int64 blocks = 0, silentBlocks = 0;
    double rendering = 0.0;

    for (auto _ : state)
    {
        if (blocks % 64 == 0)
        {
            engine.seek (std::fmod (static_cast<double> (blocks) * blockSeconds, fixtureSeconds - 5.0));
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
        }

        const auto start = std::chrono::steady_clock::now();
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, blockSize, context);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        rendering += seconds;

        ++blocks;
        if (left[100] == 0.0f && left[400] == 0.0f)
            ++silentBlocks;
    }

    state.counters["share_of_block_percent"] = blocks > 0 ? 100.0 * rendering / (static_cast<double> (blocks) * blockSeconds) : 0.0;
    state.counters["silent_blocks"] = static_cast<double> (silentBlocks);
}

const std::vector<std::string> formatsMeasured { "flac", "mp3", "ogg" };

/** Seconds of fixture audio handled per second of wall time. */
double timesRealTime (std::chrono::steady_clock::time_point started, benchmark::IterationCount iterations)
{
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    return elapsed > 0.0 ? fixtureSeconds * static_cast<double> (iterations) / elapsed : 0.0;
}

/** The fixture of the format this run measures, labelled; none (and the run
    skipped) when it could not be made. */
juce::File measuredFixture (benchmark::State& state)
{
    const auto& key = formatsMeasured[static_cast<size_t> (state.range (0))];
    state.SetLabel (key);
    auto file = Fixtures::get().file (key);
    if (! file.existsAsFile())
        state.SkipWithError ("no fixture for this format");
    return file;
}

// The waveform service's whole analysis of a file, as its pool thread runs it.
void waveformAnalysis (benchmark::State& state)
{
    const auto file = measuredFixture (state);
    if (! file.existsAsFile())
        return;

    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        auto peaks = WaveformService::analyse (decoders().formatManager(), file);
        benchmark::DoNotOptimize (peaks);
    }
    state.counters["times_real_time"] = timesRealTime (started, state.iterations());
}
BENCHMARK (waveformAnalysis)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->UseRealTime();

// The floor: the same reader decoding the same file alone, in the buckets the
// analysis reads, with nothing measured.
void decodeAlone (benchmark::State& state)
{
    const auto file = measuredFixture (state);
    if (! file.existsAsFile())
        return;

    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        const auto reader = openTrackReader (decoders().formatManager(), file);
        const auto length = reader->lengthInSamples;
        const auto bucket = std::max<juce::int64> (1, length / WaveformService::bucketCount);
        const auto window = static_cast<int> (std::min<juce::int64> (bucket, WaveformService::windowSamples));
        juce::AudioBuffer<float> buffer (2, window);
        for (int i = 0; i < WaveformService::bucketCount; ++i)
        {
            const auto start = i * bucket;
            const auto n = static_cast<int> (std::min<juce::int64> (window, length - start));
            if (n <= 0 || ! reader->read (&buffer, 0, n, start, true, true))
                break;
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["times_real_time"] = timesRealTime (started, state.iterations());
}
BENCHMARK (decodeAlone)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->UseRealTime();

// What the analysis thread spends on one second of 48 kHz audio: 187.5 frames.
void featureAnalysisPerSecondOfAudio (benchmark::State& state)
{
    FeatureFrameAnalyser analyser;
    constexpr int frames = 188;
    std::vector<float> audio (static_cast<size_t> (48000 + FeatureFrameAnalyser::frameSize));
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = musicSample (0, static_cast<juce::int64> (i), 48000.0);

    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int f = 0; f < frames; ++f)
            benchmark::DoNotOptimize (analyser.analyse (audio.data() + f * 256, 48000.0));
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // Seconds of work per second of audio, as a share of one core.
    state.counters["share_of_one_core_percent"] = state.iterations() > 0 ? 100.0 * elapsed / static_cast<double> (state.iterations()) : 0.0;
}
BENCHMARK (featureAnalysisPerSecondOfAudio)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    if (tavro::bench::isBriefRun (argc, argv))
        fixtureSeconds = 20.0;

    // Fixed iterations: the refill pauses, not the measured time, set this one's length.
    benchmark::RegisterBenchmark ("renderCallbackWhilePlayingFlac", renderCallbackWhilePlayingFlac)
        ->UseManualTime()
        ->Iterations (fixtureSeconds < 300.0 ? 640 : 12800)
        ->Unit (benchmark::kMicrosecond);

    juce::ScopedJuceInitialiser_GUI framework;
    return tavro::bench::runBenchmarks (argc, argv);
}
