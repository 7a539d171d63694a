#pragma once

#include "core/playback/AudioFeatures.h"
#include "core/playback/FlowPresentation.h"
#include "core/playback/LastTavroStep.h"
#include "core/playback/PlaybackVocabulary.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The geometry of a flow path: a wavy spiral of 2.4 turns around the centre of a
// drawing area, whose size, waviness and growth follow the flow presentation,
// the audio features and the journey's engine numbers. Pure functions over plain
// values, callable from any thread.
namespace tavro
{

struct FlowPathInput
{
    /** The journey's engine numbers; 1, 2 and 5 stand in without a journey. */
    struct Engine
    {
        int64_t fibA = 1;
        int64_t fibB = 2;
        int64_t bendRemaining = 5;
    };

    double width = 0.0;  // the drawing area
    double height = 0.0;
    FlowPresentation presentation; // direction, active, level, unwindAmount and intensity are read
    app::AudioFeatures features;   // bass, mid, high, spectralFlux and momentum are read
    std::optional<Engine> engine;
    std::optional<LastTavroStep> lastStep; // only its turbulence is read; 0 without one
    double rotation = 0.0; // radians
    double phase = 0.0;
    bool reducedMotion = false;
    PlaybackMode mode = PlaybackMode::single;
};

/** Everything the radius and point functions need; lengths are in the drawing
    area's units. */
struct FlowPathShape
{
    double centreX = 0.0;
    double centreY = 0.0;
    int32_t direction = 1; // -1 mirrors the spiral
    double angleOffset = 0.0;
    double phase = 0.0;
    double swirlPhase = 0.0;
    double seedPhase = 0.0;
    double baseRadius = 0.0;
    double growth = 0.0; // radius gained per radian
    double bassAmplitude = 0.0;
    double midAmplitude = 0.0;
    double highAmplitude = 0.0;
    double turbulenceAmplitude = 0.0;
    double fibonacciAmplitude = 0.0;
    double unwind = 0.0;
};

[[nodiscard]] FlowPathShape buildFlowPathShape (const FlowPathInput& input);

/** The spiral's radius at the angle theta (radians from its start): never below 3;
    the base radius when the terms do not add up to a finite number. */
[[nodiscard]] double flowPathRadius (double theta, const FlowPathShape& shape);

/** The point of the spiral at the angle theta, as (x, y) in the drawing area. */
[[nodiscard]] std::pair<double, double> flowPathPoint (double theta, const FlowPathShape& shape);

/** max (count, 16) points from the centre outwards, evenly spaced in angle over
    2.4 turns. */
[[nodiscard]] std::vector<std::pair<double, double>> sampleFlowPath (const FlowPathShape& shape, int32_t count);

} // namespace tavro
