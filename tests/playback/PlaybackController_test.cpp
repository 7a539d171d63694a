/*
 * Drives a playback controller through whole listening situations and checks what it leaves
 * behind: history rows, events, log messages, the stored session and the snapshot given to
 * listeners. Time moves by hand: a test renders some audio, then ticks the controller, which
 * compares the engine's position with the one it last saw. A play therefore exists for the history
 * only after a tick has seen it playing, so most scenarios tick right after starting a list. A
 * restart is acted out by detaching the recorder, destroying the controller, which saves, and
 * making a new one over the same store and database. The last part swaps in an output device that
 * can be lost and brought back.
 */
#include "playback/ControllerFixture.h"

#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace tavro::app;
using namespace tavro::test;
using tavro::PlaybackMode;
using tavro::TransitionKind;
using Strings = std::vector<std::string>;

namespace
{
using PlaybackControllerTest = ControllerFixture;

const int warning = LogLevel::warning;
const int info = LogLevel::info;
// The tests count log lines by their exact text, so a reworded message in the controller has to be
// changed here too. The two texts mark different outcomes: a journey that gives up logs both,
// while an ordered list that merely runs out of entries logs just the second.
const std::string exhausted = "no playable track found after exhausting the retry budget";
const std::string unavailable = "track unavailable, moving on";

} // namespace

// ---- play accounting ---------------------------------------------------------------------

TEST_F (PlaybackControllerTest, eachWayAPlayEndsWritesItsRowAndEvent)
{
    // Four ways for a play to end in one run: a runs out, b is skipped, c is left by going back,
    // and the second play of b is stopped. All four tracks last one second, which puts the
    // qualifying mark at 0.25 s.
    const auto a = addTrack ("a", 1.0);
    const auto b = addTrack ("b", 1.0);
    const auto c = addTrack ("c", 1.0);
    const auto d = addTrack ("d", 1.0);

    controller->playOrdered ({ a, b, c, d }, a, "album:Four");
    // This tick sees a playing and opens its play. Without it the play would leave neither row nor
    // event, as the next test shows.
    tick();
    playToEnd(); // a ends by itself
    EXPECT_EQ (controller->lastTransition().kind, TransitionKind::track);
    EXPECT_EQ (nameOf (controller->lastTransition().trackId), "b");

    tick();
    // Half a second is past the quarter of a one-second track, so b counts as qualified even
    // though it is skipped next.
    playFor (0.5);
    controller->next(); // b skipped
    EXPECT_EQ (controller->lastTransition().kind, TransitionKind::skip);
    EXPECT_EQ (nameOf (controller->lastTransition().trackId), "c");

    tick();
    // 0.1 s stays below the 0.25 s mark, so this play and the next one get a row but no qualified
    // event.
    playFor (0.1, 0.1);
    // Going back is neither a completion nor a skip: the transition is an ordinary track change,
    // and c's row has all three flags false.
    controller->previous(); // back from c to b
    EXPECT_EQ (controller->lastTransition().kind, TransitionKind::track);
    EXPECT_EQ (nameOf (controller->playbackSession().current()), "b");

    tick();
    playFor (0.1, 0.1);
    controller->stop();
    EXPECT_EQ (controller->lastTransition().kind, TransitionKind::ended);
    // An ended list names no track in its transition, although the session may still have a
    // current one.
    EXPECT_FALSE (controller->lastTransition().trackId.has_value());

    const auto rows = historyRows();
    // An assertion rather than an expectation, because the loop below indexes the expected table
    // by the number of rows found.
    ASSERT_EQ (rows.size(), 4u);
    struct Expected
    {
        const char* track;
        bool qualified, completed, skipped;
        // A range rather than one figure, since listening is added up at ticks and the last
        // stretch before an end may fall between them. For a, anything from 700 to 1000 ms is
        // accepted.
        int64_t minimumMs, maximumMs;
    };
    const Expected expected[] = {
        { "a", true, true, false, 700, 1000 }, // the tick after the end no longer hears it
        { "b", true, false, true, 500, 500 },
        { "c", false, false, false, 100, 100 },
        { "b", false, false, false, 100, 100 },
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].track, expected[i].track) << i;
        EXPECT_EQ (rows[i].qualified, expected[i].qualified) << i;
        EXPECT_EQ (rows[i].completed, expected[i].completed) << i;
        EXPECT_EQ (rows[i].skipped, expected[i].skipped) << i;
        // One millisecond of slack for turning summed fractions of a second into whole
        // milliseconds: 0.1 s may come out as 99.
        EXPECT_GE (rows[i].playedMs, expected[i].minimumMs - 1) << i;
        EXPECT_LE (rows[i].playedMs, expected[i].maximumMs) << i;
        EXPECT_EQ (rows[i].mode, "ordered") << i;
        EXPECT_EQ (rows[i].sourceKey, "album:Four") << i;
        // Cycle and direction belong to a journey; a play from an ordered list must leave both
        // empty rather than store a zero.
        EXPECT_FALSE (rows[i].cycle.has_value()) << i;
        EXPECT_FALSE (rows[i].direction.has_value()) << i;
    }

    // Eight events for four plays: c and the second b add nothing after their start, because
    // leaving a track by going back or by stopping has no event of its own. The second play of b
    // is announced afresh.
    EXPECT_EQ (events(), (Strings { "play_started a", "play_qualified a", "track_completed a", "play_started b",
                                    "play_qualified b", "track_skipped b", "play_started c", "play_started b" }));
}

TEST_F (PlaybackControllerTest, aPlayEndedBeforeItsFirstPlayingTickLeavesNoTrace)
{
    // A play that no tick has seen playing must vanish completely. Nothing is cleared between the
    // cases, so a row or event left by one of them would also show in those that follow.
    const auto a = addTrack ("a", 1.0);
    const auto b = addTrack ("b", 1.0);

    struct Case
    {
        const char* what;
        std::function<void()> before; // runs between the start and the end
        std::function<void()> end;
    };
    // The third case does tick, twice, but paused: it is a tick that finds the engine playing that
    // makes a play count, not a tick as such.
    const Case cases[] = {
        { "skipped at once", [] {}, [&] { controller->next(); } },
        { "stopped at once", [] {}, [&] { controller->stop(); } },
        { "paused before any tick", [&] { controller->pause(); render (0.2); tick(); tick(); }, [&] { controller->next(); } },
    };

    for (const auto& c : cases)
    {
        controller->playOrdered ({ a, b }, a, "album:Two");
        c.before();
        c.end();
        EXPECT_TRUE (historyRows().empty()) << c.what;
        EXPECT_TRUE (events().empty()) << c.what;
        // Ends whatever the case left running. After the skip, b is current and has not been
        // ticked either, so this stop must leave no trace as well.
        controller->stop();
    }
}

TEST_F (PlaybackControllerTest, onlyStepsBetweenZeroAndOneSecondCountAsListened)
{
    // Ten seconds leave room for all the positions used below. The controller measures listening
    // as the difference between two ticks' positions, so each line renders or jumps first and
    // ticks second.
    const auto a = addTrack ("a", 10.0);
    controller->playSingle (a);

    tick();                         // the start: nothing heard yet
    render (0.5), tick();           // +0.5
    // The limit is exclusive: a step of exactly 1.0 s is already treated as a stall and adds
    // nothing.
    render (1.0), tick();           // a stall of a whole second: nothing
    // The controller's own seek also moves the position it compares with. The next tick therefore
    // sees 5.0 to 5.25 and counts 0.25 s, not the 3.5 s jump from 1.5.
    controller->seek (5.0);         // a seek is never listening
    render (0.25), tick();          // +0.25
    // This goes to the engine directly, behind the controller's back, so the tick sees the
    // position fall from 5.25 to 1.0. A negative step must add nothing, nor take anything away.
    engine.seek (1.0), tick();      // a jump back: nothing
    controller->pause();
    render (0.5), tick();           // paused: nothing
    controller->play();
    render (0.12), tick();          // +0.12

    ASSERT_TRUE (controller->openPlay().has_value());
    // The counted steps are 0.5, 0.25 and 0.12, which make 0.87 s.
    EXPECT_NEAR (controller->openPlay()->listenedSeconds, 0.87, 1.0e-9);

    controller->stop();
    const auto rows = historyRows();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_NEAR (rows[0].playedMs, 870, 1);
    EXPECT_EQ (rows[0].mode, "single");
}

TEST_F (PlaybackControllerTest, aPlayQualifiesAtAQuarterOfItsLengthButNeverLaterThanThirtySeconds)
{
    struct Case
    {
        const char* name;
        double length;
        double threshold;
    };
    // Slow rates keep the files small; the engine resamples them.
    const Case cases[] = { { "hundred", 100.0, 25.0 }, { "ten-minutes", 600.0, 30.0 } };

    for (const auto& c : cases)
    {
        const auto id = addTrack (c.name, c.length, 1000.0);
        controller->playSingle (id);
        tick();

        bool qualified = false;
        // At half a second a step the longer case needs about 60 steps; 200 bounds the loop so
        // that a play that never qualifies fails the test instead of hanging it.
        for (int i = 0; i < 200 && ! qualified; ++i)
        {
            // Taken before the step so that the crossing can be bracketed: the tick that reports
            // the qualification must be the one that passes the threshold, for example from 24.5
            // to 25.0 s, neither earlier nor later.
            const auto before = controller->openPlay()->listenedSeconds;
            render (0.5);
            tick();
            const auto& play = *controller->openPlay();
            qualified = play.qualifiedReported;
            if (qualified)
            {
                EXPECT_LT (before, c.threshold) << c.name;
                EXPECT_GE (play.listenedSeconds, c.threshold) << c.name;
            }
        }
        EXPECT_TRUE (qualified) << c.name;
        const auto all = events();
        // The events of both cases pile up in one list, so the track's name is part of the text
        // counted. Exactly one match shows that the report is not repeated.
        EXPECT_EQ (std::count (all.begin(), all.end(), "play_qualified " + std::string (c.name)), 1) << c.name;
    }
}

