#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavro::app::ui
{

// The program's icon as PNG bytes (1024 x 1024): the Tavro rings in the
// palette's gold, red and teal on the background colour. Drawn and encoded
// once, on first use. Any thread: it draws no text, and a second caller waits
// for the first.
const juce::MemoryBlock& applicationIconPng();

// The icon decoded from those bytes, once: the window and the title bar share
// it. Invalid when they do not decode. Making it takes a few hundred
// milliseconds on a slow machine, so the title bar asks for it off the
// message thread. Any thread.
juce::Image applicationIconImage();

// The icon shrunk to side x side pixels (1 to 1024) in halving steps, made
// once per side: the software renderer samples a large picture drawn small
// without averaging, and the rings would come out broken. Invalid when the
// icon is. Any thread.
juce::Image applicationIconMark (int side);

} // namespace tavro::app::ui
