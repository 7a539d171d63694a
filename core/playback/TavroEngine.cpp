// The life of a journey, one TavroState throughout:
//
//   fresh      initTavroState: pool = source list, phase 0, nothing picked.
//              The first advanceTavroState draws the starting phase.
//   in cycle   advanceTavroState picks one pool id per call (takeTavroCandidate),
//              steering by phase, the Fibonacci pair and turbulence; the
//              direction flips whenever the bend runs out.
//   cycle end  the pool is empty; the next advanceTavroState calls
//              beginNextTavroCycle first: new seed, full pool, direction
//              flipped, and the last picks kept as previousCycleTail, which
//              the cooldown holds back for the first picks of the new cycle.
//   stored     encodeTavroState / decodeTavroState, against the ids the
//              library still knows.
//
// Every result must be the same double on every machine: the arithmetic below
// is written in the exact order of operations the journey depends on, and the
// project builds without floating-point contraction.

#include "core/playback/TavroEngine.h"

#include "core/playback/IdSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <tuple>

namespace tavro
{

namespace
{
    int32_t flipped (int32_t direction)
    {
        return direction == 1 ? -1 : 1;
    }

    /** The ids of a list as a read-only range, so that a step can look at
        the pool and the tail of a cycle that has not been built yet. */
    struct IdRange
    {
        const std::string* first = nullptr;
        size_t size = 0;

        const std::string* begin() const { return first; }
        const std::string* end() const { return first + size; }
        const std::string& operator[] (size_t i) const { return first[i]; }
    };

    IdRange rangeOf (const std::vector<std::string>& ids) { return { ids.data(), ids.size() }; }

    /** The tail that beginNextTavroCycle keeps: the last k ids of the
        history, or all of it when k is 0 or the history is no longer. */
    IdRange cycleTailOf (const std::vector<std::string>& history, int64_t k)
    {
        if (k == 0 || history.size() <= (uint64_t) k)
            return rangeOf (history);
        return { history.data() + (history.size() - (size_t) k), (size_t) k };
    }

    /** The cooldown test over a pool and a tail, with the tail's membership
        looked up once per step instead of once per pool id; it gives exactly
        what the linear scans of isInTavroCooldown would. */
    class CooldownCheck
    {
    public:
        CooldownCheck (int64_t cooldownSize, int64_t cyclePlayed, IdRange pool, IdRange tail)
            : size (cooldownSize), played (cyclePlayed), poolIds (pool), tailIds (tail)
        {
        }

        bool holdsBack (const std::string& candidate)
        {
            if (size <= 0 || played >= size || std::find (tailIds.begin(), tailIds.end(), candidate) == tailIds.end())
                return false;
            return poolHasIdOutsideTail();
        }

    private:
        bool poolHasIdOutsideTail()
        {
            if (! outsideTailKnown)
            {
                IdSet tail (tailIds.size);
                for (const auto& id : tailIds)
                    tail.insert (id);
                outsideTail = std::any_of (poolIds.begin(), poolIds.end(),
                                           [&] (const std::string& id) { return ! tail.contains (id); });
                outsideTailKnown = true;
            }
            return outsideTail;
        }

        const int64_t size;
        const int64_t played;
        const IdRange poolIds;
        const IdRange tailIds;
        bool outsideTailKnown = false;
        bool outsideTail = false;
    };

    /** The part of a state that the attempts of one step read and move. */
    struct Walk
    {
        uint32_t rngState = 0;
        double phase = 0.0;
        int32_t direction = 1;
        int64_t fibA = 1;
        int64_t fibB = 2;
    };

    Walk walkOf (const TavroState& s)
    {
        return { s.rngState, s.phase, s.direction, s.fibA, s.fibB };
    }