TEST_F (PlaybackControllerTest, seekingForwardDoesNotBringQualificationCloser)
{
    const auto a = addTrack ("a", 100.0, 1000.0);
    controller->playOrdered ({ a }, a, "album:Long");
    tick();
    // Leaves 15 s to hear of a 100 s track, less than the 25 s needed. If the seek counted as
    // listening, the play would qualify at once.
    controller->seek (85.0);
    playToEnd (0.5);

    const auto rows = historyRows();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_FALSE (rows[0].qualified);
    // Completed and qualified are independent: reaching the end completes a play however little of
    // it was heard.
    EXPECT_TRUE (rows[0].completed);
    // The 15 s after the seek plus one step of half a second at most.
    EXPECT_LT (rows[0].playedMs, 15500);
    EXPECT_EQ (events(), (Strings { "play_started a", "track_completed a" }));
}

// ---- advancing past what cannot play ------------------------------------------------------

TEST_F (PlaybackControllerTest, aJourneyOverUnknownIdsGivesUpAfterItsRetryBudget)
{
    // These ids have no track in the library. A journey has no natural end, so without a retry
    // budget it would go on picking among them for ever.
    Strings ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back (addUnknownId (std::string ("unknown-") + std::to_string (i)));

    // True means that the journey was entered, not that anything plays: here each pick fails.
    EXPECT_TRUE (controller->enterTavro (ids, "my-tavro:all", 7u));

    const auto* journey = controller->playbackSession().tavro();
    ASSERT_NE (journey, nullptr);
    // With five ids the budget is seven retries, so the history holds 1 + 5 + 2 = 8 picks. That is
    // more than one cycle, which is how each of the five comes to be marked unplayable below.
    EXPECT_EQ (journey->history.size(), 1u + ids.size() + 2u); // the first pick, then ids + 2 more
    // Eight failed picks, yet one warning: the message is given once for the whole run of failures
    // and not for each id.
    EXPECT_EQ (logged (unavailable, warning), 1u);
    EXPECT_EQ (logged (exhausted, warning), 1u);
    EXPECT_FALSE (engine.isPlaying());
    for (const auto& id : ids)
        EXPECT_TRUE (controller->playbackSession().isUnplayable (id)) << nameOf (id);
}

TEST_F (PlaybackControllerTest, anOrderedListOfUnknownIdsRunsToItsEnd)
{
    const Strings ids { addUnknownId ("x"), addUnknownId ("y"), addUnknownId ("z") };
    // No starting track is given, so the list begins at its first entry. Unlike a journey it can
    // run out: three failures lead to the end of the list, and the budget message must not appear.
    controller->playOrdered (ids, std::nullopt, "search:nothing");

    EXPECT_EQ (controller->lastTransition().kind, TransitionKind::ended);
    EXPECT_FALSE (controller->lastTransition().trackId.has_value());
    EXPECT_EQ (logged (unavailable, warning), 1u);
    EXPECT_EQ (logged (exhausted, warning), 0u);
}

TEST_F (PlaybackControllerTest, anUnreadableFileIsMarkedAndPassedOver)
{
    const auto a = addTrack ("a", 0.5);
    // This track is in the library but its file is not there, so the failure comes when the engine
    // tries to open it, unlike an id the library does not know.
    const auto b = addMissingTrack ("b");
    const auto c = addTrack ("c", 0.5);

    controller->playOrdered ({ a, b, c }, a, "album:Gap");
    tick();
    // The end of a leads to b, which fails to open, and on to c within the same advance; no
    // further tick or command is needed.
    playToEnd();

    EXPECT_EQ (nameOf (controller->playbackSession().current()), "c");
    // Passing over b is still reported as a normal track change, not as a skip, since the listener
    // did not ask for one.
    EXPECT_EQ (controller->lastTransition().kind, TransitionKind::track);
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_TRUE (controller->playbackSession().isUnplayable (b));
    // The failure is written to the library as well as kept in the session, so it is known beyond
    // this list.
    EXPECT_EQ (store.trackById (b)->availability, TrackAvailability::unreadable);
    EXPECT_EQ (loggedStartingWith ("cannot play "), 1u);

    // The ordered step now passes over b.
    controller->playOrdered ({ a, b, c }, a, "album:Gap");
    tick();
    playToEnd();
    EXPECT_EQ (nameOf (controller->playbackSession().current()), "c");
    // Still one message in total. On the second run b was never handed to the engine, so the mark
    // survives the start of a new list.
    EXPECT_EQ (loggedStartingWith ("cannot play "), 1u);
}

TEST_F (PlaybackControllerTest, aLibraryOfUnopenableFilesIsWalkedWithoutRecursion)
{
    // Every file gone, as on an unplugged drive: each start fails in the engine
    // and earns a fresh budget, until nothing playable is left.
    Strings ids;
    // A hundred failures in a row: if each failed start called the next one from inside itself,
    // the call stack would grow with the library.
    for (int i = 0; i < 100; ++i)
        ids.push_back (addMissingTrack (std::string ("gone-") + std::to_string (i)));

    EXPECT_TRUE (controller->enterTavro (ids, "my-tavro:all", 11u));

    // One message per id means that each file was tried once and then left alone.
    EXPECT_EQ (loggedStartingWith ("cannot play "), ids.size());
    // The retry budget runs out just once, at the very end. The other warning stays at zero
    // because the library knows all these ids; it is their files that fail.
    EXPECT_EQ (logged (exhausted, warning), 1u);
    EXPECT_EQ (logged (unavailable, warning), 0u);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (controller->playbackSession().unplayable().size(), ids.size());
    EXPECT_EQ (store.trackById (ids.back())->availability, TrackAvailability::unreadable);
    // No start got as far as a playing tick, so a hundred failed starts leave no history.
    EXPECT_TRUE (historyRows().empty());
}

TEST_F (PlaybackControllerTest, aNewListThatFailsToStartRecordsThePreviousPlayAsSkipped)
{
    // The play of a must be closed before the new list is tried. If that happened only after a
    // successful start, a failing one would lose the row or mark it completed.
    const auto a = addTrack ("a", 2.0);
    const auto c = addTrack ("c", 2.0);
    const auto gone = addMissingTrack ("gone");
    const auto unknown = addUnknownId ("unknown");

    struct Case
    {
        const char* what;
        std::function<void()> start;
    };
    // The failure comes at a different point in each case: when the engine opens the file, when
    // the library is asked for a single track, and at the first pick of a journey. The seed of the
    // journey decides which id is that first pick.
    const Case cases[] = {
        { "ordered list with a missing file first", [&] { controller->playOrdered ({ gone, c }, gone, "album:New"); } },
        { "single unknown track", [&] { controller->playSingle (unknown); } },
        { "journey whose first pick is unknown",
          [&] { EXPECT_TRUE (controller->enterTavro ({ unknown, unknown + "-2", c }, "album:New", 3u)); } },
    };

    for (const auto& k : cases)
    {
        // Empties the table so that the first row found below belongs to this case. The events are
        // not cleared, which is why their number is noted next and just the new ones are searched.
        ASSERT_TRUE (database.exec ("DELETE FROM play_history"));
        const auto eventsBefore = events().size();

        controller->playOrdered ({ a }, a, "album:Old");
        tick();
        playFor (0.5);
        k.start();

        const auto rows = historyRows();
        ASSERT_FALSE (rows.empty()) << k.what;
        EXPECT_EQ (rows[0].track, "a") << k.what;
        EXPECT_FALSE (rows[0].completed) << k.what;
        // Starting something else while a plays counts as skipping it, in the same way as the next
        // command does.
        EXPECT_TRUE (rows[0].skipped) << k.what;

        const auto all = events();
        // The part of the event list added during this case. Without the cut, the skip recorded by
        // an earlier case would satisfy the check.
        const Strings added (all.begin() + static_cast<long> (eventsBefore), all.end());
        EXPECT_NE (std::find (added.begin(), added.end(), "track_skipped a"), added.end()) << k.what;
        EXPECT_EQ (std::find (added.begin(), added.end(), "track_completed a"), added.end()) << k.what;
        controller->stop();
    }
}

// ---- transport ------------------------------------------------------------------------------

TEST_F (PlaybackControllerTest, theEndOfAnOrderedListPausesOnItsLastTrack)
{
    const auto a = addTrack ("a", 0.5);
    const auto b = addTrack ("b", 0.5);
    controller->playOrdered ({ a, b }, a, "album:Short");
    tick();
    playToEnd();
    // Opens the play of b. Without this tick the list would end with one history row instead of
    // two.
    tick();
    playToEnd();

    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (controller->lastTransition().kind, TransitionKind::ended);
    EXPECT_FALSE (controller->lastTransition().trackId.has_value());
    // The transition names no track, but the session keeps b as current, so that play has
    // something to act on.
    EXPECT_EQ (nameOf (controller->playbackSession().current()), "b");
    EXPECT_TRUE (recorder.last.upcoming.empty());
    EXPECT_FALSE (recorder.last.next.has_value());
    EXPECT_EQ (historyRows().size(), 2u);

    // The finished track stays loaded at its end, paused: its end comes again only once it is
    // played again, and the list is still over.
    AudioEngine::Watchdog watchdog (engine); // ticked here
    // The serial grows with each transition, so comparing it reveals a second end even where the
    // kind and the track would look the same.
    const auto serial = controller->lastTransition().serial;
    (void) tavro::test::render (engine, 480);
    watchdog.timerCallback();
    // Rendering and a watchdog round while paused at the end must not deliver the end of b again.
    EXPECT_EQ (controller->lastTransition().serial, serial);
    controller->play();
    (void) tavro::test::render (engine, 480);
    watchdog.timerCallback();
    EXPECT_GT (controller->lastTransition().serial, serial);
    EXPECT_EQ (controller->lastTransition().kind, TransitionKind::ended);
    EXPECT_EQ (nameOf (controller->playbackSession().current()), "b");
    EXPECT_FALSE (engine.isPlaying());
    // The replay at the very end was rendered without a controller tick, so it adds no third row.
    EXPECT_EQ (historyRows().size(), 2u);
}

