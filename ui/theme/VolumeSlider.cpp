/*
 * Keeps a level from 0 to 1 and paints it as a track, a gold fill and a handle. The level changes
 * by two routes: setValue for the owner, which stays silent, and setFromMouse for presses and
 * drags, which reports through onChange. Both end in a repaint, and paint derives the fill and the
 * handle from the same stored level.
 */
#include "ui/theme/VolumeSlider.h"

#include "core/infra/NearlyEqual.h"
#include "ui/theme/SeekBar.h"
#include "ui/theme/TavroTheme.h"

#include <cmath>

namespace tavro::app::ui
{

VolumeSlider::VolumeSlider()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void VolumeSlider::setValue (float newValue)
{
    // A NaN would pass the clamp and reach the path code.
    const float clamped = std::isfinite (newValue) ? juce::jlimit (0.0f, 1.0f, newValue) : 0.0f;
    if (nearlyEqual (clamped, value))
        return;
    value = clamped;
    repaint();
}

void VolumeSlider::setFromMouse (const juce::MouseEvent& event)
{
    // Stored before the callback, so a listener that calls getValue already sees the new level.
    // Bypassing setValue lets an unchanged level be reported too.
    value = (float) SeekBar::fractionAt (event.position.x, getWidth());
    if (onChange)
        onChange (value);
    repaint();
}

void VolumeSlider::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void VolumeSlider::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void VolumeSlider::mouseDown (const juce::MouseEvent& event)
{
    setFromMouse (event);
}

void VolumeSlider::mouseDrag (const juce::MouseEvent& event)
{
    setFromMouse (event);
}

void VolumeSlider::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float top = bounds.getY() + (bounds.getHeight() - 2.5f) / 2.0f;

    g.setColour (TavroPalette::text.withAlpha (0.12f));
    g.fillRoundedRectangle ({ bounds.getX(), top, bounds.getWidth(), 2.5f }, 1.25f);

    // At width 100 and level 0.9 the fill ends at 90, and the hovered handle, centred there, spans
    // 85 to 95.
    const float level = juce::jmax (0.0f, bounds.getWidth() * value);
    g.setColour (TavroPalette::gold.withAlpha (0.9f));
    g.fillRoundedRectangle ({ bounds.getX(), top, level, 2.5f }, 1.25f);

    const float radius = hovered ? 5.0f : 3.5f;
    g.setColour (TavroPalette::gold);
    g.fillEllipse (bounds.getX() + level - radius, bounds.getCentreY() - radius, 2.0f * radius, 2.0f * radius);
}

} // namespace tavro::app::ui
