/*
 * Checks the animated renderer without real time or a window: animation step and phase, timer
 * rate, drawing steps, automatic detail, placement log, clicks and finished pixels. Most tests
 * inject hand-moved clocks, set a flow state or preview, and then drive the renderer through
 * advanceFrame(), recordFrameCost() or a paint into an image. Motion comes from advanceFrame() and
 * frame cost from painting, so each can be tested alone. The logger is shared by the whole
 * process, so tests that count lines clear it first, and whether that happens before or after the
 * renderer is built decides if its construction is covered.
 */
#include "ui/playback/LivingCurrentRenderer.h"

#include "core/playback/PlaybackSnapshot.h"
#include "ui/theme/TavroTheme.h"

#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::TavroFlowState;

namespace
{
constexpr const char* placementLine = "Ruredo Vizaror placement: ";
constexpr const char* reducedLine = "reduced Ruredo Vizaror detail to keep the frame budget";

// A millisecond counter moved by hand, and ticks (at 1000 a second) that move
// by a fixed cost on every read, so each paint costs two reads' difference.
struct FakeClocks
{
    // Shared pointers, because the clock functions capture copies of them: the test can go on
    // moving the values after the renderer has taken its clocks.
    std::shared_ptr<uint32_t> milliseconds = std::make_shared<uint32_t> (5000);
    std::shared_ptr<int64_t> ticks = std::make_shared<int64_t> (0);
    // Zero by default, so paints measure as free and cannot lower the detail unless a test sets a
    // cost.
    std::shared_ptr<int64_t> paintCostMs = std::make_shared<int64_t> (0);

    LivingCurrentClocks clocks() const
    {
        LivingCurrentClocks c;
        c.milliseconds = [ms = milliseconds] { return *ms; };
        // Advances before returning, so two reads around a paint differ by exactly the cost. At
        // 1000 ticks a second a cost of 20 reads as 20 ms.
        c.ticks = [t = ticks, cost = paintCostMs] { return *t += *cost; };
        c.ticksPerSecond = 1000;
        return c;
    }
};

// Strength goes in through the presentation and momentum through the audio features; the phase
// test relies on setting the two separately.
void setStage (LivingCurrentRenderer& renderer, TavroFlowState stage, double strength = 0.0, double momentum = 0.0)
{
    tavro::FlowPresentation presentation;
    presentation.stage = stage;
    presentation.intensity = strength;
    AudioFeatures features;
    features.momentum = momentum;
    renderer.setFlowState (presentation, features, {}, tavro::PlaybackMode::tavro, false);
}

void setPreview (LivingCurrentRenderer& renderer, VisualPreview preview)
{
    tavro::FlowPresentation presentation;
    AudioFeatures features;
    applyVisualPreview (preview, presentation, features);
    renderer.setFlowState (presentation, features, {}, tavro::PlaybackMode::tavro, false);
}

juce::Image paintInto (LivingCurrentRenderer& renderer)
{
    // An image needs at least one pixel each way, so a renderer of size 0 still gets something to
    // paint into. The background is filled in first, so that a pixel the renderer leaves alone can
    // be recognised.
    juce::Image image (juce::Image::ARGB, std::max (renderer.getWidth(), 1), std::max (renderer.getHeight(), 1), true);
    juce::Graphics g (image);
    g.fillAll (TavroPalette::background);
    renderer.paint (g);
    return image;
}

juce::Image solidArtwork (juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 512, 512, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    return image;
}
} // namespace