TEST_F (PlaybackControllerTest, aPauseAtAnyMomentOfATracksLastBlockStaysAPauseUntilPlay)
{
    // 4,800 samples, rendered in blocks of 480 as a device would, the end delivered by the
    // watchdog ticked here: a pause lands at every 24th sample from one and a half blocks before
    // the end to a block after it (a fade-out that reads to the end, an end found and not yet
    // delivered).
    const auto a = addTrack ("a", 0.1);
    const auto b = addTrack ("b", 0.5);
    // 0.1 s at the output rate is 4,800 samples, ten whole blocks. The pauses run from sample 4080
    // to 5280, which makes 51 passes through the loop.
    constexpr int block = 480, length = 4800;
    AudioEngine::Watchdog watchdog (engine);
    // Three rounds of device block, watchdog and controller tick, in that order: an end found
    // while rendering is handed over by the watchdog and then seen by the tick. More than one
    // round gives a late end time to appear.
    const auto deliverEnds = [&]
    {
        for (int i = 0; i < 3; ++i)
        {
            (void) tavro::test::render (engine, block);
            watchdog.timerCallback();
            tick();
        }
    };

    for (int pausedAt = length - 3 * block / 2; pausedAt <= length + block; pausedAt += 24)
    {
        SCOPED_TRACE ("paused at sample " + std::to_string (pausedAt));
        controller->playOrdered ({ a, b }, a, "album:Short");
        tick();
        // Renders up to the chosen sample in one go; sample 4080, for instance, is 0.085 s. The
        // watchdog has not run yet, so beyond the last sample the end has been reached but not
        // reported.
        render (pausedAt / outputRate);
        controller->pause();
        // Read after the pause, so that any change from here on can only come from an end
        // delivered while paused.
        const auto serial = controller->lastTransition().serial;
        deliverEnds();

        EXPECT_FALSE (engine.isPlaying());
        EXPECT_EQ (engine.playerState(), PlayerState::paused);
        EXPECT_EQ (controller->lastTransition().serial, serial);
        // An end arriving late must not carry the session on to b, or the listener's pause would
        // turn into a track change.
        EXPECT_EQ (nameOf (controller->playbackSession().current()), "a");

        // Play takes it on from there: the rest of a, if any, then b.
        controller->play();
        // How many rounds are needed depends on how much of a is left. The guard turns a missing
        // end into a failed check below instead of an endless loop.
        for (int guard = 0; guard < 100 && nameOf (controller->playbackSession().current()) != "b"; ++guard)
            deliverEnds();
        EXPECT_EQ (nameOf (controller->playbackSession().current()), "b");
        EXPECT_TRUE (engine.isPlaying());
        // Stops at the first sample that fails, since neighbouring positions would mostly repeat
        // the same message.
        if (HasFailure())
            break;
    }
}

TEST_F (PlaybackControllerTest, aSingleTrackStaysCurrentAndPausedAtItsEnd)
{
    const auto a = addTrack ("a", 0.5);
    controller->playSingle (a);
    tick();
    playToEnd();

    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (controller->lastTransition().kind, TransitionKind::ended);
    // Here the ended transition does name the track, unlike the end of an ordered list, where it
    // is empty.
    EXPECT_EQ (nameOf (controller->lastTransition().trackId), "a");
    EXPECT_EQ (nameOf (controller->playbackSession().current()), "a");
    const auto rows = historyRows();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_TRUE (rows[0].completed);
    EXPECT_EQ (rows[0].mode, "single");
}

TEST_F (PlaybackControllerTest, previousOnTheFirstEntryRestartsTheTrackAndKeepsItsPlay)
{
    const auto a = addTrack ("a", 5.0);
    const auto b = addTrack ("b", 5.0);
    controller->playOrdered ({ a, b }, a, "album:Two");
    tick();
    // In steps of half a second, because a single step of a second or more would not count as
    // listening.
    playFor (1.5, 0.5);
    // A copy, so that its start time can still be compared after the controller has moved on.
    const auto play = *controller->openPlay();
    EXPECT_NEAR (play.listenedSeconds, 1.5, 1.0e-9);

    // There is no earlier entry to go back to, so the track returns to 0. An unchanged start time
    // below proves that the same play continues rather than a second one beginning.
    controller->previous();
    EXPECT_EQ (engine.positionSeconds(), 0.0);
    ASSERT_TRUE (controller->openPlay().has_value());
    EXPECT_EQ (controller->openPlay()->startedAtMs, play.startedAtMs);

    // Unlike a seek, this restart leaves the old comparison position in place: the tick sees 1.5
    // to 0.25 and drops the step, and the next one, 0.25 to 0.5, counts again.
    render (0.25), tick(); // the jump back to 0 counts nothing
    EXPECT_NEAR (controller->openPlay()->listenedSeconds, 1.5, 1.0e-9);
    render (0.25), tick();
    EXPECT_NEAR (controller->openPlay()->listenedSeconds, 1.75, 1.0e-9);
    // The play is still open, and a row is written when a play ends.
    EXPECT_TRUE (historyRows().empty());
}

TEST_F (PlaybackControllerTest, countsEachJumpOfThePositionButNotATrackThatStartsOrPlaysOn)
{
    const auto a = addTrack ("a", 5.0);
    const auto b = addTrack ("b", 5.0);
    controller->seek (2.0); // nothing loaded to jump in
    EXPECT_EQ (recorder.last.positionJumps, 0u);

    controller->playOrdered ({ a, b }, a, "album:Two");
    tick();
    playFor (0.5);
    EXPECT_EQ (recorder.last.positionJumps, 0u);

    // The order matters, as each jump starts from the position the one before it left. On a 5 s
    // track the fraction 0.2 is 1.0 s, so the third entry seeks to exactly where it already is,
    // and that still counts as a jump.
    const struct
    {
        const char* what;
        std::function<void()> action;
        double position;
    } jumps[] = {
        { "a seek", [&] { controller->seek (3.0); }, 3.0 },
        { "a seek by fraction", [&] { controller->seekToFraction (0.2); }, 1.0 },
        { "a seek to where it is", [&] { controller->seek (1.0); }, 1.0 },
        { "previous on the first entry", [&] { controller->previous(); }, 0.0 },
    };
    uint64_t expected = 0;
    for (const auto& jump : jumps)
    {
        SCOPED_TRACE (jump.what);
        jump.action();
        // Checked without a tick: the action itself must notify, and must raise the counter by
        // exactly one.
        EXPECT_EQ (recorder.last.positionJumps, ++expected);
        EXPECT_DOUBLE_EQ (recorder.last.position, jump.position);
    }

    // A change of track, playing on and reaching the end of the list all move the position too,
    // but none of them may be counted as a jump.
    controller->next();
    playFor (0.5);
    playToEnd();
    EXPECT_EQ (recorder.last.positionJumps, expected);
}

TEST_F (PlaybackControllerTest, aTrackThatRunsIntoTheNextPlaysOnAndTheOneOpeningSaysSoUntilItPlays)
{
    const auto a = addTrack ("a", 0.5);
    const auto b = addTrack ("b", 1.0);
    controller->playOrdered ({ a, b }, a, "album:Two");
    tick();

    // The snapshot fields needed later, copied out as plain values because the checks run after
    // the handover is over.
    struct Seen
    {
        std::string track;
        bool playing;
        PlayerState state;
        double position, length;
    };
    struct Recorder : PlaybackController::Listener
    {
        std::vector<Seen>* seen = nullptr;
        void playbackStateChanged (const PlaybackSnapshot& s) override
        {
            // Adds an entry for each notification, so that a state lasting for a single snapshot
            // is still caught; the fixture's recorder is read for its latest one.
            seen->push_back ({ s.current ? s.current->id : "", s.isPlaying, s.playerState, s.position, s.length });
        }
    };
    std::vector<Seen> seen;
    Recorder everySnapshot;
    everySnapshot.seen = &seen;
    // Attached after the first tick, so the list covers the handover from a to b and not the
    // opening of a.
    controller->addListener (&everySnapshot);

    // The audio runs out; the watchdog reports it a moment later, ticks of the controller between.
    AudioEngine::Watchdog watchdog (engine); // ticked here
    // Twice the length of a, so its audio is certain to be used up. The end is not reported until
    // the watchdog runs, and the two ticks in between must not show playback as stopped.
    render (1.0);
    ASSERT_FALSE (engine.isPlaying()) << "a did not run out";
    tick();
    tick();
    watchdog.timerCallback();
    tick();
    // The listener and its list are local to this test, so it is detached before the results are
    // read and before they go out of scope.
    controller->removeListener (&everySnapshot);

    ASSERT_EQ (nameOf (controller->playbackSession().current()), "b");
    bool sawOpening = false;
    for (size_t i = 0; i < seen.size(); ++i)
    {
        SCOPED_TRACE ("snapshot " + std::to_string (i) + " of " + nameOf (seen[i].track));
        EXPECT_TRUE (seen[i].playing);
        // b with a's position and length only while it opens.
        if (seen[i].track == b && seen[i].state != PlayerState::loading)
        {
            EXPECT_DOUBLE_EQ (seen[i].length, 1.0);
            EXPECT_DOUBLE_EQ (seen[i].position, 0.0);
        }
        // The check above exempts b while it is loading. This makes sure that such a snapshot
        // really occurred, as otherwise the exemption would prove nothing.
        sawOpening = sawOpening || (seen[i].track == b && seen[i].state == PlayerState::loading);
    }
    EXPECT_TRUE (sawOpening);
    EXPECT_EQ (seen.back().state, PlayerState::playing);
}

