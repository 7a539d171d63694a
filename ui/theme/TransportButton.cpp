/*
 * Holds a round button's icon kind and lit flag, and paints it as a primary disc or a bare icon.
 * The setters store a changed value and request a repaint; paintButton later reads the fields,
 * takes the shape from transportIconPath, places it with iconArea and hands both to drawIconPath.
 * The disc rectangle from discOf underlies both the painting and the primary icon's placement, so
 * the two stay aligned.
 */
#include "ui/theme/TransportButton.h"

#include "ui/theme/TavroTheme.h"
#include "ui/theme/WidgetIcons.h"

namespace tavro::app::ui
{
namespace
{
// Reduced rectangles never get a negative size.
juce::Rectangle<float> discOf (juce::Rectangle<int> bounds)
{
    return bounds.toFloat().reduced (2.0f);
}
} // namespace

TransportButton::TransportButton (int iconKind, bool isPrimary)
    : juce::Button ({}), icon (iconKind), primary (isPrimary)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TransportButton::setIcon (int newIcon)
{
    if (icon == newIcon)
        return;
    icon = newIcon;
    repaint();
}

void TransportButton::setActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;
    active = shouldBeActive;
    repaint();
}

juce::Rectangle<float> TransportButton::iconArea (juce::Rectangle<int> bounds, int iconKind, bool isPrimary)
{
    if (! isPrimary)
        return bounds.toFloat().withSizeKeepingCentre (0.46f * (float) bounds.getWidth(), 0.46f * (float) bounds.getHeight());

    // For a 64 x 64 primary button the disc is 60 x 60 and the box 18 x 20.4; the play icon then
    // moves 2.16 to the right.
    const auto disc = discOf (bounds);
    auto box = disc.withSizeKeepingCentre (0.3f * disc.getWidth(), 0.34f * disc.getHeight());
    // The play triangle's weight sits left of its box's centre.
    if (iconKind == TransportIcon::play)
        box = box.translated (0.12f * box.getWidth(), 0.0f);
    return box;
}

void TransportButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds();
    const auto disc = discOf (bounds);
    const auto path = transportIconPath (icon);
    const bool filled = isFilledTransportIcon (icon);

    if (primary)
    {
        g.setColour (highlighted ? TavroPalette::raised.brighter (0.16f) : TavroPalette::raised);
        g.fillEllipse (disc);
        g.setColour (TavroPalette::gold.withAlpha (down ? 1.0f : 0.8f));
        // The stroke is centred on its outline, so insetting by half of 1.5 keeps the ring's outer
        // edge on the disc's edge.
        g.drawEllipse (disc.reduced (0.75f), 1.5f);
        drawIconPath (g, path, iconArea (bounds, icon, true), TavroPalette::text, filled, 1.6f);
        return;
    }

    // Active outranks the highlight, so a lit button stays gold under the mouse.
    const auto colour = active ? TavroPalette::gold : highlighted ? TavroPalette::text : TavroPalette::muted;
    drawIconPath (g, path, iconArea (bounds, icon, false), colour, filled, 1.4f);

    if (hasKeyboardFocus (false))
    {
        g.setColour (TavroPalette::gold.withAlpha (0.85f));
        g.drawEllipse (disc, 1.2f);
    }
}

} // namespace tavro::app::ui