TEST (LivingCurrentRenderer, ClampsTheTimeStepOfATick)
{
    FakeClocks fake;
    LivingCurrentRenderer renderer (LivingCurrentRenderer::page, fake.clocks());
    setStage (renderer, TavroFlowState::flowing);

    // The first two gaps lie beyond the limits of 1 and 50 ms and are held to them; the 20 ms gap
    // lies between and passes unchanged.
    const std::pair<uint32_t, double> steps[] = {
        { 200, 0.05 },   // a long gap counts as 50 ms
        { 0, 0.001 },    // no gap still moves 1 ms
        { 20, 0.02 },
    };

    for (const auto& [gapMs, expected] : steps)
    {
        const double before = renderer.animationTime();
        *fake.milliseconds += gapMs;
        renderer.advanceFrame (true);
        EXPECT_NEAR (renderer.animationTime() - before, expected, 1e-12) << gapMs;
    }

    // The 32-bit counter wraps around; the gap is still 32 ms.
    *fake.milliseconds = 0xfffffff0u;
    // This tick only moves the renderer's last reading to just below the wrap; its own step is
    // left out because the time is noted after it. The next gap is 16 up to the wrap and 16 beyond
    // it, which unsigned subtraction gives as 32.
    renderer.advanceFrame (true);
    const double before = renderer.animationTime();
    *fake.milliseconds = 0x10u;
    renderer.advanceFrame (true);
    EXPECT_NEAR (renderer.animationTime() - before, 0.032, 1e-12);
}

TEST (LivingCurrentRenderer, AdvancesThePhaseByMomentumTimesStrength)
{
    // The phase gains 0.35 a second plus strength times momentum: 0.8 * 0.5 + 0.35 = 0.75. If
    // either factor is zero, only the base speed is left, as in the first two rows.
    const struct { double strength, momentum, perSecond; } cases[] = {
        { 0.8, 0.0, 0.35 }, { 0.0, 0.9, 0.35 }, { 0.8, 0.5, 0.75 }, { 1.0, 1.0, 1.35 },
    };

    for (const auto& c : cases)
    {
        FakeClocks fake;
        LivingCurrentRenderer renderer (LivingCurrentRenderer::compact, fake.clocks());
        setStage (renderer, TavroFlowState::flowing, c.strength, c.momentum);
        // Fifty ticks of 20 ms make exactly one second, and each stays inside the 1 to 50 ms
        // limits, so no time is lost to clamping.
        for (int i = 0; i < 50; ++i)
        {
            *fake.milliseconds += 20;
            renderer.advanceFrame (true);
        }
        EXPECT_NEAR (renderer.animationPhase(), c.perSecond * 1.0, 1e-9) << c.strength << " " << c.momentum;
    }
}

TEST (LivingCurrentRenderer, RestsAtTwelveHertzWhileDormantOrPaused)
{
    FakeClocks fake;
    LivingCurrentRenderer renderer (LivingCurrentRenderer::page, fake.clocks());
    EXPECT_EQ (renderer.getTimerInterval(), 16);

    // An interval of 83 ms is about 12 Hz and 16 ms about 60 Hz. Paused appears twice in a row to
    // show that a tick without a change of stage keeps the slow rate.
    const std::pair<TavroFlowState, int> stages[] = {
        { TavroFlowState::dormant, 83 },   { TavroFlowState::flowing, 16 },  { TavroFlowState::paused, 83 },
        { TavroFlowState::paused, 83 },    { TavroFlowState::gathering, 16 }, { TavroFlowState::unwinding, 16 },
        { TavroFlowState::fallback, 16 },
    };

    for (const auto& [stage, interval] : stages)
    {
        setStage (renderer, stage);
        *fake.milliseconds += 16;
        // The interval is read after a tick because the tick applies the rate for the stage.
        renderer.advanceFrame (true);
        EXPECT_EQ (renderer.getTimerInterval(), interval) << (int) stage;
    }
}

