/*
 * Restyles the stock widgets in two ways: the constructor registers colours for the drawing code
 * inherited from the framework, and the overrides paint some parts directly from the palette.
 * Changing a colour id therefore does not alter what an override draws with a palette colour of
 * its own. The toggle button hands its box to drawTickBox, and the combo box and the popup menu
 * share strokeFrame for their outlines. The framework calls these methods while it paints or
 * measures a component, and they work from their arguments alone.
 */
#include "ui/theme/TavroLookAndFeel.h"

#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{
namespace
{
// The rectangle inset by half a pixel for a 1 px stroke on pixel edges (never a negative size).
juce::Rectangle<float> strokeFrame (int width, int height)
{
    return juce::Rectangle<float> ((float) width, (float) height).reduced (0.5f);
}
} // namespace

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

void TavroLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                      bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                      bool isMouseDown)
{
    // The thumb is anchored 2 px from the outer edge and grows inwards when hovered or dragged. In
    // a vertical bar 10 px wide starting at x 0 it spans 5 to 8 at rest and 3 to 8 under the
    // mouse.
    const float thickness = isMouseOver || isMouseDown ? 5.0f : 3.0f;
    const float alpha = isMouseDown ? 0.4f : isMouseOver ? 0.3f : 0.16f;
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<float> ((float) (x + width) - thickness - 2.0f, (float) thumbStartPosition, thickness,
                                                     (float) thumbSize)
                           : juce::Rectangle<float> ((float) thumbStartPosition, (float) (y + height) - thickness - 2.0f,
                                                     (float) thumbSize, thickness);
    g.setColour (TavroPalette::text.withAlpha (alpha));
    // A corner radius of half the thickness gives the thumb fully round ends at both widths.
    g.fillRoundedRectangle (thumb, thickness / 2.0f);
}

// The button height is ignored, so text buttons of different heights share one text size.
juce::Font TavroLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return makeFont (FontRole::ui, 16.0f); }

void TavroLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto bounds = button.getLocalBounds();
    // The 16 px box is centred vertically, so a button 24 px high puts it at y 4. It ends at x 20;
    // the text starts at 30 and stops 2 px before the right edge.
    drawTickBox (g, button, 4.0f, (float) (bounds.getHeight() - 16) / 2.0f, 16.0f, 16.0f, button.getToggleState(),
                 button.isEnabled(), highlighted, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    // The opacity has to follow setColour: it changes the alpha of the current colour, and setting
    // a colour afterwards would bring back full strength.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    g.setFont (makeFont (FontRole::ui, 16.0f));
    g.drawFittedText (button.getButtonText(), bounds.getX() + 30, bounds.getY(), juce::jmax (0, bounds.getWidth() - 32),
                      bounds.getHeight(), juce::Justification::centredLeft, 2, 0.5f);
}

void TavroLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked,
                                    bool isEnabled, bool highlighted, bool)
{
    // The drawn box is always 14 px and is centred in the area given, so a 16 px area leaves 1 px
    // on every side.
    const float left = x + (w - 14.0f) / 2.0f;
    const float top = y + (h - 14.0f) / 2.0f;
    g.setColour (TavroPalette::raised);
    g.fillRoundedRectangle (left, top, 14.0f, 14.0f, 3.0f);

    // Hovering shows on an unticked box alone; a ticked one keeps its gold outline and dims only
    // when disabled.
    g.setColour (ticked ? TavroPalette::gold.withAlpha (isEnabled ? 0.9f : 0.4f)
                        : TavroPalette::text.withAlpha (highlighted ? 0.4f : 0.2f));
    // Half a pixel of inset and a side of 13 keep the 1 px stroke on whole pixels within the 14 px
    // box.
    g.drawRoundedRectangle (left + 0.5f, top + 0.5f, 13.0f, 13.0f, 3.0f, 1.0f);

    if (! ticked)
        return;

    juce::Path tick;
    // The three points are fixed offsets inside the 14 px box, from 3.36 to 10.92 across. They do
    // not scale, so a different box size needs new offsets.
    tick.startNewSubPath (left + 3.36f, top + 7.0f);
    tick.lineTo (left + 6.16f, top + 10.08f);
    tick.lineTo (left + 10.92f, top + 3.92f);
    g.setColour (TavroPalette::gold.withAlpha (isEnabled ? 1.0f : 0.4f));
    g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void TavroLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // A menu in an opaque colour opens an opaque window, whose corners outside the rounded
    // shape nothing else paints: they take the window's background rather than stray pixels.
    g.fillAll (TavroPalette::background);
    g.setColour (TavroPalette::raised);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (TavroPalette::text.withAlpha (0.08f));
    g.drawRoundedRectangle (strokeFrame (width, height), 4.0f, 1.0f);
}