TEST_F (PlaybackControllerTest, stopForgetsTheSessionButNotTheStoredJourney)
{
    const auto a = addTrack ("a", 2.0);
    const auto b = addTrack ("b", 2.0);
    // Starts at the second entry, so the stored current track can be told apart from the default
    // first one.
    controller->playOrdered ({ a, b }, b, "album:Two");
    tick(); // the first change is saved at the next tick

    controller->stop();
    EXPECT_EQ (engine.playerState(), PlayerState::idle);
    // After a stop there is no current track, so play has nothing to start and must not bring the
    // old list back.
    controller->play();
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_FALSE (controller->playbackSession().current().has_value());
    // The session is empty now. Neither an explicit save nor 70 ticks, more than the 60 between
    // saves, may replace the stored list with that emptiness.
    controller->saveSession();
    for (int i = 0; i < 70; ++i)
        tick();

    const auto stored = sessions.loadCurrent (allIds());
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (nameOf (stored->currentTrackId), "b");
    EXPECT_EQ (stored->sourceKey, "album:Two");
    EXPECT_EQ (stored->mode, PlaybackMode::ordered);
}

TEST_F (PlaybackControllerTest, toggleSeekAndVolumeFollowTheirRules)
{
    controller->seekToFraction (0.5); // nothing loaded: nothing happens
    EXPECT_EQ (engine.positionSeconds(), 0.0);
    controller->togglePlayPause();    // nothing current: nothing happens
    EXPECT_FALSE (engine.isPlaying());

    const auto a = addTrack ("a", 10.0);
    controller->playSingle (a);
    controller->seekToFraction (0.5);
    EXPECT_DOUBLE_EQ (engine.positionSeconds(), 5.0);
    // The fraction is limited to 1, which would be 10 s, and the engine then stops a quarter
    // second short of the end.
    controller->seekToFraction (7.0);
    EXPECT_DOUBLE_EQ (engine.positionSeconds(), 9.75); // the engine keeps a quarter second

    controller->togglePlayPause();
    EXPECT_FALSE (engine.isPlaying());
    controller->togglePlayPause();
    EXPECT_TRUE (engine.isPlaying());

    struct Case
    {
        float given;
        float applied;
        const char* stored;
    };
    // Out-of-range values are brought to the nearest end of 0 to 1 before they are used or stored:
    // 1.7 becomes 1 and -2 becomes 0. All three results are exact in binary, so they can be
    // compared for equality.
    for (const auto& c : { Case { 1.7f, 1.0f, "1.000000" }, Case { -2.0f, 0.0f, "0.000000" },
                           Case { 0.5f, 0.5f, "0.500000" } })
    {
        controller->setVolume (c.given);
        EXPECT_EQ (engine.volume(), c.applied) << c.given;
        EXPECT_EQ (recorder.last.volume, c.applied) << c.given;
        // The setting holds the applied value, not the given one, as text with six decimals. A
        // missing setting reads as empty and fails the comparison.
        EXPECT_EQ (settings.get ("audio.volume").value_or (""), c.stored) << c.given;
    }

    controller->toggleMute();
    EXPECT_TRUE (engine.isMuted());
    EXPECT_TRUE (recorder.last.muted);
    controller->toggleMute();
    EXPECT_FALSE (engine.isMuted());

    EXPECT_FALSE (store.isResonated (a));
    // Acts on whatever track is current, here a, and the result is read from the library rather
    // than from the snapshot.
    controller->toggleCurrentResonates();
    EXPECT_TRUE (store.isResonated (a));
    controller->toggleCurrentResonates();
    EXPECT_FALSE (store.isResonated (a));
}

TEST_F (PlaybackControllerTest, theTavroNeedsTwoTracksAndASeedDecidesTheFirst)
{
    const auto a = addTrack ("a", 1.0);
    Strings ids { a };
    for (int i = 0; i < 9; ++i)
        ids.push_back (addTrack (std::string ("t") + std::to_string (i), 1.0));

    // A refused journey must leave everything as it was: mode, current track, engine and stored
    // session, and it must not even notify the listeners.
    const auto countBefore = recorder.count;
    EXPECT_FALSE (controller->enterTavro ({ a }, "album:One", 5u));
    EXPECT_EQ (logged ("the Tavro needs at least two tracks", info), 1u);
    // Single is the mode of a session in which nothing has been started.
    EXPECT_EQ (controller->playbackSession().mode(), PlaybackMode::single);
    EXPECT_FALSE (controller->playbackSession().current().has_value());
    EXPECT_EQ (engine.playerState(), PlayerState::idle);
    EXPECT_EQ (recorder.count, countBefore);
    EXPECT_FALSE (sessions.loadCurrent (allIds()).has_value());

    ASSERT_TRUE (controller->enterTavro (ids, "my-tavro:all", 2026u));
    const auto first = controller->playbackSession().current();
    // Entering a journey saves without waiting for a tick, unlike an ordered list, whose first
    // save comes with the next tick.
    EXPECT_TRUE (sessions.loadCurrent (allIds()).has_value()); // saved at once
    EXPECT_EQ (logged ("entered the Tavro over 10 tracks, seed 2026 (my-tavro:all)", info), 1u);

    // Same tracks in the same order and the same seed give the same first pick, even though a
    // journey is already under way.
    ASSERT_TRUE (controller->enterTavro (ids, "my-tavro:all", 2026u));
    EXPECT_EQ (controller->playbackSession().current(), first);
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_EQ (recorder.last.mode, PlaybackMode::tavro);
}

TEST_F (PlaybackControllerTest, playNextQueuesAfterTheCurrentTrack)
{
    const auto a = addTrack ("a", 1.0);
    const auto b = addTrack ("b", 1.0);
    const auto c = addTrack ("c", 1.0);
    controller->playOrdered ({ a, b }, a, "album:Two");

    const auto countBefore = recorder.count;
    controller->playNext (*store.trackById (c));
    // One notification, sent by the call itself, so the upcoming list can change before the next
    // tick.
    EXPECT_EQ (recorder.count, countBefore + 1);
    EXPECT_EQ (logged ("play next queued", info), 1u);
    EXPECT_EQ (nameOf (recorder.last.next ? std::optional<std::string> (recorder.last.next->id) : std::nullopt), "c");

    // The queued track goes between a and b although it is not part of the list that was started.
    controller->next();
    EXPECT_EQ (nameOf (controller->playbackSession().current()), "c");
}

// ---- saving and resuming --------------------------------------------------------------------

TEST_F (PlaybackControllerTest, changesAreSavedAtTheNextTickThenAtMostEverySixtyTicks)
{
    const auto a = addTrack ("a", 10.0);
    const auto b = addTrack ("b", 10.0);
    // Reads the stored position afresh each time; -1 stands for no stored session, which no real
    // position can equal.
    const auto storedTime = [&] {
        const auto stored = sessions.loadCurrent (allIds());
        return stored ? stored->currentTime : -1.0;
    };

    controller->playOrdered ({ a, b }, a, "album:Two");
    EXPECT_EQ (storedTime(), -1.0);
    tick(); // the first change since start-up
    EXPECT_EQ (storedTime(), 0.0);

    playFor (1.0);
    controller->pause(); // the first change after that save
    // Ticks 1 to 59 must leave the stored 0.0 alone and the sixtieth writes. The seek at tick 30
    // does not restart the count, so frequent changes cannot put a save off for ever; what is
    // written is the latest place, 3.0.
    for (int i = 1; i < 60; ++i)
    {
        if (i == 30)
            controller->seek (3.0); // rides on the same save
        tick();
        ASSERT_EQ (storedTime(), 0.0) << "tick " << i;
    }
    tick();
    EXPECT_EQ (storedTime(), 3.0);

    for (int i = 0; i < 120; ++i)
        tick();
    EXPECT_EQ (storedTime(), 3.0); // nothing changed: nothing saved
}

TEST_F (PlaybackControllerTest, aClearedJourneyPlaysOnButIsNeverSavedAgainNorItsPlayRecorded)
{
    const auto a = addTrack ("a", 4.0);
    const auto b = addTrack ("b", 4.0);
    const auto c = addTrack ("c", 4.0);
    ASSERT_TRUE (controller->enterTavro ({ a, b, c }, "my-tavro:all", 7u));
    // A quarter of the four seconds, enough to make this a play that would normally be recorded.
    playFor (1.0);
    ASSERT_TRUE (sessions.loadCurrent (allIds()).has_value());

    // What the settings page's "Clear listening history" does, then tells the controller.
    ASSERT_TRUE (database.exec ("DELETE FROM play_history"));
    ASSERT_TRUE (sessions.clearAll());
    // Called after the database has been emptied. The controller still holds the journey and an
    // open play in memory, and without this call the next track change or save would write them
    // back.
    controller->forgetListeningSoFar();

    // Ends the play that was under way, the moment at which its row would normally be written.
    controller->next();
    playFor (3.0);
    for (int i = 0; i < 70; ++i)
        tick(); // past the debounced save
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_EQ (controller->playbackSession().mode(), PlaybackMode::tavro);
    EXPECT_FALSE (sessions.loadCurrent (allIds()).has_value());
    EXPECT_TRUE (historyRows().empty()) << "the play under way when the history was cleared came back";

    // The recorder is detached before the controller is destroyed, and the engine is unloaded
    // afterwards, once the controller has finished with it.
    controller->removeListener (&recorder);
    controller.reset(); // the shutdown's save
    engine.unload();
    EXPECT_FALSE (sessions.loadCurrent (allIds()).has_value());

    // A journey begun afterwards is the listener's new history.
    controller = makeController();
    // Entering a journey lifts the ban on saving; the clearing applied to the old journey and not
    // to the store as such.
    ASSERT_TRUE (controller->enterTavro ({ a, b, c }, "my-tavro:all", 8u));
    EXPECT_TRUE (sessions.loadCurrent (allIds()).has_value());
}

