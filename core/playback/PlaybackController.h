#pragma once

#include "core/library/LibraryRecords.h"
#include "core/playback/FlowPresentation.h"
#include "core/playback/PlaybackSession.h"
#include "core/playback/PlaybackSnapshot.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

class AudioEngine;
class EngagementGateway;
class LibraryService;
class SessionStore;
class SettingsStore;
class WaveformService;

/** The last change of the current track, for the flow presentation. */
struct TrackTransition
{
    int64_t serial = 0; // the controller's transition counter at the change; 0 before the first
    tavro::TransitionKind kind = tavro::TransitionKind::track;
    std::optional<std::string> trackId; // absent for a stop or a list that ran out
};

/** The play that is open for the current track. */
struct PlayRecord
{
    std::string trackId;
    int64_t startedAtMs = 0; // wall clock, milliseconds since 1970
    double listenedSeconds = 0.0;
    bool playStartedReported = false;
    bool qualifiedReported = false;
    bool writesHistory = true; // false once the listener cleared the history it would join
};

/**
    The centre of playback: owns the queue and history (PlaybackSession), turns the
    listener's commands into calls on the audio engine, decides what happens when a
    track cannot be played, ends or runs out, keeps the accounting of each play
    (listened time, engagement events, the play-history row), saves and restores
    the journey, and publishes a PlaybackSnapshot after every change and on every
    tick of its 30 Hz timer.

    Every member runs on the message thread, as do the engine's and the waveform
    service's callbacks it installs. The six services must outlive the controller;
    none is owned. Listeners are not owned either and must remove themselves
    before they go.
*/
class PlaybackController : public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The snapshot lives only for the call: copy what is needed. */
        virtual void playbackStateChanged (const PlaybackSnapshot&) {}
    };

    static constexpr int ticksPerSecond = 30;
    static constexpr int32_t ticksBetweenSaves = 60;
    static constexpr size_t snapshotListLength = 8;

    PlaybackController (AudioEngine& engine, LibraryService& library, SessionStore& sessions, SettingsStore& settings,
                        WaveformService& waveforms, EngagementGateway& engagement);
    ~PlaybackController() override;

    PlaybackController (const PlaybackController&) = delete;
    PlaybackController& operator= (const PlaybackController&) = delete;

    // ---- starting playback ---------------------------------------------------------------
    /** A journey over the ids; false with fewer than two ids or no first pick. It
        counts as entered even when its first track could not be played. */
    bool enterTavro (const std::vector<std::string>& trackIds, const std::string& sourceKey,
                     std::optional<uint32_t> seed);
    /** Ordered playback from the first occurrence of the start id (else the first id);
        nothing for an empty list. */
    void playOrdered (const std::vector<std::string>& trackIds, const std::optional<std::string>& startTrackId,
                      const std::string& sourceKey);
    void playSingle (const std::string& trackId);
    /** Puts the track next in line; notifies when the session accepts it. */
    void playNext (const LibraryTrack& track);

    // ---- transport ------------------------------------------------------------------------
    /** Resumes the current track; nothing without one. */
    void play();
    void pause();
    /** Pauses what the snapshot shows playing, else plays: while the output is away
        that is play, which keeps play wanted until the output is back. */
    void togglePlayPause();
    void next();
    void skip();
    /** The previous entry, or back to 0 s on the first entry. */
    void previous();
    void playHistoryEntry (uint64_t index);
    /** Ends the play, unloads the engine and starts a new, empty session; the stored
        journey keeps what was last saved. */
    void stop();
    /** The engine clamps; the jump is not counted as listening. */
    void seek (double seconds);
    /** clamp (fraction, 0, 1) of the current length; nothing while the length is 0. */
    void seekToFraction (double fraction);

    /** Clamped to [0, 1]; applied and stored as "audio.volume". */
    void setVolume (float newVolume);
    void toggleMute();
    void setResonates (const std::string& trackId, bool resonates);
    void toggleCurrentResonates();

    // ---- publishing and persistence -------------------------------------------------------
    /** A null pointer or a listener already added is ignored. */
    void addListener (Listener* listener);
    /** Safe during a notification. */
    void removeListener (Listener* listener);

    /** Refreshes the flow presentation and hands one snapshot to every listener. */
    void notifyListeners();
    [[nodiscard]] PlaybackSnapshot makeSnapshot();

    /** Stores the journey unless there is neither a current track nor a journey,
        the listener cleared it (forgetListeningSoFar), or nothing has changed since
        it was last saved or restored (a journey of 100,000 tracks is megabytes of
        text). The store encodes and writes it on its own thread
        (SessionStore::saveInBackground), and a failure there makes the next call
        save again; nothing is reported. Every save, the debounced one and the one
        at shutdown, comes here. */
    void saveSession();
    /** The listener cleared the listening history and the saved journeys: what plays
        now goes on playing, but the journey under way is never saved again and the
        play under way leaves no history row, so nothing cleared comes back after the
        next track or a restart. A journey, list or track started afterwards is saved
        as usual. */
    void forgetListeningSoFar();
    /** Loads the stored journey and holds its current track paused at the saved
        position; true when a journey was resumed. */
    bool restoreSession();

    /** How a stored journey's text becomes a journey on the restoring thread
        (SessionStore::decodePayload's contract, shouldStop included: it says when
        the journey is no longer wanted). */
    using JourneyDecoder = std::function<std::optional<tavro::PersistedSession> (
        const std::string& payload, const std::vector<std::string>& knownIds, std::optional<std::string>& parseError,
        const std::function<bool()>& shouldStop)>;

    /** restoreSession with its reading and decoding (a journey of 100,000 tracks is
        megabytes of text) on a thread of its own: the journey is taken over on the
        message thread in one step once read, and whenDone then gets the result.
        Until then the session is a new, empty one. Anything that replaces the
        session before then (a journey, a list or a track started, a stop) wins:
        the stored journey is then dropped unread and whenDone is never called,
        nor is it when the controller goes first. A journey cleared from the store
        while it was read is not resumed.
        The controller going (a quit) stops the thread's reading and decoding at
        their next step and waits for the thread to end, and leaves the stored
        journey as it was. decode is the store's own unless given (a test holds it).
        The future it gives is ready once the thread's reading and decoding are over
        (the journey ready to land, given up, or stopped), so that other launch work
        on the database and the processor may wait for the journey. */
    std::shared_future<void> restoreSessionInBackground (std::function<void (bool resumed)> whenDone, JourneyDecoder decode = {});

    /** Whether a restore started in the background has not yet landed. */
    [[nodiscard]] bool isRestoring() const noexcept { return pendingRestore != nullptr; }

    void setVisualPreview (VisualPreview preview);
    /** Stored as "appearance.reducedMotion". */
    void setReducedMotion (bool on);

    /** The lab statistics of the current journey; never fails. */
    [[nodiscard]] tavro::TavroLabReport labReport() const;
    /** The current track's 600 peaks; empty without a current track or while its
        analysis runs (the listeners are notified when it finishes). */
    std::vector<float> currentWaveform();

    /** The 30 Hz tick: listened time and the early engagement events, the debounced
        save, then a notification. */
    void timerCallback() override;

    [[nodiscard]] const tavro::PlaybackSession& playbackSession() const noexcept { return session; }
    [[nodiscard]] const TrackTransition& lastTransition() const noexcept { return transition; }
    [[nodiscard]] const std::optional<PlayRecord>& openPlay() const noexcept { return playRecord; }

    /** The low 32 bits of the next number of the framework's shared random generator. */
    static uint32_t makeTavroSeed();
    /** Wall-clock milliseconds since 1970. */
    static int64_t currentTimeMillis();

