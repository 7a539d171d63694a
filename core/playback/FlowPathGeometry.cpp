/*
 * Turns playback state, audio features and the size of the drawing area into the points of a
 * rippled spiral. buildFlowPathShape first condenses the input into one set of radii, amplitudes
 * and phases; sampleFlowPath then walks an angle along the spiral, and flowPathPoint places each
 * angle around the centre at the distance flowPathRadius gives. Nothing is kept between calls, so
 * motion comes only from changed input.
 */
#include "core/playback/FlowPathGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tavro
{
namespace
{
    constexpr double pi = 3.1415926535897932384626433832795;
    constexpr double twoPi = 2.0 * pi;
    constexpr double minimumRadius = 3.0;
    constexpr int32_t minimumSamples = 16;
} // namespace

FlowPathShape buildFlowPathShape (const FlowPathInput& input)
{
    const auto engine = input.engine.value_or (FlowPathInput::Engine {});
    const double turbulence = input.lastStep ? input.lastStep->turbulence : 0.0;

    const auto& presentation = input.presentation;
    const auto& features = input.features;
    const double s = std::min (input.width, input.height);
    const double intensity = presentation.intensity;
    const double momentum = features.momentum;
    const double level = presentation.level;
    const double unwind = presentation.unwindAmount;
    const bool reduced = input.reducedMotion;

    FlowPathShape shape;
    shape.centreX = input.width * 0.5;
    shape.centreY = input.height * 0.5;
    shape.direction = presentation.direction;
    shape.angleOffset = input.rotation;
    shape.phase = input.phase;
    shape.swirlPhase = (intensity * momentum + 1.3) * input.phase;
    // C++'s % truncates towards zero, as the remainders here are meant to.
    shape.seedPhase = (static_cast<double> (engine.fibB % 53) * 0.17 + static_cast<double> (engine.fibA % 97)) * 0.08;

    const double k = (input.mode == PlaybackMode::ordered || ! presentation.active) ? 1.12 : 1.0;
    shape.baseRadius = ((1.0 - level) * 0.05 + 0.09) * s * k;

    // Spreads the room between the base radius and 0.32 s over the turns, per radian. With s 400,
    // k 1, level 0 and unwind 0 that is (128 - 56) / (2.15 * 2 pi), about 5.3.
    shape.growth = (s * 0.32 - shape.baseRadius) / (((intensity * momentum * 0.9 + 1.1) * level + 2.15) * twoPi)
                   * (unwind * 0.35 + 1.0);
    shape.bassAmplitude = s * 0.028 * features.bass * intensity;
    shape.midAmplitude = s * 0.018 * features.mid * intensity;
    shape.highAmplitude = (features.spectralFlux * 0.65 + features.high * 0.35) * s * 0.01 * intensity;
    // Reduced motion damps the finer ripples harder; the turbulence and fibonacci amplitudes set
    // below keep their full size.
    if (reduced)
    {
        shape.growth *= 0.85;
        shape.bassAmplitude *= 0.45;
        shape.midAmplitude *= 0.4;
        shape.highAmplitude *= 0.2;
    }

    shape.turbulenceAmplitude = s * 0.012 * std::min (std::abs (turbulence) * 18.0, 1.0);
    // Depends on neither features nor intensity, so the spiral stays bent in silence.
    shape.fibonacciAmplitude = (static_cast<double> (engine.fibA % 8) * 0.0625 + 1.0) * s * 0.016
                               * (static_cast<double> (engine.bendRemaining % 7) / 14.0 + 0.55);
    shape.unwind = unwind;
    return shape;
}

double flowPathRadius (double theta, const FlowPathShape& p)
{
    const double sum = p.baseRadius + theta * p.growth
                       + std::sin (2.0 * theta + p.phase) * p.bassAmplitude
                       + std::sin (5.2 * theta + p.swirlPhase) * p.midAmplitude
                       + std::sin (13.0 * theta + 2.15 * p.phase) * p.highAmplitude
                       + std::sin (3.7 * theta + p.seedPhase) * p.turbulenceAmplitude
                       + std::sin (0.4 * p.seedPhase + 0.55 * theta) * p.fibonacciAmplitude
                       + p.baseRadius * p.unwind * 0.42;

    // Has to come before the minimum: std::max would hand a NaN first argument straight back.
    if (! std::isfinite (sum))
        return p.baseRadius;

    // A negative radius would throw the point across the centre.
    return std::max (sum, minimumRadius);
}

std::pair<double, double> flowPathPoint (double theta, const FlowPathShape& p)
{
    const double r = flowPathRadius (theta, p);
    // Direction turns only the angle, so reversing it leaves the radius at each theta unchanged.
    const double a = static_cast<double> (p.direction) * theta + p.angleOffset;
    return { std::cos (a) * r + p.centreX, std::sin (a) * r + p.centreY };
}

std::vector<std::pair<double, double>> sampleFlowPath (const FlowPathShape& shape, int32_t count)
{
    // At least 16 points also keeps the divisor n - 1 above zero; dividing by it puts the last
    // point exactly at the end of the sweep.
    const int32_t n = std::max (count, minimumSamples);
    std::vector<std::pair<double, double>> points;
    points.reserve (static_cast<size_t> (n));

    const double sweep = 4.8 * pi; // 2.4 turns
    for (int32_t i = 0; i < n; ++i)
        points.push_back (flowPathPoint (static_cast<double> (i) / static_cast<double> (n - 1) * sweep, shape));

    return points;
}

} // namespace tavro
