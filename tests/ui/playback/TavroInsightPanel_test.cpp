/*
 * Checks the panel that sums up a Tavro journey: the texts and colours of its five rows, its
 * layout, the link that opens the lab, and the small spiral. A snapshot goes in through
 * setPlaybackState, and the tests read the rows back as one joined string, so a value in the wrong
 * row shows up too. The row colour depends on earlier snapshots, which makes the order of calls in
 * the first test matter. Layout and spiral are static functions and are tested without a panel.
 */
#include "ui/playback/TavroInsightPanel.h"

#include "support/SyntheticMouse.h"
#include "ui/theme/StatRow.h"
#include "ui/theme/TavroTheme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tavro::app;
using namespace tavro::app::ui;

namespace
{
// Sets both the mode and a journey state, since the panel treats a snapshot as Tavro playback only
// with the two together. The counts differ where they can be mixed up: 3 of 10 in the cycle, 14
// played, 10 unique.
PlaybackSnapshot tavroSnapshot (int64_t repeats, double averageReturn)
{
    PlaybackSnapshot snapshot;
    snapshot.mode = tavro::PlaybackMode::tavro;
    snapshot.tavroState = std::make_shared<tavro::TavroState>();
    snapshot.summary.cyclePlayed = 3;
    snapshot.summary.sourceSize = 10;
    snapshot.summary.tracksPlayed = 14;
    snapshot.summary.uniqueTracks = 10;
    snapshot.summary.repeatsThisCycle = repeats;
    snapshot.summary.averageReturn = averageReturn;
    return snapshot;
}

juce::StringArray valuesOf (const TavroInsightPanel& panel)
{
    juce::StringArray values;
    for (const auto& row : panel.statRows())
        values.add (row->getValue());
    return values;
}
} // namespace

TEST (TavroInsightPanel, ShowsTheJourneyInTavroPlaybackAndDashesOutsideIt)
{
    TavroInsightPanel panel;
    EXPECT_EQ (valuesOf (panel).joinIntoString ("|"), "-|0|0|0|-");
    EXPECT_EQ (panel.statRows()[3]->getValueColour(), TavroPalette::gold);

    struct Case
    {
        double averageReturn;
        const char* text;
    };
    // Zero and negative averages mean that no track has come back yet. The others round to the
    // nearest whole number with halves going to the even one: 3.5 gives 4, but 2.5 gives 2. The
    // word stays plural even for 1.
    const Case returns[] = { { 0.0, "not yet" }, { 3.5, "4 tracks" }, { 2.5, "2 tracks" }, { 1.4, "1 tracks" }, { -1.0, "not yet" } };

    for (const auto& c : returns)
    {
        panel.setPlaybackState (tavroSnapshot (0, c.averageReturn));
        EXPECT_EQ (valuesOf (panel).joinIntoString ("|"), juce::String ("3 of 10|14|10|0|") + c.text) << c.averageReturn;
    }

    // The repeats turn from gold to the text colour, which they keep after the Tavro.
    EXPECT_EQ (panel.statRows()[3]->getValueColour(), TavroPalette::gold);
    // Repeats above zero take the gold away. This has to come before the ordered snapshot below,
    // which has no repeats and shows whether the colour stays.
    panel.setPlaybackState (tavroSnapshot (2, 3.0));
    EXPECT_EQ (panel.statRows()[3]->getValue(), "2");
    EXPECT_EQ (panel.statRows()[3]->getValueColour(), TavroPalette::text);

    auto ordered = tavroSnapshot (0, 3.0);
    // The journey state is still set, so the mode alone turns cycle, repeats and average into
    // dashes. The totals 14 and 10 stay, as they do not depend on a journey.
    ordered.mode = tavro::PlaybackMode::ordered;
    panel.setPlaybackState (ordered);
    EXPECT_EQ (valuesOf (panel).joinIntoString ("|"), "-|14|10|-|-");
    EXPECT_EQ (panel.statRows()[3]->getValueColour(), TavroPalette::text);

    // Tavro mode without a journey's state is not Tavro playback.
    auto stateless = tavroSnapshot (0, 3.0);
    stateless.tavroState.reset();
    EXPECT_FALSE (TavroInsightPanel::valuesFor (stateless).inTavro);
    EXPECT_EQ (TavroInsightPanel::valuesFor (stateless).cycle, "-");
}

