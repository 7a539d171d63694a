/*
 * Computes what one frame of the animation looks like, as lists of paths, rings and particles,
 * without drawing anything. buildLivingCurrentScene first derives stage, presence and side
 * weights, which the helpers then read from the scene, so those have to be set before a helper
 * runs. No particle is remembered between frames: its position follows from the time and a hash of
 * its index, so equal input gives an equal scene and the detail level can change at any frame.
 * Curve points are written in skeleton image pixels and go through the placement's transform.
 */
#include "ui/playback/LivingCurrentScene.h"

#include <algorithm>
#include <cmath>

namespace tavro::app::ui
{
namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float imageWidth = (float) skeletonImageWidth;
constexpr float imageHeight = (float) skeletonImageHeight;

// The animation clock runs for as long as the page shows; its products are
// wrapped in double precision so that motion stays smooth after hours.
float wrapped (double x)
{
    // Floor, unlike truncation, also brings negative products into range: -0.25 becomes 0.75,
    // which backward motion needs.
    return (float) (x - std::floor (x));
}

juce::Point<float> mapped (const SkeletonPlacement& placement, float x, float y)
{
    return juce::Point<float> (x, y).transformedBy (placement.transform);
}

// Angles are in radians, clockwise from the top. The arc goes into ribbons; as gold is set, its
// side does not affect the colour.
void addSweepArc (LivingCurrentScene& scene, juce::Point<float> c, float radiusX, float radiusY,
                  float rotation, float from, float to, float width, float alpha)
{
    LivingCurrentPath arc;
    arc.path.addCentredArc (c.x, c.y, radiusX, radiusY, rotation, from, to, true);
    arc.width = width;
    arc.alpha = alpha;
    arc.gold = true;
    arc.side = 1;
    scene.ribbons.push_back (std::move (arc));
}

// Goes into streams, not ribbons: this is the thin line along which the heads of the same side and
// lane travel.
void addCurrentRibbon (LivingCurrentScene& scene, int side, int lane, float width, float alpha)
{
    const auto p = currentCurve (scene.placement, side, lane);
    LivingCurrentPath ribbon;
    ribbon.path.startNewSubPath (p[0]);
    ribbon.path.cubicTo (p[1], p[2], p[3]);
    ribbon.width = width;
    ribbon.alpha = alpha;
    ribbon.gold = false;
    ribbon.side = (uint8_t) side;
    scene.streams.push_back (std::move (ribbon));
}

// Values worked out once per scene and shared by heads, dots and energy particles, so that they
// speed up and slow down together.
struct Motion
{
    float direction;     // +1 clockwise, -1 otherwise
    float pace;
    float headPace;
    // How far behind the head its trail begins, as a fraction of the curve.
    float trailLag;
    float headSize;
    float energy;        // strength x momentum
    float highEnergy;    // strength x high
};

void addCurrentHeads (LivingCurrentScene& scene, int side, float weight, int count, const Motion& motion, double time)
{
    const auto curve = [&] (int lane) { return currentCurve (scene.placement, side, lane); };
    const auto upper = curve (1);
    const auto lower = curve (0);
    // Even heads take the upper curve and odd ones the lower, so this is the number of slots on a
    // curve. The lower bound of 1 keeps the divisor valid for small counts.
    const int perLap = std::max ((count + 1) / 2, 1);
    // Both curves run from the outer edge to the middle, so one side has to be reversed for a
    // single flow across the picture: clockwise, side 1 moves inward and side 0 outward.
    const float sideDirection = side == 1 ? motion.direction : -motion.direction;

    for (int i = 0; i < count; ++i)
    {
        const auto& p = i % 2 == 0 ? upper : lower;
        const auto index = (uint32_t) i;
        const float e = hashNoise (11u * index + 3u + 4u * (uint32_t) (1 - side));
        // The hash places each head at random inside its own slot, which avoids both clumps and an
        // even row. With 8 heads there are 4 slots: i = 4 and e = 0.5 start at (0.5 + 2) / 4 =
        // 0.625. At headPace 1 a lap takes about 18 seconds.
        const float t = wrapped ((double) ((e + (float) (i / 2)) / (float) perLap)
                                 + sideDirection * time * motion.headPace * 0.055);

        LivingCurrentParticle head;
        head.position = bezierPoint (p[0], p[1], p[2], p[3], t);
        // The lag is subtracted along the direction of travel, so the point lies behind the head
        // whichever way it moves.
        head.previousPosition = bezierPoint (p[0], p[1], p[2], p[3], fract (t - sideDirection * motion.trailLag));
        head.size = (1.3f + 1.4f * hashNoise (53u * index)) * (1.0f + 0.1f * motion.highEnergy) * motion.headSize;
        head.alpha = (0.22f + 0.36f * hashNoise (29u * index)) * weight * scene.presence * (0.5f + 0.38f * motion.energy);
        head.side = (uint8_t) side;
        scene.heads.push_back (head);
    }
}

void addEnergyParticles (LivingCurrentScene& scene, int side, float weight, int count, const Motion& motion,
                         double time, float midEnergy)
{
    for (int i = 0; i < count; ++i)
    {
        const auto index = (uint32_t) i;
        // The side is part of the key, so the two sides do not mirror each other's scatter.
        const float x = wrapped (hashNoise (8u * (uint32_t) (1 - side) + 23u * index + 1u)
                                 + 0.1 * motion.direction * time * motion.pace);
        // Counter-clockwise, x falls with time and 1 - x makes t rise again, so the particles run
        // from the outer to the inner end in either direction.
        const float t = scene.clockwise ? x : 1.0f - x;

        LivingCurrentParticle particle;
        particle.position = energyCurve (scene.placement, side, i % 2 == 0 ? 1 : 0, t);
        particle.size = 1.35f + 0.9f * motion.highEnergy;
        particle.alpha = (0.32f + 0.32f * midEnergy) * weight * scene.presence;
        particle.side = (uint8_t) side;
        scene.energy.push_back (particle);
    }
}
} // namespace

