/*
 * Turns track data and flow state into the words, numbers and colours shown to the user. The
 * functions keep no state, and the flow helpers work as a chain: isInFlow and flowDirection read
 * the snapshot, and their results go into flowWord and flowColour.
 */
#include "ui/playback/PlaybackTexts.h"

#include "core/playback/TavroEngine.h"
#include "ui/theme/TavroTheme.h"

#include <algorithm>
#include <cmath>

namespace tavro::app::ui
{

juce::String artistText (const LibraryTrack& track)
{
    return track.artist.empty() ? juce::String ("Unknown artist") : juce::String (track.artist);
}

juce::StringArray metadataChipTexts (const LibraryTrack& track)
{
    juce::StringArray chips;

    // A damaged database can hold any double here: a value that is not
    // finite, or too large for an integer to hold, is no tempo and gets no
    // chip, so the cast below never sees it. nearbyint rounds halves to even.
    if (track.bpm.has_value() && std::isfinite (*track.bpm) && *track.bpm > 0.0 && *track.bpm < 1.0e15)
        chips.add (juce::String (static_cast<juce::int64> (std::nearbyint (*track.bpm))) + " BPM");

    if (track.musicalKey.has_value() && ! track.musicalKey->empty())
        chips.add (juce::String (*track.musicalKey));

    if (! track.genre.empty())
        chips.add (juce::String (track.genre));

    // The codec is a fallback, shown only when tempo, key and genre gave no chip.
    if (chips.isEmpty() && ! track.codec.empty())
        chips.add (juce::String (track.codec).toUpperCase());

    return chips;
}

juce::String percentText (double fraction)
{
    // Tested first because lround has no usable result for NaN. NaN and both infinities give 0%,
    // 1.7 gives 100% and 0.625 gives 63%.
    const double clamped = std::isfinite (fraction) ? juce::jlimit (0.0, 1.0, fraction) : 0.0;
    return juce::String (std::lround (clamped * 100.0)) + "%";
}

bool isInFlow (const PlaybackSnapshot& snapshot)
{
    return snapshot.mode == tavro::PlaybackMode::tavro || snapshot.presentation.active;
}

int flowDirection (const PlaybackSnapshot& snapshot)
{
    // An active presentation outranks the engine's state, which may be null; with neither, the
    // direction is 1.
    if (snapshot.presentation.active)
        return snapshot.presentation.direction;

    if (snapshot.tavroState != nullptr)
        return snapshot.tavroState->direction;

    return 1;
}

juce::String flowWord (bool inFlow, int direction)
{
    if (! inFlow)
        return "Ordered";

    return direction > 0 ? "Clockwise" : "Counterclockwise";
}

juce::Colour flowColour (bool inFlow, int direction)
{
    if (! inFlow)
        return secondaryTextColour();

    return direction >= 0 ? TavroPalette::red : TavroPalette::teal;
}

juce::String textCutForRow (const juce::String& text, int rowWidthPixels)
{
    // Keeps one character more than the row has pixels, so cut text normally still overflows and
    // gets its ellipsis. A row of 300 keeps 301 characters; a negative width counts as 0 and keeps
    // one.
    const int keep = std::max (0, rowWidthPixels) + 1;
    return text.length() > keep ? text.substring (0, keep) : text;
}

juce::String oneLineText (const juce::String& text, int rowWidthPixels)
{
    // Cutting first bounds the loop below by the row's width, however long the text is.
    const auto cut = textCutForRow (text, rowWidthPixels);
    juce::String line;
    line.preallocateBytes (cut.getNumBytesAsUTF8());

    for (auto p = cut.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Each control character or Unicode line or paragraph separator becomes one space, so a
        // carriage return and line feed pair leaves two.
        const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
        line << (control ? (juce::juce_wchar) ' ' : c);
    }

    return line;
}

juce::Colour secondaryTextColour()
{
    return TavroPalette::muted.brighter (0.1f);
}

} // namespace tavro::app::ui
