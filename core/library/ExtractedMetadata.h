#pragma once

#include "core/library/EmbeddedTags.h"
#include "core/library/TrackAvailability.h"

#include <optional>
#include <string>

namespace tavro::app
{

/** What one audio file yields: its embedded tags, the decoder's stream properties and the
    file-name fallbacks. Every text is UTF-8. */
struct ExtractedMetadata
{
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string genre;
    double durationSeconds = 0.0;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<int> year;
    std::optional<double> bpm;
    std::optional<std::string> musicalKey;
    std::string codec;       // decoder name in lower case, else the extension without its dot
    double sampleRate = 0.0; // samples per second; 0 when unknown
    int channels = 0;        // 0 when unknown
    std::optional<int> bitDepth;
    std::optional<EmbeddedArtwork> artwork;
    TrackAvailability availability = TrackAvailability::available;
};

} // namespace tavro::app
