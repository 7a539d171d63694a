// The playback controller's 30 Hz tick with the snapshot it hands to the views,
// during a long journey: the library holds every id of the journey, the history
// runs one and a half cycles deep, and the current track plays (with no device,
// so the engine stands still and only the controller's own work is measured).

#include "TrackIds.h"

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/LibraryService.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"
#include "core/playback/AudioEngine.h"
#include "core/playback/LocalEngagementGateway.h"
#include "core/playback/PlaybackController.h"
#include "core/playback/SessionStore.h"
#include "core/playback/TavroEngine.h"
#include "core/playback/WaveformService.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tavro::app;

/** Keeps a copy of every snapshot, as the window's content does. */
struct CopyingListener : PlaybackController::Listener
{
    PlaybackSnapshot kept;
    void playbackStateChanged (const PlaybackSnapshot& snapshot) override { kept = snapshot; }
};

bool writeTone (const juce::File& file)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    juce::AudioBuffer<float> buffer (1, 48000 * 5);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.25f * std::sin (static_cast<float> (i) * 0.05f));
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

/** Every id a track row with a file row, in one transaction; the file of the one
    track that plays is real, the others need not exist for a lookup. */
bool insertTracks (Database& database, const std::vector<std::string>& ids, const std::string& playingId,
                   const juce::File& playingFile)
{
    if (! database.exec ("BEGIN IMMEDIATE"))
        return false;
    auto track = database.prepare ("INSERT INTO tracks (id, title, artist, album, duration_ms, added_at, updated_at) "
                                   "VALUES (?1, ?2, ?3, ?4, 5000, 1700000000, 1700000000000)");
    auto file = database.prepare ("INSERT INTO track_files (id, track_id, path, file_size, codec, sample_rate, channels, "
                                  "scanned_at) VALUES (?1, ?2, ?3, 480044, 'wav', 48000, 1, 1700000000000)");
    bool ok = track.isValid() && file.isValid();
    for (size_t i = 0; ok && i < ids.size(); ++i)
    {
        const auto& id = ids[i];
        track.reset();
        ok = track.bindText (1, id) && track.bindText (2, "Track " + std::to_string (i))
             && track.bindText (3, "Artist " + std::to_string (i % 997)) && track.bindText (4, "Album " + std::to_string (i % 7919))
             && track.execute();
        file.reset();
        const auto path = id == playingId ? playingFile.getFullPathName().toStdString()
                                          : "/nonexistent/library/" + id + ".wav";
        ok = ok && file.bindText (1, "f" + id) && file.bindText (2, id) && file.bindText (3, path) && file.execute();
    }
    return database.exec (ok ? "COMMIT" : "ROLLBACK") && ok;
}

/** A journey one and a half cycles in: cycle 1 a seeded permutation of every id,
    cycle 2 half of another, the rest in the pool. Put together directly; walking
    there pick by pick would take minutes. */
tavro::PersistedSession longJourney (const std::vector<std::string>& ids)
{
    auto state = tavro::initTavroState ({ ids, "my-tavro:all", 20260816u, 1 });
    std::mt19937 random (7);
    std::vector<size_t> order (ids.size());
    state.history.clear();
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle (order.begin(), order.end(), random);
        const size_t picks = cycle == 0 ? ids.size() : ids.size() / 2;
        for (size_t i = 0; i < picks; ++i)
            state.history.push_back (ids[order[i]]);
        if (cycle == 1)
        {
            std::vector<bool> taken (ids.size(), false);
            for (size_t i = 0; i < picks; ++i)
                taken[order[i]] = true;
            state.pool.clear();
            for (size_t i = 0; i < ids.size(); ++i)
                if (! taken[i])
                    state.pool.push_back (ids[i]);
            state.cyclePlayed = static_cast<int64_t> (picks);
        }
    }
    const auto cooldown = static_cast<size_t> (tavro::tavroCooldownSize (ids.size()));
    state.previousCycleTail.assign (state.history.begin() + static_cast<std::ptrdiff_t> (ids.size() - cooldown),
                                    state.history.begin() + static_cast<std::ptrdiff_t> (ids.size()));
    state.currentTrackId = state.history.back();
    state.cycleNumber = 2;
    state.rngState = 12345u;
    state.phase = 0.4;
    state.fibA = 233;
    state.fibB = 377;
    state.bendRemaining = 4;
    for (size_t i = 0; i < state.history.size(); i += 13)
        state.skipped.push_back (state.history[i]);

    tavro::PersistedSession stored;
    stored.mode = tavro::PlaybackMode::tavro;
    stored.sourceKey = "my-tavro:all";
    stored.currentTrackId = state.currentTrackId;
    stored.playbackHistory = state.history;
    stored.historyCursor = static_cast<int64_t> (stored.playbackHistory.size()) - 1;
    stored.currentTime = 1.0;
    stored.tavroState = std::move (state);
    return stored;
}