TEST_F (PlaybackControllerTest, aResumedJourneyWaitsPausedAtItsSavedPlace)
{
    const auto a = addTrack ("a", 4.0);
    const auto b = addTrack ("b", 4.0);
    const auto c = addTrack ("c", 4.0);

    ASSERT_TRUE (controller->enterTavro ({ a, b, c }, "my-tavro:all", 99u));
    // Three tracks fill the first cycle, so picks one to three belong to cycle 1 and the fourth
    // opens cycle 2. A cycle other than the first shows that it is really restored.
    for (int i = 0; i < 3; ++i)
        controller->next(); // the fourth pick opens cycle 2
    ASSERT_EQ (controller->playbackSession().tavro()->cycleNumber, 2);
    const auto current = controller->playbackSession().current();
    tick();
    playFor (1.5, 0.5);
    controller->removeListener (&recorder);
    // Destroying the controller writes the session, with the position 1.5 s reached just now.
    controller.reset(); // saves
    engine.unload();
    // After this, the row looked at further down can come from the resumed play alone.
    ASSERT_TRUE (database.exec ("DELETE FROM play_history"));

    controller = makeController();
    // The two times bracket the restoring, because a resumed play is dated from the moment it is
    // loaded and not from when the listener presses play.
    const auto before = PlaybackController::currentTimeMillis();
    ASSERT_TRUE (controller->restoreSession());
    const auto after = PlaybackController::currentTimeMillis();

    EXPECT_EQ (controller->playbackSession().current(), current);
    EXPECT_EQ (controller->playbackSession().mode(), PlaybackMode::tavro);
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_FALSE (recorder.last.isPlaying);
    EXPECT_DOUBLE_EQ (recorder.last.position, 1.5);
    EXPECT_EQ (recorder.last.positionJumps, 1u); // the journey's place is a jump from where it opened
    EXPECT_EQ (controller->lastTransition().kind, TransitionKind::track);
    // The position is logged in whole seconds, so 1.5 shows as 1.
    EXPECT_EQ (logged ("resumed the journey at 1s, cycle 2", info), 1u);

    controller->play();
    // The comparison position is still 0 after a restore, so this tick sees a step of 2.0 s and
    // drops it. The following one, 2.0 to 2.5, counts, which gives the 0.5 s expected below.
    render (0.5), tick(); // the first tick sees the jump from 0 to the saved place
    render (0.5), tick();
    EXPECT_DOUBLE_EQ (engine.positionSeconds(), 2.5);
    EXPECT_NEAR (controller->openPlay()->listenedSeconds, 0.5, 1.0e-9);

    // Read before the step to the next track, since stepping a journey may turn its direction
    // while the row must keep the one the play had.
    const auto direction = controller->playbackSession().tavro()->direction;
    controller->next();
    const auto rows = historyRows();
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].track, nameOf (current));
    EXPECT_GE (rows[0].startedAt, before);
    EXPECT_LE (rows[0].startedAt, after);
    EXPECT_TRUE (rows[0].skipped);
    EXPECT_EQ (rows[0].mode, "tavro");
    EXPECT_EQ (rows[0].cycle, 2);
    EXPECT_EQ (rows[0].direction, direction);
}

TEST_F (PlaybackControllerTest, aJourneyIsStoredAgainOnlyOnceSomethingChanged)
{
    const auto a = addTrack ("a", 4.0);
    const auto b = addTrack ("b", 4.0);
    ASSERT_TRUE (controller->enterTavro ({ a, b }, "my-tavro:all", 7u));
    controller->seek (1.25);
    controller->pause();
    controller->saveSession();

    // A save rewrites the row's time: marking it shows whether one happened.
    const auto storedAgain = [&] {
        sessions.finishSaves();
        auto read = database.prepare ("SELECT updated_at FROM tavro_sessions WHERE is_current = 1");
        const bool written = read.step() && read.columnInt64 (0) != 1;
        EXPECT_TRUE (database.exec ("UPDATE tavro_sessions SET updated_at = 1"));
        return written;
    };
    EXPECT_TRUE (storedAgain());
    controller->saveSession();
    EXPECT_FALSE (storedAgain()); // the shutdown's second save

    controller->removeListener (&recorder);
    controller.reset();
    engine.unload();
    // The destructor saves as well, but it finds the session unchanged since the last save and
    // leaves the row alone.
    EXPECT_FALSE (storedAgain()); // nothing changed since the last save

    controller = makeController();
    ASSERT_TRUE (controller->restoreSession());
    controller->saveSession();
    EXPECT_FALSE (storedAgain()); // resumed and untouched: the stored journey is this one

    // A volume change does not start the tick countdown, so an explicit save has to compare the
    // volume with what was stored, or the new level would be lost.
    controller->setVolume (0.5f); // no "dirty" change, but a stored one
    controller->saveSession();
    EXPECT_TRUE (storedAgain());
    EXPECT_EQ (sessions.loadCurrent (allIds())->volume, 0.5);

    controller->seek (2.0);
    controller->saveSession();
    EXPECT_TRUE (storedAgain());
    EXPECT_EQ (sessions.loadCurrent (allIds())->currentTime, 2.0);
}

TEST_F (PlaybackControllerTest, aJourneyReadInTheBackgroundLandsWholeUnlessSomethingElseStartedFirst)
{
    const auto a = addTrack ("a", 4.0);
    const auto b = addTrack ("b", 4.0);
    const auto c = addTrack ("c", 4.0);
    ASSERT_TRUE (controller->enterTavro ({ a, b, c }, "my-tavro:all", 99u));
    controller->next();
    controller->seek (1.5);
    controller->pause();
    // Kept for comparison, because the controller that holds this journey is about to be
    // destroyed.
    const auto stored = controller->playbackSession().toPersisted (1.5, 0.9, 0);
    // A new process: a new controller that reads the stored journey in the background.
    std::optional<bool> outcome;
    // Destroying the old controller first also cancels a reading it may still have under way. The
    // outcome is cleared before the new reading begins, so an answer from an earlier round cannot
    // be mistaken for this one.
    const auto restartReadingInTheBackground = [&] ()
    {
        if (controller != nullptr)
            controller->removeListener (&recorder);
        controller.reset();
        engine.unload();
        controller = makeController();
        outcome.reset();
        controller->restoreSessionInBackground ([&] (bool resumed) { outcome = resumed; });
    };

    // Until it lands the session is a new one; then it is the stored journey, paused at its place.
    restartReadingInTheBackground();
    EXPECT_FALSE (controller->playbackSession().current().has_value());
    // The journey is read on another thread but lands through the message loop, so nothing is
    // taken over until the loop is pumped.
    ASSERT_TRUE (pumpUntil ([&] { return outcome.has_value(); }));
    EXPECT_TRUE (*outcome);
    EXPECT_FALSE (controller->isRestoring());
    EXPECT_EQ (controller->playbackSession().current(), stored.currentTrackId);
    ASSERT_NE (controller->playbackSession().tavro(), nullptr);
    EXPECT_EQ (*controller->playbackSession().tavro(), stored.tavroState);
    EXPECT_DOUBLE_EQ (recorder.last.position, 1.5);
    EXPECT_FALSE (engine.isPlaying());

    // The listener's own choice made before it lands wins, and the journey is not taken over later.
    restartReadingInTheBackground();
    controller->playSingle (c);
    // Waits for the reading to be over rather than for an outcome: when the listener's own choice
    // wins, the callback is not called at all.
    ASSERT_TRUE (pumpUntil ([&] { return ! controller->isRestoring(); }));
    EXPECT_FALSE (outcome.has_value());
    EXPECT_EQ (controller->playbackSession().mode(), PlaybackMode::single);
    EXPECT_EQ (controller->playbackSession().current(), c);

    // Nor is a journey the listener cleared from the store while it was read.
    restartReadingInTheBackground();
    // Cleared after the reading was started. The controller must not bring back a journey that is
    // gone from the store, so this time the callback does come, with false.
    ASSERT_TRUE (sessions.clearAll());
    ASSERT_TRUE (pumpUntil ([&] { return outcome.has_value(); }));
    EXPECT_FALSE (*outcome);
    EXPECT_FALSE (controller->playbackSession().current().has_value());
    EXPECT_EQ (controller->playbackSession().tavro(), nullptr);
}

