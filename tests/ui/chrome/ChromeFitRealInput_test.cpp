// The window's chrome where it has to fit and follow: the real player on a private X server,
// driven by real clicks and keys from xdotool aimed with the layout code, checked on its
// screen. The window opens within a small screen; the sidebar at the smallest window keeps
// "Revir Oduv" clickable; a device renamed in the settings shows at once in the title bar and
// the sidebar, and the title bar's dot follows the discoverable switch.

#include "ui/MainComponent.h"
#include "ui/chrome/SidebarComponent.h"
#include "ui/chrome/TitleBarComponent.h"
#include "ui/link/LinkPageModel.h"

#include "core/infra/Database.h"
#include "core/infra/SettingsStore.h"
#include "ui/RealPlayer.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using namespace tavro::test;
using View = MainComponent::View;

namespace
{
// Anything drawn brighter than the chrome's dark surfaces: text, in any of its colours.
bool isInk (juce::Colour c) { return c.getBrightness() > 0.3f; }

// The right-most column of the area with ink in it; none when the area is empty.
std::optional<int> inkRightEdge (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int x = area.getRight() - 1; x >= area.getX(); --x)
        if (countPixels (image, { x, area.getY(), 1, area.getHeight() }, isInk) > 0)
            return x + 1;
    return std::nullopt;
}

// Whether a text drawn from the area's left edge in the font reads as this one: its ink
// ends where the text's width does (within a glyph's side bearing).
bool inkEndsAfter (const juce::Image& image, juce::Rectangle<int> area, const juce::Font& font, const juce::String& text)
{
    const auto edge = inkRightEdge (image, area);
    const auto expected = (float) area.getX() + font.getStringWidthFloat (text);
    return edge.has_value() && std::abs ((float) *edge - expected) <= 5.0f;
}

std::string storedSetting (const RealPlayer& run, const std::string& key)
{
    Database database;
    if (! database.open (run.databaseFile().getFullPathName().toStdString()))
        return "(no database)";
    return SettingsStore (database).getString (key, "(unset)");
}
} // namespace

TEST (ChromeFitRealInput, atTheSmallestWindowNoSidebarTextLiesOverAnotherAndRevirOduvOpensTheLinkPage)
{
    RealPlayer run;
    ASSERT_TRUE (run.start ({})) << run.error;
    ASSERT_TRUE (run.resize (1180, 720));

    const auto window = MainComponent::layoutFor (run.bounds(), View::NowPlaying);
    const auto sidebar = SidebarComponent::layoutFor (window.sidebar.getWidth(), window.sidebar.getHeight(), 1, true);
    const auto onScreen = [&] (juce::Rectangle<int> inSidebar) { return run.screen (inSidebar + window.sidebar.getPosition()); };
    const auto revirOduv = sidebar.rows.back();
    ASSERT_EQ (revirOduv.target, NavigationTarget::RevirOduv);

    // "Revir Oduv" lies above the status line's band and the profile block at the bottom.
    EXPECT_LE (revirOduv.bounds.getBottom(), window.sidebar.getHeight() - 62 - 40);

    // The scan's status line (gold) has come, in its own band, and nothing of the status or
    // the profile (its avatar's red ring) lies over "Revir Oduv" or the profile's name.
    const auto profileName = sidebar.profile.withTrimmedLeft (58).withTrimmedTop (8).withHeight (22);
    const auto reddish = [] (juce::Colour c) { return c.getRed() > 90 && c.getRed() > c.getGreen() + 40; };
    const auto shot = run.display.waitForCapture (keptScreenshot ("sidebar-1180x720.png"), [&] (const juce::Image& image) {
        return countPixels (image, onScreen (sidebar.status), isGoldish) > 10;
    });
    ASSERT_TRUE (shot.isValid()) << "no scan status in the sidebar";
    EXPECT_EQ (countPixels (shot, onScreen (revirOduv.bounds), isGoldish), 0);
    EXPECT_EQ (countPixels (shot, onScreen (revirOduv.bounds), reddish), 0);
    EXPECT_GT (countPixels (shot, onScreen (revirOduv.bounds.withWidth (120)), isInk), 20) << "\"Revir Oduv\" is not drawn";
    EXPECT_EQ (countPixels (shot, onScreen (profileName), isGoldish), 0);

    ASSERT_TRUE (run.display.click (onScreen (revirOduv.bounds).getCentre()));
    const auto content = window.content;
    const auto link = layoutLinkPage (content.getWidth(), content.getHeight(), {});
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("sidebar-1180x720-link-page.png"), [&] (const juce::Image& image) {
        return countPixels (image, run.screen (link.searchButton + content.getPosition()), isGoldish) > 50;
    }).isValid()) << "a click on \"Revir Oduv\" did not open the link page";

    EXPECT_EQ (run.stop(), 0);
}

