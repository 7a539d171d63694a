/*
 * Paints a clickable caption with an optional icon, a rounded frame and a focus ring. paintButton
 * asks coloursFor for the colours of the present state, then draws from back to front: fill,
 * outline, icon, caption, ring. The space taken by the icon is subtracted before the caption is
 * fitted into the rest. widthToFit adds up the same insets, icon box and caption width without
 * needing a button, so its sums and those in paintButton must change together.
 */
#include "ui/theme/TavroButton.h"

#include "ui/theme/TavroTheme.h"
#include "ui/theme/WidgetIcons.h"

namespace tavro::app::ui
{
TavroButton::TavroButton (const juce::String& text, int buttonStyle)
    : juce::Button (text), style (buttonStyle)
{
    // widthToFit repeats this test to reserve room for the icon. If the two differ, a button sized
    // by it either cuts its caption short or is left with a gap.
    if (text.containsIgnoreCase ("resonate"))
        icon = resonateIconPath();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TavroButton::setActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    repaint();
}

TavroButton::Colours TavroButton::coloursFor (int buttonStyle, bool isOn, bool highlighted, bool down)
{
    // Only the primary style reads isOn, and hovering alters just the secondary and quiet fills.
    // An idle primary button is filled with red at 0.14 opacity, an active one at 0.9.
    Colours c;
    switch (buttonStyle)
    {
        case Style::primary:
            c.outline = TavroPalette::red.withAlpha (isOn ? 1.0f : 0.75f);
            c.fill = TavroPalette::red.withAlpha (isOn ? 0.9f : 0.14f);
            c.text = isOn ? TavroPalette::text : TavroPalette::red.brighter (0.35f);
            break;
        case Style::secondary:
            c.outline = TavroPalette::gold.withAlpha (0.5f);
            c.fill = TavroPalette::gold.withAlpha (highlighted ? 0.1f : 0.04f);
            c.text = TavroPalette::gold;
            break;
        case Style::quiet:
            c.outline = juce::Colours::transparentBlack;
            c.fill = highlighted ? TavroPalette::raised.brighter (0.12f).withAlpha (0.5f) : juce::Colours::transparentBlack;
            c.text = TavroPalette::muted;
            break;
        default:
            c.outline = TavroPalette::gold.withAlpha (0.55f);
            c.fill = juce::Colours::transparentBlack;
            c.text = TavroPalette::text;
            break;
    }
    // A transparent fill stays transparent: brighter keeps the alpha.
    if (down)
        c.fill = c.fill.brighter (0.15f);
    return c;
}

namespace
{
constexpr int textInset = 12;
constexpr float captionTracking = 1.3f;
constexpr int iconBox = 14;
constexpr int iconGap = 6;

juce::Font captionFont()
{
    return makeBoldFont (14.5f);
}
} // namespace

int TavroButton::widthToFit (const juce::String& text)
{
    const int icon = text.containsIgnoreCase ("resonate") ? iconBox + iconGap : 0;
    const auto caption = trackedTextWidth (captionFont(), text.toUpperCase(), captionTracking);
    // Rounding up keeps a fractional caption width inside a whole-pixel button: a caption of 61.2
    // px with the icon needs 24 + 20 + 62 = 106 px.
    return 2 * textInset + icon + (int) std::ceil (caption);
}

void TavroButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colours = coloursFor (style, active, highlighted, down);
    const auto bounds = getLocalBounds();
    // Reduced rectangles never get a negative size.
    const auto frame = bounds.toFloat().reduced (0.5f);

    if (! colours.fill.isTransparent())
    {
        g.setColour (colours.fill);
        g.fillRoundedRectangle (frame, 3.0f);
    }
    if (! colours.outline.isTransparent())
    {
        g.setColour (colours.outline);
        g.drawRoundedRectangle (frame, 3.0f, 1.0f);
    }

    int left = bounds.getX() + textInset;
    int width = juce::jmax (0, bounds.getWidth() - 2 * textInset);

    if (! icon.isEmpty())
    {
        // In a narrow button the box and then the gap shrink, so that width never falls below
        // zero: 40 px across leaves 16, of which the box takes 14 and the gap 2, and the caption
        // gets nothing.
        const int box = juce::jmin (width, iconBox);
        const juce::Rectangle<float> square ((float) left + (float) (box - 12) / 2.0f,
                                             (float) bounds.getY() + (float) (bounds.getHeight() - 12) / 2.0f, 12.0f, 12.0f);
        drawIconPath (g, icon, square, colours.text, active, 1.2f);
        const int gap = juce::jmin (width - box, iconGap);
        left += box + gap;
        width -= box + gap;
    }

    g.setFont (captionFont());
    g.setColour (colours.text);
    drawTrackedTextWithin (g, getName().toUpperCase(), { left, bounds.getY(), width, bounds.getHeight() },
                           juce::Justification::centredLeft, captionTracking);

    if (hasKeyboardFocus (false))
    {
        g.setColour (TavroPalette::gold.withAlpha (0.85f));
        g.drawRoundedRectangle (frame.reduced (1.0f), 3.0f, 1.2f);
    }
}

} // namespace tavro::app::ui
