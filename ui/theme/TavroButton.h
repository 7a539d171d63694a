#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavro::app::ui
{

// The text button of every page, in three styles: 0 primary (red), 1 secondary (gold outline),
// 2 quiet (text only); any other style draws a gold outline and text-coloured text. Its text is
// the button's name, drawn upper-case and cut short with an ellipsis when it does not fit.
// Clicks arrive through juce::Button::onClick. Message thread only.
class TavroButton final : public juce::Button
{
public:
    struct Style
    {
        static constexpr int primary = 0;
        static constexpr int secondary = 1;
        static constexpr int quiet = 2;
    };

    // A text containing "resonate" in any case gets the resonate icon.
    TavroButton (const juce::String& text, int style);

    int getStyle() const noexcept { return style; }
    const juce::Path& getIcon() const noexcept { return icon; }

    // The "on" state (a resonated track): the primary style fills in red and the icon is solid.
    bool isActive() const noexcept { return active; }
    void setActive (bool shouldBeActive);

    // The colours the button draws with in a state: outline, fill, text. A transparent colour
    // draws nothing.
    struct Colours
    {
        juce::Colour outline, fill, text;
    };
    static Colours coloursFor (int style, bool active, bool highlighted, bool down);

    // The narrowest button that shows the whole text (and the resonate icon, where the text
    // brings one) without cutting it short.
    static int widthToFit (const juce::String& text);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    const int style;
    juce::Path icon;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavroButton)
};

} // namespace tavro::app::ui