TEST (ChromeFitRealInput, aDeviceRenamedInTheSettingsShowsAtOnceAndTheDotFollowsDiscoverable)
{
    RealPlayer run;
    ASSERT_TRUE (run.start ({ "--view=settings" }, false)) << run.error;

    const auto window = MainComponent::layoutFor (run.bounds(), View::Settings);
    const auto title = TitleBarComponent::layoutFor (window.titleBar.getWidth(), window.titleBar.getHeight());
    const auto statusText = run.screen (title.statusText + window.titleBar.getPosition());
    const auto dot = run.screen (title.statusDot.toInt() + window.titleBar.getPosition());
    const auto deviceRow = SidebarComponent::layoutFor (window.sidebar.getWidth(), window.sidebar.getHeight(), 1, false).deviceRows;
    ASSERT_EQ (deviceRow.size(), 1u);
    const auto deviceName = run.screen (deviceRow[0].withTrimmedLeft (18).withHeight (20) + window.sidebar.getPosition());
    const auto statusFont = makeFont (FontRole::ui, 15.0f);

    const auto before = run.display.waitForCapture (keptScreenshot ("title-bar-before-rename.png"), [&] (const juce::Image& image) {
        return inkEndsAfter (image, statusText, statusFont, "Test Player") && isGoldish (image.getPixelAt (dot.x, dot.y));
    });
    ASSERT_TRUE (before.isValid()) << "the title bar does not show the device's name with its dot lit";

    // To the end of the settings page with the wheel, beside the controls; the name's field
    // is then the first 360 px field from the page's top (the only field that wide below the
    // audio device's), wherever the scroll left it.
    const auto viewport = run.screen (window.content.withTrimmedTop (62).reduced (24, 0));
    ASSERT_TRUE (run.display.moveTo ({ viewport.getRight() - 60, viewport.getCentreY() }));
    ASSERT_TRUE (run.display.xdotool ({ "click", "--repeat", "40", "--delay", "20", "5" }));
    const int column = viewport.getX() + 300;
    juce::Range<int> field;
    ASSERT_TRUE (run.display.waitForCapture (keptScreenshot ("settings-scrolled.png"), [&] (const juce::Image& image) {
        field = {};
        for (int y = viewport.getY(); y < viewport.getBottom() && (field.isEmpty() || y == field.getEnd()); ++y)
            if (coloursClose (image.getPixelAt (column, y), TavroPalette::raised, 4))
                field = field.isEmpty() ? juce::Range<int> (y, y + 1) : field.withEnd (y + 1);
        return field.getLength() >= 8 && field.getStart() < viewport.getCentreY();
    }).isValid()) << "no device name field in sight";

    // The new name typed over the old one; Tab takes the focus from the field, which hands
    // the name to the link.
    const juce::String newName ("Den Laptop Upstairs");
    ASSERT_TRUE (run.display.click ({ column, field.getStart() + field.getLength() / 2 }));
    ASSERT_TRUE (run.display.key ("ctrl+a"));
    ASSERT_TRUE (run.display.type (newName));
    (void) run.display.captureImage (keptScreenshot ("settings-name-typed.png"));
    ASSERT_TRUE (run.display.key ("Tab"));
    ASSERT_TRUE (waitUntil ([&] { return storedSetting (run, "link.deviceName") == newName.toStdString(); }))
        << storedSetting (run, "link.deviceName");

    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("title-bar-after-rename.png"), [&] (const juce::Image& image) {
        return inkEndsAfter (image, statusText, statusFont, newName) && inkEndsAfter (image, deviceName, statusFont, newName)
               && ! sameRegion (image, before, statusText);
    }).isValid()) << "the title bar or the sidebar still shows the old name";

    // Not discoverable, through the link page's own switch: the dot goes out.
    const auto revirOduv = SidebarComponent::layoutFor (window.sidebar.getWidth(), window.sidebar.getHeight(), 1, false).rows.back();
    ASSERT_TRUE (run.display.click (run.screen (revirOduv.bounds.getCentre() + window.sidebar.getPosition())));
    const auto link = layoutLinkPage (window.content.getWidth(), window.content.getHeight(), {});
    const auto toggle = run.screen (link.toggle + window.content.getPosition());
    ASSERT_TRUE (run.display.waitForCapture (keptScreenshot ("link-page-after-rename.png"), [&] (const juce::Image& image) {
        return countPixels (image, toggle, [] (juce::Colour c) { return c.getBrightness() > 0.8f; }) > 50;
    }).isValid()) << "the link page did not show";
    ASSERT_TRUE (run.display.click ({ toggle.getX() + 12, toggle.getCentreY() }));
    ASSERT_TRUE (waitUntil ([&] { return storedSetting (run, "link.discoverable") == "0"; }));
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("title-bar-not-discoverable.png"), [&] (const juce::Image& image) {
        return ! isGoldish (image.getPixelAt (dot.x, dot.y)) && isInk (image.getPixelAt (dot.x, dot.y));
    }).isValid()) << "the dot stayed lit";

    EXPECT_EQ (run.stop(), 0);
}

// On a 1280 x 800 screen the window used to open at 1440 x 900 all the same, centred, its
// sidebar, title bar and transport bar reaching past the screen's edges.
TEST (ChromeFitRealInput, onAScreenSmallerThanTheUsualWindowItOpensWithinTheScreen)
{
    XDisplay display (1280, 800);
    ScratchFolder home;
    ASSERT_TRUE (display.started());
    PlayerProcess player (home.folder, { "--silent" }, { { "DISPLAY", display.name() } });
    ASSERT_TRUE (player.started());
    const auto shown = display.waitForFocusedWindow (player.processId());
    ASSERT_TRUE (shown.has_value()) << player.outputSoFar();

    // A window manager's frame, where there is one, is fitted once it is known.
    WindowGeometry at;
    EXPECT_TRUE (waitUntil ([&] {
        const auto found = display.geometry (shown->id);
        if (found.has_value())
            at = *found;
        return found.has_value() && at.x >= 0 && at.y >= 0 && at.x + at.width <= 1280 && at.y + at.height <= 800;
    })) << at.x << ", " << at.y << ", " << at.width << " x " << at.height;
    EXPECT_GE (at.width, 1180);
    EXPECT_GE (at.height, 720);
    EXPECT_TRUE (display.waitForCapture (keptScreenshot ("window-on-1280x800.png"), [&] (const juce::Image& image) {
        return XDisplay::showsWindowAt (image, at);
    }).isValid());

    player.signal (SIGTERM);
    EXPECT_EQ (player.wait().exitCode, 0);
}
