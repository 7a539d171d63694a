#pragma once

#include "core/library/LibraryRecords.h"
#include "core/playback/PlaybackSnapshot.h"

#include <juce_graphics/juce_graphics.h>

// Texts and colours that the Now Playing page and the transport bar derive
// from a playback snapshot. Pure functions: no window, no service.
namespace tavro::app::ui
{

// The track's artist, or "Unknown artist" when it has none.
juce::String artistText (const LibraryTrack& track);

// The page's metadata chips, in order: the tempo rounded half to even with
// " BPM" (only a finite tempo above 0), the key, the genre; the codec
// upper-cased only when none of those three is there.
juce::StringArray metadataChipTexts (const LibraryTrack& track);

// The fraction 0..1 as a whole percentage ("90%"); a value outside is
// clamped, a non-finite one reads "0%".
juce::String percentText (double fraction);

// Tavro playback, or any playback while the flow presentation is active.
bool isInFlow (const PlaybackSnapshot& snapshot);

// The direction the flow row shows: the active presentation's, else the
// journey's, else clockwise (+1).
int flowDirection (const PlaybackSnapshot& snapshot);

// "Ordered" outside the flow, else "Clockwise" for a positive direction and
// "Counterclockwise" otherwise.
juce::String flowWord (bool inFlow, int direction);

// Secondary text outside the flow; red in the flow with a direction of 0 or
// more, teal with a negative one.
juce::Colour flowColour (bool inFlow, int direction);

// The text cut to at most one character per pixel of the row (plus one):
// every glyph is at least a pixel wide, so a text too long for the row stays
// too long and is still drawn with its ellipsis, but laying out a title of
// thousands of characters costs no more than one that fills the row.
juce::String textCutForRow (const juce::String& text, int rowWidthPixels);

// A text from another machine or a file's tags made fit for one row: every
// control character (line breaks and tabs included) becomes a space, so the
// text cannot leave its row or draw boxes, and it is cut as textCutForRow
// cuts it.
juce::String oneLineText (const juce::String& text, int rowWidthPixels);

// The muted colour brightened for secondary text.
juce::Colour secondaryTextColour();

} // namespace tavro::app::ui
