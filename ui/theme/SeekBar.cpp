/*
 * Draws a playback position bar and turns mouse presses and drags into seek requests. The two
 * directions stay separate: the mouse code only passes a fraction to the callback, and the drawn
 * position changes when the owner sets it in seconds. Hover and drag flags set by the mouse
 * handlers decide how thick the bar and how large the handle are painted.
 */
#include "ui/theme/SeekBar.h"

#include "core/infra/NearlyEqual.h"
#include "ui/theme/TavroTheme.h"

#include <cmath>

namespace tavro::app::ui
{
namespace
{
// A NaN would pass every clamp below and reach the path code.
double finiteOrZero (double value)
{
    return std::isfinite (value) ? value : 0.0;
}
} // namespace

SeekBar::SeekBar()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void SeekBar::setPosition (double positionSeconds, double lengthSeconds)
{
    positionSeconds = finiteOrZero (positionSeconds);
    lengthSeconds = finiteOrZero (lengthSeconds);
    if (nearlyEqual (positionSeconds, position) && nearlyEqual (lengthSeconds, length))
        return;

    // While a track plays the handle moves a fraction of a pixel with each snapshot: only
    // the stretch between its old and new place is painted again, never the whole bar.
    const bool handleShownBefore = length > 0.0;
    // Taken before the fields are overwritten, as the old handle has to be erased too.
    const float before = playedWidth (position, length, getWidth());
    position = positionSeconds;
    length = lengthSeconds;

    // The handle appears or vanishes here, so the strip between two handle places does not apply.
    if (handleShownBefore != (length > 0.0))
    {
        repaint();
        return;
    }

    const float after = playedWidth (position, length, getWidth());
    // The larger radius covers the handle in either state, with 2 px to spare. Moving from 100 to
    // 100.4 repaints from 92 to 108.
    const float reach = handleRadius (true) + 2.0f;
    const auto left = (int) std::floor (std::min (before, after) - reach);
    const auto right = (int) std::ceil (std::max (before, after) + reach);
    repaint (left, 0, right - left, getHeight());
}

float SeekBar::handleRadius (bool lifted)
{
    return lifted ? 5.5f : 4.0f;
}

float SeekBar::playedWidth (double positionSeconds, double lengthSeconds, int width)
{
    // A length of zero gives 0 without dividing, and a position past the end, such as 250 of 200
    // seconds, stops at the full width.
    const double fraction = lengthSeconds > 0.0 ? juce::jlimit (0.0, 1.0, positionSeconds / lengthSeconds) : 0.0;
    return juce::jmax (0.0f, (float) fraction * (float) width);
}

double SeekBar::fractionAt (float x, int width)
{
    return juce::jlimit (0.0, 1.0, (double) x / (double) juce::jmax (1, width));
}

void SeekBar::seekTo (const juce::MouseEvent& event)
{
    if (onSeek)
        onSeek (fractionAt (event.position.x, getWidth()));
}

void SeekBar::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SeekBar::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void SeekBar::mouseDown (const juce::MouseEvent& event)
{
    // Set before the callback runs, so an owner that asks isDragging() during the seek gets true.
    dragging = true;
    seekTo (event);
    repaint();
}

void SeekBar::mouseDrag (const juce::MouseEvent& event)
{
    seekTo (event);
}

void SeekBar::mouseUp (const juce::MouseEvent&)
{
    // No seek is sent on release; the press or the last drag move has already reported its place.
    dragging = false;
    repaint();
}

void SeekBar::paint (juce::Graphics& g)
{
    // Dragging counts by itself, so the handle stays large when the pointer leaves the bar with
    // the button held.
    const bool lifted = hovered || dragging;
    const float thickness = lifted ? 4.0f : 2.5f;
    const auto bounds = getLocalBounds().toFloat();
    const float top = bounds.getY() + (bounds.getHeight() - thickness) / 2.0f;

    g.setColour (TavroPalette::text.withAlpha (0.12f));
    g.fillRoundedRectangle ({ bounds.getX(), top, bounds.getWidth(), thickness }, thickness / 2.0f);

    const float played = playedWidth (position, length, getWidth());
    g.setColour (TavroPalette::red);
    g.fillRoundedRectangle ({ bounds.getX(), top, played, thickness }, thickness / 2.0f);

    if (length > 0.0)
    {
        const float radius = handleRadius (lifted);
        g.setColour (TavroPalette::gold);
        g.fillEllipse (bounds.getX() + played - radius, bounds.getCentreY() - radius, 2.0f * radius, 2.0f * radius);
    }
}

} // namespace tavro::app::ui