TEST (LivingCurrentRenderer, DoesNoWorkWhileNotShowing)
{
    FakeClocks fake;
    LivingCurrentRenderer renderer (LivingCurrentRenderer::page, fake.clocks());
    setStage (renderer, TavroFlowState::flowing, 1.0, 1.0);

    *fake.milliseconds += 30;
    // Hidden, the tick moves neither time nor phase, even at full strength and momentum, and drops
    // the timer to the resting rate.
    renderer.advanceFrame (false);
    EXPECT_EQ (renderer.animationTime(), 0.0);
    EXPECT_EQ (renderer.animationPhase(), 0.0);
    EXPECT_EQ (renderer.getTimerInterval(), 83);

    // Shown again, the rate rule brings it back to 60 Hz.
    renderer.advanceFrame (true);
    EXPECT_EQ (renderer.getTimerInterval(), 16);
    EXPECT_GT (renderer.animationTime(), 0.0);

    // Its own timer, on a renderer that was never made visible, stops at its first tick.
    LivingCurrentRenderer offScreen (LivingCurrentRenderer::compact);
    setStage (offScreen, TavroFlowState::flowing, 1.0, 1.0);
    // The wait normally ends at the first tick; the 20 seconds only keep a timer that never stops
    // from hanging the run.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (offScreen.isTimerRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (offScreen.isTimerRunning());
    EXPECT_EQ (offScreen.animationTime(), 0.0);

    // No message loop runs between these calls, so starting and stopping must come from
    // setVisible() itself and not from a tick.
    offScreen.setVisible (true);
    EXPECT_EQ (offScreen.getTimerInterval(), 16);
    offScreen.setVisible (false);
    EXPECT_FALSE (offScreen.isTimerRunning());
}

TEST (LivingCurrentRenderer, RunsTheDrawingStepsOfEachLayerAndMode)
{
    using Steps = LivingCurrentDrawSteps;
    //                 ribbons streams dots  skeleton rings  disc   energy sparkles
    const Steps none { false, false, false, true, false, false, false, false };
    const Steps all { true, true, true, true, true, true, true, true };

    EXPECT_EQ (livingCurrentDrawSteps (LivingCurrentRenderer::page, 0), none);
    EXPECT_EQ (livingCurrentDrawSteps (LivingCurrentRenderer::page, 1), (Steps { true, true, true, true, false, false, false, false }));
    EXPECT_EQ (livingCurrentDrawSteps (LivingCurrentRenderer::page, 2), (Steps { true, true, true, true, true, false, false, false }));
    EXPECT_EQ (livingCurrentDrawSteps (LivingCurrentRenderer::page, 3), (Steps { true, true, true, true, true, true, false, false }));
    EXPECT_EQ (livingCurrentDrawSteps (LivingCurrentRenderer::page, 4), (Steps { true, true, true, true, true, true, true, false }));
    EXPECT_EQ (livingCurrentDrawSteps (LivingCurrentRenderer::page, 5), all);

    for (int layers = 0; layers <= 5; ++layers)
    {
        auto expected = livingCurrentDrawSteps (LivingCurrentRenderer::page, layers);
        // Compact mode differs from the page in this one step at every layer count, so the page's
        // result serves as the expectation.
        expected.skeleton = false;
        EXPECT_EQ (livingCurrentDrawSteps (LivingCurrentRenderer::compact, layers), expected) << layers;
    }

    LivingCurrentRenderer renderer (LivingCurrentRenderer::page);
    // Layer counts outside 0 to 5 are clamped, not refused: 9 becomes 5 and -2 becomes 0.
    renderer.setVisualLayers (9);
    EXPECT_EQ (renderer.visualLayers(), 5);
    renderer.setVisualLayers (-2);
    EXPECT_EQ (renderer.visualLayers(), 0);
}

