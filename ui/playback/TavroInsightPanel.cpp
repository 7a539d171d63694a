/*
 * Shows a snapshot's flow numbers as five text rows beside a spiral, with a link below them.
 * setPlaybackState has valuesFor turn the snapshot into texts and spiral inputs, hands the texts
 * to the rows and keeps the inputs as members for the next paint. Painting, row placement and the
 * link's hit test all go through layoutFor, so what is drawn and what can be clicked agree at any
 * size. The rows are child components that paint themselves; the card paints its background, the
 * spiral, the link and the footer line.
 */
#include "ui/playback/TavroInsightPanel.h"

#include "ui/theme/StatRow.h"
#include "ui/theme/TavroTheme.h"

#include <algorithm>
#include <cmath>

namespace tavro::app::ui
{
namespace
{
// Halves go to the even neighbour (2.5 reads 2), as the default rounding mode
// does; std::round would take them away from zero.
juce::String roundedCount (double value)
{
    if (! std::isfinite (value))
        return "0";

    // Clamped before the cast, since converting a double beyond the 64-bit range is undefined. The
    // limit also lies below 2^53, where doubles still hold whole numbers exactly.
    return juce::String ((juce::int64) std::nearbyint (std::clamp (value, -9.0e15, 9.0e15)));
}

// Reduced by the insets, but never to a negative size.
juce::Rectangle<int> inset (juce::Rectangle<int> area, int dx, int dy)
{
    return { area.getX() + dx, area.getY() + dy, std::max (0, area.getWidth() - 2 * dx), std::max (0, area.getHeight() - 2 * dy) };
}
} // namespace

TavroInsightPanel::Values TavroInsightPanel::valuesFor (const PlaybackSnapshot& snapshot)
{
    const auto& summary = snapshot.summary;
    Values values;
    // Both are required: the mode without a Tavro state counts as ordinary playback and shows
    // dashes.
    values.inTavro = snapshot.mode == tavro::PlaybackMode::tavro && snapshot.tavroState != nullptr;
    values.momentum = summary.flowScore;
    values.direction = summary.direction;
    values.tracksPlayed = juce::String (summary.tracksPlayed);
    values.unique = juce::String (summary.uniqueTracks);

    if (values.inTavro)
    {
        values.cycle = juce::String (summary.cyclePlayed) + " of " + juce::String (summary.sourceSize);
        values.repeats = juce::String (summary.repeatsThisCycle);
        values.repeatsColour = summary.repeatsThisCycle == 0 ? TavroPalette::gold : TavroPalette::text;
        // An average of 0 or less means there is no return to report; 2.5 reads "2 tracks".
        values.averageReturn = summary.averageReturn > 0.0 ? roundedCount (summary.averageReturn) + " tracks"
                                                           : juce::String ("not yet");
    }
    else
    {
        values.cycle = "-";
        values.repeats = "-";
        values.averageReturn = "-";
    }

    return values;
}

TavroInsightPanel::Layout TavroInsightPanel::layoutFor (juce::Rectangle<int> bounds)
{
    Layout layout;
    // The result is in the card's own coordinates wherever the card sits, as painting, mouse
    // events and child bounds expect.
    const auto local = bounds.withZeroOrigin();
    auto area = local;

    layout.header = area.removeFromTop (headerHeight);
    layout.footer = area.removeFromBottom (footerHeight);
    layout.content = inset (area, 14, 4);

    auto content = layout.content;
    // The spiral takes 74 px, or a third of the content on a card too narrow for that.
    layout.spiral = content.withWidth (std::min (74, content.getWidth() / 3));
    const int rowsLeft = std::min (content.getRight(), layout.spiral.getRight() + 8);
    layout.rowsColumn = content.withLeft (rowsLeft);

    // 120 is five rows of rowHeight and must change with them. About a quarter of the spare height
    // goes above the rows: a 300 x 240 card has content 162 high, so spare is 10 and the rows run
    // from y 52 to 172.
    const int spare = std::max (0, (content.getHeight() - 120) / 2) / 2;
    auto rowsArea = layout.rowsColumn.withTrimmedTop (std::min (spare, layout.rowsColumn.getHeight()));

    // Rows that no longer fit shrink, down to zero height, instead of running out of the column.
    for (auto& row : layout.rows)
        row = rowsArea.removeFromTop (std::min (rowHeight, rowsArea.getHeight()));

    // Measured from the card's bottom, not taken from the footer, which gets just what the header
    // leaves. On a card 50 px high the footer is 12 px, but the link still gets a band of 32
    // before its inset.
    layout.labLink = inset (local.withTop (local.getBottom() - std::min (footerHeight, local.getHeight())), 14, 4);
    return layout;
}

void TavroInsightPanel::drawMomentumSpiral (juce::Graphics& g, juce::Rectangle<float> box, double momentumValue,
                                            int directionValue, bool inTavroPlayback)
{
    const auto centre = box.getCentre();
    const double radius = std::min (box.getWidth(), box.getHeight()) * 0.46;
    // A larger momentum winds the spiral tighter at the centre: a quarter of the way along, the
    // radius is 50 % of full at momentum 0 and about 14 % at momentum 1.
    const double exponent = momentumValue * 0.9 + 0.5;

    juce::Path spiral;

    for (int i = 0; i <= 120; ++i)
    {
        const double t = i / 120.0;
        // Screen y grows downwards, so a growing angle turns clockwise. With a direction of 1 or
        // -1 a step is 7.8 degrees, small enough for straight segments to look curved.
        const double angle = t * juce::MathConstants<double>::twoPi * 2.6 * directionValue;
        const double r = std::pow (t, exponent) * radius;
        const juce::Point<float> point ((float) (centre.x + r * std::cos (angle)), (float) (centre.y + r * std::sin (angle)));

        if (i == 0)
            spiral.startNewSubPath (point);
        else
            spiral.lineTo (point);
    }

    // A wide, faint gold line goes down first as a glow under the thin coloured one.
    g.setColour (TavroPalette::gold.withAlpha (0.14f));
    g.strokePath (spiral, juce::PathStrokeType (3.0f));

    const auto stroke = directionValue >= 0 ? TavroPalette::red : TavroPalette::teal;
    g.setColour (stroke.withAlpha (inTavroPlayback ? 0.85f : 0.35f));
    g.strokePath (spiral, juce::PathStrokeType (1.2f));

    g.setColour (TavroPalette::gold);
    g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre (centre));
}

