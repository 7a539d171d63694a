/*
 * A playback session runs for some steps, is written to text, read back and restored into a new
 * session, and then the old and the new one are stepped on together. They must name the same track
 * at each step, which works only if the stored text holds what later choices depend on. The last
 * case reads the text against a smaller library, so that a stored id has to be left out.
 */
#include "core/playback/PersistedSession.h"
#include "core/playback/PlaybackSession.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tavro
{
namespace
{

using Ids = std::vector<std::string>;

Ids makeIds (size_t count)
{
    Ids ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back ("0f1e2d3c-" + std::to_string (1000 + i));
    return ids;
}

AdvanceReason reasonAt (size_t step)
{
    // Steps 1, 5, 9 and so on are skips and the others natural ends. The reason depends on the
    // step number alone, so two sessions at the same step get the same one.
    return step % 4 == 1 ? AdvanceReason::skip : AdvanceReason::ended;
}

// Quitting the player and starting it again: the session is stored as text,
// read back against the library's ids and restored into a new session.
PlaybackSession restarted (const PlaybackSession& before, const Ids& knownIds)
{
    const auto text = encodePersistedSession (before.toPersisted (31.5, 0.8, 1765432100000));
    std::string error;
    const auto json = parseJson (text, &error);
    EXPECT_TRUE (json.has_value()) << error;

    // The checks here are EXPECT because gtest's ASSERT macros return without a value, which a
    // function returning a session cannot do. Execution goes on after a failure, hence the empty
    // JsonValue and the test of stored before it is dereferenced.
    const auto stored = decodePersistedSession (json ? *json : JsonValue(), knownIds);
    EXPECT_TRUE (stored.has_value());

    PlaybackSession after;
    EXPECT_TRUE (stored && after.restore (*stored));
    return after;
}

TEST (JourneyRestart, aRestartAnywhereInAnyCycleContinuesTheSameJourney)
{
    const uint32_t seeds[] = { 1u, 42u, 20260816u, 987654321u };
    const size_t sizes[] = { 2, 3, 5, 10, 11, 37 };

    for (auto size : sizes)
    {
        const auto ids = makeIds (size);
        // The points lie at the start, the middle and the edges of rounds of size steps. A set
        // drops repeats: size 2 leaves just 0 to 5.
        std::set<size_t> stopPoints = { 0, 1, size / 2, size - 1, size, size + 1, size + size / 2,
                                        2 * size - 1, 2 * size, 2 * size + 1, 3 * size - 2 };

        for (auto seed : seeds)
            for (auto stop : stopPoints)
            {
                const auto where = std::to_string (size) + " ids, seed " + std::to_string (seed) + ", "
                                   + std::to_string (stop) + " steps";

                PlaybackSession uninterrupted;
                ASSERT_TRUE (uninterrupted.startTavro (ids, seed, "my-tavro:all").has_value());
                for (size_t step = 0; step < stop; ++step)
                    ASSERT_TRUE (uninterrupted.next (reasonAt (step), uninterrupted.current())) << where;

                auto resumed = restarted (uninterrupted, ids);
                ASSERT_EQ (resumed.current(), uninterrupted.current()) << where;
                ASSERT_EQ (resumed.historyCursor(), uninterrupted.historyCursor()) << where;
                ASSERT_NE (resumed.tavro(), nullptr) << where;
                ASSERT_EQ (*resumed.tavro(), *uninterrupted.tavro()) << where;

                // Two rounds and three steps more, 77 steps for 37 ids, bring out differences that
                // show only in a later round. Counting goes on from stop, so the reasons follow on
                // as in an unbroken run.
                for (size_t step = stop; step < stop + 2 * size + 3; ++step)
                {
                    const auto reason = reasonAt (step);
                    // ASSERT ends the test at the first difference, since the sessions would most
                    // likely disagree from there on and bury the step that matters.
                    ASSERT_EQ (resumed.peekNext(), uninterrupted.peekNext()) << where << ", then " << step;
                    ASSERT_EQ (resumed.next (reason, resumed.current()),
                               uninterrupted.next (reason, uninterrupted.current()))
                        << where << ", then " << step;
                }
                ASSERT_NE (resumed.tavro(), nullptr) << where;
                ASSERT_EQ (*resumed.tavro(), *uninterrupted.tavro()) << where;
            }
    }
}

TEST (JourneyRestart, aRestartAfterGoingBackResumesOnTheSameEntry)
{
    const auto ids = makeIds (6);
    PlaybackSession uninterrupted;
    uninterrupted.startTavro (ids, 42, "k");
    for (size_t step = 0; step < 8; ++step)
        uninterrupted.next (AdvanceReason::ended, uninterrupted.current());
    uninterrupted.previous();
    uninterrupted.previous();

    auto resumed = restarted (uninterrupted, ids);
    // The start is entry 0, eight steps lead to 8 and two steps back to 6. The restart has to keep
    // this place rather than jump to the newest entry.
    EXPECT_EQ (resumed.historyCursor(), 6);
    for (size_t step = 0; step < 10; ++step)
        EXPECT_EQ (resumed.next (AdvanceReason::ended, resumed.current()),
                   uninterrupted.next (AdvanceReason::ended, uninterrupted.current()));
}

TEST (JourneyRestart, tracksThatLeftTheLibraryLeaveTheJourney)
{
    const auto ids = makeIds (10);
    PlaybackSession before;
    before.startTavro (ids, 7, "k");
    for (size_t step = 0; step < 14; ++step)
        before.next (AdvanceReason::ended, before.current());

    // Removing the current track is the harder case, as the stored position itself points at it.
    const auto removed = *before.current();
    Ids remaining;
    for (const auto& id : ids)
        if (id != removed)
            remaining.push_back (id);

    auto after = restarted (before, remaining);
    ASSERT_NE (after.tavro(), nullptr);
    // The comparison includes order: the nine other ids keep their old sequence.
    EXPECT_EQ (after.tavro()->sourceTrackIds, remaining);
    // Having no current track is accepted here as well as having another one.
    EXPECT_FALSE (after.current().has_value() && *after.current() == removed);

    // The rest of the journey never comes back to the removed track.
    for (size_t step = 0; step < 25; ++step)
    {
        // The 25 steps are more than two rounds of the nine remaining ids, so a removed track left
        // in a later round would come up.
        const auto id = after.next (AdvanceReason::ended, after.current());
        ASSERT_TRUE (id.has_value());
        EXPECT_NE (*id, removed);
    }
}

} // namespace
} // namespace tavro
