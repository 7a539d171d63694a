#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavro::app::ui
{

// The framework's stock components (menus, tooltips, alert windows, text
// buttons, labels, toggle buttons, combo boxes, scroll bars and table headers)
// in the palette and the ui font role. Installed as the default look and feel
// by the window's content for its whole life. Message thread only; it keeps no
// state of its own.
class TavroLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    TavroLookAndFeel();

    // Only the thumb, thin at rest and wider under the mouse; no track.
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    juce::Font getLabelFont (juce::Label&) override;

    // The upper-case column name, a gold triangle on the sorted column.
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;
};

} // namespace tavro::app::ui