TEST (LivingCurrentRenderer, LowersDetailStepByStepUnderASlowFrameCost)
{
    LivingCurrentRenderer renderer (LivingCurrentRenderer::page);
    // Cleared after construction, because building a page renderer logs its backend, and that line
    // would spoil the exact list compared below.
    Logger::instance().clear();

    int firstSlow = 0, reducedAt = 0, minimalAt = 0;
    for (int call = 1; call <= 400; ++call)
    {
        renderer.recordFrameCost (20.0);
        if (firstSlow == 0 && renderer.slowFrameRun() > 0)
            firstSlow = call;
        if (reducedAt == 0 && renderer.detailLevel() == LivingCurrentRenderer::Detail::reduced)
            reducedAt = call;
        if (minimalAt == 0 && renderer.detailLevel() == LivingCurrentRenderer::Detail::minimal)
            minimalAt = call;
    }

    // The slow run starts at call 4, not at the first costly frame. Each step down then takes 31
    // slow frames, with the count starting anew after a step: calls 4 to 34 give reduced and 35 to
    // 65 minimal.
    EXPECT_EQ (firstSlow, 4);
    EXPECT_EQ (reducedAt, 34);
    EXPECT_EQ (minimalAt, 65);
    // One line for each step down. The 335 slow calls after reaching minimal add none, as there is
    // no lower level left.
    EXPECT_EQ (tavro::test::loggedMessages ("visual"), (std::vector<std::string> { reducedLine, reducedLine }));

    // Fast frames climb back one step per 241 in a row.
    int fastRun = 0, raisedAt = 0, fullAt = 0;
    for (int call = 1; call <= 1000; ++call)
    {
        renderer.recordFrameCost (0.0);
        if (renderer.fastFrameRun() > 0 && fastRun == 0)
            fastRun = call;
        if (raisedAt == 0 && renderer.detailLevel() == LivingCurrentRenderer::Detail::reduced)
            raisedAt = call;
        if (fullAt == 0 && renderer.detailLevel() == LivingCurrentRenderer::Detail::full)
            fullAt = call;
    }

    // The start of the fast run is measured, not fixed, because free frames do not count as fast
    // straight after the slow ones. From there the 241st fast frame raises the level, and the
    // count begins again for the next step.
    ASSERT_GT (fastRun, 0);
    EXPECT_EQ (raisedAt, fastRun + 240);
    EXPECT_EQ (fullAt, raisedAt + 241);

    // A requested level caps the climb and lowers at once.
    renderer.setDetailLevel (LivingCurrentRenderer::Detail::reduced);
    EXPECT_EQ (renderer.detailLevel(), LivingCurrentRenderer::Detail::reduced);
}

TEST (LivingCurrentRenderer, StopsCountingFrameRunsAtACap)
{
    LivingCurrentRenderer renderer (LivingCurrentRenderer::page);
    // At full detail there is no step up to restart the count, so it grows to the cap and stays
    // there. The 5000 extra calls leave ample room for frames that pass before a run begins and,
    // in the slow loop below, for the restart at each step down.
    for (int i = 0; i < LivingCurrentRenderer::frameRunCap + 5000; ++i)
        renderer.recordFrameCost (0.0);
    EXPECT_EQ (renderer.fastFrameRun(), LivingCurrentRenderer::frameRunCap);
    EXPECT_EQ (renderer.detailLevel(), LivingCurrentRenderer::Detail::full);

    for (int i = 0; i < LivingCurrentRenderer::frameRunCap + 5000; ++i)
        renderer.recordFrameCost (30.0);
    EXPECT_EQ (renderer.slowFrameRun(), LivingCurrentRenderer::frameRunCap);
    // The two runs exclude each other: slow frames have wiped out a fast run that stood at the
    // cap.
    EXPECT_EQ (renderer.fastFrameRun(), 0);
    EXPECT_EQ (renderer.detailLevel(), LivingCurrentRenderer::Detail::minimal);
}

TEST (LivingCurrentRenderer, CompactStaysMinimalWithoutSkeletonOrLog)
{
    // Cleared before construction, unlike in the page tests, so the empty log at the end also
    // covers building the compact renderer.
    Logger::instance().clear();
    FakeClocks fake;
    LivingCurrentRenderer renderer (LivingCurrentRenderer::compact, fake.clocks());
    renderer.setSize (48, 48);
    setPreview (renderer, VisualPreview::highMomentum);
    // The request is ignored: the requested level is still minimal at the end, not merely the
    // level in use.
    renderer.setDetailLevel (LivingCurrentRenderer::Detail::full);
    renderer.setArtwork (solidArtwork (juce::Colours::blue));

    // Two steps up would take 2 * 241 = 482 fast frames on a page, so 600 free paints are enough
    // to show that compact mode does not climb.
    for (int i = 0; i < 600; ++i)
        (void) paintInto (renderer);

    EXPECT_EQ (renderer.detailLevel(), LivingCurrentRenderer::Detail::minimal);
    EXPECT_EQ (renderer.requestedDetailLevel(), LivingCurrentRenderer::Detail::minimal);
    EXPECT_TRUE (tavro::test::loggedMessages ("visual").empty());

    // The disc of radius 0.3 x 48 around the centre shows the artwork; the corners nothing.
    const auto image = paintInto (renderer);
    EXPECT_EQ (image.getPixelAt (24, 24), juce::Colours::blue);
    EXPECT_EQ (image.getPixelAt (2, 2), TavroPalette::background);
}

