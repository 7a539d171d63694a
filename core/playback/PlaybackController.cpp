#include "core/playback/PlaybackController.h"

#include "core/infra/Logger.h"
#include "core/infra/MemoryAdvice.h"
#include "core/infra/SettingsStore.h"
#include "core/library/LibraryService.h"
#include "core/library/LibraryStore.h"
#include "core/playback/AudioEngine.h"
#include "core/playback/EngagementGateway.h"
#include "core/playback/SessionStore.h"
#include "core/playback/WaveformService.h"

#include <algorithm>
#include <cmath>
#include <future>

/*
    How a track becomes current, and how its play is accounted.

    Starting: playTrack opens one track. On success the open play (if any) of
    another track is closed as skipped, a new play record opens and the next track
    is preloaded. On failure the id joins the session's unplayable list (and an
    unopenable file is marked unreadable in the library), an open play of another
    track is closed as skipped, and the controller moves on as if the track had
    ended.

    Moving on: advance closes the open play (completed when the track ended,
    skipped when the listener skipped) and then asks the session for ids, up to
    its retry budget, until one can be started. A track that passes the checks
    but fails to open starts a fresh budget; the failing id is unplayable by then,
    so this ends after at most one fresh budget per distinct track. It is a loop,
    not a recursion: a library on an unplugged drive fails every track, and one
    stack frame per track would overflow the stack.

    Plays: opened by a successful start (or a restored journey), marked started
    by the first tick in which the engine plays and qualified once enough was
    heard, closed by advance, previous, playHistoryEntry, stop, the end of a
    single track or the start of another track. A play closed before it was
    marked started leaves no trace; any other writes one history row.
*/

namespace tavro::app
{
namespace
{
    const std::string category = "playback";

    template <typename T>
    bool contains (const std::vector<T>& list, const T& value)
    {
        return std::find (list.begin(), list.end(), value) != list.end();
    }

    bool isAvailable (const LibraryTrack& track)
    {
        return track.availability == TrackAvailability::available;
    }

    juce::File fileOf (const LibraryTrack& track)
    {
        return juce::File (juce::String::fromUTF8 (track.path.c_str()));
    }
} // namespace

/** Forgets the session's remembered artists whenever the library changes, so the
    lab report follows edited tags. */
class PlaybackController::LibraryWatcher : public LibraryService::Listener
{
public:
    LibraryWatcher (LibraryService& serviceToWatch, tavro::PlaybackSession& sessionToTell, uint64_t& changesToCount)
        : service (serviceToWatch), session (sessionToTell), changes (changesToCount)
    {
        service.addListener (this);
    }

    ~LibraryWatcher() override { service.removeListener (this); }

    void libraryChanged() override
    {
        session.forgetArtists();
        ++changes;
    }

private:
    LibraryService& service;
    tavro::PlaybackSession& session;
    uint64_t& changes;
};

/** A stored journey being read on a thread of its own. The thread reads the
    library's ids and the stored text, then decodes them; it hands the result over
    under the lock and asks for the landing on the message thread, and the journey
    generation at the start tells whether the session was replaced meanwhile.

    Going (a quit, another restore) stops the reads and the decoding at their next
    step (the reads give up at the next row, the decoding within a few thousand
    values of the text) and waits for the thread to end: nothing of it outlives the
    controller, nor the process's static objects. */
struct PlaybackController::PendingRestore : private juce::AsyncUpdater
{
    // What the thread and the controller share.
    struct Reading
    {
        std::mutex mutex;
        std::atomic<bool> abandoned { false };
        bool finished = false; // the result is handed over
        std::optional<tavro::PersistedSession> journey;
        tavro::TavroJourneyStats counted; // the journey's statistics, counted over it here
        std::optional<std::string> parseError;
    };

    PendingRestore (PlaybackController& controllerToTell, uint64_t generationAtStart, std::function<void (bool)> done)
        : controller (controllerToTell), generation (generationAtStart), whenDone (std::move (done))
    {
    }

