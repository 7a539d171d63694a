#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavro::app::ui
{

// The round icon button of the transport controls: a large raised disc with a gold ring for play
// and pause (primary), or a bare icon. Its icon is a TransportIcon kind; a kind outside 0 to 8
// draws no icon. Clicks arrive through juce::Button::onClick. Message thread only.
class TransportButton final : public juce::Button
{
public:
    TransportButton (int icon, bool primary);

    int getIcon() const noexcept { return icon; }
    void setIcon (int newIcon);

    bool isPrimary() const noexcept { return primary; }

    // Lit in gold (a mode that is on).
    bool isActive() const noexcept { return active; }
    void setActive (bool shouldBeActive);

    // Where the icon is drawn within the button's bounds.
    static juce::Rectangle<float> iconArea (juce::Rectangle<int> bounds, int icon, bool primary);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    int icon;
    const bool primary;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportButton)
};

} // namespace tavro::app::ui
