/*
 * Drives PlaybackSession through its public calls and checks the current track, the history and
 * its cursor after each kind of move. Each test builds its own sessions with startSingle,
 * startOrdered, startTavro or restore, then steps them with next and previous, and queueNext can
 * slip a track in between. The tests show the order in which next looks for a track: forward
 * history first, then a queued track, then the list or the journey engine. Journeys run from fixed
 * seeds, so exact picks can be expected and two sessions with the same seed can be compared step
 * by step.
 */
#include "core/playback/PlaybackSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro
{
namespace
{

using Ids = std::vector<std::string>;

// The order matters as well as the ids: the picks expected for seed 42 and the step index 1, which
// is "b", depend on this exact list.
const Ids fiveIds = { "a", "b", "c", "d", "e" };

// Steps a session until it gives nothing or the count runs out.
Ids nextPicks (PlaybackSession& session, size_t count, AdvanceReason reason = AdvanceReason::ended)
{
    Ids picks;
    for (size_t i = 0; i < count; ++i)
    {
        // The current track is handed in as the one being left, so with AdvanceReason::skip a
        // journey records the skip against the right id.
        auto id = session.next (reason, session.current());
        if (! id)
            break;
        picks.push_back (*id);
    }
    return picks;
}

TEST (PlaybackSession, aNewSessionHasNothingCurrentAndNothingNext)
{
    PlaybackSession session;
    EXPECT_FALSE (session.current().has_value());
    EXPECT_EQ (session.mode(), PlaybackMode::single);
    EXPECT_FALSE (session.next (AdvanceReason::ended, std::nullopt).has_value());
    EXPECT_FALSE (session.peekNext().has_value());
    // The budgets expected in these tests fit two plus the length of the list: 2 here and in
    // single mode, 6 for four ordered ids, 7 for a journey over five.
    EXPECT_EQ (session.retryBudget(), 2u);
    // The cursor is a zero-based index into the playback history, and -1 means that the history
    // has no current entry.
    EXPECT_EQ (session.historyCursor(), -1);
    EXPECT_FALSE (session.previous().movedBack);
    // Queueing needs a current track to follow, so a new session refuses it.
    EXPECT_FALSE (session.queueNext ("a"));
}

TEST (PlaybackSession, singleModeHasNothingAfterItsTrack)
{
    PlaybackSession session;
    session.startSingle ("x");
    EXPECT_EQ (session.current(), "x");
    EXPECT_FALSE (session.next (AdvanceReason::ended, "x").has_value());
    EXPECT_FALSE (session.peekNext().has_value());
    EXPECT_EQ (session.retryBudget(), 2u);
}

TEST (PlaybackSession, orderedStartsAtTheGivenIdOrTheFirst)
{
    struct Case { Ids ids; std::optional<std::string> start; std::optional<std::string> current; int64_t cursor; };
    // The history begins with the starting track alone, so the cursor is 0 even when play starts
    // at "b", the second id. An unknown start falls back to the first id. An empty list still sets
    // the mode and source key but leaves nothing current.
    const Case cases[] = {
        { { "a", "b", "c" }, "b", "b", 0 },
        { { "a", "b", "c" }, "z", "a", 0 },
        { { "a", "b", "c" }, std::nullopt, "a", 0 },
        { { "a", "b", "b" }, "b", "b", 0 },
        { {}, "a", std::nullopt, -1 },
    };

    for (const auto& c : cases)
    {
        PlaybackSession session;
        session.startOrdered (c.ids, c.start, "album:x");
        EXPECT_EQ (session.mode(), PlaybackMode::ordered);
        EXPECT_EQ (session.current(), c.current);
        EXPECT_EQ (session.historyCursor(), c.cursor);
        EXPECT_EQ (session.sourceKey(), "album:x");
    }
}

TEST (PlaybackSession, orderedPlaybackPassesOverFailedTracksAndStopsAtTheEnd)
{
    PlaybackSession session;
    session.startOrdered ({ "a", "b", "c", "d" }, std::nullopt, "k");
    session.markUnplayable ("b");
    session.markUnplayable ("b");
    EXPECT_EQ (session.unplayable(), Ids { "b" });

    EXPECT_EQ (session.peekNext(), "b"); // named, though it will be passed over
    // From "a" the list position moves to "b", which is marked, and on to "c". Only tracks that
    // were really given out enter the history, so "b" is absent from it below.
    EXPECT_EQ (session.next (AdvanceReason::ended, "a"), "c");
    EXPECT_EQ (session.next (AdvanceReason::skip, "c"), "d");
    EXPECT_FALSE (session.peekNext().has_value());
    // Running off the end returns nothing and adds nothing to the history.
    EXPECT_FALSE (session.next (AdvanceReason::ended, "d").has_value());
    EXPECT_EQ (session.playbackHistory(), (Ids { "a", "c", "d" }));
    EXPECT_EQ (session.retryBudget(), 6u);

    // The unplayable list survives a new ordered list and goes with a new journey.
    session.startOrdered ({ "b", "c" }, std::nullopt, "k");
    EXPECT_TRUE (session.isUnplayable ("b"));
    session.startTavro (fiveIds, 42, "k");
    EXPECT_TRUE (session.unplayable().empty());
}

TEST (PlaybackSession, goingBackLeavesAForwardHistoryThatNextWalksFirst)
{
    PlaybackSession session;
    session.startOrdered ({ "a", "b", "c", "d" }, std::nullopt, "k");
    nextPicks (session, 2);
    EXPECT_EQ (session.current(), "c");

    EXPECT_EQ (session.previous().trackId, "b");
    const auto back = session.previous();
    EXPECT_TRUE (back.movedBack);
    EXPECT_EQ (back.trackId, "a");

    // At the first entry previous still names the current track, so a caller must read movedBack
    // to learn whether the position changed.
    const auto atStart = session.previous();
    EXPECT_FALSE (atStart.movedBack);
    EXPECT_EQ (atStart.trackId, "a");

    EXPECT_EQ (session.peekNext(), "b");
    EXPECT_EQ (session.next (AdvanceReason::ended, "a"), "b");
    EXPECT_EQ (session.next (AdvanceReason::ended, "b"), "c");
    EXPECT_EQ (session.next (AdvanceReason::ended, "c"), "d"); // the list again
    // Walking forward moves the cursor over entries that exist already. Only the step to "d",
    // taken from the list, appends one; otherwise "b" and "c" would appear twice.
    EXPECT_EQ (session.playbackHistory(), (Ids { "a", "b", "c", "d" }));

    EXPECT_EQ (session.jumpToHistory (1), "b");
    EXPECT_EQ (session.historyCursor(), 1);
    // Four entries give valid indexes 0 to 3. A jump outside them is refused and leaves the cursor
    // where it was.
    EXPECT_FALSE (session.jumpToHistory (4).has_value());
    EXPECT_EQ (session.historyCursor(), 1);
}

TEST (PlaybackSession, aSkipThroughTheForwardHistoryIsRecordedOnceAndTheEngineWaits)
{
    PlaybackSession session;
    session.startTavro (fiveIds, 42, "k");
    nextPicks (session, 2);
    // A copy by value, so the later steps cannot change what the engine's history is compared
    // with.
    const auto stateBefore = *session.tavro();

    // Two picks after the first make three entries with the cursor at 2, so two moves back reach
    // entry 0 with two entries still ahead.
    session.previous();
    session.previous();
    session.queueNext ("e");

    const auto first = session.current();
    EXPECT_EQ (session.next (AdvanceReason::skip, first), session.playbackHistory()[1]);
    session.previous();
    EXPECT_EQ (session.next (AdvanceReason::skip, first), session.playbackHistory()[1]);

    ASSERT_NE (session.tavro(), nullptr);
    // The same track was skipped twice, on two walks over the same entry, yet it is listed once.
    // The skip reaches the journey state even though the engine made no pick.
    EXPECT_EQ (session.tavro()->skipped, Ids { *first });
    EXPECT_EQ (session.tavro()->history, stateBefore.history);
    EXPECT_EQ (session.queuedNext(), "e"); // the forward history came first
}

TEST (PlaybackSession, queueingInSingleModeTurnsOrderedOverCurrentAndQueued)
{
    PlaybackSession session;
    session.startSingle ("x");
    EXPECT_FALSE (session.queueNext (""));
    EXPECT_TRUE (session.queueNext ("y"));
    EXPECT_EQ (session.mode(), PlaybackMode::ordered);
    EXPECT_EQ (session.orderedIds(), (Ids { "x", "y" }));
    EXPECT_EQ (session.next (AdvanceReason::ended, "x"), "y");
}

TEST (PlaybackSession, queueingInOrderedModeInsertsAfterTheCurrentTrack)
{
    PlaybackSession session;
    session.startOrdered ({ "a", "b", "c" }, "b", "k");
    // Play stands at "b", index 1, so the new id goes in at index 2. An id that is in the list
    // already is accepted and gives a second entry.
    EXPECT_TRUE (session.queueNext ("a"));
    EXPECT_EQ (session.orderedIds(), (Ids { "a", "b", "a", "c" }));
    EXPECT_EQ (session.next (AdvanceReason::ended, "b"), "a");

    // The second "a" is current now: the next one goes after it, not after the first.
    EXPECT_TRUE (session.queueNext ("z"));
    EXPECT_EQ (session.orderedIds(), (Ids { "a", "b", "a", "z", "c" }));
    EXPECT_EQ (session.next (AdvanceReason::ended, "a"), "z");
    EXPECT_EQ (session.next (AdvanceReason::ended, "z"), "c");

    PlaybackSession empty;
    empty.startOrdered ({}, std::nullopt, "k");
    // Ordered mode alone is not enough: an empty list has no current track to insert after.
    EXPECT_FALSE (empty.queueNext ("a"));
}

TEST (PlaybackSession, aTrackQueuedAgainPlaysOnceAndTheListGoesOnToItsEnd)
{
    PlaybackSession session;
    session.startOrdered ({ "a", "b", "c", "d" }, "c", "k");
    EXPECT_TRUE (session.queueNext ("a"));
    EXPECT_EQ (session.orderedIds(), (Ids { "a", "b", "c", "a", "d" }));

    EXPECT_EQ (session.peekNext(), "a");
    EXPECT_EQ (session.next (AdvanceReason::ended, "c"), "a");
    EXPECT_EQ (session.peekNext(), "d");
    // The session must keep its place by position and not by looking up the id. The queued "a" is
    // at index 3, so "d" follows; a lookup would find the "a" at index 0 and go on to "b".
    EXPECT_EQ (session.next (AdvanceReason::ended, "a"), "d");
    EXPECT_FALSE (session.next (AdvanceReason::ended, "d").has_value());
    EXPECT_EQ (session.playbackHistory(), (Ids { "c", "a", "d" }));
}

TEST (PlaybackSession, aJourneyStartsWithTheEnginesFirstPick)
{
    PlaybackSession session;
    const auto first = session.startTavro (fiveIds, 42, "my-tavro:all");
    EXPECT_EQ (first, "b");
    EXPECT_EQ (session.current(), "b");
    EXPECT_EQ (session.mode(), PlaybackMode::tavro);
    EXPECT_EQ (session.sourceKey(), "my-tavro:all");

    const auto& step = session.lastStep();
    EXPECT_TRUE (step.valid);
    // EXPECT_EQ compares doubles exactly. The sum is written out because 0.1 + 1.1 rounds to a
    // value slightly above the literal 1.2.
    EXPECT_EQ (step.multiplier, 0.1 + 1.1);
    EXPECT_DOUBLE_EQ (step.displacement, 0.6);
    EXPECT_DOUBLE_EQ (step.turbulence, -0.010341888200491667);
    EXPECT_EQ (step.index, 1);
    EXPECT_EQ (session.retryBudget(), 7u);

    EXPECT_EQ (session.peekNext(), "c");
    // The first pick "b" and then "c", "e", "d", "a" use each id once. The next five do so again,
    // which is why the cycle number is 2 and the pool is empty. The peek before this used up no
    // pick, as "c" still comes first.
    EXPECT_EQ (nextPicks (session, 9), (Ids { "c", "e", "d", "a", "c", "d", "e", "b", "a" }));
    EXPECT_EQ (session.tavro()->cycleNumber, 2);
    EXPECT_EQ (session.tavroPool(), Ids {});
}

TEST (PlaybackSession, aJourneyNeedsTwoIds)
{
    PlaybackSession session;
    session.startOrdered ({ "a", "b" }, std::nullopt, "k");
    // A refused start must leave the running session whole, so mode, source key and current track
    // are checked after both attempts.
    EXPECT_FALSE (session.startTavro ({ "a" }, 1, "other").has_value());
    EXPECT_FALSE (session.startTavro ({}, 1, "other").has_value());
    EXPECT_EQ (session.mode(), PlaybackMode::ordered);
    EXPECT_EQ (session.sourceKey(), "k");
    EXPECT_EQ (session.current(), "a");
}

TEST (PlaybackSession, aQueuedTrackPlaysOnceAndTheJourneyContinuesWhereItWas)
{
    PlaybackSession plain, queued;
    plain.startTavro (fiveIds, 42, "k");
    queued.startTavro (fiveIds, 42, "k");

    EXPECT_TRUE (queued.queueNext ("x"));
    EXPECT_TRUE (queued.queueNext ("y")); // replaces the first
    EXPECT_EQ (queued.peekNext(), "y");
    EXPECT_EQ (queued.next (AdvanceReason::ended, "b"), "y");
    EXPECT_FALSE (queued.queuedNext().has_value());

    // With the same seed, both sessions must give the same eight picks after "y". The queued track
    // therefore took no turn from the engine and only made the playback history one entry longer.
    EXPECT_EQ (nextPicks (queued, 8), nextPicks (plain, 8));
    EXPECT_EQ (queued.playbackHistory().size(), plain.playbackHistory().size() + 1);
}

TEST (PlaybackSession, skipsAreRecordedInTheJourneyOnce)
{
    PlaybackSession session;
    session.startTavro (fiveIds, 42, "k");
    session.next (AdvanceReason::skip, "b");
    session.next (AdvanceReason::ended, "c");
    session.next (AdvanceReason::skip, "b");
    // A skip without a track id still advances the session but has nothing to record.
    session.next (AdvanceReason::skip, std::nullopt);
    EXPECT_EQ (session.tavro()->skipped, Ids { "b" });
}

TEST (PlaybackSession, aSharedJourneyStaysAsItWasAndTheSessionMovesOnWithoutIt)
{
    PlaybackSession session;
    session.startTavro (fiveIds, 42, "k");
    auto shared = session.sharedTavro();
    ASSERT_EQ (shared.get(), session.tavro()); // the session's own state, not a copy
    const auto asShared = *shared;

    // A skip and a step while a reader holds it: the reader's value does not move.
    ASSERT_TRUE (session.next (AdvanceReason::skip, session.current()).has_value());
    EXPECT_EQ (*shared, asShared);
    // The session moved to a state of its own before changing it, because the shared pointer was
    // still held here.
    EXPECT_NE (session.tavro(), shared.get());
    EXPECT_EQ (session.tavro()->history.size(), 2u);
    EXPECT_EQ (session.tavro()->skipped.size(), 1u);

    // Nobody else holds it: the session steps it where it stands.
    shared.reset();
    const auto* own = session.tavro();
    ASSERT_TRUE (session.next (AdvanceReason::skip, session.current()).has_value());
    // This has to be an ASSERT: if the session had moved to another state, own could point to
    // freed memory and the lines below would read it.
    ASSERT_EQ (session.tavro(), own);
    EXPECT_EQ (own->history.size(), 3u);
    EXPECT_EQ (own->skipped.size(), 2u);

    // A copy of the session shares the journey the same way: each moves its own.
    auto copy = session;
    const auto copyPick = copy.next (AdvanceReason::ended, copy.current());
    // The copy has stepped already, yet the session makes the same pick, since both went on from
    // equal states without touching each other's.
    EXPECT_EQ (session.next (AdvanceReason::ended, session.current()), copyPick);
    EXPECT_NE (copy.tavro(), session.tavro());
    EXPECT_EQ (*copy.tavro(), *session.tavro());
}

TEST (PlaybackSession, resetForgetsEverything)
{
    PlaybackSession session;
    session.startTavro (fiveIds, 42, "k");
    session.queueNext ("a");
    session.markUnplayable ("c");
    session.reset();

    EXPECT_EQ (session.mode(), PlaybackMode::single);
    EXPECT_FALSE (session.current().has_value());
    EXPECT_EQ (session.tavro(), nullptr);
    EXPECT_FALSE (session.queuedNext().has_value());
    EXPECT_FALSE (session.lastStep().valid);
    EXPECT_TRUE (session.unplayable().empty());
    EXPECT_TRUE (session.sourceKey().empty());
    // Without a journey the summary can still be asked for and reports an empty source.
    EXPECT_EQ (session.flowSummary (0.5).sourceSize, 0);
}

TEST (PlaybackSession, persistsAndRestoresItsJourney)
{
    PlaybackSession session;
    session.startTavro (fiveIds, 42, "k");
    nextPicks (session, 3);
    session.previous();
    session.markUnplayable ("a");

    const auto stored = session.toPersisted (73.9, 0.5, 1700000000000);
    EXPECT_EQ (stored.schemaVersion, 1);
    EXPECT_EQ (stored.mode, PlaybackMode::tavro);
    EXPECT_EQ (stored.currentTrackId, session.current());
    // The first pick and three more give four entries, with the cursor at 3; one move back makes
    // it 2.
    EXPECT_EQ (stored.historyCursor, 2);
    EXPECT_EQ (stored.currentTime, 73.9);
    EXPECT_EQ (stored.volume, 0.5);
    EXPECT_EQ (stored.createdAt, 1700000000000);
    EXPECT_EQ (stored.updatedAt, 1700000000000);
    ASSERT_NE (session.tavro(), nullptr);
    EXPECT_EQ (stored.tavroState, *session.tavro());

    PlaybackSession restored;
    restored.queueNext ("kept"); // refused in single mode without a track
    EXPECT_TRUE (restored.restore (stored));
    EXPECT_EQ (restored.mode(), PlaybackMode::tavro);
    EXPECT_EQ (restored.current(), session.current());
    EXPECT_EQ (restored.playbackHistory(), session.playbackHistory());
    // The last step and the unplayable list do not come back with a restored session, although "a"
    // was marked before storing.
    EXPECT_FALSE (restored.lastStep().valid);
    EXPECT_TRUE (restored.unplayable().empty());
    // The first of the twelve picks walks the one entry still ahead in the history. The rest come
    // from the engine, so they match only if the journey state was restored completely.
    EXPECT_EQ (nextPicks (restored, 12), nextPicks (session, 12));

    // A stored cursor past the end is limited to the history.
    auto beyond = stored;
    beyond.historyCursor = 40;
    EXPECT_TRUE (restored.restore (beyond));
    EXPECT_EQ (restored.historyCursor(), 3);

    // Nothing to resume: neither a history nor a journey.
    PersistedSession nothing;
    nothing.mode = PlaybackMode::ordered;
    EXPECT_FALSE (restored.restore (nothing));
    // A refused restore leaves the session as it was, here still in the journey restored just
    // before.
    EXPECT_EQ (restored.mode(), PlaybackMode::tavro);

    // A journey with no current track yet still restores, with nothing current.
    PersistedSession stateOnly;
    stateOnly.mode = PlaybackMode::tavro;
    stateOnly.tavroState = initTavroState ({ fiveIds, "k", 9, 1 });
    EXPECT_TRUE (restored.restore (stateOnly));
    EXPECT_EQ (restored.historyCursor(), -1);
    EXPECT_FALSE (restored.current().has_value());
    // The stored cursor does not go below 0, even though the live one is -1.
    EXPECT_EQ (restored.toPersisted (0, 0.9, 0).historyCursor, 0);
}

TEST (PlaybackSession, theSessionsStatisticsMatchTheRecomputedOnes)
{
    PlaybackSession session;
    EXPECT_EQ (session.labReport (3.0, nullptr).cycle, 1);

    session.startTavro ({ "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k" }, 2026, "k");
    // Splits the eleven ids between two artists, "a" to "e" and "f" to "k", so artist repeats come
    // often enough to be measured.
    const auto artistOf = [] (const std::string& id) { return id < "f" ? std::string ("early") : std::string ("late"); };

    for (int i = 0; i < 40; ++i)
    {
        session.next (i % 3 == 0 ? AdvanceReason::skip : AdvanceReason::ended, session.current());

        const auto summary = session.flowSummary (0.3);
        // Recomputes the figures from the whole journey state after each step, so a drift in the
        // session's own figures shows at the step where it begins. EXPECT_EQ allows no rounding
        // difference.
        const auto expected = tavroFlowSummary (&*session.tavro(), 0.3);
        EXPECT_EQ (summary.uniqueTracks, expected.uniqueTracks);
        EXPECT_EQ (summary.repeatsThisCycle, expected.repeatsThisCycle);
        EXPECT_EQ (summary.averageReturn, expected.averageReturn);
        EXPECT_EQ (summary.flowScore, expected.flowScore);

        const auto report = session.labReport (12.5, artistOf);
        const auto reference = fillTavroLabStats ({ &*session.tavro(), session.lastStep(), 12.5, artistOf });
        EXPECT_EQ (report.averageArtistRepeatDistance, reference.averageArtistRepeatDistance);
        EXPECT_EQ (report.minimumRepeatDistance, reference.minimumRepeatDistance);
        EXPECT_EQ (report.skipRate, reference.skipRate);
        EXPECT_EQ (report.multiplier, reference.multiplier);
    }

    // A new journey is counted afresh.
    session.startTavro ({ "a", "b", "c" }, 5, "k");
    // Only the first pick has been played and nothing has come round again, so one track is
    // counted and the average return is zero. Totals kept from the 41 plays before would show
    // here.
    EXPECT_EQ (session.flowSummary (0.0).tracksPlayed, 1);
    EXPECT_EQ (session.flowSummary (0.0).averageReturn, 0.0);
}

} // namespace
} // namespace tavro
