#pragma once

#include "core/playback/PlaybackVocabulary.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavro
{

/** What the visuals and the status line show of the playback of the moment. */
enum class TavroFlowState : int32_t
{
    dormant = 0,
    gathering = 1,
    flowing = 2,
    unwinding = 3,
    reforming = 4,
    paused = 5,
    fallback = 6
};

/** The kind of the controller's last change of the current track. */
enum class TransitionKind : int32_t
{
    skip = 0,  // the listener moved on
    ended = 1, // playback stopped, the list ran out or a single track ended
    track = 2  // a natural advance or an explicit play
};

/** Values the views draw the flow with; the defaults are what the controller starts with. */
struct FlowPresentation
{
    TavroFlowState stage = TavroFlowState::dormant;
    int32_t direction = 1;      // +1 clockwise, -1 counterclockwise
    bool active = false;        // the Tavro walk is shown as active
    std::string label;          // status label
    double rate = 0.0;          // signed speed of the current
    double level = 0.0;         // 0 ... 1, strength taken from the engine's multiplier
    double unwindAmount = 0.0;  // 0 ... 1 while unwinding
    double reformAmount = 0.0;  // 0 ... 1 while reforming
    double intensity = 0.0;     // 0 ... 1, how strongly the music drives the animation
    bool withoutAudio = false;  // draw without audio features
};

/** What buildTavroInsight carries from one call to the next. The times are on the
    caller's millisecond counter (the one it passes as nowMs). */
struct TavroInsightMemory
{
    std::optional<std::string> lastTrackId;
    int64_t lastTransitionSerial = 0;
    double unwindUntilMs = 0.0;
    double reformUntilMs = 0.0;
    TavroFlowState stage = TavroFlowState::dormant; // written, never read
    int32_t direction = 1;                          // written, never read
};

/** The playback of the moment as the controller sees it. */
struct TavroInsightInput
{
    /** Taken from the session's engine state, when there is one (in any mode). */
    struct Engine
    {
        int32_t direction = 1;
        int64_t bendRemaining = 0;
    };

    /** Taken from the session's last engine step, when it is valid. */
    struct Step
    {
        double multiplier = 0.0;
    };

    PlaybackMode mode = PlaybackMode::single;
    bool isPlaying = false;
    bool loading = false;
    std::optional<std::string> currentTrackId;
    double positionSeconds = 0.0;
    double lengthSeconds = 0.0;
    bool analyserRunning = false;
    bool reducedMotion = false;
    std::optional<Engine> engine;
    std::optional<Step> lastStep;
    int64_t transitionSerial = 0;
    TransitionKind transitionKind = TransitionKind::track;
    std::optional<std::string> transitionTrackId;
    double nowMs = 0.0; // a monotonic millisecond counter
};

struct TavroInsight
{
    TavroInsightMemory memory;
    FlowPresentation presentation;
};

/** How long the flow unwinds after a skip, and reforms after the current track changes. */
inline constexpr double unwindWindowMs = 450.0;
inline constexpr double reformWindowMs = 700.0;

/** The presentation for this moment, and the memory to pass to the next call.
    Pure: the same memory and input always give the same result. */
[[nodiscard]] TavroInsight buildTavroInsight (const TavroInsightMemory& previous, const TavroInsightInput& input);

/** The status line's text for a flow state. A negative bend count prints as 0. */
[[nodiscard]] std::string tavroStatusLabel (TavroFlowState stage, PlaybackMode mode, bool tavroActive,
                                            int32_t direction, int64_t bendRemaining);

/** "dormant" ... "fallback"; values outside 1 ... 6 read "dormant". */
[[nodiscard]] std::string tavroFlowStateName (TavroFlowState stage);
[[nodiscard]] std::optional<TavroFlowState> parseTavroFlowState (const std::string& name);

/** "skip" for skip, "ended" for ended and "track" for everything else. */
[[nodiscard]] std::string transitionReasonName (TransitionKind kind);
[[nodiscard]] std::optional<TransitionKind> parseTransitionKind (const std::string& name);

} // namespace tavro