    ~PendingRestore() override
    {
        reading.abandoned = true;
        if (reader.joinable())
            reader.join();
        endReading();
        cancelPendingUpdate();
        // What a quit stopped halfway holds goes with the process.
        releaseUnlessProcessEnds (std::move (reading.journey), std::move (reading.counted));
    }

    void start (JourneyDecoder decode)
    {
        reader = std::thread ([this, decode = std::move (decode)]
        {
            const auto abandoned = [this] { return reading.abandoned.load(); };
            // Each read has a read-only connection of its own and spends most of its time filling
            // new memory (at launch every page is new and costly): side by side they take little
            // longer than the longer one.
            std::optional<std::string> payload;
            std::optional<std::string> parseError; // or how the stored text is not whole
            std::thread payloadReader ([this, &payload, &parseError] {
                payload = controller.sessions.currentPayload (&reading.abandoned, &parseError);
            });
            auto knownIds = controller.library.allTrackIdsUnordered (&reading.abandoned);
            payloadReader.join();

            std::optional<tavro::PersistedSession> journey;
            if (payload && ! abandoned())
                journey = decode (*payload, knownIds, parseError, abandoned);
            // The statistics the first snapshot shows, counted here rather than on the message thread.
            tavro::TavroJourneyStats counted;
            if (journey && ! abandoned())
                counted = tavro::PlaybackSession::countStatistics (*journey);

            if (abandoned())
            {
                releaseUnlessProcessEnds (std::move (journey), std::move (counted), std::move (payload), std::move (knownIds));
                return; // only the destructor abandons, and it ends the reading once this thread is joined
            }

            {
                const std::lock_guard<std::mutex> lock (reading.mutex);
                reading.journey = std::move (journey);
                reading.counted = std::move (counted);
                reading.parseError = std::move (parseError);
                reading.finished = true;
                triggerAsyncUpdate();
            }
            endReading();
        });
    }

    /** Tells whoever waits for the reading (the launch's check of the library's files) that
        it is over, once, whether it was read, given up or never begun. */
    void endReading()
    {
        if (! readingEnded.exchange (true))
            readingOver.set_value();
    }

    void handleAsyncUpdate() override { controller.landRestore(); }

