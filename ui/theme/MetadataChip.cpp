/*
 * Measures and paints one small framed text tag. The width calculation and the painting use the
 * same font and letter spacing, so a chip laid out at the computed width has room for its text; a
 * change to either must reach both.
 */
#include "ui/theme/MetadataChip.h"

#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{
namespace
{
constexpr float chipTracking = 0.8f;

juce::Font chipFont()
{
    return makeFont (FontRole::mono, 15.0f);
}
} // namespace

MetadataChip::MetadataChip (const juce::String& chipText, bool isHighlighted)
    : text (chipText), highlighted (isHighlighted)
{
}

int MetadataChip::widthFor (const juce::String& chipText)
{
    return juce::roundToInt (trackedTextWidth (chipFont(), chipText, chipTracking)) + 24;
}

void MetadataChip::paint (juce::Graphics& g)
{
    if (text.isEmpty())
        return;

    const auto bounds = getLocalBounds();
    // The 1 px outline is drawn centred on its path, so the half pixel inset keeps it inside the
    // component.
    const auto frame = bounds.toFloat().reduced (0.5f); // never a negative size
    g.setColour (TavroPalette::raised.withAlpha (0.8f));
    g.fillRoundedRectangle (frame, 3.0f);
    g.setColour ((highlighted ? TavroPalette::gold : TavroPalette::text).withAlpha (0.22f));
    g.drawRoundedRectangle (frame, 3.0f, 1.0f);

    g.setFont (chipFont());
    g.setColour (highlighted ? TavroPalette::gold : TavroPalette::muted.brighter (0.1f));
    drawTrackedTextWithin (g, text, bounds, juce::Justification::centred, chipTracking);
}

} // namespace tavro::app::ui
