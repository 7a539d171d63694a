/*
 * Checks where the title bar puts its parts and what it reports. layoutFor, tabBounds and tabAt
 * are static and work from sizes alone, so the layout tests need no component. The fixture's tests
 * drive a real bar 1180 px wide and record its three callbacks. A tab reports during the mouse
 * release, while search edits and the gear's click arrive through the message loop, so those tests
 * must run the loop before they look.
 */
#include "ui/chrome/TitleBarComponent.h"
#include "ui/theme/ApplicationIcon.h"
#include "ui/theme/TavroTheme.h"

#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

using namespace tavro::app::ui;
using tavro::test::mouseEventAt;

namespace
{
struct TitleBarTest : ::testing::Test
{
    TitleBarComponent titleBar;
    std::vector<ProductArea> selected;
    std::vector<juce::String> searches;
    int settingsClicks = 0;

    void SetUp() override
    {
        titleBar.setBounds (0, 0, 1180, 56);
        titleBar.onAreaSelected = [this] (ProductArea area) { selected.push_back (area); };
        titleBar.onSearchChanged = [this] (juce::String text) { searches.push_back (text); };
        titleBar.onSettingsClicked = [this] { ++settingsClicks; };
    }

    void click (juce::Point<int> at)
    {
        const auto event = mouseEventAt (titleBar, at.toFloat());
        titleBar.mouseMove (event);
        titleBar.mouseUp (event);
    }

    // Runs the message loop for 50 ms on the calling thread, which has to be the message thread,
    // so that posted reports reach their callbacks before a test reads the results.
    static void pumpMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }
};
} // namespace

TEST (TitleBarLayout, PlacesTheSearchBoxThenTheStatusAndTheGearAtTheRightEnd)
{
    // The box ends 196 px left of the gear and is at most 240 px wide. At 1180 it ends at 1130 -
    // 196 = 934 and starts no further left than 701, which leaves 233. At 800 it keeps 140 px and
    // moves left instead, from 554 - 140 = 414. The gear normally starts 50 px from the right
    // edge, but no further left than 6: at a width of 40 it also stops 6 px before the end, 40 -
    // 12 = 28.
    const struct
    {
        int width;
        juce::Rectangle<int> search, gear;
    } cases[] = {
        { 1180, { 701, 13, 233, 30 }, { 1130, 14, 32, 28 } },
        { 1440, { 954, 13, 240, 30 }, { 1390, 14, 32, 28 } },
        { 3000, { 2514, 13, 240, 30 }, { 2950, 14, 32, 28 } },
        { 800, { 414, 13, 140, 30 }, { 750, 14, 32, 28 } },
        // Less than 140 px left of the gap: the box takes all of them from x = 0.
        { 385, { 0, 13, 139, 30 }, { 335, 14, 32, 28 } },
        { 300, { 0, 13, 54, 30 }, { 250, 14, 32, 28 } },
        { 200, { 0, 13, 0, 30 }, { 150, 14, 32, 28 } },
        { 40, { 0, 13, 0, 30 }, { 6, 14, 28, 28 } },
        { 0, { 0, 13, 0, 30 }, { 6, 14, 0, 28 } },
    };

    for (const auto& c : cases)
    {
        const auto layout = TitleBarComponent::layoutFor (c.width, 56);
        EXPECT_EQ (layout.searchBox, c.search) << c.width;
        EXPECT_EQ (layout.settingsButton, c.gear) << c.width;
        EXPECT_GE (layout.statusText.getWidth(), 0) << c.width;
    }

    // A bar too low for its parts gives heights of 0, not negative ones.
    const auto flat = TitleBarComponent::layoutFor (1180, 10);
    EXPECT_EQ (flat.searchBox.getHeight(), 0);
    EXPECT_EQ (flat.settingsButton.getHeight(), 0);
}

