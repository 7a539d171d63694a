/*
 * Times database start-up, single settings reads and writes, and saving and loading a long
 * listening session, against real database files in a temporary folder. Each benchmark builds its
 * own folder and database before its loop, so the setup stays out of the measured time and no
 * state passes from one benchmark to another. The fixtures open and migrate the database first,
 * then fill it through the same stores that the loops measure. A failed open, migration, save or
 * write that a benchmark checks is reported through SkipWithError rather than as a time.
 */
#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/playback/SessionStore.h"
#include "core/playback/TavroEngine.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

namespace
{
    using tavro::app::Database;
    using tavro::app::SettingsStore;

    /** A temporary folder for database files, removed at the end of a run. */
    struct TempFolder
    {
        // createTempFile only picks an unused name, so the folder has to be created before a
        // database can be opened in it.
        TempFolder() : folder (juce::File::createTempFile ("tavro-bench")) { folder.createDirectory(); }
        ~TempFolder() { folder.deleteRecursively(); }
        std::string file (const juce::String& name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }
        juce::File folder;
    };

    // Opening a new file and bringing it to the newest schema: what the first
    // start of the player does.
    void openAndMigrateNewDatabase (benchmark::State& state)
    {
        TempFolder temp;
        // Numbers the files so that each pass opens a path not used before in this folder:
        // new-0.db, new-1.db and so on.
        int run = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            const std::string path = temp.file ("new-" + juce::String (run++) + ".db");
            state.ResumeTiming();

            Database database;
            if (! database.open (path) || ! tavro::app::migrate (database).ok)
                state.SkipWithError ("cannot open and migrate a new database");

            state.PauseTiming();
            // Closed by hand because the object lives until the end of the pass, while its files
            // are deleted just below.
            database.close();
            // SQLite in WAL mode keeps side files next to the database; the empty suffix stands
            // for the database file itself.
            for (const char* suffix : { "", "-wal", "-shm" })
                juce::File (path + suffix).deleteFile();
            state.ResumeTiming();
        }
    }
    BENCHMARK (openAndMigrateNewDatabase)->Unit (benchmark::kMillisecond);

    // Opening an existing file at the newest version: every later start.
    void openAndMigrateCurrentDatabase (benchmark::State& state)
    {
        TempFolder temp;
        const std::string path = temp.file ("current.db");
        {
            // The inner scope destroys this connection before the loop, so each timed pass opens
            // the file afresh.
            Database database;
            if (! database.open (path) || ! tavro::app::migrate (database).ok)
                state.SkipWithError ("cannot prepare the database");
        }
        for (auto _ : state)
        {
            // Destroyed at the end of each pass with the clock running, so its teardown is part of
            // the measured time.
            Database database;
            const bool ok = database.open (path) && tavro::app::migrate (database).ok;
            benchmark::DoNotOptimize (ok);
        }
    }
    BENCHMARK (openAndMigrateCurrentDatabase)->Unit (benchmark::kMicrosecond);

    struct SettingsFixture
    {
        SettingsFixture()
        {
            if (! database.open (temp.file ("settings.db")) || ! tavro::app::migrate (database).ok)
                return;
            for (int i = 0; i < 20; ++i)
                (void) settings.set ("key." + std::to_string (i), std::to_string (i));
            (void) settings.setDouble ("audio.volume", 0.8);
        }

        // Members are destroyed in reverse order: the store goes before the database it refers to,
        // and the folder is deleted last.
        TempFolder temp;
        Database database;
        SettingsStore settings { database };
    };

    void settingsRead (benchmark::State& state)
    {
        SettingsFixture fixture;
        for (auto _ : state)
            benchmark::DoNotOptimize (fixture.settings.getDouble ("audio.volume", 0.9));
    }
    BENCHMARK (settingsRead)->Unit (benchmark::kMicrosecond);

    void settingsReadAbsentKey (benchmark::State& state)
    {
        SettingsFixture fixture;
        // The fixture stores only key.0 to key.19 and audio.volume, so this lookup finds no row.
        for (auto _ : state)
            benchmark::DoNotOptimize (fixture.settings.getBool ("general.restoreSessionOnLaunch", true));
    }
    BENCHMARK (settingsReadAbsentKey)->Unit (benchmark::kMicrosecond);

    void settingsWrite (benchmark::State& state)
    {
        SettingsFixture fixture;
        double volume = 0.0;
        for (auto _ : state)
        {
            // Changes the value on every pass, climbing from 0 in steps of 0.01 and returning to 0
            // once it has reached 1, so no write repeats the one before.
            volume = volume >= 1.0 ? 0.0 : volume + 0.01;
            if (! fixture.settings.setDouble ("audio.volume", volume))
                state.SkipWithError ("settings write failed");
        }
    }
    BENCHMARK (settingsWrite)->Unit (benchmark::kMicrosecond);

    // A Tavro journey over 10,000 library ids, 500 steps in.
    struct JourneyFixture
    {
        JourneyFixture()
        {
            if (! database.open (temp.file ("sessions.db")) || ! tavro::app::migrate (database).ok)
                return;

            // The ids are random and differ in each fixture, which is why they are kept for
            // journeyLoad to pass back in.
            for (int i = 0; i < 10000; ++i)
                ids.push_back (juce::Uuid().toDashedString().toStdString());

            journey.mode = tavro::PlaybackMode::tavro;
            journey.sourceKey = "my-tavro:all";
            tavro::TavroState state = tavro::initTavroState ({ ids, journey.sourceKey, 1234u, 1 });
            for (int step = 0; step < 500; ++step)
            {
                // Each step starts from the state the last one returned; a step without a pick
                // adds nothing to the history.
                auto result = tavro::advanceTavroState (state);
                state = std::move (result.state);
                if (result.pick)
                    journey.playbackHistory.push_back (*result.pick);
            }
            journey.tavroState = std::move (state);
            // Points at the newest entry, 499 after 500 picks. The cast comes before the
            // subtraction so that an empty history gives -1 instead of wrapping around.
            journey.historyCursor = static_cast<int64_t> (journey.playbackHistory.size()) - 1;
            if (! journey.playbackHistory.empty())
                journey.currentTrackId = journey.playbackHistory.back();
        }

        TempFolder temp;
        Database database;
        tavro::app::SessionStore sessions { database };
        std::vector<std::string> ids;
        tavro::PersistedSession journey;
    };

    void journeySave (benchmark::State& state)
    {
        JourneyFixture fixture;
        for (auto _ : state)
            if (! fixture.sessions.save (fixture.journey))
                state.SkipWithError ("saving the journey failed");
    }
    BENCHMARK (journeySave)->Unit (benchmark::kMillisecond);

    void journeyLoad (benchmark::State& state)
    {
        JourneyFixture fixture;
        // Saved once outside the loop, so only loading is timed.
        if (! fixture.sessions.save (fixture.journey))
            state.SkipWithError ("saving the journey failed");
        for (auto _ : state)
        {
            auto loaded = fixture.sessions.loadCurrent (fixture.ids);
            if (! loaded)
                state.SkipWithError ("loading the journey failed");
            benchmark::DoNotOptimize (loaded);
        }
    }
    BENCHMARK (journeyLoad)->Unit (benchmark::kMillisecond);
}

BENCHMARK_MAIN();
