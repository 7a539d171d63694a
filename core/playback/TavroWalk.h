#pragma once

#include "core/playback/TavroEngine.h"

#include <cstddef>
#include <cstdint>

namespace tavro
{

/** One step of the journey, made on the state where it stands: the state ends up
    exactly as advanceTavroState's result state, and the pick and geometry are the
    same, but nothing of the state is copied. The session and the lab step long
    journeys at interactive rates with it. (Peeking needs no copy: the engine's
    peekTavroStep makes none.) */
[[nodiscard]] TavroPeekResult advanceTavroStateInPlace (TavroState& state);

namespace walk
{
    /** The scalar part of a journey's state: everything a step reads and changes
        besides the lists. */
    struct Scalars
    {
        uint32_t seed = 0;
        uint32_t rngState = 0;
        double phase = 0.0;
        int32_t direction = 1;
        int64_t fibA = 1;
        int64_t fibB = 2;
        int64_t bendRemaining = 5;
        int64_t cycleNumber = 1;
        int64_t cyclePlayed = 0;
    };

    [[nodiscard]] Scalars scalarsOf (const TavroState& state);
    void storeScalars (const Scalars& scalars, TavroState& state);

    struct Attempt
    {
        double multiplier = 0.0;
        double displacement = 0.0;
        double turbulence = 0.0;
        int32_t index = 0;
    };

    /** The step geometry over a pool of poolSize ids; the generator and the phase
        advance as they do for the engine's trial state. */
    [[nodiscard]] Attempt attemptGeometry (Scalars& scalars, size_t poolSize);

    /** The scalar part of the engine's take, after the id left the pool: the next
        Fibonacci pair, the bend (and a turn with a new bend when it runs out) and
        one more pick in the cycle. */
    void takeScalars (Scalars& scalars);

    /** The scalar part of the engine's new cycle: a drawn seed, the generator
        restarted from it with the first draw as the phase, the direction turned,
        the pair and the bend reset, the cycle counted. */
    void beginCycleScalars (Scalars& scalars);

    /** A journey that has not moved yet draws its starting phase. */
    void drawFreshPhase (Scalars& scalars, bool historyEmpty);

    /** The engine's candidate loop over a pool of poolSize ids (not empty).
        inTail (index) tells whether the pool id at that index is in the previous
        cycle's tail; poolHasIdOutsideTail () whether any pool id is not. Both
        are asked only while the cooldown can refuse a candidate. */
    template <typename InTail, typename PoolHasIdOutsideTail>
    [[nodiscard]] Attempt chooseCandidate (Scalars& scalars, size_t poolSize, int64_t cooldownSize,
                                           InTail&& inTail, PoolHasIdOutsideTail&& poolHasIdOutsideTail)
    {
        const int64_t attempts = 2 * static_cast<int64_t> (poolSize);
        int outsideTail = -1; // not asked yet

        for (int64_t attempt = 0;; ++attempt)
        {
            const auto geometry = attemptGeometry (scalars, poolSize);

            if (attempt >= attempts - 1)
                return geometry;

            bool refused = false;
            if (cooldownSize > 0 && scalars.cyclePlayed < cooldownSize && inTail (geometry.index))
            {
                if (outsideTail < 0)
                    outsideTail = poolHasIdOutsideTail() ? 1 : 0;
                refused = outsideTail == 1;
            }

            if (! refused)
                return geometry;
        }
    }
} // namespace walk

} // namespace tavro
