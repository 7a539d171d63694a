/*
 * Works out which track id comes next and keeps the played ids in a history list with a cursor,
 * which is -1 exactly while that list is empty. A call to next() replays entries ahead of the
 * cursor, then the play-next slot, and then hands over to tavroStep or orderedStep; ids chosen
 * there go through appendHistory. In-place edits of the history, the ordered list and the journey
 * go through toChange() or journeyToChange(), so whatever hold() has given out stays as it was.
 * The starts and restore install a journey through replaceJourney, which also drops the statistics
 * counted for the old one.
 */
#include "core/playback/PlaybackSession.h"

#include "core/playback/TavroWalk.h"

#include <algorithm>
#include <utility>

namespace tavro
{
namespace
{
    bool contains (const std::vector<std::string>& list, const std::string& id)
    {
        return std::find (list.begin(), list.end(), id) != list.end();
    }

    // The values are matched by position, so their order here has to follow LastTavroStep. The
    // pick itself is left out.
    LastTavroStep lastStepOf (const TavroPeekResult& result)
    {
        return { result.multiplier, result.displacement, result.turbulence, result.index, result.attempted };
    }
} // namespace

std::optional<std::string> PlaybackSession::current() const
{
    // The size is cast to signed because a cursor of -1 compared with an unsigned size would turn
    // into a huge number.
    if (cursor >= 0 && cursor < static_cast<int64_t> (history.size()))
        return history[static_cast<size_t> (cursor)];

    return std::nullopt;
}

void PlaybackSession::reset()
{
    playbackMode = PlaybackMode::single;
    source.clear();
    history.clear();
    cursor = -1;
    ordered.clear();
    orderedPosition = -1;
    playNextSlot.reset();
    replaceJourney (std::nullopt);
    step = {};
    failed.clear();
}

void PlaybackSession::replaceJourney (std::optional<TavroState> state)
{
    // A reader holding the old journey keeps that object; only the session's pointer moves on. The
    // statistics were counted from the old state, so they go with it.
    journey = state ? std::make_shared<TavroState> (std::move (*state)) : nullptr;
    stats.reset();
}

TavroState& PlaybackSession::journeyToChange()
{
    // One owner: the session alone. A reader that let go meanwhile at worst costs
    // a copy that was not needed, never a change under a reader's eyes.
    if (SharedIds::isHeldElsewhere (journey))
        journey = std::make_shared<TavroState> (std::as_const (*journey));
    return *journey;
}

void PlaybackSession::startSingle (std::string id)
{
    playbackMode = PlaybackMode::single;
    source.clear();
    ordered.clear();
    orderedPosition = -1;
    playNextSlot.reset();
    replaceJourney (std::nullopt);
    step = {};
    history = SharedIds::List { std::move (id) };
    cursor = 0;
}

void PlaybackSession::startOrdered (std::vector<std::string> ids, std::optional<std::string> startId,
                                    std::string sourceKey)
{
    playbackMode = PlaybackMode::ordered;
    source = std::move (sourceKey);
    ordered = std::move (ids);
    orderedPosition = -1;
    playNextSlot.reset();
    replaceJourney (std::nullopt);
    step = {};
    history.clear();
    cursor = -1;

    if (ordered.empty())
        return;

    size_t start = 0;
    if (startId)
    {
        const auto found = std::find (ordered.begin(), ordered.end(), *startId);
        if (found != ordered.end())
            start = static_cast<size_t> (found - ordered.begin());
    }

    // For ids a, b, c and startId b, the history becomes just b with the cursor at 0 and
    // orderedPosition at 1, so the next step gives c and a is not played.
    history.toChange().push_back (ordered[start]);
    cursor = 0;
    orderedPosition = static_cast<int64_t> (start);
}

std::optional<std::string> PlaybackSession::startTavro (std::vector<std::string> ids, uint32_t seed,
                                                        std::string sourceKey)
{
    if (ids.size() < 2)
        return std::nullopt;

    playbackMode = PlaybackMode::tavro;
    // Copied, not moved, because the key is needed once more for the engine's state below.
    source = sourceKey;
    ordered.clear();
    orderedPosition = -1;
    playNextSlot.reset();
    history.clear();
    cursor = -1;
    failed.clear();

    replaceJourney (initTavroState ({ std::move (ids), std::move (sourceKey), seed, 1 }));
    const auto first = advanceTavroStateInPlace (journeyToChange());
    // Stored before the pick is checked, so lastStep() also describes a step that found nothing.
    // In that case the session stays in Tavro mode with its journey but with nothing current.
    step = lastStepOf (first);

    if (! first.pick)
        return std::nullopt;

    history.toChange().push_back (*first.pick);
    cursor = 0;
    return first.pick;
}

bool PlaybackSession::queueNext (const std::string& id)
{
    if (id.empty())
        return false;

    switch (playbackMode)
    {
        case PlaybackMode::single:
        {
            const auto now = current();
            if (! now)
                return false;

            // The history is kept and its current entry becomes index 0 of the new list, so the
            // following step lands on the queued id at index 1.
            playbackMode = PlaybackMode::ordered;
            ordered = SharedIds::List { *now, id };
            orderedPosition = 0;
            return true;
        }

        case PlaybackMode::ordered:
        {
            if (! current())
                return false;

            const auto position = currentOrderedPosition();
            if (! position)
            {
                ordered.toChange().push_back (id);
                return true;
            }

            // The position is an index rather than an iterator, so it still holds if toChange()
            // has to move to a copy of a shared list.
            auto& list = ordered.toChange();
            // With a, b, c and b current at 1, queueing d gives a, b, d, c. Queueing e after that
            // gives a, b, e, d, c: the latest request plays first.
            list.insert (list.begin() + static_cast<std::ptrdiff_t> (*position) + 1, id);
            // The position may have come from a search, so it is stored. If the queued id equals
            // the current one, this still marks the earlier of the two as the one playing.
            orderedPosition = static_cast<int64_t> (*position);
            return true;
        }

        case PlaybackMode::tavro:
            playNextSlot = id;
            return true;
    }

    return false;
}

bool PlaybackSession::hasForwardHistory() const
{
    // With three entries, a cursor of 1 has one entry ahead (1 < 2) and a cursor of 2 has none. An
    // empty history fails the first test.
    return cursor >= 0 && cursor < static_cast<int64_t> (history.size()) - 1;
}

void PlaybackSession::recordSkip (AdvanceReason reason, const std::optional<std::string>& currentId)
{
    // The duplicate check runs before journeyToChange(), so a repeated skip does not copy a
    // journey that a reader still holds.
    if (playbackMode == PlaybackMode::tavro && journey && reason == AdvanceReason::skip && currentId
        && ! contains (journey->skipped, *currentId))
    {
        journeyToChange().skipped.push_back (*currentId);
    }
}

std::optional<std::string> PlaybackSession::next (AdvanceReason reason, const std::optional<std::string>& currentId)
{
    if (playbackMode == PlaybackMode::single)
        return std::nullopt;

    if (hasForwardHistory())
    {
        // Entries ahead of the cursor were chosen earlier, so replaying them records a skip but
        // does not advance the engine or the list position.
        recordSkip (reason, currentId);
        ++cursor;
        return history[static_cast<size_t> (cursor)];
    }

    // Tested in ordered mode too, since restore keeps the slot whatever mode it brings in. The
    // journey is not advanced, so its own next pick follows afterwards.
    if (playNextSlot)
    {
        auto id = std::move (*playNextSlot);
        playNextSlot.reset();
        appendHistory (id);
        return id;
    }

    if (playbackMode == PlaybackMode::tavro)
        return tavroStep (reason, currentId);

    if (playbackMode == PlaybackMode::ordered)
        return orderedStep();

    return std::nullopt;
}

std::optional<std::string> PlaybackSession::tavroStep (AdvanceReason reason, const std::optional<std::string>& currentId)
{
    if (! journey)
        return std::nullopt;

    // Recorded first, so the engine steps from a state that already lists the skipped track.
    recordSkip (reason, currentId);

    // The engine's own step copies the whole state; a long journey would pay for
    // its history on every track. This step changes the state where it stands and
    // leaves exactly what advanceTavroState would.
    const auto result = advanceTavroStateInPlace (journeyToChange());
    step = lastStepOf (result);

    if (! result.pick)
        return std::nullopt;

    appendHistory (*result.pick);
    return result.pick;
}

std::optional<size_t> PlaybackSession::currentOrderedPosition() const
{
    const auto now = current();
    if (! now)
        return std::nullopt;

    // A track queued with "play next" can stand in the list twice. The position
    // the list reached tells the occurrences apart; going by the first occurrence
    // alone would lead back to the earlier one after the queued track and replay
    // the list from there, round and round, never reaching its end.
    if (orderedPosition >= 0 && orderedPosition < static_cast<int64_t> (ordered.size())
        && ordered[static_cast<size_t> (orderedPosition)] == *now)
        return static_cast<size_t> (orderedPosition);

    const auto found = std::find (ordered.begin(), ordered.end(), *now);
    if (found == ordered.end())
        return std::nullopt;

    return static_cast<size_t> (found - ordered.begin());
}

std::optional<std::string> PlaybackSession::orderedStep()
{
    if (ordered.empty())
        return std::nullopt;

    // Without a known position the search starts at the front. After the last id it starts at the
    // end and finds nothing, which ends the list.
    auto from = ordered.begin();
    if (const auto position = currentOrderedPosition())
        from += static_cast<std::ptrdiff_t> (*position) + 1;

    const auto playable = std::find_if (from, ordered.end(), [this] (const std::string& id) { return ! isUnplayable (id); });
    if (playable == ordered.end())
        return std::nullopt;

    auto id = *playable;
    appendHistory (id);
    // Stores the occurrence actually chosen, failed tracks passed over included: in a, b, c at 0
    // with b failed, c is played and the position becomes 2.
    orderedPosition = playable - ordered.begin();
    return id;
}

std::optional<std::string> PlaybackSession::peekNext() const
{
    if (playNextSlot)
        return playNextSlot;

    if (hasForwardHistory())
        return history[static_cast<size_t> (cursor + 1)];

    switch (playbackMode)
    {
        case PlaybackMode::tavro:
            return journey ? peekTavroStep (*journey).pick : std::nullopt;

        case PlaybackMode::ordered:
        {
            if (! current())
                return ordered.empty() ? std::nullopt : std::optional<std::string> (ordered.front());

            const auto position = currentOrderedPosition();
            // On the last id there is no successor: position 2 of 3 gives 3 >= 3.
            if (! position || *position + 1 >= ordered.size())
                return std::nullopt;

            return ordered[*position + 1];
        }

        case PlaybackMode::single:
            break;
    }

    return std::nullopt;
}

HistoryStepBack PlaybackSession::previous()
{
    if (cursor > 0)
    {
        // Only the cursor moves. The list position and the engine's state stay where they were, so
        // next() can walk forward over the same entries.
        --cursor;
        return { true, history[static_cast<size_t> (cursor)] };
    }

    return { false, current() };
}

std::optional<std::string> PlaybackSession::jumpToHistory (uint64_t index)
{
    if (index >= history.size())
        return std::nullopt;

    // Nothing is removed: entries after the index become forward history.
    cursor = static_cast<int64_t> (index);
    return history[index];
}

int64_t PlaybackSession::appendHistory (const std::string& id)
{
    // The entry goes to the very end even when the cursor stands earlier: with three entries and
    // the cursor at 0, the cursor becomes 3 and the entries between stay behind it.
    history.toChange().push_back (id);
    cursor = static_cast<int64_t> (history.size()) - 1;
    return cursor;
}

uint64_t PlaybackSession::retryBudget() const
{
    if (playbackMode == PlaybackMode::tavro && journey)
        return journey->sourceTrackIds.size() + 2;

    return ordered.size() + 2;
}

bool PlaybackSession::isUnplayable (const std::string& id) const
{
    return contains (failed, id);
}

void PlaybackSession::markUnplayable (const std::string& id)
{
    if (! isUnplayable (id))
        failed.push_back (id);
}

std::vector<std::string> PlaybackSession::tavroPool() const
{
    return journey ? journey->pool : std::vector<std::string>();
}

bool PlaybackSession::restore (const PersistedSession& persisted)
{
    // The explicit temporary copy selects the rvalue overload; passing persisted itself would call
    // this same function again without end.
    return restore (PersistedSession (persisted));
}

bool PlaybackSession::restore (PersistedSession&& persisted)
{
    // Checked before anything is moved, so a refused journey leaves both the session and the
    // argument intact.
    if (persisted.playbackHistory.empty() && ! persisted.tavroState)
        return false;

    playbackMode = persisted.mode;
    source = std::move (persisted.sourceKey);
    history = std::move (persisted.playbackHistory);
    ordered = std::move (persisted.orderedIds);
    // The stored form carries no list position, so the first occurrence of the current id counts
    // until a step or an insertion sets one.
    orderedPosition = -1;
    replaceJourney (std::move (persisted.tavroState));
    step = {};
    failed.clear();

    // With three entries, a stored cursor of 7 becomes 2 and -4 becomes 0. An empty history is
    // handled apart because std::clamp needs its lower bound not to exceed the upper, which would
    // be -1.
    cursor = history.empty() ? -1
                             : std::clamp<int64_t> (persisted.historyCursor, 0, static_cast<int64_t> (history.size()) - 1);
    return true;
}

bool PlaybackSession::restore (PersistedSession&& persisted, TavroJourneyStats counted)
{
    if (! restore (std::move (persisted)))
        return false;
    // Counted over the same lists, now the session's own: the next summary finds them counted
    // (and counts afresh whatever does not match).
    stats = std::move (counted);
    return true;
}

TavroJourneyStats PlaybackSession::countStatistics (const PersistedSession& persisted)
{
    TavroJourneyStats counted;
    if (persisted.tavroState)
        (void) counted.flowSummary (&*persisted.tavroState, 0.0);
    return counted;
}

HeldJourney PlaybackSession::hold (double currentTime, double volume, int64_t nowMs) const
{
    HeldJourney held;
    auto& p = held.fields;
    p.schemaVersion = 1;
    p.algorithmVersion = 1;
    p.mode = playbackMode;
    p.sourceKey = source;
    p.currentTrackId = current();
    p.currentTime = currentTime;
    p.volume = volume;
    // The stored cursor is never negative: an empty session is saved with 0, which restore turns
    // back into -1 because the history is empty.
    p.historyCursor = std::max<int64_t> (cursor, 0);
    p.createdAt = nowMs;
    p.updatedAt = nowMs;
    held.playbackHistory = history.share();
    held.orderedIds = ordered.share();
    // From here the journey has a second owner, so the session's next change to it works on a copy
    // until the holder lets go.
    held.tavroState = journey;
    return held;
}

PersistedSession PlaybackSession::toPersisted (double currentTime, double volume, int64_t nowMs) const
{
    // The lists are shared only until this function returns; the result owns full copies, and
    // later changes need no copy on its account.
    auto held = hold (currentTime, volume, nowMs);
    auto p = std::move (held.fields);
    p.playbackHistory = *held.playbackHistory;
    p.orderedIds = *held.orderedIds;
    if (held.tavroState)
        p.tavroState = *held.tavroState;
    return p;
}

TavroFlowSummary PlaybackSession::flowSummary (double audioMomentum) const
{
    // Updates the mutable statistics cache even though the method is const, so calls to it must
    // not overlap on two threads.
    return stats.flowSummary (journey.get(), audioMomentum);
}

TavroLabReport PlaybackSession::labReport (double sessionDurationSeconds,
                                           const std::function<std::string (const std::string&)>& artistOf) const
{
    TavroLabInput input;
    input.state = journey.get();
    input.lastStep = step;
    input.sessionDurationSeconds = sessionDurationSeconds;
    input.artistOf = artistOf;
    return stats.labReport (input);
}

void PlaybackSession::forgetArtists() const
{
    stats.forgetArtists();
}

} // namespace tavro
