/*
 * Produces the flow summary and the lab report of a journey, either from its whole history at once
 * or step by step, and simulates a comparison with uniform random picks. Both routes hand their
 * repeat counts to summaryOf and reportOf, which take the remaining numbers from the state. The
 * free functions rescan the history, while TavroJourneyStats keeps running counters that catchUp
 * must bring up to date before they are read. The comparison turns ids into integer codes, runs a
 * CodedJourney and a plain generator side by side, and feeds both streams of picks to
 * CodedRepeats.
 */
#include "core/playback/TavroLabStats.h"

#include "core/playback/TavroWalk.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

namespace tavro
{
namespace
{
    // The parts of the summary and the report that do not depend on how the
    // history statistics were counted, so that the recomputing functions and
    // TavroJourneyStats give the same numbers by construction.

    TavroFlowSummary summaryOf (const TavroState& state, double momentum, int64_t uniqueTracks,
                                const RepeatStats& historyStats, int64_t repeatsThisCycle)
    {
        TavroFlowSummary s;
        s.direction = state.direction;
        s.cycle = state.cycleNumber;
        s.cyclePlayed = state.cyclePlayed;
        s.sourceSize = static_cast<int64_t> (state.sourceTrackIds.size());
        s.tracksPlayed = static_cast<int64_t> (state.history.size());
        s.uniqueTracks = uniqueTracks;
        s.repeatsThisCycle = repeatsThisCycle;
        s.poolSize = static_cast<int64_t> (state.pool.size());
        s.averageReturn = historyStats.averageDistance;

        // Falls as more of the bend remains: 1 at 0 or below, 0.75 with 3 left (1 - 3 / 12), and 0
        // from 12 upwards, where the min keeps it from going negative.
        const double bendTerm = state.bendRemaining <= 0
                                    ? 1.0
                                    : 1.0 - std::min (static_cast<double> (state.bendRemaining) / 12.0, 1.0);
        const double playedFraction = s.sourceSize > 0
                                          ? static_cast<double> (s.cyclePlayed) / static_cast<double> (s.sourceSize)
                                          : 0.0;
        // The weights add up to 1, so inputs within 0 ... 1 give a score in the same range.
        // Momentum 0.5, a bendRemaining of 3 and half the source played give 0.275 + 0.1875 + 0.1
        // = 0.5625.
        const double score = 0.55 * momentum + 0.25 * bendTerm + 0.2 * playedFraction;
        // The finite test is needed besides the clamp, because std::clamp would pass a NaN
        // momentum straight through.
        s.flowScore = std::isfinite (score) ? std::clamp (score, 0.0, 1.0) : 0.0;
        return s;
    }

    TavroLabReport reportOf (const TavroLabInput& input, int64_t uniqueTracks, const RepeatStats& historyStats,
                             double artistAverage)
    {
        const auto& state = *input.state;

        TavroLabReport r;
        r.seed = state.seed;
        r.generatorState = state.rngState;
        r.cycle = state.cycleNumber;
        r.fibA = state.fibA;
        r.fibB = state.fibB;
        r.direction = state.direction;
        r.bendRemaining = state.bendRemaining;

        // Without a valid last step these three values keep the report's defaults of 0.
        if (input.lastStep.valid)
        {
            r.multiplier = input.lastStep.multiplier;
            r.displacement = input.lastStep.displacement;
            r.turbulence = input.lastStep.turbulence;
        }

        r.phase = state.phase;
        r.poolSize = static_cast<int64_t> (state.pool.size());
        r.sourceSize = static_cast<int64_t> (state.sourceTrackIds.size());
        r.tracksPlayed = static_cast<int64_t> (state.history.size());
        r.uniqueTracks = uniqueTracks;
        r.skips = static_cast<int64_t> (state.skipped.size());
        if (r.tracksPlayed > 0)
            r.skipRate = static_cast<double> (r.skips) / static_cast<double> (r.tracksPlayed);

        r.averageRepeatDistance = historyStats.averageDistance;
        r.minimumRepeatDistance = historyStats.minimumDistance;
        r.averageArtistRepeatDistance = artistAverage;
        r.sessionDurationSeconds = input.sessionDurationSeconds;
        r.cooldownSize = tavroCooldownSize (static_cast<uint64_t> (r.sourceSize));

        if (r.sourceSize > 0)
        {
            // cycleNumber counts the running cycle too, hence the minus one.
            const double finished = static_cast<double> (state.cycleNumber - 1);
            // Finished cycles are set against all cycles, the running one counted as a fraction:
            // in cycle 3 with 5 of 10 played the rate is 2 / 2.5 = 0.8. During the first cycle
            // finished is 0, and so is the rate.
            const double cycles = finished + static_cast<double> (state.cyclePlayed) / static_cast<double> (r.sourceSize);
            if (cycles > 0.0)
                r.cycleCompletionRate = finished / std::max (cycles, 1.0);
        }

        return r;
    }