// The device's name used to get 32 px between the dot and the gear ("De..." for "Den
// Laptop") while the bar's right end stood empty.
TEST (TitleBarLayout, TheDevicesNameHasTheRoomBetweenTheSearchBoxAndTheGear)
{
    const auto statusFont = makeFont (FontRole::ui, 15.0f);
    for (const int width : { 1180, 1440 })
    {
        const auto layout = TitleBarComponent::layoutFor (width, 56);
        // statusDot is a point, so 3 px are taken off to keep the dot's left part clear of the
        // search box as well.
        EXPECT_GT (layout.statusDot.x - 3.0f, (float) layout.searchBox.getRight()) << width;
        EXPECT_EQ (layout.statusText.getX(), juce::roundToInt (layout.statusDot.x) + 10) << width;
        EXPECT_LE (layout.statusText.getRight() + 8, layout.settingsButton.getX()) << width;
        EXPECT_GE (layout.statusText.getWidth(), 160) << width;
        EXPECT_LE (statusFont.getStringWidthFloat ("Den Laptop"), (float) layout.statusText.getWidth()) << width;
    }
}

TEST (TitleBarLayout, SpacesTheTabsByTheirMeasuredWidths)
{
    const auto font = makeBoldFont (15.0f);
    // The first tab starts at 244. A tab is its text's width plus 8 and the next one starts width
    // + 42 further on, so 34 px lie between them.
    int x = 244;

    for (int i = 0; i < 3; ++i)
    {
        const auto area = (ProductArea) i;
        // The width has to be measured as tabBounds does it, with the same bold font, the 1.8
        // spacing and the rounding, or the later tabs drift by a pixel or more.
        const int width = juce::roundToInt (trackedTextWidth (font, productAreaLabel (area), 1.8f));
        EXPECT_EQ (TitleBarComponent::tabBounds (area, 56), juce::Rectangle<int> (x, 0, width + 8, 56)) << i;

        // The gap after each tab belongs to no tab.
        EXPECT_EQ (TitleBarComponent::tabAt ({ x + 1, 28 }, 56), area);
        EXPECT_EQ (TitleBarComponent::tabAt ({ x + width + 8 + 5, 28 }, 56), std::nullopt);
        x += width + 42;
    }

    // The value after the last tab gives an empty rectangle, not a tab further right.
    EXPECT_TRUE (TitleBarComponent::tabBounds ((ProductArea) 3, 56).isEmpty());
    EXPECT_EQ (productAreaLabel (ProductArea::MyTavro), "MY TAVRO");
    EXPECT_EQ (productAreaLabel (ProductArea::KorvaneDidir), "KORVANE DIDIR");
    EXPECT_EQ (productAreaLabel (ProductArea::KorvaneVerse), "KORVANE VERSE");
    EXPECT_EQ (productAreaLabel ((ProductArea) 3), juce::String());
}

TEST_F (TitleBarTest, ATabClickSelectsAndReportsItAndAGapDoesNothing)
{
    const auto verse = TitleBarComponent::tabBounds (ProductArea::KorvaneVerse, 56);
    const auto catalogue = TitleBarComponent::tabBounds (ProductArea::KorvaneDidir, 56);

    click ({ catalogue.getRight() + 10, 28 });
    EXPECT_TRUE (selected.empty());
    EXPECT_EQ (titleBar.getMouseCursor(), juce::MouseCursor::NormalCursor);

    // The second click hits the area already on show and is reported again, so a listener can't
    // take a report to mean that the area changed.
    click (verse.getCentre());
    click (verse.getCentre());
    EXPECT_EQ (selected, (std::vector<ProductArea> { ProductArea::KorvaneVerse, ProductArea::KorvaneVerse }));
    EXPECT_EQ (titleBar.currentArea(), ProductArea::KorvaneVerse);
    EXPECT_EQ (titleBar.hoveredTab(), ProductArea::KorvaneVerse);
    EXPECT_EQ (titleBar.getMouseCursor(), juce::MouseCursor::PointingHandCursor);

    titleBar.mouseExit (mouseEventAt (titleBar, { 5.0f, 5.0f }));
    EXPECT_EQ (titleBar.hoveredTab(), std::nullopt);
}

