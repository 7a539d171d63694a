#pragma once

#include "core/infra/JsonValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// The Tavro ordering engine: a seeded walk through a source list of track ids
// in cycles, in which every id is picked exactly once per cycle.
//
// Everything here is a pure function over plain values: the state is taken by
// constant reference and a new value comes back; the generator's state travels
// inside TavroState, so the same state and call always give the same result,
// bit for bit on every machine. Ids are compared as exact byte strings. No
// function holds shared data: call them from any thread on values that thread
// owns.
namespace tavro
{

class IdSet;

/** The whole state of one journey. Field order is also the order of the keys
    of its JSON form. */
struct TavroState
{
    int32_t version = 1;
    uint32_t seed = 0;     // start seed in cycle 1, the drawn seed of each later cycle
    uint32_t rngState = 0; // Mulberry32 generator state
    std::string sourceKey;
    std::vector<std::string> sourceTrackIds;    // the whole source list, as given
    std::vector<std::string> pool;              // not yet picked in this cycle, in source order
    std::vector<std::string> history;           // every pick of the journey, oldest first
    std::vector<std::string> skipped;           // kept by the session; the engine only carries it
    std::vector<std::string> previousCycleTail; // last picks of the previous cycle, held back at the start of this one
    std::optional<std::string> currentTrackId;  // the last pick
    double phase = 0.0;                         // position of the walk on [0, 1)
    int32_t direction = 1;                      // +1 clockwise, -1 counterclockwise
    int64_t fibA = 1;
    int64_t fibB = 2;
    int64_t bendRemaining = 5; // picks left before the direction flips
    int64_t cycleNumber = 1;   // from 1
    int64_t cyclePlayed = 0;   // picks made in the current cycle

    bool operator== (const TavroState&) const = default;
};

struct TavroStartParams
{
    std::vector<std::string> trackIds;
    std::string sourceKey;
    uint32_t seed = 0;
    int32_t direction = 1;
};

struct Mulberry32Step
{
    double value = 0.0; // in [0, 1)
    uint32_t nextState = 0;
};

struct TavroDraw
{
    double value = 0.0;
    TavroState state; // the input with rngState advanced
};

struct TavroStepGeometry
{
    double multiplier = 0.0;
    double displacement = 0.0;
    double turbulence = 0.0;
    int32_t index = 0;
    uint32_t rngState = 0; // after the turbulence draw
    double phase = 0.0;    // the new wrapped phase
};

struct TavroStepResult
{
    TavroState state;
    std::optional<std::string> pick;
    double multiplier = 0.0; // the four geometry fields are zero when nothing was attempted
    double displacement = 0.0;
    double turbulence = 0.0;
    int32_t index = 0;
    bool attempted = false; // a candidate was examined
};

struct TavroPeekResult
{
    std::optional<std::string> pick;
    double multiplier = 0.0;
    double displacement = 0.0;
    double turbulence = 0.0;
    int32_t index = 0;
    bool attempted = false;
};

struct TavroSequencePreview
{
    std::vector<std::string> picks;
    TavroState state;
    std::vector<int32_t> directions; // the direction after each step
};

struct TavroSimulationSummary
{
    int64_t repeatsWithinPasses = 0;
    int64_t boundaryRepeats = 0;
    int64_t clockwiseSteps = 0;
    int64_t counterclockwiseSteps = 0;
    int64_t passes = 0;
};

/** One step of the Mulberry32 generator. */
Mulberry32Step mulberry32 (uint32_t state);

/** One generator step from state.rngState; the state comes back with rngState advanced. */
TavroDraw drawTavroRandom (const TavroState& state);

/** As drawTavroRandom, with the value replaced by floor(value * k). */
TavroDraw drawTavroScaled (const TavroState& state, double k);

/** x wrapped into [0, 1); 0 for infinities and NaN. */
double wrapUnit (double x);

TavroState initTavroState (TavroStartParams params);

/** How many tail ids of the previous cycle are held back: 0 below 2 ids,
    otherwise max(1, ceil(n * 0.1)). */
int64_t tavroCooldownSize (uint64_t sourceSize);

/** True while the candidate is one of the previous cycle's tail ids being
    held back at the start of this cycle and the pool still has another id. */
bool isInTavroCooldown (const TavroState& state, const std::string& candidate);

TavroStepGeometry tavroStepGeometry (const TavroState& state, uint64_t poolSize);

std::pair<int64_t, int64_t> nextFibonacciPair (int64_t a, int64_t b);

/** Moves the pool id at index into the history; an index outside the pool
    returns the state unchanged. */
TavroState takeTavroCandidate (const TavroState& state, int32_t index);

TavroState beginNextTavroCycle (const TavroState& state);

/** One step of the journey; the caller replaces its state with the result's.
    With an empty source list every call starts another cycle and picks nothing. */
TavroStepResult advanceTavroState (const TavroState& state);

/** What advanceTavroState would pick from this state, leaving it untouched.
    Costs no copy of the state. */
TavroPeekResult peekTavroStep (const TavroState& state);

/** The stored text of the state: a compact JSON object of its seventeen fields
    in their order, the lists as arrays of strings and an absent current track as
    null. writeTavroStateJson is the only definition of that text; it is written
    straight to text because a long journey's lists hold hundreds of thousands of
    ids, and building a JSON value of them first costs more than the writing. */
[[nodiscard]] std::string encodeTavroState (const TavroState& state);

/** Appends encodeTavroState (state) to out. */
void writeTavroStateJson (std::string& out, const TavroState& state);

/** The lists of a stored state read apart from its other members, each the
    string elements of its array (in order, with duplicates) that the library
    knows; the pool may hold more (any of its ids outside the source list is
    dropped), and the current track is there when it is a string the library
    knows. */
struct KnownTavroIds
{
    std::vector<std::string> sourceTrackIds;
    std::vector<std::string> pool;
    std::vector<std::string> history;
    std::vector<std::string> skipped;
    std::vector<std::string> previousCycleTail;
    std::optional<std::string> currentTrackId;
};

/** The stored state restricted to the ids the library knows; no state when
    the value is not a version-1 state or none of its source ids is known. */
std::optional<TavroState> decodeTavroState (const JsonValue& value, const std::vector<std::string>& knownIds);
/** The same against a set made of the known ids once, for a caller that reads more
    lists against them. shouldStop, when set, is asked between the steps of the
    reading (each a pass over one list): true gives up with no state. */
std::optional<TavroState> decodeTavroState (const JsonValue& value, const IdSet& knownIds,
                                            const std::function<bool()>& shouldStop = {});
/** The same for a reader that met the lists as it read the text: the value's
    members of the five lists' names only say whether each was an array, and
    its current track is not looked at. */
std::optional<TavroState> decodeTavroState (const JsonValue& value, KnownTavroIds lists,
                                            const std::function<bool()>& shouldStop = {});

/** The string elements of an array that are in knownIds, in order and with
    duplicates; empty for a non-array. */
std::vector<std::string> filterKnownIds (const JsonValue& value, const std::unordered_set<std::string>& knownIds);
std::vector<std::string> filterKnownIds (const JsonValue& value, const std::set<std::string>& knownIds);

/** Diagnostics over a fresh journey (direction +1); the player calls neither. */
TavroSequencePreview previewTavroSequence (const std::vector<std::string>& ids, uint32_t seed, std::string sourceKey);
TavroSimulationSummary simulateTavroCycles (const std::vector<std::string>& ids, int32_t passes, uint32_t seed);

} // namespace tavro
