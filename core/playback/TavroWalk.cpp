/*
 * Moves a journey forward by one pick. The walk functions work on plain numbers alone, which lets
 * CodedJourney take the same steps without a TavroState. advanceTavroStateInPlace loads those
 * numbers from the state, refills an empty pool and begins a cycle, chooses and removes a pick,
 * then writes the numbers back and extends the history. The order of the generator draws decides
 * the picks, so it must stay the same for a seed to give the same journey.
 */
#include "core/playback/TavroWalk.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace tavro
{
namespace walk
{
    // Must mirror storeScalars: a number carried by just one of the two would be lost between
    // picks.
    Scalars scalarsOf (const TavroState& state)
    {
        Scalars s;
        s.seed = state.seed;
        s.rngState = state.rngState;
        s.phase = state.phase;
        s.direction = state.direction;
        s.fibA = state.fibA;
        s.fibB = state.fibB;
        s.bendRemaining = state.bendRemaining;
        s.cycleNumber = state.cycleNumber;
        s.cyclePlayed = state.cyclePlayed;
        return s;
    }

    void storeScalars (const Scalars& s, TavroState& state)
    {
        state.seed = s.seed;
        state.rngState = s.rngState;
        state.phase = s.phase;
        state.direction = s.direction;
        state.fibA = s.fibA;
        state.fibB = s.fibB;
        state.bendRemaining = s.bendRemaining;
        state.cycleNumber = s.cycleNumber;
        state.cyclePlayed = s.cyclePlayed;
    }

    Attempt attemptGeometry (Scalars& s, size_t poolSize)
    {
        Attempt a;
        // Lies between 1.1 and 1.8; a fibA of 1 gives 1.2.
        a.multiplier = static_cast<double> (s.fibA % 8) / 10.0 + 1.1;

        // Treating an empty pool as 1 keeps the modulo and the divisions defined.
        const double d = static_cast<double> (std::max<size_t> (poolSize, 1));
        const auto whole = static_cast<int64_t> (std::trunc (d));
        a.displacement = static_cast<double> ((s.fibB % whole) + 1) / d;

        const auto draw = mulberry32 (s.rngState);
        // Shifts the phase by at most half a pool place either way.
        a.turbulence = (draw.value - 0.5) / d;
        s.rngState = draw.nextState;

        double phase;
        // With phase 0.2, fibA 1, fibB 2, 10 ids in the pool and a draw of 0.5, this gives 0.24 +
        // 0.3 + 0 = 0.54 and so index 5.
        if (s.direction == 1)
            phase = s.phase * a.multiplier + a.displacement + a.turbulence;
        else
            phase = (s.phase - a.displacement + a.turbulence) / a.multiplier;
        s.phase = wrapUnit (phase);

        double index = std::floor (s.phase * d);
        // Written as a negation so that a NaN also ends up at 0. The min below covers a product
        // that rounds up to d.
        if (! (index > 0.0))
            index = 0.0;
        index = std::min (index, d - 1.0);
        a.index = static_cast<int32_t> (index);
        return a;
    }

    void takeScalars (Scalars& s)
    {
        const auto pair = nextFibonacciPair (s.fibA, s.fibB);
        s.fibA = pair.first;
        s.fibB = pair.second;

        // A bendRemaining of 5 lasts for five picks, and the fifth one turns the direction.
        if (s.bendRemaining - 1 > 0)
        {
            s.bendRemaining -= 1;
        }
        else
        {
            s.direction = s.direction == 1 ? -1 : 1;
            const auto draw = mulberry32 (s.rngState);
            s.rngState = draw.nextState;
            // Gives 2 to 10 picks until the next turn, using the pair already advanced above: a
            // draw of 0.5 and a fibB of 21 make 1 + 0 + 2 = 3.
            s.bendRemaining = static_cast<int64_t> (std::floor (draw.value * 3.0)) + (s.fibB % 7) + 2;
        }

        s.cyclePlayed += 1;
    }

    void beginCycleScalars (Scalars& s)
    {
        const auto draw = mulberry32 (s.rngState);
        // Turns the draw back into a 32-bit whole number for the new seed, from which the cycle's
        // first phase and generator state follow.
        const double x = std::floor (draw.value * 4294967296.0);
        auto seed = static_cast<uint32_t> (static_cast<uint64_t> (x));
        if (seed == 0)
            seed = 1;

        s.seed = seed;
        const auto first = mulberry32 (seed);
        s.phase = first.value;
        s.rngState = first.nextState;

        s.direction = s.direction == 1 ? -1 : 1;
        s.fibA = 1;
        s.fibB = 2;
        s.bendRemaining = 5;
        s.cycleNumber += 1;
        s.cyclePlayed = 0;
    }

    void drawFreshPhase (Scalars& s, bool historyEmpty)
    {
        // Applies to a journey's very first pick alone, and a phase that is already set is kept.
        // Later cycles get theirs from beginCycleScalars.
        if (s.cyclePlayed == 0 && historyEmpty && s.phase == 0.0)
        {
            const auto draw = mulberry32 (s.rngState);
            s.phase = draw.value;
            s.rngState = draw.nextState;
        }
    }
} // namespace walk

namespace
{
    using IdSpan = std::span<const std::string>;

    bool contains (IdSpan list, const std::string& id)
    {
        return std::find (list.begin(), list.end(), id) != list.end();
    }

    // The last picks of the history that a new cycle holds back.
    IdSpan cycleTail (const std::vector<std::string>& history, int64_t cooldownSize)
    {
        // The result is a view into history and must be copied before history grows. With a
        // cooldown of 3 and 10 picks it covers entries 7 to 9.
        const auto size = static_cast<int64_t> (history.size());
        if (cooldownSize == 0 || size <= cooldownSize)
            return IdSpan (history);

        return IdSpan (history).subspan (static_cast<size_t> (size - cooldownSize));
    }

    walk::Attempt choose (walk::Scalars& scalars, IdSpan pool, IdSpan tail, int64_t cooldownSize)
    {
        return walk::chooseCandidate (
            scalars, pool.size(), cooldownSize,
            [&] (int32_t index) { return contains (tail, pool[static_cast<size_t> (index)]); },
            [&]
            {
                return std::any_of (pool.begin(), pool.end(),
                                    [&] (const std::string& id) { return ! contains (tail, id); });
            });
    }

    TavroPeekResult resultOf (const walk::Attempt& attempt, std::string pick)
    {
        TavroPeekResult result;
        result.pick = std::move (pick);
        result.multiplier = attempt.multiplier;
        result.displacement = attempt.displacement;
        result.turbulence = attempt.turbulence;
        result.index = attempt.index;
        result.attempted = true;
        return result;
    }
} // namespace

TavroPeekResult advanceTavroStateInPlace (TavroState& state)
{
    const int64_t cooldownSize = tavroCooldownSize (state.sourceTrackIds.size());
    auto scalars = walk::scalarsOf (state);

    if (state.pool.empty())
    {
        const auto tail = cycleTail (state.history, cooldownSize);
        state.previousCycleTail.assign (tail.begin(), tail.end());
        state.pool = state.sourceTrackIds;
        state.currentTrackId.reset();
        walk::beginCycleScalars (scalars);
    }

    // Still empty after the refill means the source has no ids. The begun cycle is stored all the
    // same, and the result reports no attempt.
    if (state.pool.empty())
    {
        walk::storeScalars (scalars, state);
        return {};
    }

    walk::drawFreshPhase (scalars, state.history.empty());

    const auto attempt = choose (scalars, state.pool, state.previousCycleTail, cooldownSize);

    const auto at = state.pool.begin() + attempt.index;
    std::string pick = std::move (*at);
    // Erasing keeps the order of the remaining ids, which RankedPool relies on to find the same
    // pick by rank.
    state.pool.erase (at);

    walk::takeScalars (scalars);
    walk::storeScalars (scalars, state);

    // The history and the current id take copies first, because the last line moves the text away.
    state.history.push_back (pick);
    state.currentTrackId = pick;
    return resultOf (attempt, std::move (pick));
}

} // namespace tavro
