// The forthcoming page's card: where it goes in pages of several sizes, what the catalogue's
// card says, and the button that only setAction puts on it.

#include "ui/verse/ForthcomingView.h"

#include "core/infra/BuildInfo.h"
#include "core/verse/CatalogueGateway.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;

TEST (ForthcomingView, TheCardIsAtMost640By420CentredAtTheTopAndEmptyInATinyPage)
{
    const struct { int width, height; juce::Rectangle<int> card; } cases[] = {
        { 1200, 900, { 280, 40, 640, 420 } },
        { 1200, 400, { 280, 40, 640, 320 } },
        { 500, 900, { 48, 40, 404, 420 } },
        { 90, 70, { 48, 40, 0, 0 } },
        { 0, 0, { 48, 40, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        const auto geometry = ForthcomingView::geometryFor (c.width, c.height);
        EXPECT_EQ (geometry.card, c.card) << c.width << " x " << c.height;
        EXPECT_EQ (geometry.text.getWidth(), juce::jmax (0, c.card.getWidth() - 64));
        EXPECT_EQ (geometry.text.getHeight(), juce::jmax (0, c.card.getHeight() - 56));
    }

    // Painting a page too small for its card fails in nothing.
    OfflineCatalogueGateway catalogue;
    ForthcomingView page (ForthcomingView::makeCatalogueCard (catalogue));
    for (const auto& size : { juce::Point<int> (90, 70), juce::Point<int> (200, 150), juce::Point<int> (1200, 400) })
    {
        page.setSize (size.x, size.y);
        EXPECT_TRUE (tavro::test::pictureOf (page).isValid());
    }
}

TEST (ForthcomingView, TheCatalogueCardSaysWhereTheCatalogueStandsAndNamesTheMakersSite)
{
    OfflineCatalogueGateway catalogue;
    const auto card = ForthcomingView::makeCatalogueCard (catalogue);
    EXPECT_EQ (card.title, "Korvane Didir");
    EXPECT_EQ (card.status, "The Korvane Didir catalogue arrives in a later release. My Tavro works without an account, and always will.");
    ASSERT_EQ (card.bullets.size(), 4);
    EXPECT_TRUE (card.bullets[1].contains (juce::URL (BuildInfo::websiteUrl()).getDomain()));
    EXPECT_EQ (card.milestone, "Milestone: Korvane Didir catalogue");

    // What the catalogue page shows has no button; setAction adds one in the card's bottom band.
    ForthcomingView page (card);
    page.setSize (1200, 900);
    EXPECT_EQ (page.actionButton(), nullptr);
    int clicks = 0;
    page.setAction ("Notify Me", [&clicks] { ++clicks; });
    ASSERT_NE (page.actionButton(), nullptr);
    EXPECT_EQ (page.actionButton()->getBounds(), juce::Rectangle<int> (312, 416, 200, 32));
    page.actionButton()->triggerClick();
    tavro::test::pumpMessages();
    EXPECT_EQ (clicks, 1);
}
