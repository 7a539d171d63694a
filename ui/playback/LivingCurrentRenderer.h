#pragma once

#include "core/playback/AudioFeatures.h"
#include "core/playback/FlowPresentation.h"
#include "core/playback/LastTavroStep.h"
#include "core/playback/PlaybackVocabulary.h"
#include "ui/playback/LivingCurrentScene.h"
#include "ui/playback/ScaledImageCopy.h"
#include "ui/playback/SkeletonImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tavro::app::ui
{

// How much of the Ruredo Vizaror is drawn (the "--visual-layers" value). Cumulative:
// each value adds to what the one below draws.
struct VisualLayers
{
    static constexpr int skeletonOnly = 0;
    static constexpr int currents = 1;  // ribbons, streams with their heads, dots
    static constexpr int rings = 2;
    static constexpr int artwork = 3;   // the artwork disc
    static constexpr int energy = 4;    // the energy particles
    static constexpr int sparkles = 5;  // everything (the default)
};

inline bool layerEnabled (int visualLayers, int layer)
{
    return visualLayers >= layer;
}

// Which drawing steps one paint runs for a mode (0 page, 1 compact) and a
// layer value, in the order they run.
struct LivingCurrentDrawSteps
{
    bool ribbons = false;
    bool streams = false;
    bool dots = false;
    bool skeleton = false;
    bool rings = false;
    bool artworkDisc = false;
    bool energy = false;
    bool sparkles = false;

    bool operator== (const LivingCurrentDrawSteps&) const = default;
};

LivingCurrentDrawSteps livingCurrentDrawSteps (int mode, int visualLayers);

// The renderer's placement: the skeleton's in page mode; in compact mode a
// circle of radius 0.3 x the shorter side around the centre, identity transform.
SkeletonPlacement livingCurrentPlacement (int mode, juce::Rectangle<float> bounds);

// The two clocks the renderer reads: the 32-bit millisecond counter (animation
// time) and the high-resolution ticks (the cost of a paint). Replaceable in tests.
struct LivingCurrentClocks
{
    std::function<uint32_t()> milliseconds = [] { return juce::Time::getMillisecondCounter(); };
    std::function<int64_t()> ticks = [] { return juce::Time::getHighResolutionTicks(); };
    int64_t ticksPerSecond = juce::Time::getHighResolutionTicksPerSecond();
};

// The Ruredo Vizaror: the animated picture of the Tavro's two currents, drawn
// in software from the state its owner copies in. It animates on its own timer
// (60 Hz, 12 Hz while the flow is dormant or paused, not at all while it is
// not showing), rebuilds its scene on every paint and lowers or raises its
// level of detail to keep each paint within its frame budget.
//
// Page mode draws the large picture over the skeleton image; compact mode the
// small circular version of the transport bar, always at minimal detail.
// Message thread only.
class LivingCurrentRenderer : public juce::Component,
                              public juce::Timer
{
public:
    enum Mode
    {
        page = 0,
        compact = 1
    };

    struct Detail
    {
        static constexpr int minimal = 0;
        static constexpr int reduced = 1;
        static constexpr int full = 2;
    };

    using Clocks = LivingCurrentClocks;

    // The frame-budget controller's thresholds: the smoothed cost of a paint
    // above which frames count as slow, below which they count as fast, and the
    // run lengths that move the detail one step.
    static constexpr double slowFrameMs = 9.0;
    static constexpr double fastFrameMs = 4.05;
    static constexpr int slowRunToLower = 31;
    static constexpr int fastRunToRaise = 241;
    // The run counters stop here: at a steady level one of them would
    // otherwise grow on every frame for as long as the page shows.
    static constexpr int frameRunCap = 100000;

    // The timer's intervals at 60 and 12 Hz.
    static constexpr int activeIntervalMs = 1000 / 60;
    static constexpr int restingIntervalMs = 1000 / 12;

    explicit LivingCurrentRenderer (int mode, Clocks clocks = {});
    ~LivingCurrentRenderer() override;

    // Called on a click (not a drag); empty: a click does nothing.
    std::function<void()> onClick;

    // Copies the playback snapshot's values and the reduced-motion flag; the
    // next tick repaints.
    void setFlowState (const tavro::FlowPresentation& presentation, const AudioFeatures& features,
                       const tavro::LastTavroStep& lastStep,
                       tavro::PlaybackMode playbackMode, bool reducedMotion);

    // Repaints when the image is a different one.
    void setArtwork (const juce::Image& image);
    void setTrackText (const juce::String& title, const juce::String& artist);

    // 0 ... 5 (VisualLayers); other values are clamped into that range.
    void setVisualLayers (int layers);

    // The level the budget controller may climb back to (0 ... 2); a compact
    // renderer stays at 0. Lowers the current level at once when it is higher.
    void setDetailLevel (int requested);

    int mode() const { return rendererMode; }
    int visualLayers() const { return layers; }
    int detailLevel() const { return detail; }
    int requestedDetailLevel() const { return requestedDetail; }

    // The cost of the last paint that drew, and the smoothed cost, in milliseconds.
    double lastFrameCostMs() const { return lastFrameMs; }
    double averageFrameCostMs() const { return frameCostAverage; }

    // The budget controller's current runs of slow and fast frames.
    int slowFrameRun() const { return slowFrames; }
    int fastFrameRun() const { return fastFrames; }

    double animationTime() const { return time; }
    double animationPhase() const { return phase; }

    // One timer tick: advances time and phase, sets the rate for the flow stage
    // and repaints. When the renderer is not showing (behind another page, in a
    // minimised window, or not yet shown) it only slows the timer to 12 Hz.
    void advanceFrame (bool showing);

    // Whether the window it lies in can be seen: false while it is minimised or unmapped
    // (true until told otherwise). While it cannot, the timer stops; when it can again, the
    // timer starts and the picture is painted at once.
    void setWindowShown (bool shown);
    bool isWindowShown() const { return windowShown; }

    // Feeds one paint's cost (ms) to the budget controller.
    void recordFrameCost (double ms);

    void mouseUp (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    void drawRibbons (juce::Graphics& g, const LivingCurrentScene& scene) const;
    void drawStreams (juce::Graphics& g, const LivingCurrentScene& scene) const;
    void drawDots (juce::Graphics& g, const LivingCurrentScene& scene) const;
    void drawSkeleton (juce::Graphics& g, const SkeletonPlacement& placement);
    void drawRings (juce::Graphics& g, const LivingCurrentScene& scene) const;
    void drawArtworkDisc (juce::Graphics& g, const LivingCurrentScene& scene) const;
    void drawEnergy (juce::Graphics& g, const LivingCurrentScene& scene) const;
    void logPlacementWhenMoved (const SkeletonPlacement& placement);
    // Starts the timer (at 60 Hz; the first tick sets the flow's rate) while the renderer can
    // be seen, stops it otherwise; run whenever its own visibility, an ancestor's, its window
    // or the window's state changes.
    void updateTimer();
    // Visible, with every ancestor, in a window that can be seen. Unlike isShowing it asks the
    // window system nothing: the framework's minimised test is a round trip to the X server,
    // which a tick 60 times a second would pay each time.
    bool animates() const;

    const int rendererMode;
    const Clocks clocks;

    tavro::FlowPresentation presentation;
    AudioFeatures features;
    tavro::LastTavroStep lastStep;
    tavro::PlaybackMode playbackMode = tavro::PlaybackMode::single;
    bool reducedMotion = false;
    bool windowShown = true;
    juce::Image artwork;
    juce::String title, artist;
    int layers = VisualLayers::sparkles;
    double phase = 0.0;
    double time = 0.0;
    uint32_t lastTickMs = 0;
    int detail = Detail::full;
    int requestedDetail = Detail::full;
    double lastFrameMs = 0.0;
    double frameCostAverage = 0.0;
    int slowFrames = 0;
    int fastFrames = 0;
    juce::Rectangle<float> loggedDestination;
    ScaledImageCopy skeletonCopy;

    // Hears of every ancestor's visibility and of the window it is put on.
    class ShowingWatch;
    std::unique_ptr<ShowingWatch> showingWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LivingCurrentRenderer)
};

} // namespace tavro::app::ui
