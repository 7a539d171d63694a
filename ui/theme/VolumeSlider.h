#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavro::app::ui
{

// The volume bar: a thin track, the level in gold and a handle that is always shown. A click or
// a drag sets the level under the mouse and reports it through onChange. Message thread only.
class VolumeSlider final : public juce::Component
{
public:
    VolumeSlider();

    // Receives the new level 0..1 on the press and on every drag move, also when it is unchanged.
    std::function<void (float)> onChange;

    // Stores the level clamped to 0..1 (a value that is not finite counts as 0) and repaints when
    // it changed. onChange is not called: this is the owner telling the bar, not the listener.
    void setValue (float newValue);
    float getValue() const noexcept { return value; }

    bool isHovered() const noexcept { return hovered; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void setFromMouse (const juce::MouseEvent&);

    float value = 0.9f;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeSlider)
};

} // namespace tavro::app::ui
