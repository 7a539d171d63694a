#pragma once

#include "core/library/LibraryRecords.h"

#include <juce_graphics/juce_graphics.h>

// What the track information editor shows and stores, as pure functions of
// the track, the texts typed and the editor's size.
namespace tavro::app::ui
{

// The seven editable fields as the editor's text fields hold them.
struct TrackInfoFields
{
    juce::String artist, album, albumArtist, genre, year, discNumber, trackNumber;

    bool operator== (const TrackInfoFields&) const = default;
};

// The track's texts; a number the track does not have is an empty text.
TrackInfoFields trackInfoFieldsOf (const LibraryTrack& track);

// The overrides a save stores: the four texts trimmed, always (an emptied
// field stores an empty text); a number only when its trimmed text is not
// empty, read as its leading digits (0 when there are none). The artwork
// stays as it is.
TrackMetadataOverrides overridesFromFields (const TrackInfoFields& fields);

// The lines about the file: duration, id, path, format, bit depth when known,
// the average bitrate when the length and size are known, size, and a note
// that edits never touch the file.
juce::String trackFileFacts (const LibraryTrack& track);

// The centred card and its parts, for an editor over these bounds.
struct TrackInfoLayout
{
    static constexpr int cardWidth = 520;
    static constexpr int cardHeight = 560;

    juce::Rectangle<int> card;
    juce::Rectangle<int> artwork, heading, title;
    juce::Rectangle<int> artist, album, albumArtist, year, discNumber, trackNumber, genre, fileFacts;
    juce::Rectangle<int> resetButton, saveButton, cancelButton;
};
TrackInfoLayout layoutTrackInfo (juce::Rectangle<int> bounds);

// The 16 px caption strip directly above a control.
juce::Rectangle<int> captionAbove (juce::Rectangle<int> control);

} // namespace tavro::app::ui
