#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavro::app::ui
{

// The framework's stock components (menus, tooltips, alert windows, text
// buttons, labels, scroll bars) in the palette and the ui font role.
// Installed as the default look and feel by the window's content for its
// whole life. Message thread only; it keeps no state of its own.
class TavroLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    TavroLookAndFeel();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
};

} // namespace tavro::app::ui
