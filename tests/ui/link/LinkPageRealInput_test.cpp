// The link page as a person meets it: the real player on a private X server (in a network
// namespace of its own, where no other device answers), driven by xdotool, with click
// points computed from the page's layout and the window's geometry.

#include "ui/chrome/WindowLayout.h"
#include "ui/link/LinkPageModel.h"

#include "core/infra/Database.h"
#include "core/infra/SettingsStore.h"
#include "ui/RealPlayer.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using namespace tavro::test;

TEST (LinkPageRealInput, theDiscoverableToggleIsStored)
{
    RealPlayer run;
    ASSERT_TRUE (run.start ({ "--view=tavro-link" })) << run.error;

    const auto page = layoutWindow (run.bounds(), false).content;
    const auto link = layoutLinkPage (page.getWidth(), page.getHeight(), {});
    const auto toggle = run.screen (link.toggle + page.getPosition());

    // The player's own namespace has no other device: nothing nearby, nothing paired, and
    // for its first seconds the page is searching.
    const auto shown = run.display.waitForCapture (keptScreenshot ("link-searching-1440x900.png"), [&] (const juce::Image& image) {
        return countPixels (image, toggle, [] (juce::Colour c) { return c.getBrightness() > 0.8f; }) > 50;
    });
    ASSERT_TRUE (shown.isValid()) << "the link page did not show";

    const auto stored = [&]
    {
        Database database;
        if (! database.open (run.databaseFile().getFullPathName().toStdString()))
            return std::string ("(no database)");
        return SettingsStore (database).getString ("link.discoverable", "(unset)");
    };
    const auto initial = stored();
    const auto toggleTick = toggle.getPosition() + juce::Point<int> (12, toggle.getHeight() / 2);

    ASSERT_TRUE (run.display.click (toggleTick));
    EXPECT_TRUE (waitUntil ([&] { return stored() == "0"; })) << "before: " << initial << ", now: " << stored();
    ASSERT_TRUE (run.display.click (toggleTick));
    EXPECT_TRUE (waitUntil ([&] { return stored() == "1"; })) << stored();

    // The search window closes: the Nearby section says so, with its "Search Again" button (the
    // first look may come after the search's seconds on a loaded machine).
    const auto idle = run.display.waitForCapture (keptScreenshot ("link-idle-1440x900.png"), [&] (const juce::Image& image) {
        return countPixels (image, run.screen (link.searchButton + page.getPosition()), isGoldish) > 50;
    });
    ASSERT_TRUE (idle.isValid()) << "the search never ended";

    // At the smallest window, "Search Again" searches again.
    ASSERT_TRUE (run.resize (1180, 720));
    const auto smallPage = layoutWindow (run.bounds(), false).content;
    const auto smallLink = layoutLinkPage (smallPage.getWidth(), smallPage.getHeight(), {});
    const auto smallNearby = run.screen (smallLink.nearby + smallPage.getPosition());
    const auto idleSmall = run.display.waitForCapture (keptScreenshot ("link-idle-1180x720.png"), [&] (const juce::Image& image) {
        return countPixels (image, run.screen (smallLink.searchButton + smallPage.getPosition()), isGoldish) > 50;
    });
    ASSERT_TRUE (idleSmall.isValid());

    ASSERT_TRUE (run.display.click (run.screen (smallLink.searchButton.getCentre() + smallPage.getPosition())));
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("link-searching-1180x720.png"), [&] (const juce::Image& image) {
        return ! sameRegion (image, idleSmall, smallNearby);
    }).isValid()) << "Search Again did not search";

    EXPECT_EQ (run.stop(), 0);
}