    PlaybackController& controller;
    const uint64_t generation;
    std::function<void (bool)> whenDone;
    Reading reading;
    std::promise<void> readingOver;
    const std::shared_future<void> readingOverFuture = readingOver.get_future().share();
    std::atomic<bool> readingEnded { false };
    std::thread reader;
};

//==============================================================================
PlaybackController::PlaybackController (AudioEngine& engineToUse, LibraryService& libraryToUse,
                                        SessionStore& sessionsToUse, SettingsStore& settingsToUse,
                                        WaveformService& waveformsToUse, EngagementGateway& engagementToUse)
    : engine (engineToUse),
      library (libraryToUse),
      sessions (sessionsToUse),
      settings (settingsToUse),
      waveforms (waveformsToUse),
      engagement (engagementToUse)
{
    volume = static_cast<float> (settings.getDouble ("audio.volume", 0.9));
    reducedMotion = settings.getBool ("appearance.reducedMotion", false);
    engine.setVolume (volume);

    engine.onTrackFinished = [this] { handleTrackFinished(); };
    engine.onLoadFailed = [this] (juce::File file) { markFileUnreadable (file); };
    engine.onDeviceChanged = [this] { notifyListeners(); };
    waveforms.onAnalysisReady = [this] (std::string) { notifyListeners(); };

    libraryWatcher = std::make_unique<LibraryWatcher> (library, session, libraryChangesHeard);

    startTimerHz (ticksPerSecond);
}

PlaybackController::~PlaybackController()
{
    stopTimer();
    pendingRestore.reset();
    saveSession();

    engine.onTrackFinished = nullptr;
    engine.onLoadFailed = nullptr;
    engine.onDeviceChanged = nullptr;
    waveforms.onAnalysisReady = nullptr;

    libraryWatcher.reset();
    releaseUnlessProcessEnds (std::move (session));
}

uint32_t PlaybackController::makeTavroSeed()
{
    return static_cast<uint32_t> (static_cast<uint64_t> (juce::Random::getSystemRandom().nextInt64()) & 0xffffffffu);
}

int64_t PlaybackController::currentTimeMillis()
{
    return static_cast<int64_t> (juce::Time::currentTimeMillis());
}

std::optional<LibraryTrack> PlaybackController::lookupTrack (const std::string& trackId) const
{
    return library.trackById (trackId);
}

std::vector<std::optional<LibraryTrack>> PlaybackController::lookupTracks (const std::vector<std::string>& trackIds) const
{
    return library.libraryStore().tracksByIds (trackIds);
}

std::vector<std::optional<LibraryTrack>> PlaybackController::snapshotTracks (const std::vector<std::string>& trackIds)
{
    // A write through another connection that tells no listener (none should) shows
    // within the second.
    constexpr uint32_t rememberedForMs = 1000;
    const auto now = juce::Time::getMillisecondCounter();
    const auto writes = library.libraryStore().writesSoFar();

    if (! rememberedTracks || rememberedTracks->ids != trackIds || rememberedTracks->libraryChanges != libraryChangesHeard
        || rememberedTracks->storeWrites != writes || now - rememberedTracks->readAtMs >= rememberedForMs)
        rememberedTracks = RememberedTracks { trackIds, lookupTracks (trackIds), libraryChangesHeard, writes, now };

    return rememberedTracks->tracks;
}

//==============================================================================
bool PlaybackController::enterTavro (const std::vector<std::string>& trackIds, const std::string& sourceKey,
                                     std::optional<uint32_t> seed)
{
    if (trackIds.size() < 2)
    {
        Logger::instance().info (category, "the Tavro needs at least two tracks");
        return false;
    }

    const auto drawn = makeTavroSeed();
    const auto chosen = seed.value_or (drawn);

    const auto first = session.startTavro (trackIds, chosen, sourceKey);
    journeyReplaced();
    if (! first)
        return false;

    sessionStartedMs = currentTimeMillis();
    playTrack (*first, 0.0, tavro::TransitionKind::track);
    dirty = true;
    saveSession();

    Logger::instance().info (category, "entered the Tavro over " + std::to_string (trackIds.size()) + " tracks, seed "
                                           + std::to_string (chosen) + " (" + sourceKey + ")");
    return true;
}

void PlaybackController::playOrdered (const std::vector<std::string>& trackIds,
                                      const std::optional<std::string>& startTrackId, const std::string& sourceKey)
{
    if (trackIds.empty())
        return;

    session.startOrdered (trackIds, startTrackId, sourceKey);
    journeyReplaced();
    sessionStartedMs = currentTimeMillis();
    if (const auto current = session.current())
        playTrack (*current, 0.0, tavro::TransitionKind::track);
    dirty = true;

    Logger::instance().info (category, "ordered playback over " + std::to_string (trackIds.size()) + " tracks ("
                                           + sourceKey + ")");
}

void PlaybackController::playSingle (const std::string& trackId)
{
    session.startSingle (trackId);
    journeyReplaced();
    sessionStartedMs = currentTimeMillis();
    playTrack (trackId, 0.0, tavro::TransitionKind::track);
    dirty = true;
}

void PlaybackController::playNext (const LibraryTrack& track)
{
    if (! session.queueNext (track.id))
        return;

    dirty = true;
    Logger::instance().info (category, "play next queued");
    notifyListeners();
}

//==============================================================================
void PlaybackController::advance (tavro::AdvanceReason reason)
{
    finishCurrentPlay (reason == tavro::AdvanceReason::ended, reason == tavro::AdvanceReason::skip);
    moveOn (reason);
}

void PlaybackController::moveOn (tavro::AdvanceReason reason)
{
    for (;;)
    {
        bool freshBudget = false;
        const auto budget = session.retryBudget();

        for (uint64_t attempt = 0; attempt < budget && ! freshBudget; ++attempt)
        {
            const auto id = session.next (reason, session.current());
            if (! id)
            {
                engine.pause();
                changeTrack (tavro::TransitionKind::ended, std::nullopt);
                dirty = true;
                notifyListeners();
                return;
            }

            const auto track = lookupTrack (*id);
            if (track && isAvailable (*track) && ! session.isUnplayable (*id))
            {
                const auto kind = reason == tavro::AdvanceReason::skip ? tavro::TransitionKind::skip
                                                                       : tavro::TransitionKind::track;
                if (startTrack (*id, 0.0, kind))
                    return;

                // As though the failed track had ended, with a budget of its own.
                reason = tavro::AdvanceReason::ended;
                freshBudget = true;
                continue;
            }

            session.markUnplayable (*id);
        }

        if (! freshBudget)
            break;
    }

    Logger::instance().warning (category, "no playable track found after exhausting the retry budget");
    engine.pause();
    notifyListeners();
}

void PlaybackController::playTrack (const std::string& trackId, double startSeconds, tavro::TransitionKind kind)
{
    if (! startTrack (trackId, startSeconds, kind))
        moveOn (tavro::AdvanceReason::ended);
}

bool PlaybackController::startTrack (const std::string& trackId, double startSeconds, tavro::TransitionKind kind)
{
    const auto track = lookupTrack (trackId);
    if (! track || ! isAvailable (*track))
    {
        session.markUnplayable (trackId);
        Logger::instance().warning (category, "track unavailable, moving on");
        closePlayBefore (trackId);
        return false;
    }

    loading = true;
    notifyListeners();

    const auto file = fileOf (*track);
    bool started = engine.advanceToPreloaded (file);
    if (! started)
        started = engine.play (file, startSeconds);

    if (! started)
    {
        loading = false;
        session.markUnplayable (trackId);
        (void) library.libraryStore().setAvailability (track->path, TrackAvailability::unreadable);
        closePlayBefore (trackId);
        return false;
    }

    loading = false;
    beginPlayRecord (trackId);
    changeTrack (kind, trackId);
    preloadNext();
    dirty = true;
    notifyListeners();
    return true;
}

void PlaybackController::closePlayBefore (const std::string& trackId)
{
    // The listener moved away from the open play: a skip, whether or not the next
    // track then starts. An open play of the same track is replaced without a row.
    if (! playRecord)
        return;

    if (playRecord->trackId != trackId)
        finishCurrentPlay (false, true);
    else
        playRecord.reset();
}

void PlaybackController::beginPlayRecord (const std::string& trackId)
{
    closePlayBefore (trackId);
    playRecord = PlayRecord { trackId, currentTimeMillis(), 0.0, false, false };
    lastPosition = 0.0;
}

void PlaybackController::finishCurrentPlay (bool completed, bool skipped)
{
    if (! playRecord)
        return;

    const auto record = std::move (*playRecord);
    playRecord.reset();

    if (! record.playStartedReported)
        return;

    std::optional<int64_t> cycle;
    std::optional<int> direction;
    if (const auto& journey = session.tavro())
    {
        cycle = journey->cycleNumber;
        direction = journey->direction;
    }

    if (record.writesHistory)
        (void) library.libraryStore().recordPlay (record.trackId, record.startedAtMs,
                                                  static_cast<int64_t> (record.listenedSeconds * 1000.0),
                                                  record.qualifiedReported, completed, skipped,
                                                  tavro::playbackModeName (session.mode()), session.sourceKey(),
                                                  cycle, direction);

    if (completed)
        engagement.trackCompleted (record.trackId);
    if (skipped)
        engagement.trackSkipped (record.trackId);
}

void PlaybackController::preloadNext()
{
    const auto id = session.peekNext();
    if (! id)
        return;

    const auto track = lookupTrack (*id);
    if (track && isAvailable (*track))
        (void) engine.preloadNext (fileOf (*track));
}

void PlaybackController::handleTrackFinished()
{
    if (session.mode() != tavro::PlaybackMode::single)
    {
        advance (tavro::AdvanceReason::ended);
        return;
    }

    finishCurrentPlay (true, false);
    engine.pause();
    changeTrack (tavro::TransitionKind::ended, session.current());
    notifyListeners();
}

void PlaybackController::markFileUnreadable (const juce::File& file)
{
    (void) library.libraryStore().setAvailability (file.getFullPathName().toStdString(), TrackAvailability::unreadable);
    library.notifyChanged();
}

void PlaybackController::changeTrack (tavro::TransitionKind kind, std::optional<std::string> trackId)
{
    transitionCounter += 1;
    transition = TrackTransition { transitionCounter, kind, std::move (trackId) };
}

void PlaybackController::positionJumped()
{
    if (engine.lengthSeconds() > 0.0)
        ++positionJumps;
}

bool PlaybackController::playingOn() const
{
    // Between the audio thread finding the end and the watchdog's next tick the engine
    // reports a track that plays no more while play is still wanted (its state stays
    // playing): the listener hears one track give way to the next, not a pause.
    // While the output is away nothing is heard: the window and the desktop show the
    // track stopped where the sound stopped (a desktop moves a playing position on by
    // itself), a toggle then means play, and the engine goes on by itself once it is back.
    return (engine.isPlaying() || engine.playerState() == PlayerState::playing) && ! engine.isOutputAway();
}

//==============================================================================
void PlaybackController::next()
{
    advance (tavro::AdvanceReason::skip);
}

void PlaybackController::skip()
{
    advance (tavro::AdvanceReason::skip);
}

void PlaybackController::previous()
{
    const auto step = session.previous();
    if (! step.movedBack || ! step.trackId)
    {
        // The open play goes on from the start; the next tick sees a jump back and counts nothing.
        engine.seek (0.0);
        positionJumped();
        notifyListeners();
        return;
    }

    finishCurrentPlay (false, false);
    playTrack (*step.trackId, 0.0, tavro::TransitionKind::track);
}

void PlaybackController::playHistoryEntry (uint64_t index)
{
    const auto id = session.jumpToHistory (index);
    if (! id)
        return;

    finishCurrentPlay (false, false);
    playTrack (*id, 0.0, tavro::TransitionKind::track);
}

void PlaybackController::stop()
{
    finishCurrentPlay (false, false);
    engine.unload();
    session.reset();
    journeyReplaced();
    changeTrack (tavro::TransitionKind::ended, std::nullopt);
    notifyListeners();
}

void PlaybackController::pause()
{
    engine.pause();
    markDirty();
    notifyListeners();
}

void PlaybackController::play()
{
    if (! session.current())
        return;

    engine.resume();
    notifyListeners();
}

void PlaybackController::togglePlayPause()
{
    // As the listener sees it: a track that just ran out into the next one is playing.
    if (playingOn())
        pause();
    else
        play();
}

void PlaybackController::seek (double seconds)
{
    engine.seek (seconds);
    lastPosition = engine.positionSeconds();
    positionJumped();
    dirty = true;
    notifyListeners();
}

void PlaybackController::seekToFraction (double fraction)
{
    const auto length = engine.lengthSeconds();
    if (length > 0.0)
        seek (length * std::clamp (fraction, 0.0, 1.0));
}

void PlaybackController::setVolume (float newVolume)
{
    // A NaN from a broken slider must not reach the engine or the settings.
    volume = std::isnan (newVolume) ? 0.0f : std::clamp (newVolume, 0.0f, 1.0f);
    engine.setVolume (volume);
    (void) settings.setDouble ("audio.volume", static_cast<double> (volume));
    notifyListeners();
}

void PlaybackController::toggleMute()
{
    engine.setMuted (! engine.isMuted());
    notifyListeners();
}

void PlaybackController::setResonates (const std::string& trackId, bool resonates)
{
    (void) library.setResonates (trackId, resonates);
    (void) engagement.setResonates (trackId, resonates);
    notifyListeners();
}

void PlaybackController::toggleCurrentResonates()
{
    const auto current = session.current();
    if (! current)
        return;

    if (const auto track = lookupTrack (*current))
        setResonates (*current, ! track->resonated);
}

//==============================================================================
void PlaybackController::accountListening (double position, double length, bool playing)
{
    if (playRecord && playing)
    {
        const auto delta = position - lastPosition;
        if (delta > 0.0 && delta < 1.0)
            playRecord->listenedSeconds += delta;

        if (! playRecord->playStartedReported)
        {
            playRecord->playStartedReported = true;
            engagement.playStarted (playRecord->trackId, tavro::playbackModeName (session.mode()));
        }

        if (! playRecord->qualifiedReported && tavro::hasListenedEnough (playRecord->listenedSeconds, length))
        {
            playRecord->qualifiedReported = true;
            engagement.playQualified (playRecord->trackId);
        }
    }

    lastPosition = position;
}

void PlaybackController::timerCallback()
{
    const auto position = engine.positionSeconds();
    const auto length = engine.lengthSeconds();
    // A track started while the output is away has not begun to be heard.
    const auto playing = engine.isPlaying() && ! engine.isOutputAway();

    accountListening (position, length, playing);

    if (dirty)
    {
        saveCountdown -= 1;
        if (saveCountdown <= 0)
            saveSession();
    }

    notifyListeners();
}

PlaybackController::StoredMark PlaybackController::storedMark() const
{
    return { journeyGeneration, session.mode(), session.playbackHistory().size(), session.historyCursor(),
             session.orderedIds().size(), engine.positionSeconds(), volume };
}

void PlaybackController::saveSession()
{
    if (! session.current() && ! session.tavro())
        return;

    if (forgottenJourney == journeyGeneration)
    {
        dirty = false;
        return;
    }

    if (sessions.takeBackgroundFailure())
        storedJourney.reset(); // the store may hold an older journey than the mark says

    // Every change of the session but those the mark covers sets `dirty`, so an
    // unchanged mark without it means the stored journey is this one: the root's
    // save at shutdown and the destructor's after it write once, or not at all.
    const auto mark = storedMark();
    if (! dirty && storedJourney == mark)
    {
        saveCountdown = ticksBetweenSaves;
        return;
    }

    // The journey's text is megabytes at 100,000 tracks: the store encodes and writes
    // it on a thread of its own from the lists as they stand now, which the session
    // leaves as they are for as long as the save holds them. The store finishes it
    // before the database closes.
    sessions.saveInBackground (session.hold (mark.position, static_cast<double> (volume), currentTimeMillis()));
    storedJourney = mark;
    dirty = false;
    saveCountdown = ticksBetweenSaves;
}

void PlaybackController::forgetListeningSoFar()
{
    forgottenJourney = journeyGeneration;
    storedJourney.reset(); // the store no longer holds it
    dirty = false;

    if (playRecord)
        playRecord->writesHistory = false;
}

std::optional<tavro::PersistedSession> PlaybackController::loadStoredJourney() const
{
    // Only which tracks exist matters here: without the sort the read takes a fraction of the time.
    const auto knownIds = library.allTrackIdsUnordered();
    return sessions.loadCurrent (knownIds);
}

bool PlaybackController::restoreSession()
{
    abandonRestore();
    return resumeJourney (loadStoredJourney());
}

std::shared_future<void> PlaybackController::restoreSessionInBackground (std::function<void (bool)> whenDone, JourneyDecoder decode)
{
    abandonRestore();
    pendingRestore = std::make_unique<PendingRestore> (*this, journeyGeneration, std::move (whenDone));
    auto readingOver = pendingRestore->readingOverFuture;
    pendingRestore->start (decode ? std::move (decode) : JourneyDecoder (SessionStore::decodePayload));
    return readingOver;
}

void PlaybackController::abandonRestore()
{
    pendingRestore.reset();
}

void PlaybackController::landRestore()
{
    if (pendingRestore == nullptr)
        return;

    std::optional<tavro::PersistedSession> journey;
    tavro::TavroJourneyStats counted;
    {
        auto& reading = pendingRestore->reading;
        const std::lock_guard<std::mutex> lock (reading.mutex);
        if (! reading.finished)
            return;
        journey = std::move (reading.journey);
        counted = std::move (reading.counted);
        if (reading.parseError)
            SessionStore::reportUnreadable (*reading.parseError);
    }

    const std::unique_ptr<PendingRestore> landed = std::move (pendingRestore);
    if (landed->generation != journeyGeneration)
        return;

    // The listener may have cleared the stored journeys while this one was read.
    if (! sessions.hasCurrent())
        journey.reset();

    const bool resumed = resumeJourney (std::move (journey), std::move (counted));
    // The text and the values it was read into are gone now; their pages need not stay.
    returnFreedMemory();
    if (landed->whenDone)
        landed->whenDone (resumed);
}

bool PlaybackController::resumeJourney (std::optional<tavro::PersistedSession> persisted, std::optional<tavro::TavroJourneyStats> counted)
{
    if (! persisted)
        return false;

    const auto savedTime = persisted->currentTime;
    const auto savedVolume = persisted->volume;
    if (! (counted ? session.restore (std::move (*persisted), std::move (*counted)) : session.restore (std::move (*persisted))))
        return false;
    journeyReplaced();

    volume = static_cast<float> (savedVolume);
    engine.setVolume (volume);
    sessionStartedMs = currentTimeMillis();

    const auto current = session.current();
    if (! current)
        return false;

    const auto track = lookupTrack (*current);
    if (! track)
        return false;

    loading = true;
    notifyListeners();

    if (! engine.play (fileOf (*track), savedTime))
    {
        loading = false;
        return false;
    }

    engine.pause();
    loading = false;
    if (savedTime > 0.0)
        positionJumped();
    beginPlayRecord (*current);
    changeTrack (tavro::TransitionKind::track, *current);
    preloadNext();
    // Resumed and untouched, the journey is the one stored: nothing to save until it changes.
    storedJourney = storedMark();
    notifyListeners();

    const auto cycle = session.tavro() ? session.tavro()->cycleNumber : 0;
    Logger::instance().info (category, "resumed the journey at "
                                           + std::to_string (static_cast<int64_t> (savedTime))
                                           + "s, cycle " + std::to_string (cycle));
    return true;
}

//==============================================================================
void PlaybackController::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener); // the list ignores one already present
}

