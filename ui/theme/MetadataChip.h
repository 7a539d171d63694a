#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavro::app::ui
{

// A small outlined tag (a codec, a sample rate, a key) in the mono font role, gold when
// highlighted. An empty text draws nothing. Message thread only.
class MetadataChip final : public juce::Component
{
public:
    MetadataChip (const juce::String& text, bool highlighted);

    const juce::String& getText() const noexcept { return text; }
    bool isHighlighted() const noexcept { return highlighted; }

    // The width a chip needs for the text: the text's tracked width, rounded, plus 24.
    static int widthFor (const juce::String& text);

    void paint (juce::Graphics&) override;

private:
    const juce::String text;
    const bool highlighted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetadataChip)
};

} // namespace tavro::app::ui
