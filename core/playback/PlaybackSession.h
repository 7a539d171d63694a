#pragma once

#include "core/playback/LastTavroStep.h"
#include "core/playback/PersistedSession.h"
#include "core/playback/PlaybackVocabulary.h"
#include "core/playback/SharedIds.h"
#include "core/playback/TavroEngine.h"
#include "core/playback/TavroLabStats.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro
{

/** The result of stepping back: whether the cursor moved, and the id it now names
    (or the current id when it did not move). */
struct HistoryStepBack
{
    bool movedBack = false;
    std::optional<std::string> trackId;
};

/**
    The queue and history of playback: which track is current, what comes next in
    each mode, where going back leads, the Tavro journey's engine state, the one-track
    play-next slot of Tavro mode and the tracks that failed to play in this session.
    It decides nothing about audio, time or the library: the caller asks it for ids
    and plays them.

    The current entry is the history entry at the cursor; entries after the cursor
    are the forward history that previous() leaves behind, and next() walks it
    before anything else.

    Modes and their starts: a new session is single with nothing current;
    startSingle, startOrdered and startTavro switch to their mode and replace the
    list; queueNext in single mode turns the session ordered over the current track
    and the queued one; restore takes over a stored journey in its mode; reset goes
    back to a new session.

    Owned by the playback controller and used on the message thread only; it has
    no lock. Ids are compared as exact byte strings.

    The journey's engine state is one value that the session can share with its
    readers (sharedTavro): a long journey's lists are tens of megabytes, and a
    second copy of them for each reader would double the player's memory. A
    shared state is never changed: while a reader still holds it, the session's
    next change to its journey works on a copy of its own; once nobody else holds
    it, the session changes it where it stands. The history and the ordered list
    are shared the same way (hold), so that a save can encode the journey on a
    thread of its own while playback goes on.
*/
class PlaybackSession
{
public:
    PlaybackSession() = default;

    [[nodiscard]] std::optional<std::string> current() const;

    /** Back to a new session: single mode, nothing current, no list, no journey,
        no failed tracks. */
    void reset();

    /** Single mode over one track. The failed tracks are kept. */
    void startSingle (std::string id);

    /** Ordered mode over the list, starting at the first occurrence of startId (the
        first id when it is absent or not in the list); nothing is current for an
        empty list. The failed tracks are kept. */
    void startOrdered (std::vector<std::string> ids, std::optional<std::string> startId, std::string sourceKey);

    /** A new journey over the ids from the seed, clockwise, with its first pick
        current; the first pick is returned. With fewer than 2 ids nothing changes
        and the result is empty. */
    std::optional<std::string> startTavro (std::vector<std::string> ids, uint32_t seed, std::string sourceKey);

    /** Play this track next: in single mode (with a current track) the session
        turns ordered over the current track and this one; in ordered mode the id is
        inserted after the current track; in Tavro mode it fills the play-next slot,
        replacing what was there. False for an empty id or without a current track
        outside Tavro mode. */
    bool queueNext (const std::string& id);

    /** Moves on and returns the id that became current, or nothing: the forward
        history first, then the play-next slot, then the journey or the ordered list
        (which passes over failed tracks and does not wrap around). In single mode
        nothing follows. A skip in Tavro mode records currentId as skipped. */
    std::optional<std::string> next (AdvanceReason reason, const std::optional<std::string>& currentId);

    /** The id next() would most likely give, changing nothing (for preloading): the
        play-next slot, then the forward history, then the journey's next pick or the
        list's next id (failed tracks included). */
    [[nodiscard]] std::optional<std::string> peekNext() const;

    /** One entry back; at the first entry (or with nothing current) nothing moves. */
    HistoryStepBack previous();

    /** Makes a history entry current; empty and unchanged for an index past the end. */
    std::optional<std::string> jumpToHistory (uint64_t index);

    /** Appends an entry at the end of the history and makes it current; the new cursor. */
    int64_t appendHistory (const std::string& id);

    /** How many ids the caller may try before giving up: the source size plus 2. */
    [[nodiscard]] uint64_t retryBudget() const;

    [[nodiscard]] bool isUnplayable (const std::string& id) const;
    void markUnplayable (const std::string& id);

    /** A copy of the journey's pool (empty without a journey). */
    [[nodiscard]] std::vector<std::string> tavroPool() const;

    /** Takes over a stored journey (mode, source key, history, cursor clamped to it,
        ordered list and engine state); the failed tracks are forgotten, the
        play-next slot is kept. False, changing nothing, for a journey with neither a
        history nor an engine state. */
    bool restore (const PersistedSession& persisted);
    /** The same, taking the lists over instead of copying them. */
    bool restore (PersistedSession&& persisted);
    /** The same with the engine state's statistics already counted (countStatistics,
        on another thread: over a long history the counting is a quarter of a second
        of a loaded machine). */
    bool restore (PersistedSession&& persisted, TavroJourneyStats counted);
    /** Counts the statistics of a stored journey's engine state as restore will need them. */
    [[nodiscard]] static TavroJourneyStats countStatistics (const PersistedSession& persisted);

    /** The stored form of this session; nowMs becomes both of its times. */
    [[nodiscard]] PersistedSession toPersisted (double currentTime, double volume, int64_t nowMs) const;
    /** The same with the lists held instead of copied, for a save on another thread:
        they stay as they are for as long as they are held. */
    [[nodiscard]] HeldJourney hold (double currentTime, double volume, int64_t nowMs) const;

    /** The journey's flow summary (tavroFlowSummary of the engine state), counted
        incrementally: a snapshot pays for the picks since the last one, not for
        the whole history. */
    [[nodiscard]] TavroFlowSummary flowSummary (double audioMomentum) const;

    /** The journey's lab report (fillTavroLabStats with this session's engine
        state and last step), counted incrementally. Each id's artist is asked
        once; call forgetArtists() when the library's artists may have changed. */
    [[nodiscard]] TavroLabReport labReport (double sessionDurationSeconds,
                                            const std::function<std::string (const std::string&)>& artistOf) const;
    void forgetArtists() const;

    [[nodiscard]] PlaybackMode mode() const { return playbackMode; }
    [[nodiscard]] const std::string& sourceKey() const { return source; }
    [[nodiscard]] const std::vector<std::string>& playbackHistory() const { return history.ids(); }
    [[nodiscard]] int64_t historyCursor() const { return cursor; }
    [[nodiscard]] const std::vector<std::string>& orderedIds() const { return ordered.ids(); }
    [[nodiscard]] const std::optional<std::string>& queuedNext() const { return playNextSlot; }
    /** The journey's engine state; null without a journey. Valid until the
        session's next change. */
    [[nodiscard]] const TavroState* tavro() const { return journey.get(); }
    /** The journey's engine state as a value that stays as it is for as long as
        it is held (null without a journey); no copy is made. */
    [[nodiscard]] std::shared_ptr<const TavroState> sharedTavro() const { return journey; }
    [[nodiscard]] const LastTavroStep& lastStep() const { return step; }
    [[nodiscard]] const std::vector<std::string>& unplayable() const { return failed; }

private:
    [[nodiscard]] bool hasForwardHistory() const;
    void recordSkip (AdvanceReason reason, const std::optional<std::string>& currentId);
    std::optional<std::string> tavroStep (AdvanceReason reason, const std::optional<std::string>& currentId);
    std::optional<std::string> orderedStep();
    [[nodiscard]] std::optional<size_t> currentOrderedPosition() const;
    void replaceJourney (std::optional<TavroState> state);
    /** The journey to change (there must be one); a copy first while it is shared. */
    TavroState& journeyToChange();

    PlaybackMode playbackMode = PlaybackMode::single;
    std::string source;
    SharedIds history;
    int64_t cursor = -1;
    SharedIds ordered;
    int64_t orderedPosition = -1; // where in ordered the list reached, when known
    std::optional<std::string> playNextSlot;
    std::shared_ptr<TavroState> journey; // null without a journey
    LastTavroStep step;
    std::vector<std::string> failed;

    // A cache of numbers derived from journey; it never changes what the session does.
    mutable TavroJourneyStats stats;
};

} // namespace tavro