    // Final step shared by the repeat counters here. They keep whole-number sums and divide once,
    // at this point, so counting entry by entry and recounting the full history give exactly the
    // same average.
    RepeatStats statsFrom (int64_t repeats, int64_t distanceSum, int64_t minimumDistance)
    {
        RepeatStats stats;
        stats.repeats = repeats;
        if (repeats > 0)
        {
            stats.averageDistance = static_cast<double> (distanceSum) / static_cast<double> (repeats);
            stats.minimumDistance = static_cast<double> (minimumDistance);
        }
        return stats;
    }

    // Returns one text per history entry in the same order, so artist distances are measured in
    // history positions. An unknown artist stays in as an empty text; dropping it would pull the
    // entries around it closer together.
    std::vector<std::string> artistsOf (const std::vector<std::string>& history,
                                        const std::function<std::string (const std::string&)>& artistOf)
    {
        std::vector<std::string> artists;
        artists.reserve (history.size());
        for (const auto& id : history)
            artists.push_back (artistOf (id));
        return artists;
    }
} // namespace

RepeatStats repeatDistanceStats (const std::vector<std::string>& ids)
{
    // The keys are views into ids, so the texts must stay in place while the map is in use. Only
    // numbers leave this function, which is why a caller may pass a temporary list.
    std::unordered_map<std::string_view, int64_t> lastSeen;
    lastSeen.reserve (ids.size());

    int64_t repeats = 0, distanceSum = 0, minimumDistance = 0;
    for (size_t j = 0; j < ids.size(); ++j)
    {
        // The position still moves past an empty id. For a, b, a, empty, b the distances are 2 for
        // a and 4 - 1 = 3 for b, which gives an average of 2.5 and a minimum of 2.
        if (ids[j].empty())
            continue;

        const auto position = static_cast<int64_t> (j);
        auto [seen, isNew] = lastSeen.try_emplace (ids[j], position);
        if (! isNew)
        {
            const int64_t distance = position - seen->second;
            // The initial 0 is not a distance, so the first repeat replaces it; a plain min would
            // stay at 0. This must be decided before repeats is raised.
            minimumDistance = repeats == 0 ? distance : std::min (minimumDistance, distance);
            distanceSum += distance;
            ++repeats;
            // The next distance runs from this occurrence, not from the first one.
            seen->second = position;
        }
    }

    return statsFrom (repeats, distanceSum, minimumDistance);
}

int64_t countUniqueIds (const std::vector<std::string>& ids)
{
    const std::unordered_set<std::string_view> distinct (ids.begin(), ids.end());
    return static_cast<int64_t> (distinct.size());
}

std::vector<std::string> currentCycleSlice (const TavroState& state)
{
    if (state.cyclePlayed <= 0 || state.history.empty())
        return {};

    // The min keeps the start iterator within the list if cyclePlayed exceeds the history. With 12
    // entries and a cyclePlayed of 5, entries 7 to 11 are returned.
    const auto length = std::min (static_cast<size_t> (state.cyclePlayed), state.history.size());
    return { state.history.end() - static_cast<std::ptrdiff_t> (length), state.history.end() };
}

TavroFlowSummary tavroFlowSummary (const TavroState* state, double audioMomentum)
{
    if (state == nullptr)
        return {};

    return summaryOf (*state, audioMomentum, countUniqueIds (state->history),
                      repeatDistanceStats (state->history),
                      repeatDistanceStats (currentCycleSlice (*state)).repeats);
}

TavroLabReport fillTavroLabStats (const TavroLabInput& input)
{
    if (input.state == nullptr)
        return {};

    const auto& history = input.state->history;
    // This route calls artistOf for each history entry, repeated ids included, unlike the cached
    // lookup in catchUpArtists.
    const double artistAverage = input.artistOf ? repeatDistanceStats (artistsOf (history, input.artistOf)).averageDistance
                                                : 0.0;
    return reportOf (input, countUniqueIds (history), repeatDistanceStats (history), artistAverage);
}

//==============================================================================
namespace
{
    // The pool of the comparison's journey: source positions in source order, of
    // which the journey picks the one at a given rank. A Fenwick tree over the
    // positions finds and removes that rank in logarithmic time, where a list
    // would move half the pool on every pick.
    class RankedPool
    {
    public:
        // The tree counts its slots from 1, so it needs one more than there are positions; slot 0
        // stays unused.
        explicit RankedPool (size_t size) : tree (size + 1, 0)
        {
            // Finds the largest power of two not above size, which is the first stride of
            // positionAt: 8 for a size of 10. For sizes 0 and 1 it stays at 1.
            for (highestBit = 1; highestBit * 2 <= size; highestBit *= 2) {}
        }