juce::Font TavroLookAndFeel::getPopupMenuFont() { return makeFont (FontRole::ui, 16.0f); }

void TavroLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto frame = strokeFrame (width, height);
    g.setColour (TavroPalette::raised);
    g.fillRoundedRectangle (frame, 3.0f);
    // Passing true also counts focus held by a child, such as the text editor of an editable box,
    // so the gold outline stays on while typing.
    g.setColour (box.hasKeyboardFocus (true) ? TavroPalette::gold.withAlpha (0.6f) : TavroPalette::text.withAlpha (0.08f));
    g.drawRoundedRectangle (frame, 3.0f, 1.0f);

    // The arrow sits in the last 24 px, or centred in a narrower box.
    const float field = (float) juce::jmin (width, 24);
    // A box 100 px wide has its arrow field at 76 and the 8 px arrow from 84 to 92. At 10 px wide
    // the field is the whole box and the arrow starts at 1.
    const float left = ((float) width - field) + (field - 8.0f) / 2.0f;
    const float top = ((float) height - 5.0f) / 2.0f;
    juce::Path arrow;
    arrow.startNewSubPath (left, top);
    arrow.lineTo (left + 4.0f, top + 5.0f);
    arrow.lineTo (left + 8.0f, top);
    g.setColour (TavroPalette::gold.withAlpha (0.8f));
    g.strokePath (arrow, juce::PathStrokeType (1.2f));
}

juce::Font TavroLookAndFeel::getComboBoxFont (juce::ComboBox&) { return makeFont (FontRole::ui, 16.0f); }

juce::Font TavroLookAndFeel::getLabelFont (juce::Label&) { return makeFont (FontRole::ui, 16.0f); }

void TavroLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                              int, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    if (isMouseOver || isMouseDown)
    {
        g.setColour (TavroPalette::raised.brighter (0.12f).withAlpha (isMouseDown ? 0.65f : 0.35f));
        g.fillRect (0, 0, width, height);
    }

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    // The text keeps 8 px free on both sides, and a sorted column gives up 12 more for the
    // triangle. At 100 px wide the text ends at 92, or at 80 when sorted, clear of the triangle
    // that starts at 86. The inner jmin stops the width from going negative in a very narrow
    // column.
    int textWidth = juce::jmax (0, width - 16);
    if (forwards || backwards)
        textWidth -= juce::jmin (textWidth, 12);

    g.setFont (makeBoldFont (14.5f));
    g.setColour (TavroPalette::muted.brighter (0.1f));
    drawTrackedTextWithin (g, columnName.toUpperCase(), { 8, 0, textWidth, juce::jmax (0, height) },
                           juce::Justification::centredLeft, 1.6f);

    if (! (forwards || backwards))
        return;

    // The base and the tip swap sides around the middle to show the direction. With a height of
    // 24, forwards puts the base at 14 and the tip at 9, pointing up; backwards puts them at 10
    // and 15, pointing down.
    const float middle = (float) height / 2.0f;
    const float base = forwards ? middle + 2.0f : middle - 2.0f;
    const float tip = forwards ? middle - 3.0f : middle + 3.0f;
    juce::Path triangle;
    triangle.addTriangle ((float) width - 14.0f, base, (float) width - 6.0f, base, (float) width - 10.0f, tip);
    g.setColour (TavroPalette::gold);
    g.fillPath (triangle);
}

} // namespace tavro::app::ui