private:
    class LibraryWatcher;
    struct PendingRestore;

    [[nodiscard]] std::optional<tavro::PersistedSession> loadStoredJourney() const;
    bool resumeJourney (std::optional<tavro::PersistedSession> persisted,
                        std::optional<tavro::TavroJourneyStats> counted = std::nullopt);
    void landRestore();
    void abandonRestore();

    void advance (tavro::AdvanceReason reason);
    void moveOn (tavro::AdvanceReason reason);
    void playTrack (const std::string& trackId, double startSeconds, tavro::TransitionKind kind);
    bool startTrack (const std::string& trackId, double startSeconds, tavro::TransitionKind kind);
    void closePlayBefore (const std::string& trackId);
    void beginPlayRecord (const std::string& trackId);
    void finishCurrentPlay (bool completed, bool skipped);
    void preloadNext();
    void markDirty() { dirty = true; }
    void handleTrackFinished();
    void markFileUnreadable (const juce::File& file);
    void changeTrack (tavro::TransitionKind kind, std::optional<std::string> trackId);
    /** Counts a jump of the position, when a track is loaded to jump in. */
    void positionJumped();
    /** The snapshot's isPlaying: the engine plays, or its track ran out while playing
        and the end is on its way to handleTrackFinished; never while its output is away. */
    [[nodiscard]] bool playingOn() const;
    void accountListening (double position, double length, bool playing);
    void refreshInsight();
    void journeyReplaced();
    [[nodiscard]] std::optional<LibraryTrack> lookupTrack (const std::string& trackId) const;
    /** lookupTrack of each id, in order, at the cost of one query preparation. */
    [[nodiscard]] std::vector<std::optional<LibraryTrack>> lookupTracks (const std::vector<std::string>& trackIds) const;
    /** lookupTracks for a snapshot: the same ids within a second, with no write through
        the library's connection and no change of the library heard since, are answered
        from the last lookup. */
    [[nodiscard]] std::vector<std::optional<LibraryTrack>> snapshotTracks (const std::vector<std::string>& trackIds);

    AudioEngine& engine;
    LibraryService& library;
    SessionStore& sessions;
    SettingsStore& settings;
    WaveformService& waveforms;
    EngagementGateway& engagement;

    tavro::PlaybackSession session;
    tavro::TavroInsightMemory insightMemory;
    tavro::FlowPresentation presentation;
    TrackTransition transition;
    int64_t transitionCounter = 0;
    uint64_t positionJumps = 0;
    juce::ListenerList<Listener> listeners;
    bool loading = false;
    bool reducedMotion = false;
    VisualPreview visualPreview = VisualPreview::none;
    float volume = 0.9f;
    std::optional<PlayRecord> playRecord;
    double lastPosition = 0.0;
    int32_t saveCountdown = 0;
    bool dirty = false;
    int64_t sessionStartedMs = 0;

    uint64_t journeyGeneration = 0;
    std::optional<uint64_t> forgottenJourney; // the generation the listener cleared, never saved again

    // What the stored journey holds, as far as the changes that do not set
    // `dirty` go: the position, the volume and a track queued to play next.
    struct StoredMark
    {
        uint64_t generation = 0;
        tavro::PlaybackMode mode = tavro::PlaybackMode::single;
        size_t historySize = 0;
        int64_t historyCursor = 0;
        size_t orderedSize = 0;
        double position = 0.0;
        float volume = 0.0f;
        bool operator== (const StoredMark&) const = default;
    };
    [[nodiscard]] StoredMark storedMark() const;
    std::optional<StoredMark> storedJourney; // none until a save or a restore

    std::unique_ptr<LibraryWatcher> libraryWatcher;
    // The tracks of the last snapshot: a paused player would otherwise read the same
    // rows 30 times a second. Heard library changes and a second's age renew them.
    struct RememberedTracks
    {
        std::vector<std::string> ids;
        std::vector<std::optional<LibraryTrack>> tracks;
        uint64_t libraryChanges = 0;
        int64_t storeWrites = 0;
        uint32_t readAtMs = 0;
    };
    std::optional<RememberedTracks> rememberedTracks;
    uint64_t libraryChangesHeard = 0;
    std::unique_ptr<PendingRestore> pendingRestore;
};

} // namespace tavro::app
