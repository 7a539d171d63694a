/*
 * A peak envelope is drawn as a row of bars, and positions are converted between seconds,
 * fractions and pixel columns. New positions cause a repaint only when the played column moves,
 * and paint then works out everything again from the stored peaks, position and length. A press or
 * drag only reports a fraction through the callback; the playhead moves when setPosition brings
 * the new position.
 */
#include "ui/playback/WaveformComponent.h"

#include "ui/theme/SeekBar.h"
#include "ui/theme/TavroTheme.h"

#include <algorithm>
#include <cmath>

namespace tavro::app::ui
{

WaveformComponent::WaveformComponent()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

WaveformComponent::~WaveformComponent() = default;

bool WaveformComponent::setPeaks (std::vector<float> newPeaks)
{
    // The same envelope arrives with every snapshot: comparing is far cheaper
    // than repainting the bar for it.
    if (newPeaks == peaks)
        return false;

    peaks = std::move (newPeaks);
    repaint();
    return true;
}

bool WaveformComponent::setPosition (double newPositionSeconds, double newLengthSeconds)
{
    // Both columns use the current width, and the old one must be taken before the members change.
    // With 400 px and a 200 s track a column lasts half a second: going from 10.0 to 10.4 s stays
    // in column 20 and paints nothing, while 10.6 s reaches column 21 and repaints 6 px from x =
    // 18.
    const int before = playedColumn (position, length, getWidth());
    const int after = playedColumn (newPositionSeconds, newLengthSeconds, getWidth());
    // Stored even when the column stays put, so a later repaint for another reason draws the exact
    // position.
    position = newPositionSeconds;
    length = newLengthSeconds;

    if (before == after)
        return false;

    // Playing on, only the bars the playhead passed change colour and the line moves: that
    // stretch is painted again (the line is drawn at the rounded column, one further).
    if (before >= 0 && after >= 0)
        repaint (std::min (before, after) - 2, 0, std::abs (after - before) + 5, getHeight());
    else
        repaint();
    return true;
}

double WaveformComponent::fractionAt (const juce::MouseEvent& event) const
{
    return SeekBar::fractionAt (event.position.x, getWidth());
}

double WaveformComponent::playedFraction (double positionSeconds, double lengthSeconds)
{
    const double positionValue = std::isfinite (positionSeconds) ? positionSeconds : 0.0;
    const double lengthValue = std::isfinite (lengthSeconds) ? lengthSeconds : 0.0;

    if (! (lengthValue > 0.0))
        return 0.0;

    // A position past the end gives 1 and a negative one 0, so the playhead cannot leave the
    // strip.
    return juce::jlimit (0.0, 1.0, positionValue / lengthValue);
}

int WaveformComponent::playedColumn (double positionSeconds, double lengthSeconds, int width)
{
    // -1 keeps an unknown length apart from column 0, the start of a track. At the very end the
    // column equals the width, one past the last pixel.
    if (! (std::isfinite (lengthSeconds) && lengthSeconds > 0.0))
        return -1;

    // The fraction is clamped before the cast, so any position stays in range.
    return static_cast<int> (playedFraction (positionSeconds, lengthSeconds) * std::max (width, 1));
}

int WaveformComponent::barCount (float width)
{
    return std::max (1, static_cast<int> (width * 0.5f));
}

std::size_t WaveformComponent::peakIndexForBar (int bar, int bars, std::size_t peakCount)
{
    // With no peaks, peakCount - 1 would wrap round to a huge number. The 0 returned is no valid
    // index then, so callers must check for an empty envelope first, as paint does.
    if (peakCount == 0 || bars <= 0)
        return 0;

    // Each bar samples one peak and skips those between. With 1000 peaks and 200 bars, bar 100
    // reads index 499 and the last bar, 199, reads 994. The min below guards against float
    // rounding with very large counts.
    const float t = static_cast<float> (bar) / static_cast<float> (bars);
    const auto index = static_cast<std::size_t> (static_cast<float> (peakCount - 1) * t);
    return std::min (index, peakCount - 1);
}

float WaveformComponent::barLevel (float peak)
{
    // Negated on purpose: comparisons with NaN are false, so a plain "less than" test would let
    // NaN through to the bar height.
    if (! (peak >= 0.02f))
        return 0.02f;

    return std::min (peak, 1.0f);
}

void WaveformComponent::mouseEnter (const juce::MouseEvent&)
{
    // Hovering brightens the unplayed bars, which can lie anywhere in the strip, so all of it is
    // painted again.
    hovered = true;
    repaint();
}

void WaveformComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void WaveformComponent::mouseDown (const juce::MouseEvent& event)
{
    if (onSeek)
        onSeek (fractionAt (event));
}

void WaveformComponent::mouseDrag (const juce::MouseEvent& event)
{
    // Every drag step sends a seek, not just the release, and a pointer dragged past either end
    // keeps sending 0 or 1.
    if (onSeek)
        onSeek (fractionAt (event));
}

void WaveformComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX();
    const float y = bounds.getY();
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    const float centreY = y + h * 0.5f;

    // Without peaks the flat line is all that is drawn: the playhead is left out even when the
    // position is known.
    if (peaks.empty())
    {
        g.setColour (TavroPalette::text.withAlpha (0.1f));
        g.drawHorizontalLine (juce::roundToInt (centreY), x, x + w);
        return;
    }

    // Bars grow both ways from the centre, so a full peak covers 84% of the height. In a 40 px
    // strip that is 33.6 px, and silence still shows as about 0.7 px.
    const float maxHalf = h * 0.42f;
    const float playheadX = x + static_cast<float> (playedFraction (position, length)) * w;
    const int bars = barCount (w);
    const auto played = TavroPalette::red.withAlpha (0.85f);
    const auto unplayed = TavroPalette::teal.withAlpha (hovered ? 0.5f : 0.36f);

    for (int i = 0; i < bars; ++i)
    {
        // The 2 px step must match the 0.5 in barCount, or the bars would stop short of the right
        // edge or run past it.
        const float barX = x + 2.0f * static_cast<float> (i);
        const float half = maxHalf * barLevel (peaks[peakIndexForBar (i, bars, peaks.size())]);
        // A bar counts as played once the playhead reaches its left edge, so the first one is
        // already red at position 0.
        g.setColour (barX <= playheadX ? played : unplayed);
        g.fillRect (juce::Rectangle<float> (barX, centreY - half, 1.4f, 2.0f * half));
    }

    // Asked through playedColumn because a played fraction of 0 cannot tell the start of a track
    // from a missing length. Drawn last, the line lies over the bars.
    if (playedColumn (position, length, getWidth()) >= 0)
    {
        g.setColour (TavroPalette::gold);
        g.drawVerticalLine (juce::roundToInt (playheadX), y, y + h);
    }
}

} // namespace tavro::app::ui
