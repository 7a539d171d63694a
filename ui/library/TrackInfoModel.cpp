/*
 * Turns a library track into the texts an editor shows, turns typed texts back into the overrides
 * to store, and works out where the parts of the editor's card go. trackInfoFieldsOf and
 * overridesFromFields run in opposite directions over the same seven fields, so a field added to
 * one needs its counterpart in the other. Nothing here keeps state or stores anything; the caller
 * passes the overrides on.
 */
#include "ui/library/TrackInfoModel.h"

#include "ui/theme/TavroTheme.h"

#include <cmath>

namespace tavro::app::ui
{
namespace
{
juce::String textOf (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

juce::String numberText (const std::optional<int>& value)
{
    return value.has_value() ? juce::String (*value) : juce::String();
}

// Text that is not a number still gives a value: "1997 remaster" becomes 1997 and "abc" becomes 0.
// A blank field alone leaves the number unset.
std::optional<int> numberOf (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    return trimmed.getIntValue();
}

std::string storedText (const juce::String& text)
{
    return text.trim().toStdString();
}
} // namespace

TrackInfoFields trackInfoFieldsOf (const LibraryTrack& track)
{
    // The values fill TrackInfoFields by position and all have the same type, so a swapped pair
    // would compile and show the wrong text.
    return { textOf (track.artist), textOf (track.album), textOf (track.albumArtist), textOf (track.genre),
             numberText (track.year), numberText (track.discNumber), numberText (track.trackNumber) };
}

TrackMetadataOverrides overridesFromFields (const TrackInfoFields& fields)
{
    TrackMetadataOverrides overrides;
    overrides.artist = storedText (fields.artist);
    overrides.album = storedText (fields.album);
    overrides.albumArtist = storedText (fields.albumArtist);
    overrides.genre = storedText (fields.genre);
    overrides.year = numberOf (fields.year);
    overrides.discNumber = numberOf (fields.discNumber);
    overrides.trackNumber = numberOf (fields.trackNumber);
    return overrides;
}

juce::String trackFileFacts (const LibraryTrack& track)
{
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    juce::StringArray lines;

    lines.add ("Duration: " + formatClockTime (track.durationSeconds));
    lines.add ("Tavro track ID: " + textOf (track.id));
    lines.add ("File: " + textOf (track.path));
    lines.add ("Format: " + textOf (track.codec) + dot + juce::String (track.sampleRate, 0) + " Hz" + dot
               + juce::String (track.channels) + " ch");

    if (track.bitDepth.has_value())
        lines.add ("Bit depth: " + juce::String (*track.bitDepth) + " bit");

    // Both must be above zero: a zero length would divide by zero, and an unknown size would show
    // as 0 kbps.
    if (track.durationSeconds > 0.0 && track.fileSizeBytes > 0)
    {
        // Bytes to bits, per second, per thousand, rounded down: 5,000,000 bytes over 201 seconds
        // is 199.004, shown as 199.
        const auto kilobitsPerSecond = std::floor ((double) track.fileSizeBytes * 8.0 / track.durationSeconds / 1000.0);
        lines.add ("Approx. bitrate: " + juce::String ((juce::int64) kilobitsPerSecond) + " kbps");
    }

    lines.add ("Size: " + juce::File::descriptionOfSizeInBytes (track.fileSizeBytes));
    lines.add ("Edits are stored in Tavro's database only; audio files on disk are never rewritten.");
    return lines.joinIntoString ("\n");
}

TrackInfoLayout layoutTrackInfo (juce::Rectangle<int> bounds)
{
    TrackInfoLayout layout;
    // Bounds narrower than the card give a negative offset, so the card overhangs equally on both
    // sides: 400 px wide puts it at -60.
    const auto x = bounds.getX() + (bounds.getWidth() - TrackInfoLayout::cardWidth) / 2;
    const auto y = bounds.getY() + (bounds.getHeight() - TrackInfoLayout::cardHeight) / 2;
    const auto at = [x, y] (int left, int top, int width, int height) { return juce::Rectangle<int> (x + left, y + top, width, height); };

    layout.card = at (0, 0, TrackInfoLayout::cardWidth, TrackInfoLayout::cardHeight);
    // 112 px rather than 120, so that the picture ends where the first caption begins.
    layout.artwork = at (24, 24, 112, 112);
    layout.heading = at (160, 24, 336, 18);
    layout.title = at (160, 24, 336, 120);
    layout.artist = at (24, 152, 472, 28);
    layout.album = at (24, 200, 472, 28);
    layout.albumArtist = at (24, 248, 472, 28);
    // Three boxes with 8 px gaps fill the 472 px of the full rows: 24 to 181, 189 to 346, 354 to
    // 496.
    layout.year = at (24, 296, 157, 28);
    layout.discNumber = at (189, 296, 157, 28);
    layout.trackNumber = at (354, 296, 142, 28);
    layout.genre = at (24, 344, 472, 28);
    layout.fileFacts = at (24, 392, 472, 104);
    // From the card's left margin: "RESET TO FILE TAGS" needs more than 150 px in the buttons' lettering.
    layout.resetButton = at (24, 496, 256, 40);
    layout.saveButton = at (288, 496, 100, 40);
    layout.cancelButton = at (396, 496, 100, 40);
    return layout;
}

juce::Rectangle<int> captionAbove (juce::Rectangle<int> control)
{
    return { control.getX(), control.getY() - 16, control.getWidth(), 16 };
}

} // namespace tavro::app::ui