    TavroStepGeometry geometryOf (const Walk& w, uint64_t poolSize)
    {
        TavroStepGeometry g;
        g.multiplier = (double) (w.fibA % 8) / 10.0 + 1.1;

        const double d = (double) std::max<uint64_t> (poolSize, 1);
        g.displacement = (double) ((w.fibB % (int64_t) std::trunc (d)) + 1) / d;

        const auto draw = mulberry32 (w.rngState);
        g.turbulence = (draw.value - 0.5) / d;
        g.rngState = draw.nextState;

        const double moved = w.direction == 1
                                 ? w.phase * g.multiplier + g.displacement + g.turbulence
                                 : (w.phase - g.displacement + g.turbulence) / g.multiplier;
        g.phase = wrapUnit (moved);

        double index = std::floor (g.phase * d);
        if (! (index > 0.0))
            index = 0.0;
        if (index > d - 1.0)
            index = d - 1.0;
        g.index = (int32_t) index;
        return g;
    }

    /** Runs the attempts of one step over a non-empty pool and returns the
        geometry of the accepted one; the walk keeps the generator's and the
        phase's advance of every attempt. The cooldown reads only the pool,
        the tail and the cycle count, which no refused attempt changes. */
    TavroStepGeometry chooseCandidate (Walk& walk, IdRange pool, IdRange tail, int64_t cooldownSize, int64_t cyclePlayed)
    {
        CooldownCheck cooldown (cooldownSize, cyclePlayed, pool, tail);
        const uint64_t attempts = 2 * (uint64_t) pool.size;

        for (uint64_t attempt = 0;; ++attempt)
        {
            const auto geometry = geometryOf (walk, pool.size);
            walk.rngState = geometry.rngState;
            walk.phase = geometry.phase;
            if (attempt + 1 >= attempts || ! cooldown.holdsBack (pool[(size_t) geometry.index]))
                return geometry;
        }
    }

    bool isFreshJourney (const TavroState& s)
    {
        return s.cyclePlayed == 0 && s.history.empty() && s.phase == 0.0;
    }

    void drawStartingPhase (Walk& walk)
    {
        const auto draw = mulberry32 (walk.rngState);
        walk.phase = draw.value;
        walk.rngState = draw.nextState;
    }

    /** The seed, phase and generator state that beginNextTavroCycle draws. */
    struct CycleStart
    {
        uint32_t seed = 1;
        double phase = 0.0;
        uint32_t rngState = 0;
    };

    CycleStart drawCycleStart (uint32_t rngState)
    {
        CycleStart start;
        const auto seedDraw = mulberry32 (rngState);
        const double x = std::floor (seedDraw.value * 4294967296.0);
        start.seed = (uint32_t) x; // value < 1, so x < 2^32
        if (start.seed == 0)
            start.seed = 1;

        const auto phaseDraw = mulberry32 (start.seed);
        start.phase = phaseDraw.value;
        start.rngState = phaseDraw.nextState;
        return start;
    }

    void takeInPlace (TavroState& s, int32_t index)
    {
        if (index < 0 || (size_t) index >= s.pool.size())
            return;

        std::string id = std::move (s.pool[(size_t) index]);
        s.pool.erase (s.pool.begin() + index);

        std::tie (s.fibA, s.fibB) = nextFibonacciPair (s.fibA, s.fibB);

        if (s.bendRemaining - 1 > 0)
        {
            s.bendRemaining -= 1;
        }
        else
        {
            s.direction = flipped (s.direction);
            const auto draw = mulberry32 (s.rngState);
            s.rngState = draw.nextState;
            s.bendRemaining = (int64_t) std::floor (draw.value * 3.0) + (s.fibB % 7) + 2;
        }

        s.history.push_back (id);
        s.currentTrackId = std::move (id);
        s.cyclePlayed += 1;
    }

    void beginNextCycleInPlace (TavroState& s)
    {
        const int64_t k = tavroCooldownSize (s.sourceTrackIds.size());
        const IdRange tail = cycleTailOf (s.history, k);
        s.previousCycleTail.assign (tail.begin(), tail.end());

        const auto start = drawCycleStart (s.rngState);
        s.seed = start.seed;
        s.phase = start.phase;
        s.rngState = start.rngState;

        s.pool = s.sourceTrackIds;
        s.currentTrackId.reset();
        s.direction = flipped (s.direction);
        s.fibA = 1;
        s.fibB = 2;
        s.bendRemaining = 5;
        s.cycleNumber += 1;
        s.cyclePlayed = 0;
    }