TEST_F (TitleBarTest, UnderlinesTheAreaOnShow)
{
    titleBar.setArea (ProductArea::KorvaneDidir);
    const auto image = titleBar.createComponentSnapshot (titleBar.getLocalBounds(), true, 1.0f);

    for (int i = 0; i < 3; ++i)
    {
        const auto tab = TitleBarComponent::tabBounds ((ProductArea) i, 56);
        // Reads one pixel 4 px into the tab at y = 45. Comparing the result with i == 1 checks
        // that KorvaneDidir has the underline and that the other two have none.
        const auto underline = image.getPixelAt (tab.getX() + 4, 56 - 11);
        EXPECT_EQ (tavro::test::coloursClose (underline, TavroPalette::red), i == 1) << i;
    }
}

TEST_F (TitleBarTest, ReportsEachSearchEditOnceWithTheWholeText)
{
    auto& box = titleBar.searchField();

    box.insertTextAtCaret ("a");
    EXPECT_TRUE (searches.empty()) << "reported from the message loop, after the edit";
    // The loop runs after each edit, so that edit's report is made before the next one changes the
    // text.
    pumpMessages();
    box.insertTextAtCaret (" b ");
    pumpMessages();
    // Takes away just the trailing space. That "a b " and "a b" are reported as two searches shows
    // that the text is passed on untrimmed.
    box.deleteBackwards (false);
    pumpMessages();
    // With everything selected, one deletion empties the box, and that is one report with an empty
    // text, not one for each character.
    box.selectAll();
    box.deleteBackwards (false);
    pumpMessages();

    EXPECT_EQ (searches, (std::vector<juce::String> { "a", "a b ", "a b", "" }));
}

TEST_F (TitleBarTest, APasteOfTenThousandCharactersIsOneSearch)
{
    // The text goes in as one insertion, so it must give one report, with no limit on its length.
    titleBar.searchField().insertTextAtCaret (juce::String::repeatedString ("x", 10000));
    pumpMessages();

    ASSERT_EQ (searches.size(), 1u);
    EXPECT_EQ (searches[0].length(), 10000);
}

TEST_F (TitleBarTest, TheGearOpensTheSettingsWithoutTakingTheKeys)
{
    // triggerClick posts the click instead of making it at once, so the count would still be 0
    // without the pump.
    titleBar.settingsGear().triggerClick();
    pumpMessages();

    EXPECT_EQ (settingsClicks, 1);
    EXPECT_FALSE (titleBar.settingsGear().getWantsKeyboardFocus());
    EXPECT_EQ (titleBar.settingsGear().getBounds(), TitleBarComponent::layoutFor (1180, 56).settingsButton);
    EXPECT_EQ (titleBar.searchField().getBounds(), TitleBarComponent::layoutFor (1180, 56).searchBox);
}

TEST_F (TitleBarTest, DrawsTheShrunkIconOnceItArrives)
{
    // The icon is set from the message loop some time after construction. This waits up to 400
    // times 10 ms, about four seconds, and stops as soon as it is there.
    for (int i = 0; i < 400 && ! titleBar.hasLogo(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    ASSERT_TRUE (titleBar.hasLogo());

    // The 32 px mark lands on whole pixels at (16, 12), so it is copied, not resampled.
    const auto image = titleBar.createComponentSnapshot (titleBar.getLocalBounds(), true, 1.0f);
    const auto mark = applicationIconMark (32);
    int mismatches = 0;

    // The mark's pixels are laid over the background before comparing, because its transparent
    // parts let the bar show through. Counting the mismatches gives one failure instead of up to
    // 1024.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (! tavro::test::coloursClose (image.getPixelAt (16 + x, 12 + y),
                                             TavroPalette::background.overlaidWith (mark.getPixelAt (x, y)), 6))
                ++mismatches;

    EXPECT_EQ (mismatches, 0);
}
