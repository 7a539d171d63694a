/*
 * Turns the playback of the moment into one stage and the values the views draw it with, and
 * converts stages and transition kinds to and from text. Each call copies the caller's memory,
 * folds new transitions and track changes into two deadlines on the nowMs counter, then picks a
 * stage by a fixed precedence. The amounts, rate, intensity and label follow from that stage.
 * Nothing is kept here between calls, so the returned memory has to go into the next one, or the
 * same transition would count again.
 */
#include "core/playback/FlowPresentation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavro
{
namespace
{
    double clampUnit (double x)
    {
        // A non-finite amount (an unknown length, a broken counter) must not reach the visuals.
        if (! std::isfinite (x))
            return 0.0;

        return std::clamp (x, 0.0, 1.0);
    }

    // Dormant gives 0, and so does fallback, the stage chosen when the analyser is not running
    // while a track plays.
    double intensityOf (TavroFlowState stage)
    {
        switch (stage)
        {
            case TavroFlowState::gathering: return 0.2;
            case TavroFlowState::flowing:   return 1.0;
            case TavroFlowState::unwinding: return 0.35;
            case TavroFlowState::reforming: return 1.0;
            case TavroFlowState::paused:    return 0.15;
            case TavroFlowState::dormant:
            case TavroFlowState::fallback:  break;
        }
        return 0.0;
    }
} // namespace

TavroInsight buildTavroInsight (const TavroInsightMemory& previous, const TavroInsightInput& input)
{
    TavroInsight result;
    auto& memory = result.memory;
    memory = previous;

    const double now = input.nowMs;
    const bool reduced = input.reducedMotion;

    const bool tavroActive = input.mode == PlaybackMode::tavro && input.engine.has_value();
    const int32_t direction = tavroActive ? input.engine->direction : 1;

    // The serial makes a transition count once; without this test each call would push the
    // deadlines on and the windows would not run out.
    if (input.transitionSerial != memory.lastTransitionSerial)
    {
        memory.lastTransitionSerial = input.transitionSerial;

        if (input.transitionKind == TransitionKind::skip && ! reduced)
            memory.unwindUntilMs = now + unwindWindowMs;

        // This has to run before lastTrackId is updated below: a transition to the track already
        // remembered opens no reform window. With reduced motion a window still running is closed
        // instead.
        if (input.transitionKind != TransitionKind::ended
            && input.transitionTrackId.has_value()
            && input.transitionTrackId != memory.lastTrackId)
        {
            memory.reformUntilMs = reduced ? 0.0 : now + reformWindowMs;
        }
    }

    // Catches a track change that came without a new transition. Going from no track to one, or
    // from one to none, updates the memory but opens no window.
    if (input.currentTrackId != memory.lastTrackId)
    {
        const bool bothPresent = input.currentTrackId.has_value() && memory.lastTrackId.has_value();
        memory.lastTrackId = input.currentTrackId;

        if (bothPresent && ! reduced)
            memory.reformUntilMs = std::max (now + reformWindowMs, memory.reformUntilMs);
    }

    const bool inUnwind = memory.unwindUntilMs > now;
    const bool inReform = memory.reformUntilMs > now;

    // An unknown length leaves this infinite, which keeps nearEnd false.
    double remaining = std::numeric_limits<double>::infinity();
    if (std::isfinite (input.lengthSeconds) && input.lengthSeconds > 0.0)
        remaining = std::max (input.lengthSeconds - input.positionSeconds, 0.0);

    const bool nearEnd = input.isPlaying && std::isfinite (remaining) && remaining <= 8.0;

    TavroFlowState stage;
    // The first match wins, so the order is the precedence. A skip to another track at 1000 ms
    // sets the deadlines 1450 and 1700: while playing with the analyser running, the stage is
    // unwinding for 450 ms, then reforming for the last 250 ms. Loading or pausing hides the
    // windows but does not stop their clocks.
    if (! input.currentTrackId.has_value() && ! input.isPlaying)
        stage = TavroFlowState::dormant;
    else if (input.loading)
        stage = TavroFlowState::gathering;
    else if (! input.isPlaying)
        stage = TavroFlowState::paused;
    else if (! input.analyserRunning)
        stage = TavroFlowState::fallback;
    else if (inUnwind)
        stage = TavroFlowState::unwinding;
    else if (nearEnd && ! reduced)
        stage = TavroFlowState::unwinding;
    else if (inReform)
        stage = TavroFlowState::reforming;
    else
        stage = TavroFlowState::flowing;

    // A window opened before reduced motion was switched on may still be running.
    if (reduced && (stage == TavroFlowState::unwinding || stage == TavroFlowState::reforming))
    {
        if (! input.isPlaying)
            stage = TavroFlowState::paused;
        else
            stage = input.analyserRunning ? TavroFlowState::flowing : TavroFlowState::fallback;
    }

    memory.stage = stage;
    memory.direction = direction;

    auto& p = result.presentation;
    p.stage = stage;
    p.direction = direction;

    // After a skip the amount falls from 1 to 0 as the window runs out; near the end of a track it
    // rises instead, from 0 at 8 seconds left to 0.75 at 2 seconds left.
    if (stage == TavroFlowState::unwinding)
        p.unwindAmount = inUnwind ? clampUnit ((memory.unwindUntilMs - now) / unwindWindowMs)
                                  : clampUnit (1.0 - remaining * 0.125);

    if (stage == TavroFlowState::reforming)
        p.reformAmount = clampUnit ((memory.reformUntilMs - now) / reformWindowMs);

    const bool tavroMode = input.mode == PlaybackMode::tavro;
    const double base = (tavroActive && input.mode != PlaybackMode::ordered) ? 0.38 : 0.22;
    const double multiplier = input.lastStep.has_value() ? input.lastStep->multiplier : 1.3;
    // Maps multipliers 1.1 to 1.8 onto 0 to 1. With an engine and no last step, 1.3 gives m =
    // 0.286 and a level of about 0.45; outside the tavro mode m is 0 and the level stays at 0.22.
    const double m = tavroMode ? (multiplier - 1.1) / 0.7 : 0.0;
    p.level = clampUnit (0.25 * m + base);

    // Unwinding runs the current backwards. In tavro mode with direction -1 the rate is -0.45
    // while flowing, +0.45 while unwinding and -0.054 while paused.
    const double sign = stage == TavroFlowState::unwinding ? -static_cast<double> (direction)
                                                           : static_cast<double> (direction);
    const double speed = reduced ? 0.04 : (input.mode == PlaybackMode::ordered ? 0.22 : 0.45);
    const double factor = (stage == TavroFlowState::dormant || stage == TavroFlowState::paused) ? 0.12 : 1.0;
    p.rate = sign * speed * factor;
    if (stage == TavroFlowState::gathering)
        p.rate *= 0.35;

    p.intensity = intensityOf (stage);
    // Narrower than tavroActive: it drops while the flow gathers, unwinds or reforms, even though
    // the engine is still there.
    p.active = tavroActive
               && (stage == TavroFlowState::flowing || stage == TavroFlowState::paused
                   || stage == TavroFlowState::fallback);
    p.withoutAudio = stage == TavroFlowState::fallback || ! input.analyserRunning;

    const int64_t bend = input.engine.has_value() ? input.engine->bendRemaining : 0;
    p.label = tavroStatusLabel (stage, input.mode, tavroActive, direction, bend);

    return result;
}

std::string tavroStatusLabel (TavroFlowState stage, PlaybackMode mode, bool tavroActive,
                              int32_t direction, int64_t bendRemaining)
{
    // Flowing and fallback leave the switch and get a text by mode, so losing the analyser does
    // not change the status line.
    switch (stage)
    {
        case TavroFlowState::dormant:   return "Awaiting Current";
        case TavroFlowState::gathering:
        case TavroFlowState::reforming: return "Gathering Current";
        case TavroFlowState::unwinding: return "Unwinding";
        case TavroFlowState::paused:    return "Current Paused";
        case TavroFlowState::flowing:
        case TavroFlowState::fallback:  break;
    }

    if (mode == PlaybackMode::ordered)
        return "Ordered Flow";

    if (tavroActive)
    {
        std::string label = direction == 1 ? "Clockwise Current" : "Counterclockwise Current";
        // The two escaped bytes are a middle dot in UTF-8. The space after them also ends the hex
        // escape, which would swallow a hex digit standing there.
        label += " \xC2\xB7 Bend ";
        label += std::to_string (std::max<int64_t> (bendRemaining, 0));
        return label;
    }

    return "Ruredo Vizaror";
}

std::string tavroFlowStateName (TavroFlowState stage)
{
    switch (stage)
    {
        case TavroFlowState::gathering: return "gathering";
        case TavroFlowState::flowing:   return "flowing";
        case TavroFlowState::unwinding: return "unwinding";
        case TavroFlowState::reforming: return "reforming";
        case TavroFlowState::paused:    return "paused";
        case TavroFlowState::fallback:  return "fallback";
        case TavroFlowState::dormant:   break;
    }
    return "dormant";
}

std::optional<TavroFlowState> parseTavroFlowState (const std::string& name)
{
    // Searching through tavroFlowStateName keeps both directions in step. The bound is the last
    // enumerator's value, so a stage added after it cannot be parsed until the bound is raised.
    // The match is exact, case included.
    for (int32_t value = 0; value <= 6; ++value)
    {
        const auto stage = static_cast<TavroFlowState> (value);
        if (tavroFlowStateName (stage) == name)
            return stage;
    }
    return std::nullopt;
}

std::string transitionReasonName (TransitionKind kind)
{
    switch (kind)
    {
        case TransitionKind::skip:  return "skip";
        case TransitionKind::ended: return "ended";
        case TransitionKind::track: break;
    }
    return "track";
}

// Stricter than transitionReasonName: an unknown name gives nullopt rather than falling back to
// track.
std::optional<TransitionKind> parseTransitionKind (const std::string& name)
{
    if (name == "skip")  return TransitionKind::skip;
    if (name == "ended") return TransitionKind::ended;
    if (name == "track") return TransitionKind::track;
    return std::nullopt;
}

} // namespace tavro
