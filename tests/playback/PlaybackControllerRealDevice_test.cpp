/*
 * Plays three one-second tracks through a real output, first as an ordered album and then as a
 * tavro journey, and judges the result by the rows left in play_history. After the start call
 * nothing in the test moves playback on; the controller's timer has to do it. Each mode begins
 * with an emptied table, waits for three completed rows, stops, and then reads them.
 */
#include "playback/ControllerFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
using PlaybackControllerRealDeviceTest = ControllerFixture;
} // namespace

// Plays through the platform's default output with the controller's own timer and
// the engine's own watchdog, as the player runs. scripts/run-tests.sh provides a
// private sound server with a null sink whose device runs in real time and says so
// with TAVRO_SOUND_SERVER; elsewhere the test skips.
TEST_F (PlaybackControllerRealDeviceTest, threeShortTracksPlayThroughByThemselvesInOrderAndInTheTavro)
{
    // Comes before the engine is initialised, so a skipped run opens no device.
    if (std::getenv ("TAVRO_SOUND_SERVER") == nullptr)
        GTEST_SKIP() << "no private sound server; scripts/run-tests.sh starts one";

    ASSERT_TRUE (engine.initialise ("", "", 0, 0));
    const std::vector<std::string> ids { addTrack ("a", 1.0), addTrack ("b", 1.0), addTrack ("c", 1.0) };
    controller->startTimerHz (PlaybackController::ticksPerSecond);

    struct Mode
    {
        const char* mode;
        const char* sourceKey;
        std::function<void()> start;
    };
    // ASSERT_TRUE inside the lambda leaves only the lambda, so after a failed start the test still
    // goes on to the wait.
    const Mode modes[] = {
        { "ordered", "album:Three", [&] { controller->playOrdered (ids, ids.front(), "album:Three"); } },
        { "tavro", "my-tavro:all", [&] { ASSERT_TRUE (controller->enterTavro (ids, "my-tavro:all", 20261212u)); } },
    };

    for (const auto& m : modes)
    {
        // Rows of the previous mode would otherwise count towards the three.
        ASSERT_TRUE (database.exec ("DELETE FROM play_history"));
        m.start();
        ASSERT_TRUE (pumpUntil ([&] {
            return database.queryInt64 ("SELECT COUNT(*) FROM play_history WHERE completed = 1").value_or (0) >= 3;
        }, std::chrono::seconds (120))) << m.mode;
        controller->stop();

        const auto rows = historyRows();
        ASSERT_GE (rows.size(), 3u) << m.mode;
        std::set<std::string> played;
        // Playback may already have moved past the third track by the time it is stopped, so later
        // rows are ignored.
        for (size_t i = 0; i < 3; ++i)
        {
            const auto& row = rows[i];
            played.insert (row.track);
            EXPECT_TRUE (row.completed) << m.mode << " " << i;
            EXPECT_FALSE (row.skipped) << m.mode << " " << i;
            EXPECT_LE (row.playedMs, 1000) << m.mode << " " << i; // never more than the track holds
            EXPECT_EQ (row.mode, m.mode) << i;
            EXPECT_EQ (row.sourceKey, m.sourceKey) << i;
            if (std::string (m.mode) == "tavro")
            {
                EXPECT_EQ (row.cycle, 1) << i;
                ASSERT_TRUE (row.direction.has_value()) << i;
                EXPECT_TRUE (*row.direction == 1 || *row.direction == -1) << i;
            }
            else
            {
                EXPECT_EQ (row.track, std::string (1, static_cast<char> ('a' + i)));
                EXPECT_FALSE (row.cycle.has_value()) << i;
                EXPECT_FALSE (row.direction.has_value()) << i;
            }
        }
        // Three rows giving three different ids mean no repeat, whatever order the tavro chose.
        EXPECT_EQ (played, (std::set<std::string> { "a", "b", "c" })) << m.mode;
    }

    // The timer stops first, so no tick reaches an engine that is shut down.
    controller->stopTimer();
    engine.shutdown();
}