        void fill()
        {
            const size_t size = tree.size() - 1;
            // Slot i covers as many positions as the value of its lowest set bit, which is i & (~i
            // + 1). With nothing removed, that is also its count: slot 6 covers two positions and
            // holds 2.
            for (size_t i = 1; i <= size; ++i)
                tree[i] = static_cast<int32_t> (i & (~i + 1)); // every position present
            remaining = size;
        }

        [[nodiscard]] size_t size() const { return remaining; }

        // The source position holding the given rank (0-based) among those left.
        [[nodiscard]] size_t positionAt (size_t rank) const
        {
            // Halves the stride at each turn and steps over a block when all of it lies before the
            // wanted rank. With 4 positions of which position 1 is gone, rank 1 steps over slot 2
            // (count 1), stops before slot 3 and yields position 2. The rank must be below size().
            size_t position = 0;
            auto left = static_cast<int64_t> (rank);
            for (size_t step = highestBit; step > 0; step /= 2)
            {
                const size_t next = position + step;
                if (next < tree.size() && tree[next] <= left)
                {
                    position = next;
                    left -= tree[next];
                }
            }
            return position; // 1-based tree index minus one
        }

        void remove (size_t position)
        {
            // Visits the slots that cover the position, climbing by the lowest set bit. The
            // position must still be present, or the counts fall out of step with remaining.
            for (size_t i = position + 1; i < tree.size(); i += i & (~i + 1))
                --tree[i];
            --remaining;
        }

    private:
        std::vector<int32_t> tree;
        size_t highestBit = 1;
        size_t remaining = 0;
    };

    // The comparison runs its own journey over small integers instead of a
    // TavroState: each distinct id text gets a code, the pool is a ranked set of
    // source positions, and the cooldown reads flags instead of scanning lists.
    // It takes exactly the engine's steps (same generator, geometry, cooldown and
    // cycles), so its picks are the engine's picks.
    class CodedJourney
    {
    public:
        // Keeps a reference to codeOfPosition, which must outlive the journey. The first cycle is
        // set up here with a full pool and no tail, so all positions count as outside the tail,
        // and beginCycle first runs when that pool is used up.
        CodedJourney (const std::vector<int32_t>& codeOfPosition, int32_t codeCount, uint32_t seed)
            : codes (codeOfPosition),
              inTail (static_cast<size_t> (codeCount), 0),
              cooldownSize (tavroCooldownSize (codeOfPosition.size())),
              pool (codeOfPosition.size())
        {
            scalars.seed = seed;
            scalars.rngState = seed;
            pool.fill();
            outsideTail = pool.size();
        }

        // One step; the code of the pick.
        int32_t step()
        {
            if (pool.size() == 0)
                beginCycle();

            // Comes after the cycle change and before the choice, as in advanceTavroStateInPlace.
            // All draws share one generator, so a different order would change the picks that
            // follow.
            walk::drawFreshPhase (scalars, picks == 0);

            // The index of an attempt is a rank among the positions left, not a source position,
            // so it must go through the pool before a code can be read. The first callback tells
            // whether that candidate is in the tail, the second whether the pool still holds one
            // that is not.
            const auto attempt = walk::chooseCandidate (
                scalars, pool.size(), cooldownSize,
                [this] (int32_t index) { return inTail[codeAt (static_cast<size_t> (index))] != 0; },
                [this] { return outsideTail > 0; });

            const auto position = pool.positionAt (static_cast<size_t> (attempt.index));
            const int32_t code = codes[position];
            pool.remove (position);
            // Kept in step with the pool so that the second callback is a single comparison
            // instead of a scan.
            if (inTail[static_cast<size_t> (code)] == 0)
                --outsideTail;

            walk::takeScalars (scalars);
            // Used as a ring: pick number p lands in slot p modulo the size and overwrites the
            // pick made one source length earlier.
            recent[picks % recent.size()] = code;
            ++picks;
            return code;
        }

