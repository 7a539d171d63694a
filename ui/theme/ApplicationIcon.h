#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavro::app::ui
{

// The program's icon as PNG bytes (1024 x 1024): the Tavro rings in the
// palette's gold, red and teal on the background colour. Drawn and encoded
// once, on first use; message thread only.
const juce::MemoryBlock& applicationIconPng();

// The icon decoded from those bytes; invalid when they do not decode.
juce::Image applicationIconImage();

} // namespace tavro::app::ui