TEST_F (PlaybackControllerTest, aQuitAtAnyStepOfTheJourneysDecodingStopsItThereEndsItsThreadAndLeavesTheStoredJourney)
{
    // A journey whose text is long enough to be read in many steps: ids the library
    // never knew fill its ordered list, and are dropped as it is read.
    const auto a = addTrack ("a", 4.0);
    const auto b = addTrack ("b", 4.0);
    ASSERT_TRUE (controller->enterTavro ({ a, b }, "my-tavro:all", 5u));
    controller->pause();
    auto stored = controller->playbackSession().toPersisted (1.0, 0.9, 7);
    // Enough ids for several stop checks while the list is parsed, as the decoder asks once per
    // fixed number of values.
    for (int i = 0; i < 6 * (int) tavro::JsonLimits::valuesBetweenStopChecks; ++i)
        stored.orderedIds.push_back ("gone-" + std::to_string (i));
    controller->removeListener (&recorder);
    controller.reset();
    engine.unload();
    sessions.finishSaves(); // the controller's last save in the background, written before this journey replaces it
    ASSERT_TRUE (sessions.save (stored));
    controller = makeController();
    // Text and save time together, so that even rewriting the same journey would show as a change.
    // Pending background saves are finished first so that they cannot slip in after the reading.
    const auto storedRow = [&] {
        sessions.finishSaves();
        auto read = database.prepare ("SELECT payload, updated_at FROM tavro_sessions WHERE is_current = 1");
        return read.step() ? read.columnText (0) + " @" + std::to_string (read.columnInt64 (1)) : std::string();
    };
    const auto storedBefore = storedRow();

    // The decoding as the player runs it, with a hook at each of its steps: at step `quitAt` it
    // says so and holds there until the controller has asked it to stop.
    struct Hook
    {
        // Steps are counted from 1, so 0 never matches and the decoding runs through.
        int quitAt = 0; // 0: never
        // Atomic because the decoding thread writes these while the test's thread reads them.
        std::atomic<int> steps { 0 };
        std::atomic<bool> reached { false };
        std::atomic<bool> returned { false };
        std::atomic<bool> gaveAJourney { false };
    };
    // The decoder shares ownership of the hook, so the hook stays valid however long the decoding
    // runs and can be inspected after the controller is gone.
    const auto decodeWith = [] (std::shared_ptr<Hook> hook) -> PlaybackController::JourneyDecoder
    {
        return [hook] (const std::string& payload, const std::vector<std::string>& knownIds,
                       std::optional<std::string>& parseError, const std::function<bool()>& shouldStop)
        {
            // Runs the real decoder and replaces just its stop check. The decoder calls that check
            // at each step, which makes the number of calls a count of steps.
            auto journey = SessionStore::decodePayload (payload, knownIds, parseError, [&] {
                if (++hook->steps == hook->quitAt)
                {
                    hook->reached = true;
                    // Held until the quit asks for the stop; a guard lets it go after a minute.
                    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes (1);
                    while (! shouldStop() && std::chrono::steady_clock::now() < guard)
                        std::this_thread::yield();
                }
                // The hook delays the answer but does not invent one: the decoding stops because
                // the controller asked it to.
                return shouldStop();
            });
            // Set before the returned flag, so a thread that sees the flag also sees whether there
            // was a journey.
            hook->gaveAJourney = journey.has_value();
            hook->returned = true;
            return journey;
        };
    };
    // Said to be over once the reading thread has nothing left to do, so that other launch
    // work may wait for it.
    std::shared_future<void> readingOver;
    // A wait of zero seconds just asks whether the future is ready, without blocking.
    const auto isOver = [&readingOver] { return readingOver.wait_for (std::chrono::seconds (0)) == std::future_status::ready; };
    // Needs an existing controller to take down, which is why each round below ends by making one.
    // The outcome is written through a reference, so it has to outlive the reading.
    const auto restart = [&] (std::shared_ptr<Hook> hook, std::optional<bool>& outcome) {
        controller->removeListener (&recorder);
        controller.reset();
        engine.unload();
        controller = makeController();
        readingOver = controller->restoreSessionInBackground ([&outcome] (bool resumed) { outcome = resumed; }, decodeWith (hook));
    };

    // Read whole, to count its steps.
    const auto whole = std::make_shared<Hook>();
    std::optional<bool> outcome;
    restart (whole, outcome);
    ASSERT_TRUE (pumpUntil ([&] { return outcome.has_value(); }));
    ASSERT_TRUE (*outcome);
    const int steps = whole->steps;
    // More than eight steps keep the five places to quit apart: with nine they would be 1, 2, 4, 8
    // and 9.
    ASSERT_GT (steps, 8); // the text's values, then the lists of ids
    EXPECT_EQ (storedRow(), storedBefore);
    EXPECT_TRUE (isOver());

    // The first two steps, the middle and the last two: stopping has to work at the edges as well
    // as halfway through the text.
    for (const int quitAt : { 1, 2, steps / 2, steps - 1, steps })
    {
        SCOPED_TRACE ("a quit at step " + std::to_string (quitAt) + " of " + std::to_string (steps));
        const auto hook = std::make_shared<Hook>();
        // Set before the reading starts, because it is a plain integer that the decoding thread
        // reads.
        hook->quitAt = quitAt;
        outcome.reset();
        restart (hook, outcome);
        // The controller's own reads come first: pumping lets nothing land while the hook holds.
        ASSERT_TRUE (pumpUntil ([&] { return hook->reached.load(); }));
        EXPECT_FALSE (isOver()) << "said to be over while the decoding went on";

        // At this moment the session is still empty and the journey is being read, so a save that
        // did not know about the reading would replace the stored journey with nothing.
        controller->saveSession(); // the shutdown's save, then the controller goes
        controller->removeListener (&recorder);
        // The destructor has to ask for the stop and then wait for the thread. The checks that
        // follow read the hook at once, without waiting, and would catch a thread left running.
        controller.reset();
        EXPECT_TRUE (isOver());

        EXPECT_TRUE (hook->returned) << "the decoding outlived the controller";
        // The counter stands exactly at the step that was held: once told to stop, the decoder did
        // not reach another check.
        EXPECT_EQ (hook->steps, quitAt) << "the decoding went on past the step it was stopped at";
        EXPECT_FALSE (hook->gaveAJourney);
        EXPECT_FALSE (outcome.has_value());
        EXPECT_EQ (storedRow(), storedBefore);
        controller = makeController();
    }

    // And once decoded, before it lands: the journey handed over is dropped with the controller.
    const auto decoded = std::make_shared<Hook>();
    outcome.reset();
    restart (decoded, outcome);
    // Waits by yielding instead of pumping. The decoding can finish, but its result cannot land
    // without the message loop, and that is the moment wanted here. The minute bounds the wait.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    while (! decoded->returned && std::chrono::steady_clock::now() < guard)
        std::this_thread::yield();
    controller->removeListener (&recorder);
    controller.reset();
    EXPECT_TRUE (decoded->gaveAJourney);
    // The callback belongs to the destroyed controller and must never be called.
    EXPECT_FALSE (outcome.has_value());
    EXPECT_EQ (storedRow(), storedBefore);
    controller = makeController();
}

// A database that lost a middle piece of a long journey's text: the rest still parses into a
// journey thousands of ids short, which must be neither resumed nor stored over the whole one.
TEST_F (PlaybackControllerTest, aStoredJourneyLackingAPieceIsNeitherResumedNorOverwrittenUntilTheNextRealSave)
{
    const auto a = addTrack ("a", 4.0);
    const auto b = addTrack ("b", 4.0);
    tavro::PersistedSession whole;
    whole.mode = PlaybackMode::ordered;
    whole.sourceKey = "playlist:long";
    whole.playbackHistory = { a };
    whole.currentTrackId = a;
    // Forty thousand long ids make the text large enough to be stored in several pieces. The two
    // real tracks sit at index 30000 and at the very end, so losing a middle piece can leave a
    // text that still names a playable track.
    for (int i = 0; i < 40000; ++i)
        whole.orderedIds.push_back (i == 30000 ? b : "track-" + std::to_string (i) + "-of-a-long-journey");
    whole.orderedIds.push_back (a);
    ASSERT_TRUE (sessions.save (whole));
    ASSERT_TRUE (database.exec ("DELETE FROM tavro_session_pieces WHERE seq = 2"));
    // Together with the save time read next, this tells later whether anything wrote over the
    // damaged journey.
    const auto piecesLeft = database.queryInt64 ("SELECT count(*) FROM tavro_session_pieces");
    const auto stored = database.queryInt64 ("SELECT updated_at FROM tavro_sessions");

    controller->removeListener (&recorder);
    controller.reset();
    controller = makeController();
    // Counted beforehand, so that exactly one new warning can be demanded whatever was logged
    // earlier.
    const auto warnings = loggedStartingWith ("stored journey could not be read and was ignored: ");
    std::optional<bool> outcome;
    controller->restoreSessionInBackground ([&] (bool resumed) { outcome = resumed; });
    ASSERT_TRUE (pumpUntil ([&] { return outcome.has_value(); }));
    // Refused as a whole: a journey with ids missing is not resumed in part, even though its
    // current track exists.
    EXPECT_FALSE (*outcome);
    EXPECT_EQ (loggedStartingWith ("stored journey could not be read and was ignored: "), warnings + 1);
    EXPECT_FALSE (controller->playbackSession().current().has_value());

    // Ticks, and a quit's save, leave it as it was.
    for (int tick = 0; tick < 3 * PlaybackController::ticksBetweenSaves; ++tick)
        controller->timerCallback();
    // Three save intervals of ticks have passed and now comes an explicit save. Nothing was
    // resumed and nothing started, so there is no session worth storing and the row must stay as
    // it is.
    controller->saveSession();
    sessions.finishSaves();
    EXPECT_EQ (database.queryInt64 ("SELECT count(*) FROM tavro_session_pieces"), piecesLeft);
    EXPECT_EQ (database.queryInt64 ("SELECT updated_at FROM tavro_sessions"), stored);

    // The listener's next journey is stored as any is.
    controller->playOrdered ({ a, b }, b, "playlist:long");
    controller->saveSession();
    sessions.finishSaves();
    const auto now = sessions.loadCurrent (allIds());
    ASSERT_TRUE (now.has_value());
    // Two ids instead of forty thousand: the new list has fully replaced the old one and nothing
    // of the leftover pieces is mixed in.
    EXPECT_EQ (now->orderedIds, (Strings { a, b }));
}

