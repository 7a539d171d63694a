/*
 * Playback facts at one moment go into buildTavroInsight together with the memory of the previous
 * call, and out come a presentation and the memory for the next call. Passing stages after a track
 * change exist as end times in that memory, so a sequence plays out only when each returned memory
 * is passed back in, as InsightRun does. Single-moment cases write the memory by hand as track id,
 * transition serial, unwind end and reform end. The clock is part of the input, so no test has to
 * wait.
 */
#include "core/playback/FlowPresentation.h"

#include <gtest/gtest.h>

namespace tavro
{
namespace
{

// Position 20 of 200 seconds is far from the closing 8 seconds, so the stage depends on what a
// test changes afterwards.
TavroInsightInput playing (PlaybackMode mode, std::string trackId, double nowMs)
{
    TavroInsightInput input;
    input.mode = mode;
    input.isPlaying = true;
    input.analyserRunning = true;
    input.currentTrackId = std::move (trackId);
    input.positionSeconds = 20.0;
    input.lengthSeconds = 200.0;
    input.nowMs = nowMs;
    return input;
}

TavroInsightInput tavroPlaying (std::string trackId, int32_t direction, int64_t bend, double nowMs)
{
    auto input = playing (PlaybackMode::tavro, std::move (trackId), nowMs);
    // Without an engine state the same mode does not count as an active journey. Direction gives
    // the rate its sign, and bend goes into the label.
    input.engine = TavroInsightInput::Engine { direction, bend };
    return input;
}

// Feeds the builder as the controller does, keeping the memory between calls.
struct InsightRun
{
    TavroInsightMemory memory;

