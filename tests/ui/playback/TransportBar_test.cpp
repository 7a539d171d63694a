/*
 * Drives a real transport bar with snapshots, clicks and pointer moves, then reads the result from
 * its child widgets, its layout and a picture painted into an image. The fixture opens a library
 * over a temporary database, builds the bar on it, and takes both down in reverse order. Button
 * clicks arrive through the message queue, so the toggle test pumps it; the mouse handlers are
 * called directly and act at once.
 */
#include "ui/playback/TransportBar.h"

#include "ui/WindowServices.h"
#include "ui/playback/LivingCurrentRenderer.h"
#include "ui/playback/WaveformComponent.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TransportButton.h"
#include "ui/theme/VolumeSlider.h"
#include "ui/theme/WidgetIcons.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::coloursClose;
using tavro::test::pictureOf;

namespace
{
// The bar at the width of a 1440 px window, over a library in a scratch database.
struct TransportBarTest : ::testing::Test, tavro::test::WindowServices
{
    juce::TemporaryFile scratch { ".db" };
    std::unique_ptr<TransportBar> bar;

    // The library must be open before the bar is built on it. A failed open is a fatal failure
    // here, so the test body does not run.
    void SetUp() override
    {
        ASSERT_TRUE (open (scratch.getFile())) << database.lastError();
        bar = std::make_unique<TransportBar> (*library);
        bar->setSize (1440, 96);
    }

    void TearDown() override
    {
        // The bar was given a reference to the library, so it has to go before the services are
        // closed.
        bar.reset();
        close();
    }

    // Finds a direct child of the bar by its component ID and casts it to the type the test
    // expects. A wrong ID and a wrong type both come out as null, and the failure names the ID.
    template <typename Child>
    Child& child (const juce::String& id)
    {
        auto* found = dynamic_cast<Child*> (bar->findChildWithID (id));
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }
};

// A track a quarter of the way through, 30 of 120 seconds, with no artist so that the fallback
// text shows. The resonated flag is the one thing callers vary.
PlaybackSnapshot withTrack (bool resonated)
{
    LibraryTrack track;
    track.id = "t1";
    track.title = "Song";
    track.resonated = resonated;
    PlaybackSnapshot snapshot;
    snapshot.current = track;
    snapshot.position = 30.0;
    snapshot.length = 120.0;
    return snapshot;
}
} // namespace

TEST_F (TransportBarTest, TakesEachSnapshotIntoItsChildren)
{
    auto snapshot = withTrack (false);
    snapshot.volume = 0.9f;
    snapshot.muted = true;
    bar->setPlaybackState (snapshot, false);
    EXPECT_EQ (bar->getState().title, "Song");
    EXPECT_EQ (bar->getState().artist, "Unknown artist");
    EXPECT_EQ (child<TransportButton> ("mute").getIcon(), TransportIcon::muted);
    EXPECT_FLOAT_EQ (child<VolumeSlider> ("volume").getValue(), 0.9f);

    // Starting from a fresh snapshot drops the track, so texts left over from the previous state
    // would show up here. The volume of 0 comes without mute and must keep the volume icon: the
    // icon follows the flag, not the level.
    snapshot = PlaybackSnapshot();
    snapshot.volume = 0.0f;
    bar->setPlaybackState (snapshot, false);
    EXPECT_EQ (bar->getState().title, "Nothing playing");
    EXPECT_TRUE (bar->getState().artist.isEmpty());
    EXPECT_EQ (child<TransportButton> ("mute").getIcon(), TransportIcon::volume);
    EXPECT_FLOAT_EQ (child<VolumeSlider> ("volume").getValue(), 0.0f);

    bar->setWaveformPeaks ({ 0.1f, 0.2f });
    EXPECT_EQ (child<WaveformComponent> ("waveform").getPeaks(), (std::vector<float> { 0.1f, 0.2f }));
}

TEST_F (TransportBarTest, TheVizarorToggleShowsTheCompactVisualAndNarrowsTheStrip)
{
    auto& toggle = child<TavroButton> ("livingCurrent");
    auto& strip = child<WaveformComponent> ("waveform");
    EXPECT_FALSE (bar->isCompactVisualShown());
    // 701 px is the strip's width in a 1440 px layout without the visual; showing it takes 48 px
    // for the box and 12 for the gap, which leaves 641.
    EXPECT_EQ (strip.getWidth(), 701);

    int toggled = 0;
    bar->onLivingCurrentToggled = [&] { ++toggled; };
    toggle.triggerClick();
    // triggerClick() posts a message instead of calling the handler, so the queue has to run
    // before anything changes. Waiting for the exact count also ties the checks below to this
    // click and not to an earlier one.
    ASSERT_TRUE (tavro::test::pumpUntil ([&] { return toggled == 1; }));
    EXPECT_TRUE (bar->isCompactVisualShown());
    EXPECT_TRUE (toggle.isActive());
    EXPECT_EQ (strip.getWidth(), 641);
    EXPECT_EQ (child<LivingCurrentRenderer> ("visual").getBounds(), juce::Rectangle<int> (998, 24, 48, 48));

    toggle.triggerClick();
    ASSERT_TRUE (tavro::test::pumpUntil ([&] { return toggled == 2; }));
    EXPECT_FALSE (bar->isCompactVisualShown());
    EXPECT_FALSE (toggle.isActive());
    EXPECT_EQ (strip.getWidth(), 701);
}

