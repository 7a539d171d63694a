#pragma once

// Drives the shared widgets without a window: the message loop pumped until something happened,
// and pictures of components painted over the window's background, for probing the colours a
// person would see (compared with coloursClose of SyntheticMouse.h).

#include "support/MessagePump.h"
#include "support/SyntheticMouse.h"
#include "ui/theme/TavroTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavro::test
{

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

} // namespace tavro::test
