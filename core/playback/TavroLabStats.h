#pragma once

#include "core/infra/PositionIndex.h"
#include "core/playback/LastTavroStep.h"
#include "core/playback/TavroEngine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavro
{

/** How far apart the repeats of a list lie. Both distances are 0 without a repeat. */
struct RepeatStats
{
    double averageDistance = 0.0;
    double minimumDistance = 0.0;
    int64_t repeats = 0;
};

/** The journey's numbers that travel in every playback snapshot. The defaults are
    the summary without a journey. */
struct TavroFlowSummary
{
    int32_t direction = 1;
    int64_t cycle = 1;
    int64_t cyclePlayed = 0;
    int64_t sourceSize = 0;
    int64_t tracksPlayed = 0;
    int64_t uniqueTracks = 0;
    int64_t repeatsThisCycle = 0;
    int64_t poolSize = 0;
    double averageReturn = 0.0;
    double flowScore = 0.0; // 0 ... 1, shown as the flow's momentum
};

/** What the lab report is made from. */
struct TavroLabInput
{
    const TavroState* state = nullptr; // null without a journey; not owned
    LastTavroStep lastStep;
    double sessionDurationSeconds = 0.0;
    std::function<std::string (const std::string&)> artistOf; // empty text when unknown; may be unset
};

/** The lab statistics of the current journey. The defaults are the report without
    a journey. */
struct TavroLabReport
{
    int32_t algorithmVersion = 1;
    uint32_t seed = 0;
    uint32_t generatorState = 0;
    int64_t cycle = 1;
    int64_t fibA = 1;
    int64_t fibB = 2;
    int32_t direction = 1;
    int64_t bendRemaining = 0;
    double multiplier = 0.0;
    double displacement = 0.0;
    double turbulence = 0.0;
    double phase = 0.0;
    int64_t poolSize = 0;
    int64_t sourceSize = 0;
    int64_t tracksPlayed = 0;
    int64_t uniqueTracks = 0;
    int64_t skips = 0;
    double skipRate = 0.0;
    double averageRepeatDistance = 0.0;
    double averageArtistRepeatDistance = 0.0;
    double minimumRepeatDistance = 0.0;
    double cycleCompletionRate = 0.0;
    double sessionDurationSeconds = 0.0;
    int64_t cooldownSize = 0;
};

/** The Tavro order against independent uniform picks from the same seed. */
struct TavroComparison
{
    double tavroAverageReturn = 0.0;
    double shuffleAverageReturn = 0.0;
    double tavroClosestReturn = 0.0;
    double shuffleClosestReturn = 0.0;
    int64_t tavroRepeatsInCycle = 0;
    int64_t shuffleRepeatsInCycle = 0;
    int64_t selectionsCompared = 0;
};

/** Repeats in a list and their distances in list positions. Empty ids hold a
    position but are never counted or remembered. */
[[nodiscard]] RepeatStats repeatDistanceStats (const std::vector<std::string>& ids);

/** Distinct texts in the list; the empty text counts as one. */
[[nodiscard]] int64_t countUniqueIds (const std::vector<std::string>& ids);

/** The current cycle's picks: the last cyclePlayed entries of the history. */
[[nodiscard]] std::vector<std::string> currentCycleSlice (const TavroState& state);

/** The summary of a journey (state may be null); audioMomentum is 0 ... 1.
    Recomputes everything from the history: a caller that asks often keeps a
    TavroJourneyStats instead. */
[[nodiscard]] TavroFlowSummary tavroFlowSummary (const TavroState* state, double audioMomentum);

/** The lab report of a journey. Recomputes everything, as tavroFlowSummary does. */
[[nodiscard]] TavroLabReport fillTavroLabStats (const TavroLabInput& input);

/** Runs a fresh journey (source key "lab", the seed, clockwise) and seeded uniform
    picks over the same ids for the given number of passes of |ids| picks each, and
    compares how soon ids come back. All zero with fewer than 2 ids or 1 pass.
    Runs on the caller's thread; 8 passes over 10,000 ids take milliseconds. */
[[nodiscard]] TavroComparison compareTavroWithShuffle (const std::vector<std::string>& ids, int32_t passes, uint32_t seed);

/**
    The flow summary and the lab report of one running journey, kept up to date
    as the journey grows instead of being recomputed from its whole history.

    Each call folds in the history entries added since the last one, so a snapshot
    costs what the new picks cost, not what the journey's length costs. The results
    are exactly those of tavroFlowSummary and fillTavroLabStats.

    The history is taken to grow only at its end between calls, which is how a
    journey moves. The owner calls reset() whenever it replaces the journey (a new
    start, a restore); a history that shrank or whose known entries changed is
    noticed and recounted as well. The artist of each id is asked once and kept:
    call forgetArtists() when the library's artists may have changed.

    Not thread-safe: used on the thread that owns the journey.
*/
class TavroJourneyStats
{
public:
    TavroJourneyStats() = default;

    [[nodiscard]] TavroFlowSummary flowSummary (const TavroState* state, double audioMomentum);
    [[nodiscard]] TavroLabReport labReport (const TavroLabInput& input);

    void reset();
    void forgetArtists();

private:
    // How far apart the repeats seen so far lie.
    struct RepeatTally
    {
        int64_t distanceSum = 0;
        int64_t minimumDistance = 0;
        int64_t repeats = 0;
        bool sawEmpty = false;

        void repeatAfter (int64_t distance);
        [[nodiscard]] RepeatStats stats() const;
    };

    // Repeat statistics over a list of texts that grows at its end (the artists).
    struct RepeatCounter : RepeatTally
    {
        std::unordered_map<std::string, int64_t> lastSeen;

        void add (const std::string& id, int64_t position);
        void clear();
        [[nodiscard]] int64_t distinct() const;
    };

    // The same over the journey's history, each id known by the position where it was
    // last seen: a table of positions, not a copy of every id (a map of the texts of
    // 100,000 ids held some 10 MB for as long as the journey ran).
    struct HistoryRepeatCounter : RepeatTally
    {
        PositionIndex lastSeen;

        /** Counts ids[position]; the entries before it must be the ones counted before. */
        void add (const std::vector<std::string>& ids, size_t position);
        void clear();
        [[nodiscard]] int64_t distinct() const;
    };

    void catchUp (const TavroState& state);
    void catchUpArtists (const TavroState& state, const std::function<std::string (const std::string&)>& artistOf);

    HistoryRepeatCounter history;
    size_t historyCounted = 0;
    std::string firstCounted;
    std::string lastCounted;

    HistoryRepeatCounter cycle;
    size_t cycleStart = 0;
    size_t cycleCounted = 0;

    RepeatCounter artists;
    size_t artistsCounted = 0;
    std::unordered_map<std::string, std::string> artistById;
};

} // namespace tavro
