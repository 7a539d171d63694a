#pragma once

// The playback controller over real services: a temporary migrated database,
// the library service over its store, an audio engine whose render callback the
// test drives (or a real device), and short WAV files written in code.

#include "core/infra/Database.h"
#include "core/infra/Logger.h"
#include "core/infra/SettingsStore.h"
#include "core/library/LibraryService.h"
#include "core/library/LibraryStore.h"
#include "core/playback/AudioEngine.h"
#include "core/playback/LocalEngagementGateway.h"
#include "core/playback/PlaybackController.h"
#include "core/playback/SessionStore.h"
#include "core/playback/WaveformService.h"
#include "core/platform/SoundServerOutput.h"
#include "infra/TempDatabase.h"
#include "playback/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavro::test
{

/** Keeps every snapshot's count and the last one. */
struct SnapshotRecorder : app::PlaybackController::Listener
{
    int count = 0;
    app::PlaybackSnapshot last;

    void playbackStateChanged (const app::PlaybackSnapshot& snapshot) override
    {
        ++count;
        last = snapshot;
    }
};

/** One row of play_history. */
struct HistoryRow
{
    std::string track; // the fixture's name of the track
    int64_t startedAt = 0;
    int64_t playedMs = 0;
    bool qualified = false;
    bool completed = false;
    bool skipped = false;
    std::string mode;
    std::string sourceKey;
    std::optional<int64_t> cycle;
    std::optional<int64_t> direction;
};

class ControllerFixture : public ::testing::Test
{
protected:
    /** The engine renders at this rate while no device is open. */
    static constexpr double outputRate = app::AudioEngine::fallbackSampleRate;

    ControllerFixture() = default;
    /** The engine over this device manager, which it owns. */
    explicit ControllerFixture (std::unique_ptr<juce::AudioDeviceManager> devices)
        : engine { decoders.formats(), std::move (devices) }
    {
    }

    void SetUp() override
    {
        app::Logger::instance().clear();
        controller = makeController();
    }

    void TearDown() override
    {
        if (controller != nullptr)
            controller->removeListener (&recorder);
        controller.reset();
        app::Logger::instance().clear();
    }

    /** A controller whose timer is stopped: the test ticks it by hand. */
    std::unique_ptr<app::PlaybackController> makeController()
    {
        auto made = std::make_unique<app::PlaybackController> (engine, library, sessions, settings, waveforms, engagement);
        made->stopTimer();
        made->addListener (&recorder);
        return made;
    }

    /** A WAV file of constant level, stored in the library; returns its track id.
        The fixture remembers the id under the name. */
    std::string addTrack (const std::string& name, double seconds, double rate = outputRate)
    {
        const auto file = scratch.file (juce::String (name) + ".wav");
        const auto samples = static_cast<juce::int64> (std::llround (seconds * rate));
        EXPECT_TRUE (writeAudio (file, rate, 1, samples, [] (int, juce::int64) { return 0.25f; }, 16));
        const auto id = store.upsertTrack (file, decoders.metadata.extract (file), std::nullopt, std::nullopt, std::nullopt);
        EXPECT_TRUE (id.has_value()) << database.lastError();
        names[id.value_or ("")] = name;
        files[name] = file;
        return id.value_or ("");
    }

    /** A track in the library whose file is gone. */
    std::string addMissingTrack (const std::string& name)
    {
        const auto id = addTrack (name, 0.1);
        files[name].deleteFile();
        return id;
    }

    /** An id the library has never known. */
    std::string addUnknownId (const std::string& name)
    {
        const auto id = juce::Uuid().toDashedString().toStdString();
        names[id] = name;
        return id;
    }

    std::string nameOf (const std::optional<std::string>& id) const
    {
        if (! id)
            return "(none)";
        const auto found = names.find (*id);
        return found != names.end() ? found->second : *id;
    }

    std::vector<std::string> namesOf (const std::vector<std::string>& ids) const
    {
        std::vector<std::string> result;
        for (const auto& id : ids)
            result.push_back (nameOf (id));
        return result;
    }

    std::vector<std::string> namesOf (const std::vector<app::LibraryTrack>& tracks) const
    {
        std::vector<std::string> result;
        for (const auto& track : tracks)
            result.push_back (nameOf (track.id));
        return result;
    }

    /** Renders blocks, as a device would, until the track has moved on by the
        seconds (of the file), it stops playing, or it ends. The read-ahead runs on
        its own thread, and a block it has not read yet leaves the position where
        it was: such a block is tried again after a moment. */
    void render (double seconds)
    {
        const auto goal = engine.positionSeconds() + seconds;
        for (int guard = 0; guard < 1000000 && engine.positionSeconds() < goal - 1.0e-9; ++guard)
        {
            const auto before = engine.positionSeconds();
            // A block the read-ahead filled in part moves the position by that part: the
            // next block asks for no more than is left, so the position lands on the goal.
            const auto left = std::llround ((goal - before) * outputRate);
            (void) tavro::test::render (engine, static_cast<int> (std::clamp<long long> (left, 1, 480)));
            if (! engine.isPlaying())
                return;
            if (engine.positionSeconds() == before)
                std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    void tick() { controller->timerCallback(); }

    /** Alternates rendering and ticks for the given time. */
    void playFor (double seconds, double perTick = 0.25)
    {
        for (double done = 0.0; done < seconds - 1.0e-9; done += perTick)
        {
            render (std::min (perTick, seconds - done));
            tick();
        }
    }

    /** Plays the current track to its end, ticking on the way, and lets the
        engine's watchdog report the end on the message thread. */
    void playToEnd (double perTick = 0.25)
    {
        const auto serial = controller->lastTransition().serial;
        for (int guard = 0; guard < 100000 && engine.positionSeconds() < engine.lengthSeconds(); ++guard)
        {
            render (perTick);
            tick();
        }
        render (0.01);
        ASSERT_TRUE (pumpUntil ([&] { return controller->lastTransition().serial != serial; }))
            << "the end of " << nameOf (controller->playbackSession().current()) << " was never reported";
    }

    std::vector<HistoryRow> historyRows()
    {
        std::vector<HistoryRow> rows;
        auto statement = database.prepare ("SELECT track_id, started_at, played_ms, qualified, completed, skipped, mode, "
                                           "source_key, tavro_cycle, tavro_direction FROM play_history ORDER BY id");
        while (statement.step())
        {
            HistoryRow row;
            row.track = nameOf (statement.columnText (0));
            row.startedAt = statement.columnInt64 (1);
            row.playedMs = statement.columnInt64 (2);
            row.qualified = statement.columnInt64 (3) != 0;
            row.completed = statement.columnInt64 (4) != 0;
            row.skipped = statement.columnInt64 (5) != 0;
            row.mode = statement.columnText (6);
            row.sourceKey = statement.columnText (7);
            if (! statement.isNull (8))
                row.cycle = statement.columnInt64 (8);
            if (! statement.isNull (9))
                row.direction = statement.columnInt64 (9);
            rows.push_back (row);
        }
        return rows;
    }

    /** The engagement events as "kind name" texts, oldest first. */
    std::vector<std::string> events() const
    {
        std::vector<std::string> result;
        for (const auto& event : engagement.recordedEvents())
            result.push_back (app::engagementEventName (event.kind) + " " + nameOf (event.key));
        return result;
    }

    static size_t logged (const std::string& message, int level)
    {
        size_t count = 0;
        for (const auto& entry : app::Logger::instance().recentEntries (app::Logger::maximumEntries))
            count += (entry.message == message && entry.level == level) ? 1 : 0;
        return count;
    }

    static size_t loggedStartingWith (const std::string& prefix)
    {
        size_t count = 0;
        for (const auto& entry : app::Logger::instance().recentEntries (app::Logger::maximumEntries))
            count += entry.message.rfind (prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    std::vector<std::string> allIds() { return store.allTrackIds(); }

    ScratchFolder scratch;
    TempDatabase temp;
    app::Database& database = temp.open (true);
    app::LibraryStore store { database };
    app::SettingsStore settings { database };
    app::SessionStore sessions { database };
    Decoders decoders;
    app::LibraryService library { store, decoders.metadata };
    app::AudioEngine engine { decoders.formats(), app::createPlayerDeviceManager() };
    app::WaveformService waveforms { store, decoders.formats() };
    app::LocalEngagementGateway engagement { store };
    SnapshotRecorder recorder;
    std::unique_ptr<app::PlaybackController> controller;

    std::map<std::string, std::string> names;   // track id -> name
    std::map<std::string, juce::File> files;    // name -> file
};

} // namespace tavro::test