TEST (TavroInsightPanel, LaysTheRowsOutBetweenHeaderAndLink)
{
    const auto layout = TavroInsightPanel::layoutFor ({ 0, 0, 340, 216 });

    // Margins of 14 leave 340 - 28 = 312 px. The spiral takes 74 of them and ends at 88; after a
    // gap of 8 the rows start at 96 and run to 326, the right edge of the content.
    EXPECT_EQ (layout.content, juce::Rectangle<int> (14, 42, 312, 138));
    EXPECT_EQ (layout.spiral, juce::Rectangle<int> (14, 42, 74, 138));
    EXPECT_EQ (layout.rows[0], juce::Rectangle<int> (96, 46, 230, 24));
    EXPECT_EQ (layout.rows[4].getBottom(), layout.footer.getY() - 18);
    EXPECT_EQ (layout.labLink, juce::Rectangle<int> (14, 188, 312, 24));

    // A panel too small for its parts gives every part a size of zero or more.
    for (const auto& bounds : { juce::Rectangle<int> (0, 0, 20, 50), juce::Rectangle<int> (0, 0, 0, 0) })
    {
        const auto tiny = TavroInsightPanel::layoutFor (bounds);
        for (const auto& r : { tiny.content, tiny.spiral, tiny.rowsColumn, tiny.labLink, tiny.rows[0], tiny.rows[4] })
        {
            EXPECT_GE (r.getWidth(), 0);
            EXPECT_GE (r.getHeight(), 0);
        }
    }
}

TEST (TavroInsightPanel, OpensTheLabWhenAClickIsReleasedOnTheLink)
{
    TavroInsightPanel panel;
    panel.setSize (340, 216);
    int opened = 0;
    // Counts by reference, so one total at the end covers all four releases.
    panel.onOpenLab = [&] { ++opened; };

    const auto link = panel.labLinkBounds();
    const auto inside = link.getCentre().toFloat();
    const auto outside = juce::Point<float> (20.0f, 20.0f);
    using tavro::test::mouseEventAt;

    panel.mouseUp (mouseEventAt (panel, inside, false, outside));   // went down elsewhere: still opens
    panel.mouseUp (mouseEventAt (panel, outside, false, inside));   // released outside: nothing
    panel.mouseUp (mouseEventAt (panel, link.getBottomRight().toFloat()));   // right and bottom edges are outside
    panel.mouseUp (mouseEventAt (panel, link.getTopLeft().toFloat()));
    // The first and the last release count. The link's top left corner belongs to it while its
    // bottom right does not, as in juce::Rectangle::contains.
    EXPECT_EQ (opened, 2);

    panel.mouseMove (mouseEventAt (panel, inside));
    EXPECT_TRUE (panel.isLinkHovered());
    panel.mouseExit (mouseEventAt (panel, outside));
    EXPECT_FALSE (panel.isLinkHovered());
}

TEST (TavroInsightPanel, TheSpiralTurnsWithTheDirection)
{
    // Where the path is a quarter turn in (angle pi/2 for +1, -pi/2 for -1), with
    // momentum 0: radius sqrt (t) R, t = 0.25 / 2.6. Clockwise on screen goes down first.
    const auto draw = [] (int direction)
    {
        // Starts out transparent, so the alpha test in the colour checks rules out pixels that
        // were not painted.
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        juce::Graphics g (image);
        TavroInsightPanel::drawMomentumSpiral (g, { 0.0f, 0.0f, 200.0f, 200.0f }, 0.0, direction, true);
        return image;
    };
    // R is 200 x 0.46 = 92, so the offset is 0.310 x 92 = 28.5, rounded to 29. The path is looked
    // for at (100, 129) or (100, 71), as y grows downwards.
    const int offset = (int) std::lround (std::sqrt (0.25 / 2.6) * 200.0 * 0.46);
    const auto reddish = [] (juce::Colour c) { return c.getAlpha() > 100 && c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60; };
    const auto tealish = [] (juce::Colour c) { return c.getAlpha() > 100 && c.getBlue() > c.getRed() + 40; };
    // Looks at a 3 x 3 block, because the offset was rounded and the antialiased line may lie a
    // pixel beside it.
    const auto anyNear = [] (const juce::Image& image, int x, int y, auto&& test)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (test (image.getPixelAt (x + dx, y + dy)))
                    return true;
        return false;
    };

    const auto clockwise = draw (1);
    EXPECT_TRUE (anyNear (clockwise, 100, 100 + offset, reddish));
    // The opposite side must be free of the colour at the same distance; without this check a full
    // ring would pass for either direction.
    EXPECT_FALSE (anyNear (clockwise, 100, 100 - offset, reddish));

    const auto counter = draw (-1);
    EXPECT_TRUE (anyNear (counter, 100, 100 - offset, tealish));
    EXPECT_FALSE (anyNear (counter, 100, 100 + offset, tealish));
}
