#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavro::app::ui
{

// Draws the skeleton image the player embeds (resources/living-current-
// skeleton.png is this picture, written by resources/generate_skeleton_image):
// a gold and dark-red frame, 2007 x 783 ARGB, with a transparent disc of
// radius 228 around the centre and the ends of the centre line left open so
// the currents show through. Deterministic: no randomness, no fonts, lines at
// least 6 px wide so that they survive being drawn at a fifth of their size.
juce::Image drawSkeletonPicture();

// The picture encoded as PNG.
juce::MemoryBlock encodeSkeletonPicture();

} // namespace tavro::app::ui
