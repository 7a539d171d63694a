/*
 * Checks the names given to playback enums, the parsing of a mode name back into its enum, and the
 * rule for when listening counts as a play. Naming falls back to a default for a value outside the
 * enum, while parsing gives no value for a text it does not know.
 */
#include "core/playback/PlaybackVocabulary.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavro
{
namespace
{

TEST (PlaybackVocabulary, namesModesReasonsAndPlayerStates)
{
    EXPECT_EQ (playbackModeName (PlaybackMode::single), "single");
    EXPECT_EQ (playbackModeName (PlaybackMode::ordered), "ordered");
    EXPECT_EQ (playbackModeName (PlaybackMode::tavro), "tavro");
    // The fallback is itself a name that parsePlaybackMode accepts.
    EXPECT_EQ (playbackModeName (static_cast<PlaybackMode> (9)), "single");

    EXPECT_EQ (advanceReasonName (AdvanceReason::ended), "ended");
    EXPECT_EQ (advanceReasonName (AdvanceReason::skip), "skip");
    EXPECT_EQ (advanceReasonName (static_cast<AdvanceReason> (-3)), "ended");

    // Listed in the enum's numeric order, since the loop casts the index; a ninth state needs an
    // entry here and moves the out-of-range check on 8.
    const char* const stateNames[] = { "idle", "loading", "ready", "playing",
                                       "paused", "seeking", "transitioning", "error" };
    for (int32_t value = 0; value < 8; ++value)
        EXPECT_EQ (playerStateName (static_cast<app::PlayerState> (value)), stateNames[value]);
    EXPECT_EQ (playerStateName (static_cast<app::PlayerState> (8)), "idle");

}

TEST (PlaybackVocabulary, parsesOnlyTheExactModeNames)
{
    EXPECT_EQ (parsePlaybackMode ("single"), PlaybackMode::single);
    EXPECT_EQ (parsePlaybackMode ("ordered"), PlaybackMode::ordered);
    EXPECT_EQ (parsePlaybackMode ("tavro"), PlaybackMode::tavro);

    // Neither case nor surrounding whitespace is forgiven, and an empty text does not fall back to
    // single.
    for (const char* text : { "", "Tavro", "shuffle", " single", "ordered\n" })
        EXPECT_FALSE (parsePlaybackMode (text).has_value()) << text;
}

TEST (PlaybackVocabulary, aPlayQualifiesAfterAQuarterOfTheTrackOrThirtySeconds)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case { double listened, length; bool qualifies; };
    // The threshold is the smaller of 30 s and a quarter of the length: 2 s needs 0.5, and 600 s
    // would need 150 but stops at 30. An infinite listened time is refused although it exceeds any
    // threshold.
    const Case cases[] = {
        { 29.9, 0.0, false },   // unknown length: 30 s
        { 30.0, 0.0, true },
        { 30.0, -4.0, true },
        { 29.0, nan, false },
        { 30.0, inf, true },
        { 24.9, 100.0, false }, // a quarter of 100 s
        { 25.0, 100.0, true },
        { 29.9, 600.0, false }, // long tracks stop at 30 s
        { 30.0, 600.0, true },
        { 0.0, 0.0, false },    // nothing heard never qualifies
        { -1.0, 0.0, false },
        { nan, 100.0, false },
        { inf, 100.0, false },
        { 0.5, 2.0, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (hasListenedEnough (c.listened, c.length), c.qualifies) << c.listened << " of " << c.length;

    EXPECT_DOUBLE_EQ (qualifyingListenSeconds (100.0), 25.0);
    EXPECT_DOUBLE_EQ (qualifyingListenSeconds (nan), 30.0);
}

} // namespace
} // namespace tavro