TEST_F (PlaybackControllerTest, nothingIsResumedWhenTheLibraryLostTheJourneysTracks)
{
    const auto a = addTrack ("a", 1.0);
    const auto b = addTrack ("b", 1.0);
    ASSERT_TRUE (controller->enterTavro ({ a, b }, "my-tavro:all", 4u));
    controller->removeListener (&recorder);
    controller.reset();
    engine.unload();

    // Both tracks go while no controller exists, so the stored journey names ids that the library
    // no longer has. Restoring must then report false and leave the engine without a track.
    ASSERT_TRUE (store.eraseTrack (a));
    ASSERT_TRUE (store.eraseTrack (b));
    controller = makeController();
    EXPECT_FALSE (controller->restoreSession());
    EXPECT_EQ (engine.playerState(), PlayerState::idle);
    EXPECT_FALSE (engine.isPlaying());
}

// ---- snapshots ------------------------------------------------------------------------------

TEST_F (PlaybackControllerTest, aJourneySnapshotShowsTheNextTrackThenThePoolInOrder)
{
    Strings ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back (addTrack (std::string ("t") + std::to_string (i), 0.5));

    ASSERT_TRUE (controller->enterTavro (ids, "my-tavro:all", 31u));
    // The first pick and four more make five plays, which leaves 15 of the 20 tracks in the pool.
    for (int i = 0; i < 4; ++i)
        controller->next();

    const auto& journey = *controller->playbackSession().tavro();
    ASSERT_EQ (journey.pool.size(), 15u);
    // Looks ahead without stepping, so it can be asked before the snapshot and still agree with
    // it.
    const auto next = controller->playbackSession().peekNext();
    ASSERT_TRUE (next.has_value());

    // The upcoming list starts with the next track, wherever it stands in the pool, followed by
    // the rest of the pool in order and without repeating it, eight entries in all.
    Strings expected { nameOf (next) };
    for (const auto& id : journey.pool)
        if (id != *next && expected.size() < 8)
            expected.push_back (nameOf (id));

    tick();
    const auto& s = recorder.last;
    EXPECT_EQ (namesOf (s.upcoming), expected);
    EXPECT_EQ (nameOf (s.next ? std::optional<std::string> (s.next->id) : std::nullopt), nameOf (next));
    EXPECT_EQ (nameOf (s.current ? std::optional<std::string> (s.current->id) : std::nullopt),
               nameOf (controller->playbackSession().current()));
    EXPECT_EQ (namesOf (s.recent), namesOf (journey.history));
    EXPECT_EQ (s.mode, PlaybackMode::tavro);
    EXPECT_EQ (s.sourceKey, "my-tavro:all");
    ASSERT_NE (s.tavroState, nullptr);
    EXPECT_EQ (*s.tavroState, journey);
    EXPECT_TRUE (s.lastStep.valid);
    EXPECT_EQ (s.summary.tracksPlayed, 5);
    EXPECT_EQ (s.summary.cyclePlayed, 5);
    EXPECT_EQ (s.summary.sourceSize, 20);
    // The cursor counts from zero, so after five plays it stands at 4.
    EXPECT_EQ (s.historyCursor, 4);
    EXPECT_TRUE (s.isPlaying);

    // The published engine state is the session's own, shared, never a copy of it.
    auto published = s.tavroState;
    EXPECT_EQ (published.get(), controller->playbackSession().tavro());
    tick();
    EXPECT_EQ (recorder.last.tavroState, published);
    // The state is shared with the snapshot while someone holds it. Stepping now has to work on a
    // new copy, so the address changes and the kept state still shows five plays.
    controller->next();
    EXPECT_NE (recorder.last.tavroState, published);
    EXPECT_EQ (recorder.last.tavroState.get(), controller->playbackSession().tavro());
    EXPECT_EQ (published->history.size(), 5u); // what a listener kept does not change

    // Once no listener holds it, a track change steps the journey where it stands.
    published.reset();
    // The recorder's last snapshot also holds a share of the state. Both the subscription and that
    // snapshot must go, or the step below would copy again.
    controller->removeListener (&recorder);
    recorder.last = {};
    const auto* own = controller->playbackSession().tavro();
    controller->next();
    tick();
    ASSERT_EQ (controller->playbackSession().tavro(), own);
    // Five plays, one more while the state was shared and one more here, all at the same address
    // since the sharing ended.
    EXPECT_EQ (own->history.size(), 7u);
}

TEST_F (PlaybackControllerTest, anOrderedSnapshotListsWhatFollowsAndTheLastEightPlayed)
{
    Strings ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back (addTrack (std::string ("t") + std::to_string (i), 0.5));

    controller->playOrdered (ids, ids[0], "playlist:twelve");
    tick();
    EXPECT_EQ (namesOf (recorder.last.upcoming), (Strings { "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8" }));
    EXPECT_EQ (namesOf (recorder.last.recent), (Strings { "t0" }));

    // Nine steps from t0 lead to t9. Ten tracks have been played, of which the latest eight, t2 to
    // t9, are listed with the oldest first, and just two remain ahead.
    for (int i = 0; i < 9; ++i)
        controller->next();
    tick();
    EXPECT_EQ (namesOf (recorder.last.recent), (Strings { "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9" }));
    EXPECT_EQ (namesOf (recorder.last.upcoming), (Strings { "t10", "t11" }));
    EXPECT_EQ (recorder.last.historyCursor, 9);

    controller->next();
    controller->next();
    tick();
    EXPECT_EQ (nameOf (recorder.last.current ? std::optional<std::string> (recorder.last.current->id) : std::nullopt), "t11");
    EXPECT_TRUE (recorder.last.upcoming.empty());
    EXPECT_FALSE (recorder.last.next.has_value());

    // A track the library forgot drops out of the lists.
    ASSERT_TRUE (store.eraseTrack (ids[5]));
    tick();
    // The latest eight are t4 to t11. The erased t5 leaves a gap that is not filled up with t3, so
    // seven names remain.
    EXPECT_EQ (namesOf (recorder.last.recent), (Strings { "t4", "t6", "t7", "t8", "t9", "t10", "t11" }));
}

TEST_F (PlaybackControllerTest, everyTickNotifiesAndAPreviewOnlyChangesWhatIsShown)
{
    const auto a = addTrack ("a", 2.0);
    const auto b = addTrack ("b", 2.0);

    // One notification per tick, even when idle, so listeners can rely on ticks as their clock.
    const auto before = recorder.count;
    tick();
    tick();
    EXPECT_EQ (recorder.count, before + 2); // also with nothing playing

    ASSERT_TRUE (controller->enterTavro ({ a, b }, "my-tavro:all", 8u));
    render (0.1), tick();
    const auto liveDirection = recorder.last.presentation.direction;
    // The preview replaces what is shown, not what is played: the engine runs on while the
    // snapshot says paused and its audio features are blank.
    controller->setVisualPreview (VisualPreview::paused);
    render (0.1), tick();
    EXPECT_TRUE (engine.isPlaying());
    EXPECT_EQ (recorder.last.presentation.stage, tavro::TavroFlowState::paused);
    EXPECT_EQ (recorder.last.presentation.label, "Paused");
    EXPECT_TRUE (recorder.last.analyserRunning);
    EXPECT_EQ (recorder.last.features, AudioFeatures {});

    controller->setVisualPreview (VisualPreview::awaiting);
    tick();
    EXPECT_EQ (recorder.last.presentation.stage, tavro::TavroFlowState::dormant);
    EXPECT_EQ (recorder.last.presentation.label, "Awaiting Current");
    EXPECT_FALSE (recorder.last.presentation.active);
    // The preview leaves the direction alone, so it still has the value seen live before the
    // preview began.
    EXPECT_EQ (recorder.last.presentation.direction, liveDirection);

    controller->setReducedMotion (true);
    EXPECT_EQ (settings.get ("appearance.reducedMotion").value_or (""), "1");
}

TEST_F (PlaybackControllerTest, aListenerMayRemoveItselfWhileBeingCalled)
{
    struct Leaving : PlaybackController::Listener
    {
        PlaybackController* owner = nullptr;
        int calls = 0;
        void playbackStateChanged (const PlaybackSnapshot&) override
        {
            ++calls;
            // Changes the listener list while the controller is going through it, so the notifying
            // loop must cope with an entry that disappears under it.
            owner->removeListener (this);
        }
    } leaving;
    leaving.owner = controller.get();

    controller->addListener (&leaving);
    // Adding the same listener twice must not call it twice, and a null one must be ignored. One
    // call after two ticks shows both that the duplicate was dropped and that the removal took
    // effect.
    controller->addListener (&leaving);
    controller->addListener (nullptr);
    tick();
    tick();
    EXPECT_EQ (leaving.calls, 1);
}

TEST_F (PlaybackControllerTest, theLabReportCountsTimeFromTheStartOfTheList)
{
    // With no list started there is no start time to measure from, so the duration is zero rather
    // than the time since some arbitrary origin.
    EXPECT_EQ (controller->labReport().sessionDurationSeconds, 0.0);
    EXPECT_EQ (controller->labReport().algorithmVersion, 1);
    EXPECT_EQ (controller->labReport().fibB, 2);

    const auto a = addTrack ("a", 1.0);
    const auto b = addTrack ("b", 1.0);
    ASSERT_TRUE (controller->enterTavro ({ a, b }, "my-tavro:all", 12u));
    const auto report = controller->labReport();
    EXPECT_GE (report.sessionDurationSeconds, 0.0);
    // A wide limit, because this is real elapsed time and not rendered time; it is there to catch
    // a duration counted from the wrong moment.
    EXPECT_LT (report.sessionDurationSeconds, 600.0);
    EXPECT_EQ (report.seed, 12u);
    EXPECT_EQ (report.tracksPlayed, 1);
    EXPECT_EQ (report.sourceSize, 2);
}

