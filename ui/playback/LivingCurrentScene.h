#pragma once

#include "core/playback/AudioFeatures.h"
#include "core/playback/FlowPresentation.h"
#include "ui/playback/SkeletonImage.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

// One moment of the Ruredo Vizaror as a list of shapes: a pure function of the
// playback state, the animation clock and the placement. All scatter comes
// from hashNoise of fixed keys, so the same input always gives the same scene.
//
// Side 1 is the current that enters from the left edge of the skeleton image
// (red), side 0 the one from the right (teal); the side of the engine's
// direction leads (side 1 clockwise), the other is drawn at 0.42 of its weight.
namespace tavro::app::ui
{

// The scene's own reading of the flow stage.
struct SceneStage
{
    static constexpr int idle = 0;
    static constexpr int forming = 1;
    static constexpr int flowing = 2;
    static constexpr int surging = 3;
    static constexpr int unwinding = 4;
    static constexpr int reforming = 5;
};

struct LivingCurrentPath
{
    juce::Path path;
    float width = 1.0f;  // pixels
    float alpha = 0.2f;
    bool gold = true;
    uint8_t side = 1;
};

struct LivingCurrentParticle
{
    juce::Point<float> position;
    juce::Point<float> previousPosition;  // heads only; zero elsewhere
    float size = 1.0f;
    float alpha = 0.5f;
    uint8_t side = 1;  // sparkles carry 1
};

struct LivingCurrentRing
{
    float radius = 0.0f;
    float width = 0.8f;
    float alpha = 0.4f;
    float rotation = 0.0f;  // radians
    float gap = 0.0f;       // radians left open at each end of the arc
};

struct LivingCurrentSceneInput
{
    juce::Rectangle<float> bounds;
    SkeletonPlacement placement;
    tavro::FlowPresentation presentation;  // read: stage, direction, level, unwind amount, intensity
    AudioFeatures features;                // read: bass, mid, high, momentum
    double phase = 0.0;
    double time = 0.0;  // seconds
    int detail = 2;     // 0 minimal, 1 reduced, 2 full
    bool reducedMotion = false;
};

struct LivingCurrentScene
{
    SkeletonPlacement placement;
    int stage = SceneStage::idle;
    bool clockwise = true;
    float presence = 1.0f;  // 0.18 while idle
    float sideOneWeight = 1.0f;
    float sideZeroWeight = 0.42f;
    float intensity = 0.0f;
    float energyAlpha = 0.0f;  // added to 0.7 to scale the energy particles' alpha
    std::vector<LivingCurrentPath> ribbons;  // the two gold sweep arcs
    std::vector<LivingCurrentPath> streams;  // the four current ribbons
    std::vector<LivingCurrentParticle> heads;
    std::vector<LivingCurrentParticle> dots;
    std::vector<LivingCurrentParticle> energy;
    std::vector<LivingCurrentRing> rings;
    std::vector<LivingCurrentParticle> sparkles;
};

// A fixed scatter value in [0, 1) for a key, in steps of 1e-5.
float hashNoise (uint32_t key);

// x - floor (x).
float fract (float x);

juce::Point<float> bezierPoint (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2,
                                juce::Point<float> p3, float t);

// The control points of a current's curve, mapped into the component. Lane 1
// bows toward the top of the image, lane 0 toward the bottom; t = 0 lies at
// the image's edge, t = 1 at its centre.
std::array<juce::Point<float>, 4> currentCurve (const SkeletonPlacement& placement, int side, int lane);

// A point of the shorter curve the energy particles follow.
juce::Point<float> energyCurve (const SkeletonPlacement& placement, int side, int lane, float t);

// Heads per side and dots for a detail level and a scene stage.
int streamCount (int detail, int stage);
int dotCount (int detail, int stage);

// The scene stage of a flow stage; flowing becomes surging when the music
// drives it hard enough.
int sceneStage (const tavro::FlowPresentation& presentation, const AudioFeatures& features);

LivingCurrentScene buildLivingCurrentScene (const LivingCurrentSceneInput& input);

} // namespace tavro::app::ui