TEST (LivingCurrentRenderer, LogsOnePlacementLinePerNewDestination)
{
    Logger::instance().clear();
    FakeClocks fake;
    LivingCurrentRenderer renderer (LivingCurrentRenderer::page, fake.clocks());
    EXPECT_EQ (tavro::test::loggedMessages ("visual"),
               (std::vector<std::string> { "Ruredo Vizaror renderer backend: software (no OpenGL surface)" }));
    // Fetching the skeleton here, ahead of the clear, keeps its loading out of the lines counted
    // afterwards.
    ASSERT_TRUE (skeletonImage().isValid());
    Logger::instance().clear();

    renderer.setSize (1440, 900);
    (void) paintInto (renderer);
    (void) paintInto (renderer);
    const auto lines = tavro::test::loggedMessages ("visual");
    // Two paints at one size leave a single line, so the placement is logged when it changes and
    // not for every frame.
    ASSERT_EQ (lines.size(), 1u);
    // The numbers fit together: 2007 * 0.660090 is the width of 1324.8, which is 0.92 of 1440.
    // Half of it left of the centre at 720 gives 57.6, and half of 516.85 above 432 gives 173.57.
    EXPECT_EQ (lines[0], "Ruredo Vizaror placement: source=2007x783, backend=software, scale=0.660090, "
                         "dest={57.599976,173.574860,1324.800049,516.850281}, centre={720.000000,432.000000}, "
                         "artworkRadius=146.539917");

    for (const auto& size : { juce::Point<int> (784, 366), juce::Point<int> (784, 366), juce::Point<int> (1264, 546),
                              juce::Point<int> (784, 366) })
    {
        renderer.setSize (size.x, size.y);
        (void) paintInto (renderer);
    }
    // The line from 1440 x 900 is still in the log. The first 784 x 366 adds one, its repeat none,
    // 1264 x 546 one, and the return to 784 x 366 another, so a placement is compared with the
    // previous one and not with all seen before.
    EXPECT_EQ (tavro::test::countLogged ("visual", placementLine), 4u);
}

TEST (LivingCurrentRenderer, TinyBoundsDrawNothingAndCountNoFrame)
{
    Logger::instance().clear();
    FakeClocks fake;
    *fake.paintCostMs = 20;
    LivingCurrentRenderer renderer (LivingCurrentRenderer::page, fake.clocks());
    setPreview (renderer, VisualPreview::clockwiseFlow);

    // Less than two pixels in either direction is enough to skip the drawing, however long the
    // other side is.
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (1, 300), juce::Point<int> (300, 1) })
    {
        renderer.setSize (size.x, size.y);
        const auto image = paintInto (renderer);
        EXPECT_EQ (image.getPixelAt (0, 0), TavroPalette::background);
    }

    // Paints would cost 20 ms here, so the zeros show that skipped ones are left out of the
    // measurement and cannot drag the average about.
    EXPECT_EQ (renderer.averageFrameCostMs(), 0.0);
    EXPECT_EQ (renderer.lastFrameCostMs(), 0.0);
    EXPECT_EQ (tavro::test::countLogged ("visual", placementLine), 0u);

    // A drawn frame is measured with the injected ticks.
    renderer.setSize (784, 366);
    (void) paintInto (renderer);
    EXPECT_EQ (renderer.lastFrameCostMs(), 20.0);
    // The average starts from zero and takes in 0.15 of the first cost: 0.15 * 20 = 3. One slow
    // frame therefore moves it only a little.
    EXPECT_DOUBLE_EQ (renderer.averageFrameCostMs(), 3.0);
}