    TavroPeekResult outcomeOf (const TavroStepGeometry& g, std::optional<std::string> pick)
    {
        return { std::move (pick), g.multiplier, g.displacement, g.turbulence, g.index, true };
    }

    TavroPeekResult advanceInPlace (TavroState& s)
    {
        if (s.pool.empty())
            beginNextCycleInPlace (s);
        if (s.pool.empty())
            return {};

        Walk walk = walkOf (s);
        if (isFreshJourney (s))
            drawStartingPhase (walk);

        const int64_t k = tavroCooldownSize (s.sourceTrackIds.size());
        const auto geometry = chooseCandidate (walk, rangeOf (s.pool), rangeOf (s.previousCycleTail), k, s.cyclePlayed);
        s.rngState = walk.rngState;
        s.phase = walk.phase;
        takeInPlace (s, geometry.index);
        return outcomeOf (geometry, s.currentTrackId);
    }

    /** The step of advanceInPlace without building its state: a new cycle's
        pool, tail and walk are looked at where they come from. */
    TavroPeekResult peekWithoutCopy (const TavroState& s)
    {
        const int64_t k = tavroCooldownSize (s.sourceTrackIds.size());
        Walk walk = walkOf (s);
        IdRange pool = rangeOf (s.pool);
        IdRange tail = rangeOf (s.previousCycleTail);
        int64_t cyclePlayed = s.cyclePlayed;
        bool fresh = isFreshJourney (s);

        if (pool.size == 0)
        {
            pool = rangeOf (s.sourceTrackIds);
            if (pool.size == 0)
                return {};
            tail = cycleTailOf (s.history, k);
            const auto start = drawCycleStart (s.rngState);
            walk = { start.rngState, start.phase, flipped (s.direction), 1, 2 };
            cyclePlayed = 0;
            fresh = s.history.empty() && start.phase == 0.0;
        }

        if (fresh)
            drawStartingPhase (walk);

        const auto geometry = chooseCandidate (walk, pool, tail, k, cyclePlayed);
        return outcomeOf (geometry, pool[(size_t) geometry.index]);
    }

    bool isKnown (const IdSet& known, const std::string& id) { return known.contains (id); }
    bool isKnown (const std::unordered_set<std::string>& known, const std::string& id) { return known.count (id) != 0; }
    bool isKnown (const std::set<std::string>& known, const std::string& id) { return known.count (id) != 0; }

    template <typename Known>
    std::vector<std::string> filterIds (const JsonValue& value, const Known& known)
    {
        std::vector<std::string> result;
        if (value.kind != JsonKind::array)
            return result;
        for (const auto& element : value.elements)
            if (element.kind == JsonKind::string && isKnown (known, element.text))
                result.push_back (element.text);
        return result;
    }

    bool isFiniteNumber (const JsonValue& v)
    {
        return v.kind == JsonKind::number && std::isfinite (v.number);
    }

