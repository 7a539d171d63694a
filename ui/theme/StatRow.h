#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavro::app::ui
{

// A label on the left half and its value on the right half, each cut short with an ellipsis.
// Message thread only.
class StatRow final : public juce::Component
{
public:
    // monoValue: the value is drawn in the mono font role (figures, codes).
    StatRow (juce::String label, juce::String value, bool monoValue);

    const juce::String& getLabel() const noexcept { return label; }
    const juce::String& getValue() const noexcept { return value; }
    juce::Colour getValueColour() const noexcept { return valueColour; }

    // Repaints only when the text changed.
    void setValue (const juce::String& newValue);
    void setValueColour (juce::Colour colour);

    void paint (juce::Graphics&) override;

private:
    juce::String label;
    juce::String value;
    juce::Colour valueColour;
    const bool monoValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatRow)
};

} // namespace tavro::app::ui
