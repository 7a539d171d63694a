#pragma once

// Mouse events built in code, for driving a component's handlers headless.

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavro::test
{

// An event at the point in the component's own coordinates. A click is a
// press without a drag; the press happened where the event is unless
// downAt is given. The left button is down unless other buttons are given.
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> at, bool dragged = false,
                                      std::optional<juce::Point<float>> downAt = std::nullopt,
                                      juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, buttons,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downAt.value_or (at), now,
                             1, dragged);
}

// The colour at a pixel of an image, unpremultiplied, compared within a
// tolerance per channel (antialiasing and alpha rounding move a few steps).
inline bool coloursClose (juce::Colour actual, juce::Colour expected, int tolerance = 4)
{
    return std::abs ((int) actual.getAlpha() - (int) expected.getAlpha()) <= tolerance
        && std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
        && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
        && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance;
}

} // namespace tavro::test