    private:
        size_t codeAt (size_t rank) const { return static_cast<size_t> (codes[pool.positionAt (rank)]); }

        void beginCycle()
        {
            // The old flags must come down while tail still lists them; once it is rebuilt,
            // nothing else records which ones were set.
            for (auto code : tail)
                inTail[static_cast<size_t> (code)] = 0;

            const auto k = static_cast<size_t> (cooldownSize);
            // Same rule as cycleTail: all picks if the cooldown is 0 or not yet exceeded,
            // otherwise the last k. With k = 2 after 5 picks, picks 3 and 4 (counted from 0) form
            // the tail.
            const size_t count = (k == 0 || picks <= k) ? picks : k;
            tail.clear();
            for (size_t i = picks - count; i < picks; ++i)
                tail.push_back (recent[i % recent.size()]);

            for (auto code : tail)
                inTail[static_cast<size_t> (code)] = 1;

            pool.fill();
            // Counts positions rather than distinct codes, because an id listed twice fills two
            // places in the pool and these leave it one at a time.
            outsideTail = 0;
            for (auto code : codes)
                if (inTail[static_cast<size_t> (code)] == 0)
                    ++outsideTail;

            walk::beginCycleScalars (scalars);
        }

        const std::vector<int32_t>& codes;
        std::vector<char> inTail;
        const int64_t cooldownSize;
        walk::Scalars scalars;
        RankedPool pool;
        size_t outsideTail = 0; // pool positions whose id is not in the tail
        std::vector<int32_t> tail;

        // The last picks, enough for the next cycle's tail (the whole history
        // while it is no longer than the cooldown, which a cycle always outgrows).
        std::vector<int32_t> recent = std::vector<int32_t> (std::max<size_t> (codes.size(), 1));
        size_t picks = 0;
    };

    // Repeat statistics of one stream of picks, over all of it and within each
    // pass, counted as the picks arrive.
    class CodedRepeats
    {
    public:
        // In both tables -1 means not seen yet, which works because positions and passes count
        // from 0.
        CodedRepeats (int32_t codeCount, int32_t emptyCode)
            : lastSeen (static_cast<size_t> (codeCount), -1),
              passSeen (static_cast<size_t> (codeCount), -1),
              skip (emptyCode) {}

        void add (int32_t code, int64_t position, int64_t pass)
        {
            // The caller advances the position for a skipped pick too, as repeatDistanceStats does
            // for empty ids. Without an empty text in the list skip is -1, which equals no code.
            if (code == skip)
                return;

            auto& seen = lastSeen[static_cast<size_t> (code)];
            if (seen >= 0)
            {
                const int64_t distance = position - seen;
                minimumDistance = repeats == 0 ? distance : std::min (minimumDistance, distance);
                distanceSum += distance;
                ++repeats;
            }
            seen = position;

            auto& seenInPass = passSeen[static_cast<size_t> (code)];
            // Storing the pass number saves clearing the table between passes. A code picked twice
            // in pass 0 and once in pass 1 makes 2 repeats overall but 1 within a pass.
            if (seenInPass == pass)
                ++repeatsInPasses;
            seenInPass = pass;
        }

        [[nodiscard]] RepeatStats all() const { return statsFrom (repeats, distanceSum, minimumDistance); }
        [[nodiscard]] int64_t inPasses() const { return repeatsInPasses; }