void PlaybackController::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void PlaybackController::notifyListeners()
{
    refreshInsight();
    const auto snapshot = makeSnapshot();
    listeners.call ([&snapshot] (Listener& l) { l.playbackStateChanged (snapshot); });
}

void PlaybackController::refreshInsight()
{
    tavro::TavroInsightInput input;
    input.mode = session.mode();
    input.isPlaying = playingOn();
    input.loading = loading;
    input.currentTrackId = session.current();
    input.positionSeconds = engine.positionSeconds();
    input.lengthSeconds = engine.lengthSeconds();
    input.analyserRunning = engine.featureTap().isRunning();
    input.reducedMotion = reducedMotion;
    if (const auto& journey = session.tavro())
        input.engine = tavro::TavroInsightInput::Engine { journey->direction, journey->bendRemaining };
    if (session.lastStep().valid)
        input.lastStep = tavro::TavroInsightInput::Step { session.lastStep().multiplier };
    input.transitionSerial = transition.serial;
    input.transitionKind = transition.kind;
    input.transitionTrackId = transition.trackId;
    input.nowMs = juce::Time::getMillisecondCounterHiRes();

    auto insight = tavro::buildTavroInsight (insightMemory, input);
    insightMemory = std::move (insight.memory);
    presentation = std::move (insight.presentation);
}

