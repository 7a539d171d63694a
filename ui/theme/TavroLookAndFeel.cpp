#include "ui/theme/TavroLookAndFeel.h"

#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{

TavroLookAndFeel::TavroLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, TavroPalette::background);
    setColour (juce::DocumentWindow::textColourId, TavroPalette::text);
    setColour (juce::PopupMenu::backgroundColourId, TavroPalette::raised);
    setColour (juce::PopupMenu::textColourId, TavroPalette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, TavroPalette::red.withAlpha (0.35f));
    setColour (juce::PopupMenu::highlightedTextColourId, TavroPalette::text);
    setColour (juce::TooltipWindow::backgroundColourId, TavroPalette::raised);
    setColour (juce::TooltipWindow::textColourId, TavroPalette::text);
    setColour (juce::TooltipWindow::outlineColourId, TavroPalette::text.withAlpha (0.08f));
    setColour (juce::AlertWindow::backgroundColourId, TavroPalette::surface);
    setColour (juce::AlertWindow::textColourId, TavroPalette::text);
    setColour (juce::AlertWindow::outlineColourId, TavroPalette::gold.withAlpha (0.4f));
    setColour (juce::TextButton::buttonColourId, TavroPalette::raised);
    setColour (juce::TextButton::textColourOffId, TavroPalette::text);
    setColour (juce::TextButton::textColourOnId, TavroPalette::text);
    setColour (juce::Label::textColourId, TavroPalette::text);
    setColour (juce::ScrollBar::thumbColourId, TavroPalette::text.withAlpha (0.18f));
}

juce::Font TavroLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return makeFont (FontRole::ui, 16.0f); }
juce::Font TavroLookAndFeel::getPopupMenuFont()                         { return makeFont (FontRole::ui, 16.0f); }
juce::Font TavroLookAndFeel::getComboBoxFont (juce::ComboBox&)          { return makeFont (FontRole::ui, 16.0f); }
juce::Font TavroLookAndFeel::getLabelFont (juce::Label&)                { return makeFont (FontRole::ui, 16.0f); }

} // namespace tavro::app::ui
