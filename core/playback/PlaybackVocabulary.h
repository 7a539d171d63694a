#pragma once

#include "core/playback/PlayerState.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavro
{

/** How the current list is played. The names are stored (play history rows,
    engagement events, saved journeys), so they never change. */
enum class PlaybackMode : int32_t
{
    single = 0,
    ordered = 1,
    tavro = 2
};

/** Why the session moves to its next entry. */
enum class AdvanceReason : int32_t
{
    ended = 0, // the track finished
    skip = 1   // the listener asked for the next track
};

/** "single", "ordered" or "tavro"; any value outside the enumeration reads "single". */
[[nodiscard]] std::string playbackModeName (PlaybackMode mode);

/** Accepts exactly the three names playbackModeName gives; anything else is empty. */
[[nodiscard]] std::optional<PlaybackMode> parsePlaybackMode (const std::string& name);

/** "skip" for a skip, "ended" for everything else. */
[[nodiscard]] std::string advanceReasonName (AdvanceReason reason);

/** "loading" ... "error" for 1 to 7, "idle" for anything else. */
[[nodiscard]] std::string playerStateName (app::PlayerState state);

/** Seconds a track must be heard for its play to qualify: a quarter of its length,
    at most 30; 30 when the length is unknown (not finite or not above 0). */
[[nodiscard]] double qualifyingListenSeconds (double lengthSeconds);

/** True when the listened time (finite, above 0) reaches qualifyingListenSeconds. */
[[nodiscard]] bool hasListenedEnough (double listenedSeconds, double lengthSeconds);

} // namespace tavro