    private:
        std::vector<int64_t> lastSeen;
        std::vector<int64_t> passSeen;
        const int32_t skip;
        int64_t repeats = 0, distanceSum = 0, minimumDistance = 0, repeatsInPasses = 0;
    };
} // namespace

TavroComparison compareTavroWithShuffle (const std::vector<std::string>& ids, int32_t passes, uint32_t seed)
{
    TavroComparison result;
    if (ids.size() < 2 || passes < 1)
        return result;

    std::unordered_map<std::string_view, int32_t> codeOfText;
    codeOfText.reserve (ids.size());
    std::vector<int32_t> codes;
    codes.reserve (ids.size());
    // Codes follow the order of first appearance, so a, b, a becomes 0, 1, 0. Equal texts share a
    // code, so an id listed twice counts as a repeat even within one cycle.
    for (const auto& id : ids)
        codes.push_back (codeOfText.try_emplace (id, static_cast<int32_t> (codeOfText.size())).first->second);

    const auto codeCount = static_cast<int32_t> (codeOfText.size());
    const auto empty = codeOfText.find (std::string_view());
    const int32_t emptyCode = empty != codeOfText.end() ? empty->second : -1;

    CodedJourney journey (codes, codeCount, seed);
    CodedRepeats tavroRepeats (codeCount, emptyCode), shuffleRepeats (codeCount, emptyCode);
    // Starts from the journey's seed but advances separately, so neither stream's draws disturb
    // the other.
    uint32_t generator = seed;
    const auto n = static_cast<double> (ids.size());

    int64_t position = 0;
    // The position runs on across passes, so distances over a pass boundary count as well. A pass
    // makes as many picks as the journey's pool has places, so it coincides with one cycle.
    for (int64_t pass = 0; pass < passes; ++pass)
        for (size_t i = 0; i < ids.size(); ++i, ++position)
        {
            tavroRepeats.add (journey.step(), position, pass);

            const auto draw = mulberry32 (generator);
            generator = draw.nextState;
            // Scales the draw to an index from 0 to n - 1; the min covers a product that rounds up
            // to n. Nothing is removed after a pick, so an id can come up again within the same
            // pass.
            const auto pick = std::min (n - 1.0, std::floor (n * draw.value));
            shuffleRepeats.add (codes[static_cast<size_t> (pick)], position, pass);
        }

    const auto tavroAll = tavroRepeats.all();
    const auto shuffleAll = shuffleRepeats.all();
    result.tavroAverageReturn = tavroAll.averageDistance;
    result.tavroClosestReturn = tavroAll.minimumDistance;
    result.shuffleAverageReturn = shuffleAll.averageDistance;
    result.shuffleClosestReturn = shuffleAll.minimumDistance;
    result.tavroRepeatsInCycle = tavroRepeats.inPasses();
    result.shuffleRepeatsInCycle = shuffleRepeats.inPasses();
    result.selectionsCompared = position;
    return result;
}

//==============================================================================
void TavroJourneyStats::RepeatTally::repeatAfter (int64_t distance)
{
    // Same arithmetic as repeatDistanceStats, including the first distance replacing the initial
    // 0, so that both routes agree.
    minimumDistance = repeats == 0 ? distance : std::min (minimumDistance, distance);
    distanceSum += distance;
    ++repeats;
}

RepeatStats TavroJourneyStats::RepeatTally::stats() const
{
    return statsFrom (repeats, distanceSum, minimumDistance);
}

void TavroJourneyStats::RepeatCounter::add (const std::string& id, int64_t position)
{
    if (id.empty())
    {
        // Noted apart from lastSeen so that distinct() can add one for the empty text, as
        // countUniqueIds does.
        sawEmpty = true;
        return;
    }

    auto [seen, isNew] = lastSeen.try_emplace (id, position);
    if (isNew)
        return;

    repeatAfter (position - seen->second);
    seen->second = position;
}

void TavroJourneyStats::RepeatCounter::clear()
{
    lastSeen.clear();
    // Assigns to the base part alone, which resets the sums and sawEmpty together; lastSeen is
    // outside that part and needs its own clear.
    static_cast<RepeatTally&> (*this) = {};
}

int64_t TavroJourneyStats::RepeatCounter::distinct() const
{
    return static_cast<int64_t> (lastSeen.size()) + (sawEmpty ? 1 : 0);
}

void TavroJourneyStats::HistoryRepeatCounter::add (const std::vector<std::string>& ids, size_t position)
{
    const auto& id = ids[position];
    if (id.empty())
    {
        sawEmpty = true;
        return;
    }

    // Different ids can share a hash, so the callback compares the texts themselves. It reads the
    // earlier text from ids, so stored positions are valid only for the list they were counted
    // from.
    const auto seen = lastSeen.assign (std::hash<std::string_view> {} (id), position,
                                       [&] (size_t earlier) { return ids[earlier] == id; });
    if (seen != PositionIndex::npos)
        repeatAfter (static_cast<int64_t> (position - seen));
}

void TavroJourneyStats::HistoryRepeatCounter::clear()
{
    lastSeen.clear();
    static_cast<RepeatTally&> (*this) = {};
}

int64_t TavroJourneyStats::HistoryRepeatCounter::distinct() const
{
    return static_cast<int64_t> (lastSeen.size()) + (sawEmpty ? 1 : 0);
}

// Drops the counts but keeps artistById, so ids met again in the next journey need no new lookup.
void TavroJourneyStats::reset()
{
    history.clear();
    historyCounted = 0;
    firstCounted.clear();
    lastCounted.clear();

    cycle.clear();
    cycleStart = 0;
    cycleCounted = 0;

    artists.clear();
    artistsCounted = 0;
}

// With artistsCounted back at 0, the next catchUpArtists goes through the whole history again and
// asks for the artists anew. The history and cycle counters do not depend on artists and stay as
// they are.
void TavroJourneyStats::forgetArtists()
{
    artists.clear();
    artistsCounted = 0;
    artistById.clear();
}

void TavroJourneyStats::catchUp (const TavroState& state)
{
    const auto& ids = state.history;

    // Looks at the count, the first entry and the last counted entry, so the test costs the same
    // for a history of any length. The size comparison comes first and keeps ids[historyCounted -
    // 1] within the list. Another journey may agree on all three, which is why the owner has to
    // call reset() when it replaces one.
    const bool replaced = historyCounted > ids.size()
                          || (historyCounted > 0 && (ids.front() != firstCounted || ids[historyCounted - 1] != lastCounted));
    if (replaced)
        reset();

    for (size_t j = historyCounted; j < ids.size(); ++j)
        history.add (ids, j);

    historyCounted = ids.size();
    if (! ids.empty())
    {
        if (firstCounted.empty() || replaced)
            firstCounted = ids.front();
        lastCounted = ids.back();
    }

    // Uses the same bounds as currentCycleSlice, but as a start index instead of a copy.
    const size_t sliceLength = (state.cyclePlayed <= 0 || ids.empty())
                                   ? 0
                                   : std::min (static_cast<size_t> (state.cyclePlayed), ids.size());
    const size_t sliceStart = ids.size() - sliceLength;
    // While a cycle runs, history and cyclePlayed grow together and the start stays put. Going
    // from 10 entries with 10 played to 11 with 1 played moves it from 0 to 10, so the counter
    // restarts and takes in entry 10 alone.
    if (sliceStart != cycleStart || cycleCounted < sliceStart)
    {
        cycle.clear();
        cycleStart = sliceStart;
        cycleCounted = sliceStart;
    }

    for (size_t j = cycleCounted; j < ids.size(); ++j)
        cycle.add (ids, j);

    cycleCounted = ids.size();
}

void TavroJourneyStats::catchUpArtists (const TavroState& state,
                                        const std::function<std::string (const std::string&)>& artistOf)
{
    const auto& ids = state.history;
    // Needs catchUp to have run first, since that is what sets artistsCounted back to 0 after the
    // history was replaced.
    for (size_t j = artistsCounted; j < ids.size(); ++j)
    {
        auto known = artistById.find (ids[j]);
        // An empty answer is stored too, so an unknown artist is not asked for again until
        // forgetArtists().
        if (known == artistById.end())
            known = artistById.emplace (ids[j], artistOf (ids[j])).first;

        artists.add (known->second, static_cast<int64_t> (j));
    }

    artistsCounted = ids.size();
}

TavroFlowSummary TavroJourneyStats::flowSummary (const TavroState* state, double audioMomentum)
{
    // A null state leaves the counters alone, so a later call for the same journey carries on
    // where they stopped.
    if (state == nullptr)
        return {};

    catchUp (*state);
    return summaryOf (*state, audioMomentum, history.distinct(), history.stats(), cycle.stats().repeats);
}

TavroLabReport TavroJourneyStats::labReport (const TavroLabInput& input)
{
    if (input.state == nullptr)
        return {};

    catchUp (*input.state);

    double artistAverage = 0.0;
    // While artistOf is unset the artist counter falls behind; the next report that has it set
    // makes up the gap.
    if (input.artistOf)
    {
        catchUpArtists (*input.state, input.artistOf);
        artistAverage = artists.stats().averageDistance;
    }

    return reportOf (input, history.distinct(), history.stats(), artistAverage);
}

} // namespace tavro