TEST_F (PlaybackControllerTest, theWaveformArrivesLaterAndNotifiesTheListeners)
{
    EXPECT_TRUE (controller->currentWaveform().empty());

    const auto a = addTrack ("a", 1.0);
    controller->playSingle (a);
    EXPECT_TRUE (controller->currentWaveform().empty()); // the analysis starts now

    // The count is taken after the start's own notifications, so a further one is needed to end
    // the wait. The waveform comes through the message loop, which is why it is pumped.
    const auto before = recorder.count;
    ASSERT_TRUE (pumpUntil ([&] { return recorder.count > before; }));
    EXPECT_EQ (controller->currentWaveform().size(), 600u);
}

TEST_F (PlaybackControllerTest, theLabReportFollowsArtistsEditedInTheLibrary)
{
    const auto a = addTrack ("a", 1.0);
    const auto b = addTrack ("b", 1.0);
    const auto artist = [] (const std::string& name) {
        TrackMetadataOverrides overrides;
        overrides.artist = name;
        return overrides;
    };
    // The artists are set before the journey starts, so the report first works with X and Y.
    ASSERT_TRUE (store.setMetadataOverrides (a, artist ("X")));
    ASSERT_TRUE (store.setMetadataOverrides (b, artist ("Y")));

    ASSERT_TRUE (controller->enterTavro ({ a, b }, "my-tavro:all", 6u));
    for (int i = 0; i < 3; ++i)
        controller->next(); // two whole cycles: each artist comes back after two plays
    ASSERT_EQ (controller->playbackSession().tavro()->history.size(), 4u);
    // Four plays alternate between two artists, as X Y X Y, so each returns after two plays.
    EXPECT_EQ (controller->labReport().averageArtistRepeatDistance, 2.0);

    struct Watcher : LibraryService::Listener
    {
        int changes = 0;
        void libraryChanged() override { ++changes; }
    } watcher;
    library.addListener (&watcher);
    // This time the change goes through the library service, which tells its listeners later
    // through the message loop. The wait makes sure that the news has gone round before the report
    // is read again.
    ASSERT_TRUE (library.setMetadataOverrides (b, artist ("X")));
    ASSERT_TRUE (pumpUntil ([&] { return watcher.changes > 0; }));
    library.removeListener (&watcher);

    // Both tracks now have the same artist, so each play repeats the one before it at a distance
    // of 1. The history did not change, so an artist remembered from before the edit would still
    // give 2.
    EXPECT_EQ (controller->labReport().averageArtistRepeatDistance, 1.0);
}

// ---- an output that goes away ----------------------------------------------------------------

namespace
{
/** The controller over an engine on a device that queues ahead, as a sound server's does, and
    whose server a test takes away and brings back. */
class PlaybackControllerOutageTest : public ControllerFixture
{
protected:
    // Hands a plain pointer to the private constructor, because the device manager is needed
    // twice: the base takes ownership of it and this class keeps the pointer to steer it.
    PlaybackControllerOutageTest()
        : PlaybackControllerOutageTest (new FakeDeviceManager (std::vector<std::pair<juce::String, juce::StringArray>> {
              { "Queued", { "Server" } } }))
    {
    }

    void SetUp() override
    {
        ControllerFixture::SetUp();
        // Opens the fake device with a known rate and a block of 512 samples; rendering then goes
        // through the device rather than through the fixture's own render call.
        ASSERT_TRUE (engine.initialise ("", "", outputRate, 512));
    }

    /** Renders the device's blocks until the position heard reaches the seconds. */
    bool renderUntil (double seconds)
    {
        // The limit on rounds makes a position that never arrives return false instead of looping
        // for ever.
        for (int guard = 0; guard < 100000 && engine.positionSeconds() < seconds; ++guard)
        {
            // Compared after the block to see whether anything was heard. If not, a short sleep
            // lets the file-reading thread catch up; without it the rounds could be used up before
            // any audio is ready.
            const auto before = engine.positionSeconds();
            (void) devices->device()->renderBlock();
            if (engine.positionSeconds() == before)
                std::this_thread::sleep_for (std::chrono::microseconds (500)); // the read-ahead is behind
        }
        return engine.positionSeconds() >= seconds;
    }

    /** The server goes away, and its device says so. */
    void loseTheServer()
    {
        // The output is taken off the list before the device reports its loss, so that an engine
        // searching at once does not find it still there.
        devices->setOutputs ("Queued", {});
        devices->device()->lose ("lost the sound server");
    }

    /** Lets the engine look for the device that went away twice more, so that time passes
        while it is away; false when it never did. */
    bool lookForTheDeviceTwice()
    {
        // The result is null if the first device type is not the fake one, and the function then
        // returns false instead of reading through it.
        auto* type = dynamic_cast<FakeOutputType*> (devices->getAvailableDeviceTypes().getFirst());
        const auto before = type != nullptr ? type->scans.load() : 0;
        return type != nullptr && pumpUntil ([&] { return type->scans.load() >= before + 2; });
    }

    FakeDeviceManager* devices = nullptr; // owned by the engine

private:
    // The same pointer goes to the base, which takes ownership, and into the member for steering.
    // It stays valid as long as the engine keeps its device manager.
    explicit PlaybackControllerOutageTest (FakeDeviceManager* made)
        : ControllerFixture (std::unique_ptr<juce::AudioDeviceManager> (made)), devices (made)
    {
    }
};
} // namespace

// While the server is away nothing is heard: the snapshot (and so the window and the desktop,
// which move a playing position on by themselves) shows the track stopped where the sound
// stopped, however long it is away, and play stays wanted. What the listener does meanwhile
// is what the track does once the server is back: play and play/pause, as they see a stopped
// track, mean play; pause means pause; a seek is where it goes on from.
TEST_F (PlaybackControllerOutageTest, whileTheOutputIsAwayTheTrackShowsStoppedWhereTheSoundStoppedAndTheListenersCommandHolds)
{
    const auto a = addTrack ("a", 10.0);

    struct Case
    {
        const char* name;
        std::function<void (PlaybackController&)> duringTheOutage;
        bool playsOnceBack;
        // Left empty for all commands but the seek; the track then has to go on from the place
        // where the sound stopped.
        std::optional<double> goesOnFrom = {}; // where the sound stopped unless given
    };
    // Pressing play/pause once or twice gives the same result, as the track is shown stopped and
    // each press then means play. The pause is the one command that keeps it silent once the
    // server is back.
    const Case cases[] = {
        { "nothing", [] (PlaybackController&) {}, true },
        { "play/pause", [] (PlaybackController& c) { c.togglePlayPause(); }, true },
        { "play/pause twice", [] (PlaybackController& c) { c.togglePlayPause(); c.togglePlayPause(); }, true },
        { "play", [] (PlaybackController& c) { c.play(); }, true },
        { "seek", [] (PlaybackController& c) { c.seek (6.0); }, true, 6.0 },
        { "pause", [] (PlaybackController& c) { c.pause(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        controller->playSingle (a);
        ASSERT_TRUE (renderUntil (1.0)) << "the track never played";
        tick();
        ASSERT_TRUE (recorder.last.isPlaying);

        loseTheServer();
        tick();
        // The reference for the rest of the case: the place where the sound was last heard, which
        // must not drift while the device is away.
        const auto stopped = recorder.last.position;
        EXPECT_FALSE (recorder.last.isPlaying);
        // The two fields part ways here: the player still wants to play, while nothing can be
        // heard. This is what lets playback resume by itself later.
        EXPECT_EQ (recorder.last.playerState, PlayerState::playing) << "play is no longer wanted";
        EXPECT_GE (stopped, 1.0);
        ASSERT_TRUE (lookForTheDeviceTwice()) << "the engine never looked for the device";
        tick();
        EXPECT_FALSE (recorder.last.isPlaying);
        EXPECT_EQ (recorder.last.position, stopped);

        c.duringTheOutage (*controller);
        const auto standsAt = c.goesOnFrom.value_or (stopped);
        tick();
        // A second round of searching after the command shows that neither a pause nor a seek
        // makes the engine give up on the device.
        ASSERT_TRUE (lookForTheDeviceTwice()) << "the engine stopped looking for the device";
        tick();
        EXPECT_FALSE (recorder.last.isPlaying);
        EXPECT_EQ (recorder.last.position, standsAt);

        devices->setOutputs ("Queued", { "Server" });
        ASSERT_TRUE (pumpUntil ([&] { return engine.deviceInfo().isOpen; })) << "the device never came back";
        // A device held, as a paused player's is, renders nothing.
        auto* device = dynamic_cast<QueuedFakeOutputDevice*> (devices->device());
        ASSERT_NE (device, nullptr);
        // A device that is held renders nothing, so it must be held exactly when the listener
        // paused during the outage.
        EXPECT_EQ (device->held, ! c.playsOnceBack);
        // Ten blocks of 512 samples are about 0.11 s, well inside the half second allowed below,
        // so a jump ahead on reopening would be noticed.
        for (int block = 0; block < 10 && ! device->held; ++block)
            (void) device->renderBlock();
        tick();
        EXPECT_GT (recorder.last.position, standsAt - 0.001); // a sample's rounding at most
        EXPECT_LT (recorder.last.position, standsAt + 0.5);
        // Plays on for half a second from the expected place, which shows that sound really flows
        // again and that the position follows it. The upper limit below catches a position that
        // ran on while the device was away.
        if (c.playsOnceBack)
            (void) renderUntil (standsAt + 0.5);
        tick();
        EXPECT_EQ (recorder.last.isPlaying, c.playsOnceBack);
        if (c.playsOnceBack)
        {
            EXPECT_GE (recorder.last.position, standsAt + 0.5);
            EXPECT_LT (recorder.last.position, standsAt + 1.0);
        }
        else
        {
            EXPECT_EQ (recorder.last.position, standsAt);
        }
    }
}
