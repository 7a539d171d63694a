#pragma once

#include "core/library/LibraryRecords.h"
#include "core/playback/AudioFeatures.h"
#include "core/playback/FlowPresentation.h"
#include "core/playback/LastTavroStep.h"
#include "core/playback/PlayerState.h"
#include "core/playback/PlaybackVocabulary.h"
#include "core/playback/TavroEngine.h"
#include "core/playback/TavroLabStats.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

/** A state forced onto the visuals for screenshots and demonstrations; playback
    itself goes on as usual. Values outside 0 ... 8 blank the visuals (every
    feature 0, nothing unwinding or reforming) and write nothing more. */
enum class VisualPreview : int32_t
{
    none = 0,
    awaiting = 1,
    forming = 2,
    clockwiseFlow = 3,
    counterclockwiseFlow = 4,
    highMomentum = 5,
    unwinding = 6,
    reforming = 7,
    paused = 8
};

/** Everything the views show about playback. A default-constructed snapshot is
    what a listener holds before its first notification. */
struct PlaybackSnapshot
{
    tavro::PlaybackMode mode = tavro::PlaybackMode::single;
    /** The engine's state, or loading while the controller opens the current
        track: the position and length are then still the track's before. */
    PlayerState playerState = PlayerState::idle;
    /** The engine plays, or its track ran out while playing and the next one is
        on its way (the engine reports the end within its watchdog's tick). False
        while the output is away (AudioEngine::isOutputAway): nothing is heard and
        the position stands, though play stays wanted (playerState stays playing). */
    bool isPlaying = false;
    std::optional<LibraryTrack> current;
    std::optional<LibraryTrack> next;
    double position = 0.0; // seconds into the current track
    double length = 0.0;   // seconds; 0 when nothing is loaded
    /** How often the position has jumped since the controller began: a seek, a
        restart of the same track, a journey resumed past its start. A track that
        starts at 0 or plays on adds nothing. */
    uint64_t positionJumps = 0;
    float volume = 0.9f;   // 0 ... 1
    bool muted = false;
    std::vector<LibraryTrack> upcoming; // at most 8, the next track first
    std::vector<LibraryTrack> recent;   // at most the last 8 history entries, oldest first
    int64_t historyCursor = 0;
    tavro::TavroFlowSummary summary;
    /** The journey's engine state, or null without one: the session's own state,
        shared, not copied (a long journey's lists are tens of megabytes), and never
        changed while it is held. A listener that keeps it past the call makes the
        session copy the whole state at its journey's next move: keep only what the
        view needs from it. */
    std::shared_ptr<const tavro::TavroState> tavroState;
    tavro::LastTavroStep lastStep;
    tavro::FlowPresentation presentation;
    AudioFeatures features;
    bool analyserRunning = false; // features arrived recently, or a preview is forced
    std::string sourceKey;
};

/** Writes a preview state's fixed values over the presentation and the features;
    VisualPreview::none changes nothing. */
void applyVisualPreview (VisualPreview preview, tavro::FlowPresentation& presentation, AudioFeatures& features);

} // namespace tavro::app