    FlowPresentation at (const TavroInsightInput& input)
    {
        auto insight = buildTavroInsight (memory, input);
        // The returned memory has to replace the old one before the next call, or the windows just
        // opened would be lost.
        memory = insight.memory;
        return insight.presentation;
    }
};

TEST (FlowPresentation, nothingCurrentIsDormant)
{
    // An input with no track still gets values that can be shown: a slow idle rate, a resting
    // level of 0.22 and direction 1.
    TavroInsightInput input;
    input.nowMs = 5000.0;
    const auto p = buildTavroInsight ({}, input).presentation;

    EXPECT_EQ (p.stage, TavroFlowState::dormant);
    EXPECT_EQ (p.label, "Awaiting Current");
    EXPECT_DOUBLE_EQ (p.rate, 0.45 * 0.12);
    EXPECT_NEAR (p.rate, 0.054, 1e-12);
    EXPECT_DOUBLE_EQ (p.level, 0.22);
    EXPECT_EQ (p.intensity, 0.0);
    EXPECT_EQ (p.direction, 1);
    EXPECT_FALSE (p.active);
    EXPECT_TRUE (p.withoutAudio);
}

TEST (FlowPresentation, aSkipUnwindsForFourHundredFiftyMillisecondsThenReformsUntilSevenHundred)
{
    InsightRun run;
    // This call puts track a into the memory, so the skip that follows is a change from a to b.
    // Starting the first track opens no window itself.
    EXPECT_EQ (run.at (tavroPlaying ("a", 1, 4, 1000.0)).stage, TavroFlowState::flowing);

    // The same serial is sent again at each later time. A transition already seen must not restart
    // the windows, or the timeline would stay at its first row.
    auto skipTo = [] (double nowMs)
    {
        auto input = tavroPlaying ("b", 1, 3, nowMs);
        input.transitionSerial = 1;
        input.transitionKind = TransitionKind::skip;
        input.transitionTrackId = "b";
        return input;
    };

    const double t = 2000.0;
    struct Expected { double now; TavroFlowState stage; double unwind, reform; };
    // A skip at 2000 sets the unwind end to 2450 and the reform end to 2700. Unwind is the time
    // left over 450, so 225 ms in gives 0.5. Reform is the time left over 700, not over its own
    // 250, so it enters at 250 / 700, about 0.36. A window is over at its end time: t + 450 is
    // already reforming and t + 700 is flowing.
    const Expected timeline[] = {
        { t,         TavroFlowState::unwinding, 1.0,  0.0 },
        { t + 225.0, TavroFlowState::unwinding, 0.5,  0.0 },
        { t + 449.0, TavroFlowState::unwinding, 1.0 / 450.0, 0.0 },
        { t + 450.0, TavroFlowState::reforming, 0.0,  250.0 / 700.0 },
        { t + 525.0, TavroFlowState::reforming, 0.0,  175.0 / 700.0 },
        { t + 699.0, TavroFlowState::reforming, 0.0,  1.0 / 700.0 },
        { t + 700.0, TavroFlowState::flowing,   0.0,  0.0 },
        { t + 5000.0, TavroFlowState::flowing,  0.0,  0.0 },
    };

    for (const auto& e : timeline)
    {
        const auto p = run.at (skipTo (e.now));
        EXPECT_EQ (p.stage, e.stage) << e.now;
        EXPECT_NEAR (p.unwindAmount, e.unwind, 1e-12) << e.now;
        EXPECT_NEAR (p.reformAmount, e.reform, 1e-12) << e.now;
    }

    // Unwinding turns the current backwards and says so.
    const auto unwinding = buildTavroInsight ({ "b", 1, t + 450.0, t + 700.0 }, tavroPlaying ("b", 1, 3, t + 10.0));
    // The memory was written by hand as it would stand after a skip, which reaches the stage 10 ms
    // in without replaying the earlier calls.
    EXPECT_EQ (unwinding.presentation.label, "Unwinding");
    EXPECT_DOUBLE_EQ (unwinding.presentation.rate, -0.45);
    EXPECT_DOUBLE_EQ (unwinding.presentation.intensity, 0.35);
    EXPECT_FALSE (unwinding.presentation.active);
}

TEST (FlowPresentation, aNaturalTrackChangeReformsWithoutUnwinding)
{
    InsightRun run;
    run.at (playing (PlaybackMode::ordered, "a", 0.0));

    auto next = playing (PlaybackMode::ordered, "b", 100.0);
    next.transitionSerial = 7;
    next.transitionKind = TransitionKind::track;
    next.transitionTrackId = "b";
    const auto p = run.at (next);
    EXPECT_EQ (p.stage, TavroFlowState::reforming);
    // Reforming starts at full strength here because the whole 700 ms lie ahead, ending at 100 +
    // 700 = 800. After a skip, unwinding has used up 450 of them first.
    EXPECT_DOUBLE_EQ (p.reformAmount, 1.0);
    EXPECT_EQ (p.label, "Gathering Current");
    EXPECT_DOUBLE_EQ (run.memory.reformUntilMs, 800.0);
    EXPECT_DOUBLE_EQ (run.memory.unwindUntilMs, 0.0);
}

TEST (FlowPresentation, theLastEightSecondsOfATrackUnwind)
{
    struct Case { double position, length; TavroFlowState stage; double unwind; };
    // The amount is (8 - seconds left) / 8, held to at most 1: 4 seconds left give 0.5, 1 second
    // gives 0.875, and 5 seconds past the end stay at 1. Exactly 8 seconds left already counts as
    // unwinding, with an amount of 0.
    const Case cases[] = {
        { 150.0, 200.0, TavroFlowState::flowing,   0.0 },
        { 192.0, 200.0, TavroFlowState::unwinding, 0.0 },
        { 196.0, 200.0, TavroFlowState::unwinding, 0.5 },
        { 199.0, 200.0, TavroFlowState::unwinding, 0.875 },
        { 205.0, 200.0, TavroFlowState::unwinding, 1.0 }, // past the reported end
        { 500.0, 0.0,   TavroFlowState::flowing,   0.0 }, // unknown length never unwinds
        { 500.0, std::numeric_limits<double>::infinity(), TavroFlowState::flowing, 0.0 },
    };

    for (const auto& c : cases)
    {
        auto input = playing (PlaybackMode::single, "a", 0.0);
        input.positionSeconds = c.position;
        input.lengthSeconds = c.length;
        // The track is already known and both windows are closed, so only the position can cause
        // unwinding.
        const auto p = buildTavroInsight ({ "a", 0, 0.0, 0.0 }, input).presentation;
        EXPECT_EQ (p.stage, c.stage) << c.position << "/" << c.length;
        EXPECT_DOUBLE_EQ (p.unwindAmount, c.unwind) << c.position << "/" << c.length;
    }

    // Paused near the end is paused, not unwinding.
    auto paused = playing (PlaybackMode::single, "a", 0.0);
    paused.isPlaying = false;
    paused.positionSeconds = 198.0;
    EXPECT_EQ (buildTavroInsight ({ "a", 0, 0.0, 0.0 }, paused).presentation.stage, TavroFlowState::paused);
}

TEST (FlowPresentation, reducedMotionOpensNoWindowsAndGoesStraightToFlowing)
{
    InsightRun run;
    // Reduced motion swaps the base speed of 0.45 for 0.04; the stage factor, here 0.35, still
    // applies.
    auto loading = tavroPlaying ("a", 1, 5, 0.0);
    loading.reducedMotion = true;
    loading.loading = true;
    loading.isPlaying = false;
    const auto gathering = run.at (loading);
    EXPECT_EQ (gathering.stage, TavroFlowState::gathering);
    EXPECT_DOUBLE_EQ (gathering.rate, 0.04 * 0.35);

    auto skipped = tavroPlaying ("b", 1, 4, 10.0);
    skipped.reducedMotion = true;
    skipped.transitionSerial = 1;
    skipped.transitionKind = TransitionKind::skip;
    skipped.transitionTrackId = "b";
    skipped.positionSeconds = 197.0; // near the end, which reduced motion ignores
    const auto p = run.at (skipped);
    EXPECT_EQ (p.stage, TavroFlowState::flowing);
    EXPECT_DOUBLE_EQ (p.rate, 0.04);
    // The windows must stay closed in the memory too, or they could show up if reduced motion were
    // turned off soon after the skip.
    EXPECT_DOUBLE_EQ (run.memory.unwindUntilMs, 0.0);
    EXPECT_DOUBLE_EQ (run.memory.reformUntilMs, 0.0);

    auto silent = skipped;
    silent.analyserRunning = false;
    EXPECT_EQ (run.at (silent).stage, TavroFlowState::fallback);

    // A window that was open when reduced motion came on is not shown.
    struct Case { bool playingNow, analyser; TavroFlowState stage; };
    for (const auto& c : { Case { true, true, TavroFlowState::flowing }, Case { true, false, TavroFlowState::fallback } })
    {
        auto input = tavroPlaying ("b", 1, 4, 100.0);
        input.reducedMotion = true;
        input.isPlaying = c.playingNow;
        input.analyserRunning = c.analyser;
        // At 100 both ends, 450 and 700, still lie ahead, so a check of the times alone would show
        // unwinding.
        EXPECT_EQ (buildTavroInsight ({ "b", 0, 450.0, 700.0 }, input).presentation.stage, c.stage);
    }
}

TEST (FlowPresentation, aStopOpensNoWindow)
{
    InsightRun run;
    run.at (tavroPlaying ("a", 1, 4, 0.0));

    TavroInsightInput stopped;
    stopped.nowMs = 50.0;
    stopped.transitionSerial = 3;
    stopped.transitionKind = TransitionKind::ended;
    const auto p = run.at (stopped);
    EXPECT_EQ (p.stage, TavroFlowState::dormant);
    EXPECT_EQ (run.memory.unwindUntilMs, 0.0);
    EXPECT_EQ (run.memory.reformUntilMs, 0.0);
    // The track is forgotten but the serial is kept, so the stop counts as handled when the next
    // call comes.
    EXPECT_FALSE (run.memory.lastTrackId.has_value());
    EXPECT_EQ (run.memory.lastTransitionSerial, 3);
}

TEST (FlowPresentation, flowingLabelsRatesAndActivity)
{
    struct Case
    {
        const char* what;
        TavroInsightInput input;
        const char* label;
        double rate;
        bool active;
    };

    auto ordered = playing (PlaybackMode::ordered, "a", 0.0);
    auto single = playing (PlaybackMode::single, "a", 0.0);
    auto ccw = tavroPlaying ("a", -1, 3, 0.0);
    auto cw = tavroPlaying ("a", 1, 4, 0.0);
    // A bend of -2 is lifted to 0 for the label, while rate and activity stay those of an ordinary
    // clockwise journey.
    auto negativeBend = tavroPlaying ("a", 1, -2, 0.0);
    auto tavroWithoutState = playing (PlaybackMode::tavro, "a", 0.0);
    // An engine state held in another mode has no say: direction -1 neither turns the rate nor
    // makes the flow active.
    auto orderedWithState = ordered;
    orderedWithState.engine = TavroInsightInput::Engine { -1, 6 };

    // The two escapes are the UTF-8 bytes of a middle dot. A hex escape takes in as many hex
    // digits as follow it, so the space before Bend is needed: without it the B would become part
    // of the escape.
    const Case cases[] = {
        { "counterclockwise", ccw, "Counterclockwise Current \xC2\xB7 Bend 3", -0.45, true },
        { "clockwise", cw, "Clockwise Current \xC2\xB7 Bend 4", 0.45, true },
        { "negative bend", negativeBend, "Clockwise Current \xC2\xB7 Bend 0", 0.45, true },
        { "ordered", ordered, "Ordered Flow", 0.22, false },
        { "ordered keeps +1 with an engine state", orderedWithState, "Ordered Flow", 0.22, false },
        { "single", single, "Ruredo Vizaror", 0.45, false },
        { "tavro mode without a state", tavroWithoutState, "Ruredo Vizaror", 0.45, false },
    };

    for (const auto& c : cases)
    {
        const auto p = buildTavroInsight ({ "a", 0, 0.0, 0.0 }, c.input).presentation;
        EXPECT_EQ (p.stage, TavroFlowState::flowing) << c.what;
        EXPECT_EQ (p.label, c.label) << c.what;
        EXPECT_DOUBLE_EQ (p.rate, c.rate) << c.what;
        EXPECT_EQ (p.active, c.active) << c.what;
        EXPECT_DOUBLE_EQ (p.intensity, 1.0) << c.what;
        EXPECT_FALSE (p.withoutAudio) << c.what;
    }
}

TEST (FlowPresentation, theAnalyserStoppingFallsBackWithoutAudio)
{
    auto input = tavroPlaying ("a", -1, 2, 0.0);
    input.analyserRunning = false;
    const auto insight = buildTavroInsight ({ "a", 0, 0.0, 0.0 }, input);
    const auto& p = insight.presentation;

    // Only the audio side is lost: the flow stays active and keeps its label and direction, while
    // intensity falls to 0.
    EXPECT_EQ (p.stage, TavroFlowState::fallback);
    EXPECT_TRUE (p.withoutAudio);
    EXPECT_EQ (p.intensity, 0.0);
    EXPECT_TRUE (p.active);
    EXPECT_EQ (p.label, "Counterclockwise Current \xC2\xB7 Bend 2");
    EXPECT_EQ (insight.memory.stage, TavroFlowState::fallback);
    EXPECT_EQ (insight.memory.direction, -1);
}

TEST (FlowPresentation, levelFollowsTheLastMultiplierInTavroMode)
{
    struct Case { PlaybackMode mode; bool engine; std::optional<double> multiplier; double level; };
    // Level is a base, 0.38 for an active journey and 0.22 otherwise, plus 0.25 × (multiplier -
    // 1.1) / 0.7 in tavro mode. So 1.8 adds the full 0.25 and 1.1 adds nothing. With no step yet
    // the result is that of a multiplier of 1.3: 0.25 × 0.2 / 0.7 + 0.38, about 0.451. The
    // multiplier counts in tavro mode even without an engine state and is ignored in ordered mode.
    const Case cases[] = {
        { PlaybackMode::tavro, true, 1.8, 0.25 + 0.38 },
        { PlaybackMode::tavro, true, 1.1, 0.38 },
        { PlaybackMode::tavro, true, std::nullopt, 0.25 * (0.2 / 0.7) + 0.38 },
        { PlaybackMode::tavro, false, 1.8, 0.25 + 0.22 },
        { PlaybackMode::ordered, true, 1.8, 0.22 },
        { PlaybackMode::single, false, std::nullopt, 0.22 },
    };

    for (const auto& c : cases)
    {
        auto input = playing (c.mode, "a", 0.0);
        if (c.engine)
            input.engine = TavroInsightInput::Engine { 1, 5 };
        if (c.multiplier)
            input.lastStep = TavroInsightInput::Step { *c.multiplier };
        EXPECT_NEAR (buildTavroInsight ({ "a", 0, 0.0, 0.0 }, input).presentation.level, c.level, 1e-12);
    }
}

TEST (FlowPresentation, pausedAndGatheringStates)
{
    auto paused = tavroPlaying ("a", 1, 5, 0.0);
    paused.isPlaying = false;
    auto p = buildTavroInsight ({ "a", 0, 0.0, 0.0 }, paused).presentation;
    EXPECT_EQ (p.stage, TavroFlowState::paused);
    EXPECT_EQ (p.label, "Current Paused");
    EXPECT_DOUBLE_EQ (p.rate, 0.45 * 0.12);
    EXPECT_DOUBLE_EQ (p.intensity, 0.15);
    EXPECT_TRUE (p.active);

    // Only loading is added, with playback still off, so this also shows that loading wins over
    // paused.
    auto loading = paused;
    loading.loading = true;
    p = buildTavroInsight ({ "a", 0, 0.0, 0.0 }, loading).presentation;
    EXPECT_EQ (p.stage, TavroFlowState::gathering);
    EXPECT_EQ (p.label, "Gathering Current");
    EXPECT_DOUBLE_EQ (p.rate, 0.45 * 0.35);
    EXPECT_DOUBLE_EQ (p.intensity, 0.2);
    EXPECT_FALSE (p.active);
}

TEST (FlowPresentation, namesRoundTrip)
{
    const char* const stageNames[] = { "dormant", "gathering", "flowing", "unwinding",
                                       "reforming", "paused", "fallback" };
    for (int32_t value = 0; value < 7; ++value)
    {
        // Casting 0 to 6 pins the numeric order of the enum as well as the names.
        const auto stage = static_cast<TavroFlowState> (value);
        EXPECT_EQ (tavroFlowStateName (stage), stageNames[value]);
        EXPECT_EQ (parseTavroFlowState (stageNames[value]), stage);
    }
    // Values outside the enum get a default name, dormant here and track below. Unknown text gets
    // no such default: parsing yields nothing, and capitals count.
    EXPECT_EQ (tavroFlowStateName (static_cast<TavroFlowState> (7)), "dormant");
    EXPECT_FALSE (parseTavroFlowState ("Flowing").has_value());

    EXPECT_EQ (transitionReasonName (TransitionKind::skip), "skip");
    EXPECT_EQ (transitionReasonName (TransitionKind::ended), "ended");
    EXPECT_EQ (transitionReasonName (TransitionKind::track), "track");
    EXPECT_EQ (transitionReasonName (static_cast<TransitionKind> (5)), "track");
    EXPECT_EQ (parseTransitionKind ("ended"), TransitionKind::ended);
    EXPECT_FALSE (parseTransitionKind ("stop").has_value());
}

} // namespace
} // namespace tavro