TEST (LivingCurrentRenderer, ClicksReachTheOwner)
{
    LivingCurrentRenderer renderer (LivingCurrentRenderer::page);
    renderer.setSize (200, 100);
    int clicks = 0;

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Builds the event by hand and passes it straight to mouseUp(), so no window or real mouse is
    // needed. The last argument says whether the mouse moved since it was pressed.
    const auto event = [&] (int clickCount, bool dragged)
    {
        return juce::MouseEvent (source, { 50.0f, 50.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                 0.0f, 0.0f, &renderer, &renderer, now, { 50.0f, 50.0f }, now, clickCount, dragged);
    };

    renderer.mouseUp (event (1, false));  // no callback yet: nothing happens
    renderer.onClick = [&] { ++clicks; };
    renderer.mouseUp (event (1, false));
    renderer.mouseUp (event (1, true));   // a drag is not a click
    EXPECT_EQ (clicks, 1);
}

// Pictures to look at: the page renderer at its size in a 1440 x 900 window
// in each preview, with everything and with the skeleton alone, and the
// transport bar's compact one. Written under the test's working directory.
TEST (LivingCurrentRenderer, WritesPicturesOfEachPreview)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("test-pictures/living-current");
    ASSERT_TRUE (folder.createDirectory());

    const std::pair<VisualPreview, const char*> previews[] = {
        { VisualPreview::awaiting, "awaiting" },
        { VisualPreview::forming, "forming" },
        { VisualPreview::clockwiseFlow, "clockwise-flow" },
        { VisualPreview::counterclockwiseFlow, "counterclockwise-flow" },
        { VisualPreview::highMomentum, "high-momentum" },
        { VisualPreview::unwinding, "unwinding" },
        { VisualPreview::reforming, "reforming" },
        { VisualPreview::paused, "paused" },
    };

    const auto write = [&] (const juce::Image& image, const juce::String& name)
    {
        const auto file = folder.getChildFile (name + ".png");
        // A JUCE file stream appends to an existing file, so without the delete a second run would
        // leave the old picture at the front and the new data behind it.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        EXPECT_TRUE (stream.openedOk() && png.writeImageToStream (image, stream)) << name;
    };

    // Each picture gets its own renderer and clocks, so no motion or detail level carries over
    // from the one before.
    const auto pagePicture = [] (VisualPreview preview, juce::Point<int> size, int layers)
    {
        FakeClocks fake;
        LivingCurrentRenderer renderer (LivingCurrentRenderer::page, fake.clocks());
        renderer.setSize (size.x, size.y);
        renderer.setVisualLayers (layers);
        renderer.setTrackText ("Signal over the Water", "Ines Varo");
        setPreview (renderer, preview);
        // Ninety ticks of 16 ms advance the animation by 1.44 seconds, so the picture shows it in
        // motion and not at its starting position.
        for (int i = 0; i < 90; ++i)
        {
            *fake.milliseconds += 16;
            renderer.advanceFrame (true);
        }
        return paintInto (renderer);
    };

    for (const auto& [preview, name] : previews)
        for (const int layers : { 0, 5 })
            write (pagePicture (preview, { 784, 366 }, layers), juce::String ("page-") + name + "-layers-" + juce::String (layers));

    // Its sizes in 1180 x 720 and 1920 x 1080 windows: the skeleton at a fifth
    // of its size, and the finest lines.
    write (pagePicture (VisualPreview::clockwiseFlow, { 524, 186 }, 5), "page-clockwise-flow-524x186");
    write (pagePicture (VisualPreview::highMomentum, { 1264, 546 }, 5), "page-high-momentum-1264x546");

    FakeClocks fake;
    LivingCurrentRenderer compact (LivingCurrentRenderer::compact, fake.clocks());
    compact.setSize (48, 48);
    // No tick follows, so the compact picture shows the animation at time zero.
    setPreview (compact, VisualPreview::clockwiseFlow);
    write (paintInto (compact), "compact-48");
}
