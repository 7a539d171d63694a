/*
 * Animates and paints a component from copies of the playback state. The setters store values, a
 * timer tick moves time and phase forward and asks for a repaint, and paint turns the stored state
 * into a fresh LivingCurrentScene whose lists the draw methods stroke and fill from back to front.
 * A completed paint reports its cost, which can change the detail level the next paint hands to
 * the scene builder. updateTimer starts or stops the ticks when the visibility of the component,
 * an ancestor or the window changes. These paths share plain fields without a lock, so calls
 * belong on the message thread.
 */
#include "ui/playback/LivingCurrentRenderer.h"

#include "core/infra/Logger.h"
#include "ui/theme/TavroTheme.h"

#include <algorithm>
#include <cstdio>

namespace tavro::app::ui
{
namespace
{
constexpr const char* category = "visual";

// Side 0 is teal; any other value, not just 1, comes out red.
juce::Colour sideColour (int side)
{
    return side == 0 ? TavroPalette::teal : TavroPalette::red;
}

// withAlpha replaces the colour's own alpha and expects 0 to 1, so the products computed by the
// draw methods are clamped here instead of at each call.
juce::Colour atAlpha (juce::Colour colour, float alpha)
{
    return colour.withAlpha (std::clamp (alpha, 0.0f, 1.0f));
}

// Takes a diameter, while the scene's particle sizes act as radii: callers pass 2 * size for a
// plain circle and a larger factor for a halo.
void fillCircle (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (centre.x - 0.5f * diameter, centre.y - 0.5f * diameter, diameter, diameter);
}

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// One step down: 2 becomes 1, and both 1 and 0 give 0.
int lowerDetail (int level)
{
    return level == LivingCurrentRenderer::Detail::full ? LivingCurrentRenderer::Detail::reduced
                                                        : LivingCurrentRenderer::Detail::minimal;
}

// One step up, never past the requested level: from 0 the result is at most 1 even when 2 is
// requested, so a climb from 0 to 2 takes two separate runs of fast frames.
int raiseDetail (int level, int requested)
{
    return level == LivingCurrentRenderer::Detail::minimal ? std::min (requested, 1) : std::min (requested, 2);
}

// The fallback state is not a resting one: it keeps the 60 Hz rate although sceneStage draws it as
// idle.
bool isResting (tavro::TavroFlowState stage)
{
    return stage == tavro::TavroFlowState::dormant || stage == tavro::TavroFlowState::paused;
}
} // namespace

// The skeleton depends on the mode alone, so layer value 0 still shows it on a page. A value of 2
// gives ribbons, streams, dots and rings. The sparkles flag has no drawing call of its own in
// paint: drawEnergy tests that layer itself.
LivingCurrentDrawSteps livingCurrentDrawSteps (int mode, int visualLayers)
{
    LivingCurrentDrawSteps steps;
    steps.ribbons = steps.streams = steps.dots = layerEnabled (visualLayers, VisualLayers::currents);
    steps.skeleton = mode == LivingCurrentRenderer::page;
    steps.rings = layerEnabled (visualLayers, VisualLayers::rings);
    steps.artworkDisc = layerEnabled (visualLayers, VisualLayers::artwork);
    steps.energy = layerEnabled (visualLayers, VisualLayers::energy);
    steps.sparkles = layerEnabled (visualLayers, VisualLayers::sparkles);
    return steps;
}

SkeletonPlacement livingCurrentPlacement (int mode, juce::Rectangle<float> bounds)
{
    if (mode == LivingCurrentRenderer::page)
        return placeSkeleton (bounds);

    // For a compact area of 30 x 24 the shorter side is 24, so the radius is 7.2 and dest is a
    // 14.4 square around the centre. The stroke scale would be 0.192 and is lifted to 0.6; the
    // floor applies below a shorter side of 75.
    const float shorter = std::min (bounds.getWidth(), bounds.getHeight());
    const float radius = 0.3f * shorter;
    SkeletonPlacement placement;
    placement.centre = bounds.getCentre();
    placement.artworkRadius = radius;
    placement.dest = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (placement.centre);
    placement.strokeScale = std::max (0.008f * shorter, 0.6f);
    placement.scale = 1.0f;
    return placement;
}

// A page hidden behind another, or the content not yet in its window, hides the picture without
// the renderer's own visibility changing.
class LivingCurrentRenderer::ShowingWatch final : public juce::ComponentMovementWatcher
{
public:
    explicit ShowingWatch (LivingCurrentRenderer& rendererToWatch)
        : juce::ComponentMovementWatcher (&rendererToWatch), renderer (rendererToWatch)
    {
    }

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    // A move or resize does not change whether the picture can be seen, so the timer is left
    // alone.
    void componentMovedOrResized (bool, bool) override {}
    // Being put on a window or taken off one also brings a timer that advanceFrame had slowed back
    // to 60 Hz.
    void componentPeerChanged() override { renderer.updateTimer(); }
    void componentVisibilityChanged() override { renderer.updateTimer(); }

private:
    LivingCurrentRenderer& renderer;
};

// Any mode value other than compact becomes page, so the rest of the class needs to test for two
// values only.
LivingCurrentRenderer::LivingCurrentRenderer (int mode, Clocks clocksToUse)
    : rendererMode (mode == compact ? compact : page), clocks (std::move (clocksToUse))
{
    setOpaque (false);
    setInterceptsMouseClicks (true, false);

    // Both levels are set to minimal: with detail equal to requestedDetail the budget controller
    // has nothing to climb back to.
    if (rendererMode == compact)
        detail = requestedDetail = Detail::minimal;
    else
        Logger::instance().info (category, "Ruredo Vizaror renderer backend: software (no OpenGL surface)");

    // Set before the timer starts, so that the first tick measures from here and not from zero.
    lastTickMs = clocks.milliseconds();
    startTimerHz (60);
    showingWatch = std::make_unique<ShowingWatch> (*this);
}

LivingCurrentRenderer::~LivingCurrentRenderer()
{
    // The watch calls updateTimer, which could start the timer again, so it goes before the timer
    // is stopped.
    showingWatch.reset();
    stopTimer();
}

void LivingCurrentRenderer::setFlowState (const tavro::FlowPresentation& newPresentation, const AudioFeatures& newFeatures,
                                          const tavro::LastTavroStep& newLastStep, tavro::PlaybackMode newPlaybackMode,
                                          bool newReducedMotion)
{
    // The timer's rate is not touched here. After a resume it may still run at 12 Hz, so up to one
    // interval of 83 ms can pass before advanceFrame sees the new stage and returns to 60 Hz.
    presentation = newPresentation;
    features = newFeatures;
    lastStep = newLastStep;
    playbackMode = newPlaybackMode;
    reducedMotion = newReducedMotion;
}

void LivingCurrentRenderer::setArtwork (const juce::Image& image)
{
    // Image equality compares the shared pixel data, not the pixels: a second image with the same
    // content counts as different, and drawing into the current one is not noticed here.
    if (image == artwork)
        return;
    artwork = image;
    repaint();
}

void LivingCurrentRenderer::setTrackText (const juce::String& newTitle, const juce::String& newArtist)
{
    // Without artwork the disc shows the title: a new one is painted at once, not at the next tick.
    const bool titleChanged = newTitle != title;
    title = newTitle;
    artist = newArtist;
    if (titleChanged && artwork.isNull())
        repaint();
}

void LivingCurrentRenderer::setVisualLayers (int newLayers)
{
    layers = std::clamp (newLayers, VisualLayers::skeletonOnly, VisualLayers::sparkles);
    repaint();
}

void LivingCurrentRenderer::setDetailLevel (int requested)
{
    requestedDetail = rendererMode == compact ? Detail::minimal : std::clamp (requested, Detail::minimal, Detail::full);
    // Only lowering takes effect here. After a request is raised, detail climbs in
    // recordFrameCost, one step per run of fast frames; a run already past 241 gives the first
    // step at the next fast paint.
    detail = std::min (detail, requestedDetail);
    repaint();
}

void LivingCurrentRenderer::advanceFrame (bool showing)
{
    // Time, phase and lastTickMs stay as they are while hidden. The long gap this leaves is cut to
    // 50 ms by the clamp below once the renderer shows again.
    if (! showing)
    {
        if (getTimerInterval() < restingIntervalMs)
            startTimer (restingIntervalMs);
        return;
    }

    const uint32_t now = clocks.milliseconds();
    // The unsigned subtraction survives the counter's wrap: from 4294967290 to 10 it gives 16 ms.
    // The clamp keeps a step between 1 and 50 ms, so a stall causes no jump, and at the 83 ms
    // resting interval a tick adds 50 ms.
    const double dt = std::clamp ((double) (uint32_t) (now - lastTickMs) / 1000.0, 0.001, 0.05);
    lastTickMs = now;

    time += dt;
    // The constant 0.35 keeps phase moving in silence. With momentum times intensity at 0.5, a 16
    // ms step adds 0.85 * 0.016 = 0.0136. Phase turns the sweeps and rings; time drives the
    // particles.
    phase += (features.momentum * presentation.intensity + 0.35) * dt;

    // The timer is restarted only when the rate has to change, since startTimer also resets the
    // countdown.
    const int interval = getTimerInterval();
    if (! isResting (presentation.stage) && interval > activeIntervalMs)
        startTimer (activeIntervalMs);
    else if (isResting (presentation.stage) && interval < restingIntervalMs)
        startTimer (restingIntervalMs);

    repaint();
}

void LivingCurrentRenderer::timerCallback()
{
    // A renderer that was never shown (the transport bar's, until the listener asks for it)
    // stops at its first tick.
    if (! animates())
        stopTimer();
    else
        advanceFrame (getPeer() != nullptr);
}

bool LivingCurrentRenderer::animates() const
{
    if (! windowShown)
        return false;

    // The walk begins with the renderer itself. It does not ask for a window, so a visible tree
    // that is on no window still counts; timerCallback tests getPeer for that and slows the ticks
    // instead of stopping them.
    for (const auto* component = static_cast<const juce::Component*> (this); component != nullptr;
         component = component->getParentComponent())
        if (! component->isVisible())
            return false;

    return true;
}

void LivingCurrentRenderer::updateTimer()
{
    // A stopped timer reports an interval of 0, so one comparison covers both starting it and
    // speeding up a resting one. A timer already at 60 Hz is left running, because a restart would
    // put off its next tick.
    if (! animates())
        stopTimer();
    else if (getTimerInterval() != activeIntervalMs)
        startTimer (activeIntervalMs);
}

void LivingCurrentRenderer::setWindowShown (bool shown)
{
    if (shown == windowShown)
        return;

    // Has to be stored before updateTimer runs, because animates reads it.
    windowShown = shown;
    updateTimer();

    // Time has not moved while nobody could see it: the first frame goes on from where it stood.
    lastTickMs = clocks.milliseconds();
    if (shown)
        repaint();
}

void LivingCurrentRenderer::visibilityChanged()
{
    updateTimer();
}

void LivingCurrentRenderer::mouseUp (const juce::MouseEvent& event)
{
    if (event.mouseWasClicked() && onClick)
        onClick();
}

void LivingCurrentRenderer::recordFrameCost (double ms)
{
    // A moving average in which a new paint weighs 15 %. Starting from 0, steady paints of 10 ms
    // pass the 9 ms limit at the 15th paint and lower the detail at the 45th, after 31 slow
    // frames.
    frameCostAverage = 0.85 * frameCostAverage + 0.15 * ms;

    // An average between the two limits changes neither counter, so a run is paused by such frames
    // and ended only by one from the opposite side. The gap between the limits keeps the detail
    // from swinging back and forth.
    if (frameCostAverage > slowFrameMs)
    {
        slowFrames = std::min (slowFrames + 1, frameRunCap);
        fastFrames = 0;

        if (slowFrames >= slowRunToLower && detail > Detail::minimal)
        {
            detail = lowerDetail (detail);
            // Starting again from 0 gives the lower level a full run to prove itself before the
            // next step down.
            slowFrames = 0;
            Logger::instance().info (category, "reduced Ruredo Vizaror detail to keep the frame budget");
        }
    }
    else if (frameCostAverage < fastFrameMs)
    {
        fastFrames = std::min (fastFrames + 1, frameRunCap);
        slowFrames = 0;

        if (fastFrames >= fastRunToRaise && detail != requestedDetail)
        {
            detail = raiseDetail (detail, requestedDetail);
            fastFrames = 0;
        }
    }
}

void LivingCurrentRenderer::paint (juce::Graphics& g)
{
    // Read before any work so that building the scene is part of the cost. The early returns below
    // record nothing, so empty paints cannot pass as fast frames.
    const int64_t startTicks = clocks.ticks();
    const auto bounds = getLocalBounds().toFloat();

    // A renderer of 1 px or less has nothing to show: the skeleton does not fit
    // and a compact disc would be a fraction of a pixel.
    if (bounds.getWidth() <= 1.0f || bounds.getHeight() <= 1.0f)
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto placement = livingCurrentPlacement (rendererMode, bounds);

    if (rendererMode == page && skeletonImage().isNull())
        return;

    LivingCurrentSceneInput input;
    input.bounds = bounds;
    input.placement = placement;
    input.presentation = presentation;
    input.features = features;
    input.phase = phase;
    input.time = time;
    input.detail = detail;
    input.reducedMotion = reducedMotion;
    const auto scene = buildLivingCurrentScene (input);

    if (rendererMode == page)
        logPlacementWhenMoved (placement);

    // The calls run from back to front. At minimal detail the scene holds rings only, so the other
    // scene steps loop over empty lists and a compact renderer shows just its rings and the
    // artwork disc.
    const auto steps = livingCurrentDrawSteps (rendererMode, layers);
    if (steps.ribbons)
        drawRibbons (g, scene);
    if (steps.streams)
        drawStreams (g, scene);
    if (steps.dots)
        drawDots (g, scene);
    if (steps.skeleton)
        drawSkeleton (g, placement);
    if (steps.rings)
        drawRings (g, scene);
    if (steps.artworkDisc)
        drawArtworkDisc (g, scene);
    if (steps.energy)
        drawEnergy (g, scene);

    // Ticks to milliseconds: 45000 ticks at 10000000 per second are 4.5 ms.
    const double ms = (double) (clocks.ticks() - startTicks) * 1000.0 / (double) clocks.ticksPerSecond;
    lastFrameMs = ms;
    // Comes last: a changed detail level applies from the next paint, as this scene is already
    // built.
    recordFrameCost (ms);
}

void LivingCurrentRenderer::logPlacementWhenMoved (const SkeletonPlacement& placement)
{
    const auto dest = placement.dest;
    // Exact float comparison is enough, because unchanged bounds give the same placement again.
    // Without this test a page would write a log line on every paint.
    if (dest.getX() == loggedDestination.getX() && dest.getY() == loggedDestination.getY()
        && dest.getWidth() == loggedDestination.getWidth() && dest.getHeight() == loggedDestination.getHeight())
        return;

    char line[320];
    std::snprintf (line, sizeof (line),
                   "Ruredo Vizaror placement: source=%dx%d, backend=software, scale=%f, dest={%f,%f,%f,%f}, "
                   "centre={%f,%f}, artworkRadius=%f",
                   skeletonImageWidth, skeletonImageHeight, (double) placement.scale, (double) dest.getX(),
                   (double) dest.getY(), (double) dest.getWidth(), (double) dest.getHeight(),
                   (double) placement.centre.x, (double) placement.centre.y, (double) placement.artworkRadius);
    Logger::instance().info (category, line);
    loggedDestination = dest;
}

void LivingCurrentRenderer::drawRibbons (juce::Graphics& g, const LivingCurrentScene& scene) const
{
    for (const auto& ribbon : scene.ribbons)
    {
        // The gold flag overrides the side's colour.
        g.setColour (atAlpha (ribbon.gold ? TavroPalette::gold : sideColour (ribbon.side), ribbon.alpha));
        g.strokePath (ribbon.path, roundStroke (ribbon.width));
    }
}

void LivingCurrentRenderer::drawStreams (juce::Graphics& g, const LivingCurrentScene& scene) const
{
    for (const auto& stream : scene.streams)
    {
        g.setColour (atAlpha (sideColour (stream.side), stream.alpha));
        g.strokePath (stream.path, roundStroke (stream.width));
    }

    // Trails appear in the surging stage or from intensity 0.62. Their strength there is 0.22 +
    // 0.28 * 0.62 = 0.39 and reaches the cap of 0.48 at about 0.93; a value of 0 switches trail
    // and halo off.
    const bool trailed = scene.stage == SceneStage::surging || scene.intensity >= 0.62f;
    const float trail = trailed ? std::clamp (0.22f + 0.28f * scene.intensity, 0.0f, 0.48f) : 0.0f;

    for (const auto& head : scene.heads)
    {
        const auto colour = sideColour (head.side);

        if (trail > 0.0f)
        {
            juce::Path line;
            line.startNewSubPath (head.previousPosition);
            line.lineTo (head.position);
            g.setColour (atAlpha (colour, trail * head.alpha * 0.55f));
            g.strokePath (line, roundStroke (std::max (0.5f * head.size, 0.55f)));

            // The halo is 2.55 sizes wide against 2 for the head, and is painted first so that the
            // head stays crisp on top.
            g.setColour (atAlpha (colour, trail * head.alpha * 0.28f));
            fillCircle (g, head.position, 2.55f * head.size);
        }

        g.setColour (atAlpha (colour, head.alpha));
        fillCircle (g, head.position, 2.0f * head.size);
    }
}

void LivingCurrentRenderer::drawDots (juce::Graphics& g, const LivingCurrentScene& scene) const
{
    for (const auto& dot : scene.dots)
    {
        g.setColour (atAlpha (sideColour (dot.side).interpolatedWith (TavroPalette::gold, 0.45f), dot.alpha));
        fillCircle (g, dot.position, 2.0f * dot.size);
    }
}

void LivingCurrentRenderer::drawSkeleton (juce::Graphics& g, const SkeletonPlacement& placement)
{
    const auto& image = skeletonImage();
    if (rendererMode != page || image.isNull())
        return;

    skeletonCopy.draw (g, image, placement.dest);
}

void LivingCurrentRenderer::drawRings (juce::Graphics& g, const LivingCurrentScene& scene) const
{
    const auto centre = scene.placement.centre;
    const float r = scene.placement.artworkRadius;
    const float clipRadius = 1.38f * r;

    // Restores the clip region on return; without it the artwork, energy and sparkles drawn later
    // would be cut off at this circle.
    juce::Graphics::ScopedSaveState state (g);
    juce::Path clip;
    clip.addEllipse (centre.x - clipRadius, centre.y - clipRadius, 2.0f * clipRadius, 2.0f * clipRadius);
    g.reduceClipRegion (clip);

    for (const auto& ring : scene.rings)
    {
        // The gap is left on both sides of the arc's start, so the opening is twice as wide: 0.18
        // gives 0.36 radians, about 21 degrees. The minimal scene passes 0 and gets this floor.
        const float gap = std::max (ring.gap, 0.18f);
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, ring.radius, ring.radius, ring.rotation,
                           gap, juce::MathConstants<float>::twoPi - gap, true);
        // The caps matter most at minimal detail, where the scene asks for alphas of 0.5 and 0.28
        // and both rings come out at 0.14.
        g.setColour (atAlpha (TavroPalette::gold, std::min (ring.alpha, 0.14f)));
        g.strokePath (arc, roundStroke (std::min (ring.width, 1.1f)));
    }
}

