#pragma once

// Drives the shared widgets without a window: synthetic mouse events at a point, the message
// loop pumped until something happened, and pictures of components painted over the window's
// background, for probing the colours a person would see.

#include "ui/theme/TavroTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

namespace tavro::test
{

inline juce::MouseEvent mouseAt (juce::Component& component, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, { x, y }, now, 1, false };
}

/** Runs the message loop until the condition holds, for at most the time given. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Lets posted messages (button clicks, text-field commands) arrive. */
inline void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

/** The component painted with its children over the window's background colour. */
inline juce::Image pictureOf (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (app::ui::TavroPalette::background);
    component.paintEntireComponent (g, false);
    return image;
}

/** The colour seen where the layers are painted over the window's background, in order. */
inline juce::Colour seenOverBackground (std::initializer_list<juce::Colour> layers)
{
    auto colour = app::ui::TavroPalette::background;
    for (const auto& layer : layers)
        colour = colour.overlaidWith (layer);
    return colour;
}

inline bool closeTo (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

} // namespace tavro::test