// Repeatable scatter from 0 up to 0.99999 in steps of 0.00001. The multiplications rely on
// unsigned wrap-around. Key 0 always gives 0, so an element hashed with index 0 gets the smallest
// value of its range.
float hashNoise (uint32_t key)
{
    key *= 2654435761u;
    key ^= key >> 15;
    key *= 2246822519u;
    key ^= key >> 13;
    return (float) (key % 100000u) / 100000.0f;
}

float fract (float x)
{
    return x - std::floor (x);
}

// Cubic Bezier by its four weights, which add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
// t is not clamped, so callers wrap it first.
juce::Point<float> bezierPoint (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2,
                                juce::Point<float> p3, float t)
{
    const float u = 1.0f - t;
    return p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
}

std::array<juce::Point<float>, 4> currentCurve (const SkeletonPlacement& placement, int side, int lane)
{
    // Control heights lie partly outside the image, at -8 % or 108 %. The curve only bends toward
    // them and does not pass through them.
    const float y1 = lane == 1 ? -0.08f * imageHeight : 1.08f * imageHeight;
    const float y2 = lane == 1 ? 0.12f * imageHeight : 0.88f * imageHeight;
    const float centreY = skeletonCentreY;

    if (side == 1)
        return { mapped (placement, 20.07f, centreY), mapped (placement, 240.84f, y1),
                 mapped (placement, 762.66f, y2), mapped (placement, 983.43f, centreY) };

    // Mirror image of side 1: the x values of each pair add up to 2007, for example 20.07 +
    // 1986.93. Changing a point on one side means changing its partner too.
    return { mapped (placement, 1986.93f, centreY), mapped (placement, 1766.16f, y1),
             mapped (placement, 1244.34f, y2), mapped (placement, 1023.57f, centreY) };
}

juce::Point<float> energyCurve (const SkeletonPlacement& placement, int side, int lane, float t)
{
    const float y1 = lane == 1 ? 0.05f : 0.95f;
    const float y2 = lane == 1 ? 0.15f : 0.85f;
    const float x[4] = { 0.145f, 0.22f, 0.34f, 0.39f };
    const auto point = [&] (int i, float y)
    {
        // Side 0 mirrors the fractions: 0.145 becomes 0.855 and 0.39 becomes 0.61.
        const float fraction = side == 1 ? x[i] : 1.0f - x[i];
        return mapped (placement, fraction * imageWidth, y * imageHeight);
    };

    return bezierPoint (point (0, 0.5f), point (1, y1), point (2, y2), point (3, 0.5f), t);
}

// Heads per side, not in total: full detail while flowing gives 18, so 36 heads in the scene. A
// result of 0 also drops the four stream lines.
int streamCount (int detail, int stage)
{
    if (detail <= 0 || stage == SceneStage::idle)
        return 0;

    const bool full = detail >= 2;
    switch (stage)
    {
        case SceneStage::unwinding: return full ? 8 : 6;
        case SceneStage::forming:
        case SceneStage::reforming: return full ? 12 : 8;
        default:                    return full ? 18 : 10;
    }
}

// Unlike streamCount, this is the total for both sides together.
int dotCount (int detail, int stage)
{
    if (detail <= 0 || stage == SceneStage::idle)
        return 0;
    return detail >= 2 ? 6 : 3;
}