void PlaybackController::journeyReplaced()
{
    ++journeyGeneration;
}

PlaybackSnapshot PlaybackController::makeSnapshot()
{
    PlaybackSnapshot s;
    s.mode = session.mode();
    s.playerState = loading ? PlayerState::loading : engine.playerState();
    s.isPlaying = playingOn();
    s.position = engine.positionSeconds();
    s.length = engine.lengthSeconds();
    s.positionJumps = positionJumps;
    s.volume = volume;
    s.muted = engine.isMuted();
    s.sourceKey = session.sourceKey();

    s.tavroState = session.sharedTavro();
    s.lastStep = session.lastStep();
    s.presentation = presentation;

    s.features = engine.featureTap().features();
    applyVisualPreview (visualPreview, s.presentation, s.features);
    s.analyserRunning = visualPreview != VisualPreview::none || engine.featureTap().isRunning();

    // Every track of the snapshot is read through one prepared query: preparing the
    // library's track query costs more than running it, and a snapshot goes out 30
    // times a second (snapshotTracks reads the same ids again only when something may
    // have changed). Candidates for the upcoming list are taken in order, passing over
    // the next track; ids the library does not know leave room for the ones after
    // them, which are read in a further round.
    const auto current = session.current();
    const auto nextId = session.peekNext();

    const std::vector<std::string>* candidates = nullptr;
    size_t candidate = 0;
    if (s.mode == tavro::PlaybackMode::tavro)
    {
        if (const auto& journey = session.tavro())
            candidates = &journey->pool;
    }
    else
    {
        const auto& ordered = session.orderedIds();
        candidates = &ordered;
        candidate = ordered.size();
        if (! current)
            candidate = ordered.empty() ? 0 : 1;
        else if (const auto at = std::find (ordered.begin(), ordered.end(), *current); at != ordered.end())
            candidate = static_cast<size_t> (at - ordered.begin()) + 1;
    }

    const auto takeCandidates = [&] (size_t count, std::vector<std::string>& into) {
        for (; candidates != nullptr && candidate < candidates->size() && count > 0; ++candidate)
        {
            const auto& id = (*candidates)[candidate];
            if (nextId && id == *nextId)
                continue;
            into.push_back (id);
            --count;
        }
    };

    std::vector<std::string> wanted;
    wanted.reserve (2 + 2 * snapshotListLength);
    if (current)
        wanted.push_back (*current);
    if (nextId)
        wanted.push_back (*nextId);
    takeCandidates (snapshotListLength, wanted);
    const auto firstRecent = wanted.size();

    const auto& history = session.playbackHistory();
    for (auto i = history.size() > snapshotListLength ? history.size() - snapshotListLength : 0; i < history.size(); ++i)
        wanted.push_back (history[i]);

    auto found = snapshotTracks (wanted);
    size_t k = 0;
    if (current)
        s.current = std::move (found[k++]);
    if (nextId)
    {
        s.next = std::move (found[k++]);
        if (s.next)
            s.upcoming.push_back (*s.next);
    }
    for (; k < firstRecent; ++k)
        if (found[k] && s.upcoming.size() < snapshotListLength)
            s.upcoming.push_back (std::move (*found[k]));
    for (; k < found.size(); ++k)
        if (found[k])
            s.recent.push_back (std::move (*found[k]));

    while (s.upcoming.size() < snapshotListLength)
    {
        std::vector<std::string> more;
        takeCandidates (snapshotListLength - s.upcoming.size(), more);
        if (more.empty())
            break;
        for (auto& track : lookupTracks (more))
            if (track)
                s.upcoming.push_back (std::move (*track));
    }

    s.historyCursor = std::max<int64_t> (session.historyCursor(), 0);
    s.summary = session.flowSummary (s.features.momentum);
    return s;
}

//==============================================================================
void PlaybackController::setVisualPreview (VisualPreview preview)
{
    visualPreview = preview;
    notifyListeners();
}

void PlaybackController::setReducedMotion (bool on)
{
    reducedMotion = on;
    (void) settings.setBool ("appearance.reducedMotion", on);
    notifyListeners();
}

tavro::TavroLabReport PlaybackController::labReport() const
{
    const auto duration = sessionStartedMs >= 1
                              ? static_cast<double> (currentTimeMillis() - sessionStartedMs) / 1000.0
                              : 0.0;
    return session.labReport (duration, [this] (const std::string& id) {
        const auto track = lookupTrack (id);
        return track ? track->artist : std::string();
    });
}

std::vector<float> PlaybackController::currentWaveform()
{
    const auto current = session.current();
    if (! current)
        return {};

    // Asked with every snapshot: the track's row is read only when the peaks are
    // neither known nor being measured.
    if (auto atHand = waveforms.peaksAtHand (*current))
        return std::move (*atHand);

    const auto track = lookupTrack (*current);
    if (! track)
        return {};

    return waveforms.peaksFor (*current, fileOf (*track));
}

} // namespace tavro::app
