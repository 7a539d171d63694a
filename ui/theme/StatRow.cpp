/*
 * Paints a label at the left and its value at the right of one line. Each text is confined to its
 * own half and shortened with an ellipsis when too long, so the two never overlap.
 */
#include "ui/theme/StatRow.h"

#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{

StatRow::StatRow (juce::String rowLabel, juce::String rowValue, bool mono)
    : label (std::move (rowLabel)), value (std::move (rowValue)), valueColour (TavroPalette::text), monoValue (mono)
{
}

void StatRow::setValue (const juce::String& newValue)
{
    if (value == newValue)
        return;
    value = newValue;
    repaint();
}

void StatRow::setValueColour (juce::Colour colour)
{
    valueColour = colour;
    repaint();
}

void StatRow::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // With an odd width the value gets the spare pixel: 101 splits into 50 and 51.
    const int half = bounds.getWidth() / 2;

    g.setFont (makeFont (FontRole::ui, 15.0f));
    g.setColour (TavroPalette::muted.brighter (0.1f));
    g.drawText (label, bounds.withWidth (half), juce::Justification::centredLeft, true);

    g.setFont (makeFont (monoValue ? FontRole::mono : FontRole::ui, 15.0f));
    g.setColour (valueColour);
    g.drawText (value, bounds.withTrimmedLeft (half), juce::Justification::centredRight, true);
}

} // namespace tavro::app::ui