int sceneStage (const tavro::FlowPresentation& presentation, const AudioFeatures& features)
{
    using tavro::TavroFlowState;

    switch (presentation.stage)
    {
        case TavroFlowState::gathering: return SceneStage::forming;
        case TavroFlowState::flowing:
        {
            const double energy = presentation.intensity * features.momentum;
            // Energy alone is enough from 0.62. The level factor exceeds 1 only above level 2/3,
            // so it can lift a weaker energy: 0.55 at level 1 gives 0.66 and surges, while at
            // level 0.5 it gives 0.495 and stays flowing.
            const bool surging = energy >= 0.62 || (0.6 + 0.6 * presentation.level) * energy >= 0.62;
            return surging ? SceneStage::surging : SceneStage::flowing;
        }
        case TavroFlowState::unwinding: return SceneStage::unwinding;
        case TavroFlowState::reforming: return SceneStage::reforming;
        case TavroFlowState::dormant:
        case TavroFlowState::paused:
        case TavroFlowState::fallback:
        default: return SceneStage::idle;
    }
}

LivingCurrentScene buildLivingCurrentScene (const LivingCurrentSceneInput& input)
{
    LivingCurrentScene scene;
    scene.placement = input.placement;

    const auto& presentation = input.presentation;
    const auto& features = input.features;
    const float strength = (float) presentation.intensity;
    const float level = (float) presentation.level;
    const float unwind = (float) presentation.unwindAmount;
    const float energy = strength * (float) features.momentum;
    const float midEnergy = strength * (float) features.mid;
    const float highEnergy = strength * (float) features.high;
    const float bassEnergy = strength * (float) features.bass;
    const float r = input.placement.artworkRadius;
    const float w = input.placement.strokeScale;
    const auto c = input.placement.centre;
    const double time = input.time;

    scene.stage = sceneStage (presentation, features);
    scene.clockwise = presentation.direction > 0;
    // Energy 0.8 at level 0.5 gives 0.8 * 0.9 = 0.72; a complete unwind leaves a fifth of that.
    scene.intensity = std::clamp (energy * (0.6f + 0.6f * level) * (1.0f - 0.8f * unwind), 0.0f, 1.0f);
    scene.presence = scene.stage == SceneStage::idle ? 0.18f : 1.0f;

    // The side that leads the current direction keeps the full weight and the other gets 42 %. A
    // complete unwind lowers these to 0.75 and 0.315.
    const float fade = 1.0f - 0.25f * unwind;
    scene.sideOneWeight = scene.clockwise ? fade : 0.42f * fade;
    scene.sideZeroWeight = scene.clockwise ? 0.42f * fade : fade;
    scene.energyAlpha = (0.22f + 0.45f * midEnergy) * scene.presence;

    float breath = scene.stage == SceneStage::surging ? 0.92f - 0.06f * energy : 1.0f - 0.04f * energy;
    if (! scene.clockwise)
        breath += 0.04f;
    breath *= 1.0f + 0.12f * unwind;
    // Has to follow the other adjustments, as it overrides them: with reduced motion the sweeps
    // and the outer ring keep a constant breath.
    if (input.reducedMotion)
        breath = 1.0f;

    // Minimal detail ends here with two still, unbroken rings. The values are radius, width,
    // alpha, rotation and gap.
    if (input.detail <= 0)
    {
        scene.rings.push_back ({ 1.03f * r, 1.2f * w, 0.5f, 0.0f, 0.0f });
        scene.rings.push_back ({ 1.16f * r, w, 0.28f, 0.0f, 0.0f });
        return scene;
    }

    const double spin = input.phase * (input.reducedMotion ? 0.15 : 0.35);
    // Reduced to half a turn either way while still in double, so the float keeps its precision
    // however large phase grows: a product of 5 becomes 5 - 6.283 = -1.283.
    const auto turn = [spin] (double rate) { return (float) std::remainder (rate * spin, (double) twoPi); };
    const auto dest = input.placement.dest;
    const float sweepX = 0.5f * dest.getWidth();
    const float sweepY = 0.62f * dest.getHeight() * breath;
    const float sweepAlpha = 0.05f + 0.1f * scene.presence;
    scene.ribbons.reserve (2);
    // The first arc covers the left half and the second the right, each stopping 0.19 radians
    // short of top and bottom. Their rates have opposite signs, so they drift against each other.
    addSweepArc (scene, c, sweepX, sweepY, turn (0.025), -2.953097f, -0.188496f, w, sweepAlpha);
    addSweepArc (scene, c, sweepX, sweepY, turn (-0.02), 0.188496f, 2.953097f, w, sweepAlpha);

    const float ringRadius = r * (1.0f + 0.008f * bassEnergy);
    // Rings fade less than the rest when idle: 0.55 + 0.45 * 0.18 = 0.63 instead of 0.18.
    const float ringPresence = 0.55f + 0.45f * scene.presence;
    scene.rings.push_back ({ 1.08f * ringRadius, 0.75f * w, ringPresence * 0.12f, turn (0.07), 0.34f });
    scene.rings.push_back ({ 0.02f * unwind * r + 1.2f * ringRadius * breath, 0.75f * w, ringPresence * 0.09f,
                             turn (-0.055), 0.42f });

    Motion motion {};
    motion.direction = scene.clockwise ? 1.0f : -1.0f;
    // Unwinding has a fixed base pace; otherwise it grows from 0.52 with energy. Energy 0.5 and
    // highEnergy 0.5 give 0.71 * 1.11 = 0.79, and reduced motion takes a quarter of that.
    motion.pace = (scene.stage == SceneStage::unwinding ? 0.38f : 0.52f + 0.38f * energy)
                * (input.reducedMotion ? 0.25f : 1.0f) * (1.0f + 0.22f * highEnergy);
    motion.headPace = motion.pace * (0.88f + 0.24f * energy);
    motion.trailLag = 0.012f * (0.85f + 0.3f * energy);
    motion.headSize = std::clamp (0.82f + 0.28f * energy, 0.82f, 1.1f);
    motion.energy = energy;
    motion.highEnergy = highEnergy;

    const int heads = streamCount (input.detail, scene.stage);
    if (heads >= 1)
    {
        const float width = std::clamp (0.5f + 0.3f * energy, 0.5f, 0.8f);
        const float alpha = std::clamp ((0.08f + 0.07f * energy) * scene.presence, 0.08f, 0.15f);
        scene.streams.reserve (4);
        addCurrentRibbon (scene, 1, 1, width, alpha);
        addCurrentRibbon (scene, 1, 0, width, alpha);
        addCurrentRibbon (scene, 0, 1, width, alpha);
        addCurrentRibbon (scene, 0, 0, width, alpha);
    }

    scene.heads.reserve ((size_t) (2 * heads));
    addCurrentHeads (scene, 1, scene.sideOneWeight, heads, motion, time);
    addCurrentHeads (scene, 0, scene.sideZeroWeight, heads, motion, time);

    const int dots = dotCount (input.detail, scene.stage);
    scene.dots.reserve ((size_t) dots);
    for (int i = 0; i < dots; ++i)
    {
        const int side = i % 2 == 0 ? 1 : 0;
        // The side changes with every dot and the lane with every second one: 0 and 1 are upper, 2
        // and 3 lower, 4 and 5 upper again.
        const int lane = i % 4 <= 1 ? 1 : 0;
        const auto p = currentCurve (scene.placement, side, lane);
        const float t = wrapped (hashNoise (41u * (uint32_t) i) + 0.035 * time * motion.direction * motion.pace);

        LivingCurrentParticle dot;
        dot.position = bezierPoint (p[0], p[1], p[2], p[3], t);
        dot.size = 1.1f + 0.9f * hashNoise (17u * (uint32_t) i);
        dot.alpha = (0.55f + 0.45f * highEnergy) * 0.25f * scene.presence;
        dot.side = (uint8_t) side;
        scene.dots.push_back (dot);
    }

    // An idle scene keeps its sweeps and rings; the counts above were already 0 for heads and
    // dots.
    if (scene.stage == SceneStage::idle)
        return scene;

    const int particles = input.detail >= 2 ? 4 : 2;
    scene.energy.reserve ((size_t) (2 * particles));
    addEnergyParticles (scene, 1, scene.sideOneWeight, particles, motion, time, midEnergy);
    addEnergyParticles (scene, 0, scene.sideZeroWeight, particles, motion, time, midEnergy);

    if (input.detail >= 2)
    {
        scene.sparkles.reserve (3);
        for (const uint32_t key : { 0u, 37u, 74u })
        {
            // A full turn takes 125 seconds, whatever the flow's pace or direction. At 1.43 r the
            // sparkles circle outside both rings.
            const float angle = twoPi * wrapped (hashNoise (key) + 0.008 * time);
            LivingCurrentParticle sparkle;
            sparkle.position = c + juce::Point<float> (std::cos (angle), std::sin (angle)) * (1.43f * r);
            sparkle.size = 0.9f + 0.6f * highEnergy;
            sparkle.alpha = 0.18f + 0.2f * highEnergy;
            sparkle.side = 1;
            scene.sparkles.push_back (sparkle);
        }
    }

    return scene;
}

} // namespace tavro::app::ui
