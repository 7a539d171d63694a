/*
 * Gives the playback enumerations their fixed texts, reads a mode's text back, and decides when a
 * play counts as heard. The functions are stateless; the listening test takes its threshold from
 * the track's length.
 */
#include "core/playback/PlaybackVocabulary.h"

#include <algorithm>
#include <cmath>

namespace tavro
{

std::string playbackModeName (PlaybackMode mode)
{
    // Without a default case, an unknown number leaves the switch and shares the text of single.
    switch (mode)
    {
        case PlaybackMode::ordered: return "ordered";
        case PlaybackMode::tavro:   return "tavro";
        case PlaybackMode::single:  break;
    }
    return "single";
}

// The match is exact and case-sensitive, and unlike the naming direction it has no fallback:
// "Single" gives an empty result.
std::optional<PlaybackMode> parsePlaybackMode (const std::string& name)
{
    if (name == "single")  return PlaybackMode::single;
    if (name == "ordered") return PlaybackMode::ordered;
    if (name == "tavro")   return PlaybackMode::tavro;
    return std::nullopt;
}

std::string advanceReasonName (AdvanceReason reason)
{
    return reason == AdvanceReason::skip ? "skip" : "ended";
}

std::string playerStateName (app::PlayerState state)
{
    using app::PlayerState;

    switch (state)
    {
        case PlayerState::loading:       return "loading";
        case PlayerState::ready:         return "ready";
        case PlayerState::playing:       return "playing";
        case PlayerState::paused:        return "paused";
        case PlayerState::seeking:       return "seeking";
        case PlayerState::transitioning: return "transitioning";
        case PlayerState::error:         return "error";
        case PlayerState::idle:          break;
    }
    return "idle";
}

double qualifyingListenSeconds (double lengthSeconds)
{
    // NaN compares false with 0, so the finiteness test has to catch it.
    if (! std::isfinite (lengthSeconds) || lengthSeconds <= 0.0)
        return 30.0;

    // A 60 s track needs 15 s; from 120 s on, the cap of 30 s holds.
    return std::min (0.25 * lengthSeconds, 30.0);
}

bool hasListenedEnough (double listenedSeconds, double lengthSeconds)
{
    if (! std::isfinite (listenedSeconds) || listenedSeconds <= 0.0)
        return false;

    return listenedSeconds >= qualifyingListenSeconds (lengthSeconds);
}

} // namespace tavro