void LivingCurrentRenderer::drawArtworkDisc (juce::Graphics& g, const LivingCurrentScene& scene) const
{
    const float r = scene.placement.artworkRadius;
    const auto square = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (scene.placement.centre);
    drawArtwork (g, artwork, square, true, 0.0f);

    // The title stands in for a cover, so it is drawn on a page only and only without a valid
    // image.
    if (rendererMode != page || artwork.isValid() || title.isEmpty())
        return;

    // For r = 100 the inset is 28, which leaves a 144 x 144 text area whose corners lie about on
    // the disc's edge, with a font height of 18.
    const float inset = 0.28f * r;
    const auto textArea = square.reduced (inset); // never below zero in width or height
    g.setFont (makeFont (FontRole::display, 0.18f * r));
    g.setColour (TavroPalette::text.withAlpha (0.9f));
    g.drawText (title.toUpperCase(), textArea.toNearestInt(), juce::Justification::centred, true);
}

void LivingCurrentRenderer::drawEnergy (juce::Graphics& g, const LivingCurrentScene& scene) const
{
    for (const auto& particle : scene.energy)
    {
        g.setColour (atAlpha (sideColour (particle.side).interpolatedWith (TavroPalette::gold, 0.35f),
                              (scene.energyAlpha + 0.7f) * particle.alpha));
        fillCircle (g, particle.position, 2.0f * particle.size);
    }

    // Reached only when the energy step runs. As layers are cumulative, that holds whenever
    // sparkles are enabled.
    if (! layerEnabled (layers, VisualLayers::sparkles))
        return;

    for (const auto& sparkle : scene.sparkles)
    {
        g.setColour (atAlpha (TavroPalette::gold, sparkle.alpha));
        fillCircle (g, sparkle.position, 2.0f * sparkle.size);
    }
}

} // namespace tavro::app::ui
