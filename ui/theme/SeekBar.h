#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavro::app::ui
{

// The position bar: a thin track, the played part in red and a gold handle. A click or a drag
// asks for a position through onSeek; the bar itself never moves its played part, which follows
// the owner's setPosition once the seek has happened. Message thread only.
class SeekBar final : public juce::Component
{
public:
    SeekBar();

    // Receives the fraction 0..1 of the bar under the mouse, on the press and on every drag move.
    std::function<void (double)> onSeek;

    // Seconds. A value that is not finite counts as 0. Repaints only when either value changed,
    // and then the part of the bar that the handle left and reached.
    void setPosition (double positionSeconds, double lengthSeconds);
    double getPosition() const noexcept { return position; }
    double getLength() const noexcept { return length; }

    bool isHovered() const noexcept { return hovered; }
    bool isDragging() const noexcept { return dragging; }

    // The fraction for a mouse at x on a bar of the width: x / max(1, width), clamped to 0..1.
    static double fractionAt (float x, int width);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void seekTo (const juce::MouseEvent&);
    static float handleRadius (bool lifted);
    // Where the played part ends (and the handle's centre lies), in pixels from the left.
    static float playedWidth (double positionSeconds, double lengthSeconds, int width);

    double position = 0.0;
    double length = 0.0;
    bool hovered = false;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SeekBar)
};

} // namespace tavro::app::ui