    // Counters beyond 2^53 cannot come from a journey and would overflow on
    // conversion or in the arithmetic of later steps; such a stored value is
    // treated as missing.
    bool isCounterInRange (const JsonValue& v)
    {
        constexpr double limit = 9007199254740992.0; // 2^53
        return v.kind == JsonKind::number && v.number >= -limit && v.number <= limit;
    }
} // namespace

//==============================================================================
Mulberry32Step mulberry32 (uint32_t state)
{
    const uint32_t s = state + 0x6D2B79F5u;
    uint32_t t = (s ^ (s >> 15)) * (s | 1u);
    t = t ^ (t + ((t ^ (t >> 7)) * (t | 61u)));
    return { (double) (t ^ (t >> 14)) * 2.3283064365386963e-10, s };
}

TavroDraw drawTavroRandom (const TavroState& state)
{
    const auto step = mulberry32 (state.rngState);
    TavroDraw draw { step.value, state };
    draw.state.rngState = step.nextState;
    return draw;
}

TavroDraw drawTavroScaled (const TavroState& state, double k)
{
    auto draw = drawTavroRandom (state);
    draw.value = std::floor (draw.value * k);
    return draw;
}

double wrapUnit (double x)
{
    if (! std::isfinite (x))
        return 0.0;
    return std::fmod (std::fmod (x, 1.0) + 1.0, 1.0);
}

TavroState initTavroState (TavroStartParams params)
{
    TavroState s;
    s.version = 1;
    s.seed = params.seed;
    s.rngState = params.seed;
    s.sourceKey = std::move (params.sourceKey);
    s.pool = params.trackIds;
    s.sourceTrackIds = std::move (params.trackIds);
    s.direction = params.direction;
    return s;
}

int64_t tavroCooldownSize (uint64_t sourceSize)
{
    if (sourceSize < 2)
        return 0;
    return std::max<int64_t> (1, (int64_t) std::ceil ((double) sourceSize * 0.1));
}

bool isInTavroCooldown (const TavroState& state, const std::string& candidate)
{
    return CooldownCheck (tavroCooldownSize (state.sourceTrackIds.size()), state.cyclePlayed,
                          rangeOf (state.pool), rangeOf (state.previousCycleTail))
        .holdsBack (candidate);
}

TavroStepGeometry tavroStepGeometry (const TavroState& state, uint64_t poolSize)
{
    return geometryOf (walkOf (state), poolSize);
}

std::pair<int64_t, int64_t> nextFibonacciPair (int64_t a, int64_t b)
{
    // Stored pairs are at most 2^53, so the sum cannot overflow; the unsigned
    // sum only keeps a careless caller's arithmetic defined.
    const auto sum = (int64_t) ((uint64_t) a + (uint64_t) b);
    int64_t next = sum % 1000003;
    if (next == 0)
        next = 1;
    return { b, next };
}

TavroState takeTavroCandidate (const TavroState& state, int32_t index)
{
    TavroState s = state;
    takeInPlace (s, index);
    return s;
}

TavroState beginNextTavroCycle (const TavroState& state)
{
    TavroState s = state;
    beginNextCycleInPlace (s);
    return s;
}

TavroStepResult advanceTavroState (const TavroState& state)
{
    TavroStepResult result;
    result.state = state;
    auto outcome = advanceInPlace (result.state);
    result.pick = std::move (outcome.pick);
    result.multiplier = outcome.multiplier;
    result.displacement = outcome.displacement;
    result.turbulence = outcome.turbulence;
    result.index = outcome.index;
    result.attempted = outcome.attempted;
    return result;
}

TavroPeekResult peekTavroStep (const TavroState& state)
{
    return peekWithoutCopy (state);
}

//==============================================================================
std::string encodeTavroState (const TavroState& state)
{
    std::string text;
    writeTavroStateJson (text, state);
    return text;
}

void writeTavroStateJson (std::string& out, const TavroState& s)
{
    const auto number = [&out] (std::string_view key, double value) {
        writeJsonKey (out, key, false);
        writeJsonNumber (out, value);
    };
    const auto list = [&out] (std::string_view key, const std::vector<std::string>& ids) {
        writeJsonKey (out, key, false);
        writeJsonStringArray (out, ids);
    };

    out.push_back ('{');
    writeJsonKey (out, "version", true);
    writeJsonNumber (out, (double) s.version);
    number ("seed", (double) s.seed);
    number ("rngState", (double) s.rngState);
    writeJsonKey (out, "sourceKey", false);
    writeJsonString (out, s.sourceKey);
    list ("sourceTrackIds", s.sourceTrackIds);
    list ("pool", s.pool);
    list ("history", s.history);
    list ("skipped", s.skipped);
    list ("previousCycleTail", s.previousCycleTail);
    writeJsonKey (out, "currentTrackId", false);
    if (s.currentTrackId)
        writeJsonString (out, *s.currentTrackId);
    else
        out += "null";
    number ("phase", s.phase);
    number ("direction", (double) s.direction);
    number ("fibA", (double) s.fibA);
    number ("fibB", (double) s.fibB);
    number ("bendRemaining", (double) s.bendRemaining);
    number ("cycleNumber", (double) s.cycleNumber);
    number ("cyclePlayed", (double) s.cyclePlayed);
    out.push_back ('}');
}

std::vector<std::string> filterKnownIds (const JsonValue& value, const std::unordered_set<std::string>& knownIds)
{
    return filterIds (value, knownIds);
}

std::vector<std::string> filterKnownIds (const JsonValue& value, const std::set<std::string>& knownIds)
{
    return filterIds (value, knownIds);
}

std::optional<TavroState> decodeTavroState (const JsonValue& value, const std::vector<std::string>& knownIds)
{
    return decodeTavroState (value, makeIdSet (knownIds));
}

namespace
{
    /** What a stored state must be before any of its lists is read. */
    bool hasStoredStateShape (const JsonValue& value)
    {
        if (value.kind != JsonKind::object)
            return false;

        const auto& version = value.find ("version");
        if (! isFiniteNumber (version) || std::trunc (version.number) != 1.0)
            return false;

        return isFiniteNumber (value.find ("seed")) && value.find ("sourceKey").isString()
               && value.find ("sourceTrackIds").kind == JsonKind::array && value.find ("pool").kind == JsonKind::array;
    }
} // namespace

std::optional<TavroState> decodeTavroState (const JsonValue& value, const IdSet& known,
                                            const std::function<bool()>& shouldStop)
{
    if (! hasStoredStateShape (value))
        return std::nullopt;

    const auto stopped = [&shouldStop] { return shouldStop && shouldStop(); };
    KnownTavroIds lists;
    lists.sourceTrackIds = filterIds (value.find ("sourceTrackIds"), known);
    if (lists.sourceTrackIds.empty() || stopped())
        return std::nullopt;
    lists.history = filterIds (value.find ("history"), known);
    if (stopped())
        return std::nullopt;
    lists.skipped = filterIds (value.find ("skipped"), known);
    lists.previousCycleTail = filterIds (value.find ("previousCycleTail"), known);
    if (stopped())
        return std::nullopt;
    // A pool id that can stay is one of the source ids, which were found known above.
    lists.pool = filterIds (value.find ("pool"), makeIdSet (lists.sourceTrackIds));

    const auto& current = value.find ("currentTrackId");
    if (current.isString() && known.contains (current.text))
        lists.currentTrackId = current.text;

    return decodeTavroState (value, std::move (lists), shouldStop);
}

std::optional<TavroState> decodeTavroState (const JsonValue& value, KnownTavroIds lists,
                                            const std::function<bool()>& shouldStop)
{
    if (! hasStoredStateShape (value) || lists.sourceTrackIds.empty())
        return std::nullopt;

    const auto stopped = [&shouldStop] { return shouldStop && shouldStop(); };

    TavroState s;
    s.version = 1;
    s.seed = value.find ("seed").asUInt32();
    s.sourceKey = value.find ("sourceKey").text;
    s.sourceTrackIds = std::move (lists.sourceTrackIds);
    s.history = std::move (lists.history);
    s.skipped = std::move (lists.skipped);
    s.previousCycleTail = std::move (lists.previousCycleTail);
    s.currentTrackId = std::move (lists.currentTrackId);

    const auto& direction = value.find ("direction");
    s.direction = isFiniteNumber (direction) && std::trunc (direction.number) == -1.0 ? -1 : 1;

    const auto& phase = value.find ("phase");
    // A phase already on [0, 1) is kept as stored: wrapUnit adds and removes 1,
    // which drops low bits of small phases, and a resumed journey must go on
    // exactly where it stopped.
    if (! isFiniteNumber (phase))
        s.phase = 0.0;
    else if (phase.number >= 0.0 && phase.number < 1.0)
        s.phase = phase.number;
    else
        s.phase = wrapUnit (phase.number);

    const auto decodeFibonacci = [] (const JsonValue& v, int64_t missing)
    {
        if (! isCounterInRange (v))
            return missing;
        const auto n = (int64_t) std::fabs (std::trunc (v.number));
        return n == 0 ? 1 : n;
    };
    s.fibA = decodeFibonacci (value.find ("fibA"), 1);
    s.fibB = decodeFibonacci (value.find ("fibB"), 2);

    const auto& bend = value.find ("bendRemaining");
    s.bendRemaining = isCounterInRange (bend) && bend.number > 0 ? (int64_t) std::trunc (bend.number) : 5;

    const auto& cycleNumber = value.find ("cycleNumber");
    s.cycleNumber = isCounterInRange (cycleNumber) && cycleNumber.number >= 1 ? (int64_t) std::trunc (cycleNumber.number) : 1;

    const auto& rngState = value.find ("rngState");
    s.rngState = isFiniteNumber (rngState) ? rngState.asUInt32() : s.seed;

    const auto& cyclePlayed = value.find ("cyclePlayed");
    s.cyclePlayed = isCounterInRange (cyclePlayed) && cyclePlayed.number >= 0
                        ? (int64_t) std::trunc (cyclePlayed.number)
                        : (int64_t) s.history.size();

    if (stopped())
        return std::nullopt;

    // Only this cycle's picks leave the pool: the history also holds every
    // earlier cycle, and filtering against all of it would drop the rest of a
    // later cycle on restart and bring back tracks heard minutes ago.
    const size_t picksThisCycle = (size_t) std::min<uint64_t> ((uint64_t) s.cyclePlayed, s.history.size());
    IdSet pickedThisCycle (picksThisCycle);
    for (auto it = s.history.end() - (std::ptrdiff_t) picksThisCycle; it != s.history.end(); ++it)
        pickedThisCycle.insert (*it);

    const IdSet source = makeIdSet (s.sourceTrackIds);
    const IdSet skipped = makeIdSet (s.skipped);
    if (stopped())
        return std::nullopt;
    s.pool.reserve (lists.pool.size());
    for (auto& id : lists.pool)
        if (source.contains (id) && (! pickedThisCycle.contains (id) || skipped.contains (id)))
            s.pool.push_back (std::move (id));

    return s;
}

//==============================================================================
TavroSequencePreview previewTavroSequence (const std::vector<std::string>& ids, uint32_t seed, std::string sourceKey)
{
    TavroSequencePreview preview;
    preview.state = initTavroState ({ ids, std::move (sourceKey), seed, 1 });
    for (size_t i = 0; i < ids.size(); ++i)
    {
        auto outcome = advanceInPlace (preview.state);
        if (! outcome.pick)
            break;
        preview.picks.push_back (std::move (*outcome.pick));
        preview.directions.push_back (preview.state.direction);
    }
    return preview;
}

TavroSimulationSummary simulateTavroCycles (const std::vector<std::string>& ids, int32_t passes, uint32_t seed)
{
    TavroSimulationSummary summary;
    if (passes <= 0)
        return summary;
    summary.passes = passes;

    TavroState state = initTavroState ({ ids, "sim", seed, 1 });
    std::optional<std::string> previousPassLast;

    for (int32_t pass = 0; pass < passes; ++pass)
    {
        std::vector<std::string> picks;
        picks.reserve (ids.size());
        for (size_t i = 0; i < ids.size(); ++i)
        {
            const bool clockwise = state.direction == 1;
            auto outcome = advanceInPlace (state);
            if (! outcome.pick)
                break;
            ++(clockwise ? summary.clockwiseSteps : summary.counterclockwiseSteps);
            picks.push_back (std::move (*outcome.pick));
        }

        const std::unordered_set<std::string_view> distinct (picks.begin(), picks.end());
        summary.repeatsWithinPasses += (int64_t) (picks.size() - distinct.size());
        if (! picks.empty() && previousPassLast && picks.front() == *previousPassLast)
            summary.boundaryRepeats += 1;
        previousPassLast = picks.empty() ? std::nullopt : std::optional<std::string> (picks.back());
    }
    return summary;
}

} // namespace tavro