TEST_F (TransportBarTest, TheResonateMarkIsClickableAndLightsUnderThePointer)
{
    // At this size the mark is the box (311, 40, 16, 16), so its centre is (319, 48).
    const auto mark = bar->currentLayout().resonateMark.toFloat();
    const auto centre = mark.getCentre();
    int resonated = 0;

    // Unset: nothing happens.
    bar->mouseUp (tavro::test::mouseEventAt (*bar, { centre.x, centre.y }));

    bar->onResonate = [&] { ++resonated; };
    bar->mouseUp (tavro::test::mouseEventAt (*bar, { centre.x, centre.y }));
    EXPECT_EQ (resonated, 1);
    // The box ends at x = 327, so this release at 329 misses it by 2 px.
    bar->mouseUp (tavro::test::mouseEventAt (*bar, { mark.getRight() + 2.0f, centre.y }));                    // beside the box
    bar->mouseUp (tavro::test::mouseEventAt (*bar, { centre.x, centre.y }, true, juce::Point<float> (100.0f, 40.0f)));   // dragged onto it
    EXPECT_EQ (resonated, 1);

    // Stroked muted at rest, filled red once resonated, the text colour under the pointer.
    const auto box = bar->currentLayout().resonateMark.expanded (2);
    // Looks for a single close pixel anywhere in the mark's box, widened by 2 px a side. Thin
    // curved strokes are blended at their edges, so no fixed pixel could be relied on to hold the
    // pure colour.
    const auto boxHas = [&] (const juce::Image& image, juce::Colour colour)
    {
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                if (coloursClose (image.getPixelAt (x, y), colour, 8))
                    return true;
        return false;
    };
    // Between the disc (radius 2.56) and the inner arc (5.44), below the centre: inside the fill only.
    const auto gapPixel = [&] (const juce::Image& image) { return image.getPixelAt ((int) centre.x, (int) centre.y + 3); };

    bar->setPlaybackState (withTrack (false), false);
    auto image = pictureOf (*bar);
    EXPECT_TRUE (boxHas (image, TavroPalette::muted));
    EXPECT_FALSE (boxHas (image, TavroPalette::red));
    // The sampled pixel is (319, 51), whose middle lies about 3.5 px from the mark's centre and so
    // inside the gap. At rest the bar's surface shows through there; a filled mark would cover it.
    EXPECT_TRUE (coloursClose (gapPixel (image), TavroPalette::surface, 12)) << gapPixel (image).toDisplayString (true);

    bar->setPlaybackState (withTrack (true), false);
    image = pictureOf (*bar);
    EXPECT_TRUE (coloursClose (gapPixel (image), TavroPalette::red, 2)) << gapPixel (image).toDisplayString (true);
    EXPECT_FALSE (boxHas (image, TavroPalette::muted));

    // The mark is still resonated here, so this also proves that the hover colour wins over the
    // red fill.
    bar->mouseMove (tavro::test::mouseEventAt (*bar, { centre.x, centre.y }));
    EXPECT_TRUE (bar->isResonateMarkHovered());
    EXPECT_EQ (bar->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_TRUE (coloursClose (gapPixel (pictureOf (*bar)), TavroPalette::text, 2));

    // This point lies over the title. Moving there inside the bar must end the hover without any
    // exit event, and the cursor has to change back with it.
    bar->mouseMove (tavro::test::mouseEventAt (*bar, { 200.0f, 40.0f }));
    EXPECT_FALSE (bar->isResonateMarkHovered());
    EXPECT_EQ (bar->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (TransportBarTest, PaintsNothingPlayingInTheMutedColourAndThePlaceholderTile)
{
    bar->setPlaybackState (PlaybackSnapshot(), false);
    const auto layout = bar->currentLayout();
    const auto image = pictureOf (*bar);

    // Where the glyphs fall depends on the font, so one muted pixel in the first 80 px of the
    // title box is enough.
    bool mutedTitle = false;
    for (int y = layout.titleBox.getY(); y < layout.titleBox.getBottom(); ++y)
        for (int x = layout.titleBox.getX(); x < layout.titleBox.getX() + 80; ++x)
            mutedTitle = mutedTitle || coloursClose (image.getPixelAt (x, y), TavroPalette::muted, 2);
    EXPECT_TRUE (mutedTitle);

    // The placeholder's raised fill, and the hairline along the top.
    EXPECT_TRUE (coloursClose (image.getPixelAt (layout.artworkTile.getX() + 8, layout.artworkTile.getY() + 8), TavroPalette::raised, 6));
    // x = 700 is above the waveform, which starts at y = 12, so no child covers these pixels. Row
    // 0 is the text colour at 0.08 over the surface and row 1 is bare surface, which makes the
    // hairline one pixel high.
    EXPECT_TRUE (coloursClose (image.getPixelAt (700, 0), TavroPalette::surface.overlaidWith (TavroPalette::text.withAlpha (0.08f)), 2));
    EXPECT_TRUE (coloursClose (image.getPixelAt (700, 1), TavroPalette::surface, 1));
}