TavroInsightPanel::TavroInsightPanel()
{
    rows[0] = std::make_unique<StatRow> ("Cycle", "-", true);
    rows[1] = std::make_unique<StatRow> ("Tracks Played", "0", true);
    rows[2] = std::make_unique<StatRow> ("Unique", "0", true);
    rows[3] = std::make_unique<StatRow> ("Repeats This Cycle", "0", true);
    rows[4] = std::make_unique<StatRow> ("Average Return", "-", true);
    // Matches the gold that valuesFor gives zero repeats, and stays until a Tavro snapshot brings
    // another colour.
    rows[3]->setValueColour (TavroPalette::gold);

    for (auto& row : rows)
        addAndMakeVisible (*row);
}

// Defined here because the header only declares StatRow, and destroying the row pointers needs the
// complete type.
TavroInsightPanel::~TavroInsightPanel() = default;

void TavroInsightPanel::setPlaybackState (const PlaybackSnapshot& snapshot)
{
    const auto values = valuesFor (snapshot);
    // Compared before the members are overwritten; afterwards there would be no difference left to
    // find.
    const bool spiralChanged = values.inTavro != inTavro || values.momentum != momentum || values.direction != direction;
    inTavro = values.inTavro;
    momentum = values.momentum;
    direction = values.direction;

    rows[0]->setValue (values.cycle);
    rows[1]->setValue (values.tracksPlayed);
    rows[2]->setValue (values.unique);
    rows[3]->setValue (values.repeats);
    rows[4]->setValue (values.averageReturn);

    if (values.repeatsColour.has_value() && rows[3]->getValueColour() != *values.repeatsColour)
        rows[3]->setValueColour (*values.repeatsColour);

    // The rows repaint themselves when their texts change; the card paints only the spiral anew.
    if (spiralChanged)
        repaint (layoutFor (getLocalBounds()).spiral);
}

void TavroInsightPanel::mouseMove (const juce::MouseEvent& event)
{
    const bool inside = labLinkBounds().contains (event.getPosition());

    // Moves that do not cross the link's edge end here, so the cursor and the card are updated
    // just on entering or leaving it.
    if (inside == linkHovered)
        return;

    linkHovered = inside;
    setMouseCursor (inside ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

// No move event reports that the pointer has left the card, so without this the link would stay
// highlighted.
void TavroInsightPanel::mouseExit (const juce::MouseEvent&)
{
    if (! linkHovered)
        return;

    linkHovered = false;
    repaint();
}

void TavroInsightPanel::mouseUp (const juce::MouseEvent& event)
{
    // JUCE sends the release to the component where the press began, so dragging off the link
    // before letting go cancels the click.
    if (labLinkBounds().contains (event.getPosition()) && onOpenLab)
        onOpenLab();
}

void TavroInsightPanel::paint (juce::Graphics& g)
{
    const auto layout = layoutFor (getLocalBounds());

    drawCardBackground (g, getLocalBounds().toFloat(), false);
    drawEyebrowLabel (g, layout.header.reduced (14, 0), "Tavro Insight");

    const auto spiralBox = layout.spiral.toFloat();
    // The margin is 4 px, or half the box when it is smaller, so the reduced box cannot turn
    // negative.
    const float inset = std::min ({ 4.0f, spiralBox.getWidth() / 2.0f, spiralBox.getHeight() / 2.0f });
    drawMomentumSpiral (g, spiralBox.reduced (std::max (0.0f, inset)), momentum, direction, inTavro);

    const auto link = layout.labLink;
    const auto linkColour = TavroPalette::gold.withAlpha (linkHovered ? 1.0f : 0.75f);
    g.setColour (linkColour);
    g.setFont (makeBoldFont (13.0f));
    drawTrackedText (g, "OPEN ZUROR IZA", link, juce::Justification::centredLeft, 1.5f);

    // The chevron is 5 px wide and sits in a 12 px slot at the link's right end: a link ending at
    // 286 has it from 277.5 to 282.5, centred vertically.
    const float chevronX = (float) link.getRight() - 12.0f + 3.5f;
    const float chevronY = (float) link.getY() + ((float) link.getHeight() - 9.0f) / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (chevronX, chevronY);
    chevron.lineTo (chevronX + 5.0f, chevronY + 4.5f);
    chevron.lineTo (chevronX, chevronY + 9.0f);
    g.strokePath (chevron, juce::PathStrokeType (1.2f));

    g.setColour (TavroPalette::text.withAlpha (0.05f));
    // A hairline along the top of the footer, with the same 14 px side margins as the content.
    g.fillRect (juce::Rectangle<int> (14, getHeight() - footerHeight, std::max (0, getWidth() - 28), 1));
}

void TavroInsightPanel::resized()
{
    const auto layout = layoutFor (getLocalBounds());

    // Uses the layout that paint uses, so the rows stay beside the spiral after a resize.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (layout.rows[i]);
}

} // namespace tavro::app::ui
