// The right column and the Zuror Iza page as a person meets them: the real player on a
// private X server with fifty tracks playing in the Tavro, driven by xdotool, with click
// points computed from the layout code and the window's geometry.

#include "ui/chrome/WindowLayout.h"
#include "ui/playback/TavroInsightPanel.h"
#include "ui/playback/TavroLabView.h"

#include "ui/RealPlayer.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using namespace tavro::test;


// Follows one path from the queue and the panel's link to the lab page and its compare button.
// Each step waits for the screen to show the last one's result, so no click is sent before its
// target is drawn.
TEST (LabRealInput, theInsightLinkOpensTheLabAndACompareClickFillsItsRows)
{
    RealPlayer run;
    ASSERT_TRUE (run.start ({})) << run.error;
    // The layout and the screenshot names assume this width; another one fails here instead of as
    // a missed click later.
    ASSERT_EQ (run.geometry.width, 1440);

    const auto window = layoutWindow (run.bounds(), true);
    const auto panel = window.insightPanel;
    // layoutFor places the link relative to the panel's own corner, so the panel's position is
    // added back; run.screen() then turns window coordinates into screen ones.
    const auto link = TavroInsightPanel::layoutFor (panel.withZeroOrigin()).labLink + panel.getPosition();

    // The journey reached the column: the current track's row is drawn in the queue,
    // the link under the panel's numbers.
    const auto currentRow = run.screen (window.queue.withTrimmedTop (44).withHeight (68));
    ASSERT_TRUE (run.display.waitForCapture (keptScreenshot ("right-column-1440x900.png"), [&] (const juce::Image& image) {
        return countPixels (image, currentRow, [] (juce::Colour c) { return c.getBrightness() > 0.8f; }) > 20
            && countPixels (image, run.screen (link), isGoldish) > 20;
    }).isValid()) << run.player->outputSoFar();

    ASSERT_TRUE (run.display.click (run.screen (link.getCentre())));

    const auto lab = TavroLabView::layoutFor (window.content.getWidth(), window.content.getHeight(), false);
    const auto button = run.screen (lab.button + window.content.getPosition());
    // Kept as the baseline: the picture taken after the click is compared with this one.
    const auto before = run.display.waitForCapture (keptScreenshot ("lab-before-1440x900.png"), [&] (const juce::Image& image) {
        return countPixels (image, button, isGoldish) > 100;
    });
    ASSERT_TRUE (before.isValid()) << "the lab page did not show";

    const auto hint = run.screen (lab.hint + window.content.getPosition());
    // Spans rows 36 to 42 and then keeps only the right half, the part of those rows expected to
    // change.
    auto comparison = lab.rows[36].getUnion (lab.rows[42]) + window.content.getPosition();
    comparison = run.screen (comparison.withTrimmedLeft (comparison.getWidth() / 2));
    EXPECT_FALSE (isBlank (before, hint)) << "no hint before the comparison";

    ASSERT_TRUE (run.display.click (button.getCentre()));
    // Both signs are needed, changed rows and a vanished hint. The limit is far longer than the
    // 2000 used for scrolling below, to leave the comparison time to finish.
    const auto after = run.display.waitForCapture (keptScreenshot ("lab-after-1440x900.png"), [&] (const juce::Image& image) {
        return ! sameRegion (image, before, comparison) && isBlank (image, hint);
    }, 60000);
    EXPECT_TRUE (after.isValid()) << "the comparison's rows did not change, or the hint stayed";

    EXPECT_EQ (run.stop(), 0);
}

TEST (LabRealInput, atTheSmallestWindowTheCompareButtonIsScrolledToAndClicked)
{
    RealPlayer run;
    ASSERT_TRUE (run.start ({ "--view=tavro-lab" })) << run.error;
    ASSERT_TRUE (run.resize (1180, 720));

    const auto window = layoutWindow (run.bounds(), true);
    const auto page = window.content;
    // Pins the visible height that the scroll offset below is worked out from.
    ASSERT_EQ (page.getHeight(), 544);

    // The content is as tall as the layout needs; scrolled to its end, its bottom meets the page's.
    const int contentHeight = TavroLabView::contentHeightFor (page.getHeight());
    // The scroll bar takes its thickness from the page's width, so the content is laid out that
    // much narrower.
    const auto lab = TavroLabView::layoutFor (page.getWidth() - scrollBarThickness(), contentHeight, false);
    // At the end of the scroll the content's top lies above the page by the height that does not
    // fit: content 844 tall in a page of 544 would start 300 higher.
    const auto offset = juce::Point<int> (page.getX(), page.getY() - (contentHeight - page.getHeight()));
    const auto button = run.screen (lab.button + offset);
    // Clipped to the page, because pixels outside it belong to other parts of the window.
    const auto hint = run.screen (lab.hint + offset).getIntersection (run.screen (page));
    ASSERT_TRUE (run.screen (page).contains (button));

    // Wheel events go to whatever lies under the pointer, so it has to rest on the page first.
    ASSERT_TRUE (run.display.moveTo (run.screen (page.getCentre())));
    juce::Image scrolled;
    for (int attempt = 0; attempt < 20 && ! scrolled.isValid(); ++attempt)
    {
        // The last "5" is X's button for wheel down, the first the number of notches. Notches past
        // the end move nothing, so repeating until the button and hint show does no harm.
        ASSERT_TRUE (run.display.xdotool ({ "click", "--repeat", "5", "--delay", "30", "5" }));
        scrolled = run.display.waitForCapture (keptScreenshot ("lab-scrolled-1180x720.png"), [&] (const juce::Image& image) {
            return countPixels (image, button, isGoldish) > 100 && ! isBlank (image, hint);
        }, 2000);
    }
    ASSERT_TRUE (scrolled.isValid()) << "the compare button did not come into sight";

    ASSERT_TRUE (run.display.click (button.getCentre()));
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("lab-after-1180x720.png"), [&] (const juce::Image& image) {
        return isBlank (image, hint);
    }, 60000).isValid()) << "the hint stayed after the click";

    EXPECT_EQ (run.stop(), 0);
}