/** The services of the player over a temporary database, and the controller. */
struct Player
{
    explicit Player (size_t journeyLength)
    {
        std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("tavro-controller-bench-XXXXXX").getFullPathName().toStdString();
        ready = ::mkdtemp (pattern.data()) != nullptr;
        folder = juce::File (pattern);
        ready = ready && database.open (folder.getChildFile ("tavro-library.db").getFullPathName().toStdString())
                && migrate (database).ok;

        const auto ids = tavro::bench::makeTrackIds (journeyLength);
        const auto journey = longJourney (ids);
        const auto tone = folder.getChildFile ("playing.wav");
        ready = ready && writeTone (tone) && insertTracks (database, ids, *journey.currentTrackId, tone)
                && sessions.save (journey);

        controller = std::make_unique<PlaybackController> (engine, library, sessions, settings, waveforms, engagement);
        controller->stopTimer();
        controller->addListener (&listener);
        ready = ready && controller->restoreSession();
        controller->play();
        controller->timerCallback(); // counts the history into the session's summary once
        ready = ready && listener.kept.tavroState != nullptr;
    }

    ~Player()
    {
        controller->removeListener (&listener);
        controller.reset();
        sessions.finishSaves();
        engine.unload();
        database.close();
        folder.deleteRecursively();
    }

    bool ready = false;
    juce::File folder;
    Database database;
    LibraryStore store { database };
    SettingsStore settings { database };
    SessionStore sessions { database };
    MetadataService metadata;
    LibraryService library { store, metadata };
    AudioEngine engine { metadata.formatManager() };
    WaveformService waveforms { store, metadata.formatManager() };
    LocalEngagementGateway engagement { store };
    CopyingListener listener;
    std::unique_ptr<PlaybackController> controller;
};

// One tick as the timer runs it: listened time, the save check and the snapshot
// handed to a listener that copies it. Goal: under 1 ms at 100,000 ids.
void tickWithSnapshot (benchmark::State& state)
{
    Player player (static_cast<size_t> (state.range (0)));
    if (! player.ready)
    {
        state.SkipWithError ("the journey did not restore");
        return;
    }

    for (auto _ : state)
        player.controller->timerCallback();

    state.counters["history"] = static_cast<double> (player.listener.kept.tavroState->history.size());
    state.counters["upcoming"] = static_cast<double> (player.listener.kept.upcoming.size());
    state.counters["recent"] = static_cast<double> (player.listener.kept.recent.size());
}

// The message thread's part of one save of the journey after a change (here a
// seek, as after each track change, pause or seek): what the debounced save
// costs the window. Goal: under 10 ms at 100,000 ids, the write included.
void saveOnMessageThread (benchmark::State& state)
{
    Player player (static_cast<size_t> (state.range (0)));
    if (! player.ready)
    {
        state.SkipWithError ("the journey did not restore");
        return;
    }

    double position = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        player.sessions.finishSaves(); // saves are seconds apart: one does not run into the next
        position = position > 0.0 ? 0.0 : 1.0;
        player.controller->seek (position); // a change to save
        state.ResumeTiming();

        player.controller->saveSession();
    }
    player.sessions.finishSaves();
}

// The message thread's writes (here the volume setting, as the volume slider
// writes it) while a save of the journey runs in the background: each waits
// for the database's mutex while the journey's row is written. Reports the
// longest wait of any one write; goal: under 50 ms at 100,000 ids. The time
// per iteration is the whole save, encoding and write, off the message thread.
void writesDuringSave (benchmark::State& state)
{
    Player player (static_cast<size_t> (state.range (0)));
    if (! player.ready)
    {
        state.SkipWithError ("the journey did not restore");
        return;
    }

    double position = 0.0;
    double longestWriteMs = 0.0;
    int64_t writes = 0;
    for (auto _ : state)
    {
        position = position > 0.0 ? 0.0 : 1.0;
        player.controller->seek (position);
        std::atomic<bool> saved { false };
        player.controller->saveSession();
        std::thread waiter ([&] { player.sessions.finishSaves(); saved = true; });
        while (! saved)
        {
            const auto start = std::chrono::steady_clock::now();
            if (! player.settings.setDouble ("audio.volume", position))
                state.SkipWithError ("a setting could not be written");
            const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - start;
            longestWriteMs = std::max (longestWriteMs, waited.count());
            ++writes;
        }
        waiter.join();
    }
    state.counters["longestWriteMs"] = longestWriteMs;
    state.counters["writes"] = static_cast<double> (writes);
}

} // namespace

int main (int argc, char** argv)
{
    const bool briefRun = tavro::bench::isBriefRun (argc, argv);

    // The brief run (CI) keeps to the small journey: the large library takes seconds to set up.
    auto* tick = benchmark::RegisterBenchmark ("tickWithSnapshot", tickWithSnapshot)->Arg (10000);
    if (! briefRun)
        tick->Arg (100000);
    tick->Unit (benchmark::kMicrosecond);

    // A fixed count: each iteration also waits, untimed, for the save it started.
    auto* save = benchmark::RegisterBenchmark ("saveOnMessageThread", saveOnMessageThread)->Arg (10000)->Iterations (30);
    if (! briefRun)
        save->Arg (100000);
    save->Unit (benchmark::kMillisecond);

    auto* writes = benchmark::RegisterBenchmark ("writesDuringSave", writesDuringSave)->Arg (10000);
    if (! briefRun)
        writes->Arg (100000);
    writes->Unit (benchmark::kMillisecond);

    juce::ScopedJuceInitialiser_GUI framework;
    return tavro::bench::runBenchmarks (argc, argv);
}
