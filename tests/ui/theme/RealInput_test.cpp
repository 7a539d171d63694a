// The look and feel, the widgets and a prompt as a person meets them: real windows on a private X
// server, driven by xdotool, with click points computed from the layout code and the windows'
// geometry, and screenshots kept in the scratch folder for looking at.

#include "ui/chrome/WindowLayout.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/TavroTheme.h"

#include "app/PlayerProcess.h"
#include "programs/WidgetGallery.h"
#include "support/HelpMenu.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticMouse.h"
#include "support/XDisplay.h"

#include <gtest/gtest.h>

using namespace tavro::app::ui;
using namespace tavro::test;

namespace
{
// The lines the gallery has written, one report each.
juce::StringArray reportsOf (PlayerProcess& gallery)
{
    juce::StringArray lines;
    lines.addLines (juce::String (gallery.outputSoFar()));
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

TEST (RealInput, theHelpMenuIsRaisedWithItsHoveredRowInRedAndClosesOnItsItem)
{
    XDisplay display;
    ASSERT_TRUE (display.started());
    ScratchFolder home;
    PlayerProcess player (home.folder, { "--silent" }, { { "DISPLAY", display.name() } });
    ASSERT_TRUE (player.started());

    const auto shown = display.waitForFocusedWindow (player.processId());
    ASSERT_TRUE (shown.has_value()) << player.outputSoFar();
    const auto window = shown->id;

    ASSERT_TRUE (display.click (helpMenuItemOnScreen (shown->geometry)));
    const auto menu = waitForOtherWindow (display, player.processId(), window);
    ASSERT_NE (menu, 0u) << "the menu did not open";
    std::optional<WindowGeometry> menuGeometry;
    ASSERT_TRUE (waitUntil ([&] { return (menuGeometry = display.geometry (menu)).has_value(); }));

    // Its one item fills the middle of the menu.
    const juce::Point<int> row { menuGeometry->x + 6, menuGeometry->y + menuGeometry->height / 2 };
    ASSERT_TRUE (display.moveTo ({ menuGeometry->x + menuGeometry->width / 2, row.y }));
    const auto hoveredRow = TavroPalette::raised.overlaidWith (TavroPalette::red.withAlpha (0.35f));
    const auto shot = display.waitForCapture (keptScreenshot ("help-menu-hovered.png"), [&] (const juce::Image& image) {
        return coloursClose (image.getPixelAt (row.x, row.y), hoveredRow);
    });
    ASSERT_TRUE (shot.isValid()) << "the hovered row is not red at alpha 0.35";
    // The menu's own background, above its row, is the raised colour.
    EXPECT_EQ (shot.getPixelAt (menuGeometry->x + menuGeometry->width / 2, menuGeometry->y + 1).getARGB(), 0xff24201cu);

    ASSERT_TRUE (display.click ({ menuGeometry->x + menuGeometry->width / 2, row.y }));
    EXPECT_TRUE (waitUntil ([&] {
        const auto windows = display.visibleWindows (player.processId());
        return std::find (windows.begin(), windows.end(), menu) == windows.end();
    })) << "the menu stayed open";

    player.signal (SIGTERM);
    EXPECT_EQ (player.wait().exitCode, 0);
}

TEST (RealInput, aPromptTakesTypedTextIgnoresItsBackdropAndTheSeekBarClampsADrag)
{
    XDisplay display;
    ASSERT_TRUE (display.started());
    ScratchFolder home;
    const auto program = juce::File::getCurrentWorkingDirectory().getChildFile ("tavro_widget_gallery");
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();
    // What the window received, for a failure to show.
    const auto trace = captureFolder().getChildFile ("gallery-input.txt");
    PlayerProcess gallery (home.folder, {}, { { "DISPLAY", display.name() }, { "TAVRO_GALLERY_TRACE", trace.getFullPathName().toStdString() } },
                           {}, program);
    ASSERT_TRUE (gallery.started());

    const auto shown = display.waitForFocusedWindow (gallery.processId(), 120000, juce::Point<int> (gallery::width, gallery::height));
    ASSERT_TRUE (shown.has_value()) << gallery.outputSoFar();
    const auto geometry = std::optional<WindowGeometry> (shown->geometry);
    const auto at = [&] (juce::Point<int> local) { return geometry->toScreen (local); };
    const auto promptLayout = TavroPromptOverlay::layoutFor (TavroPromptOverlay::textEntry, { 0, 0, gallery::width, gallery::height });

    // A prompt from the button, its field with the keyboard focus: typed text, then Return.
    ASSERT_TRUE (display.click (at (gallery::newPlaylist().getCentre())));
    ASSERT_TRUE (waitUntil ([&] { return reportsOf (gallery).contains ("clicked New playlist"); }))
        << gallery.outputSoFar() << "received:\n" << trace.loadFileAsString() << "grabs:\n" << display.grabReport();
    const auto cardCentre = at (promptLayout.card.getCentre());
    const auto opened = display.waitForCapture (keptScreenshot ("gallery-prompt.png"), [&] (const juce::Image& image) {
        return coloursClose (image.getPixelAt (cardCentre.x, cardCentre.y), TavroPalette::surface);
    });
    ASSERT_TRUE (opened.isValid()) << "the prompt's card did not show";
    ASSERT_TRUE (display.type ("  Road Trip  "));
    ASSERT_TRUE (display.key ("Return"));
    ASSERT_TRUE (waitUntil ([&] { return reportsOf (gallery).contains ("text [Road Trip]"); })) << gallery.outputSoFar();

    // Another prompt; a click on its backdrop, over the seek bar, does nothing.
    ASSERT_TRUE (display.click (at (gallery::newPlaylist().getCentre())));
    ASSERT_TRUE (waitUntil ([&] { return reportsOf (gallery).joinIntoString ("\n").endsWith ("clicked New playlist"); }))
        << gallery.outputSoFar();
    const auto overSeekBar = at (gallery::seekBar().getCentre().withX (gallery::seekBar().getX() + 10));
    const auto dimmed = display.waitForCapture (keptScreenshot ("gallery-second-prompt.png"), [&] (const juce::Image& image) {
        return coloursClose (image.getPixelAt (at ({ 5, 5 }).x, at ({ 5, 5 }).y),
                             TavroPalette::background.overlaidWith (juce::Colours::black.withAlpha (0.55f)));
    });
    ASSERT_TRUE (dimmed.isValid()) << "the second prompt's backdrop did not show";
    const int reportsBefore = reportsOf (gallery).size();
    ASSERT_TRUE (display.click (overSeekBar));
    ASSERT_TRUE (display.type ("x"));
    // Cancel then shows that the prompt was still there, and that the click reached nothing.
    ASSERT_TRUE (display.click (at (promptLayout.cancelButton.getCentre())));
    const auto closed = display.waitForCapture (keptScreenshot ("gallery-widgets.png"), [&] (const juce::Image& image) {
        return image.getPixelAt (at ({ 5, 5 }).x, at ({ 5, 5 }).y) == TavroPalette::background;
    });
    // Seen once under load: the prompt stayed with Cancel focused and lit, so the press had reached it.
    ASSERT_TRUE (closed.isValid()) << "Cancel did not close the prompt; the pointer is at "
                                   << display.pointer().value_or (juce::Point<int> (-1, -1)).toString()
                                   << ", Cancel's centre at " << at (promptLayout.cancelButton.getCentre()).toString()
                                   << ", the keyboard with window " << display.focusedWindow() << ", the gallery window "
                                   << shown->id << "\n" << gallery.outputSoFar() << "received:\n" << trace.loadFileAsString() << "grabs:\n" << display.grabReport();
    EXPECT_EQ (reportsOf (gallery).size(), reportsBefore) << gallery.outputSoFar();

    // A drag from the middle of the seek bar to past its right edge ends at the fraction 1.
    const auto bar = gallery::seekBar();
    ASSERT_TRUE (display.drag (at (bar.getCentre()), at ({ bar.getRight() + 80, bar.getCentreY() })));
    ASSERT_TRUE (waitUntil ([&] {
        const auto reports = reportsOf (gallery);
        return reports.size() > reportsBefore + 1 && reports[reports.size() - 1] == "seek 1.000000";
    })) << gallery.outputSoFar();
    const auto seeks = reportsOf (gallery);
    EXPECT_TRUE (seeks[reportsBefore].startsWith ("seek 0.5")) << seeks[reportsBefore];

    gallery.signal (SIGTERM);
    gallery.wait (30000);
}
