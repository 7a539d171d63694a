#pragma once

#include "core/library/EmbeddedTags.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/FileNameGuess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

class ReadOnlyFile;

/** Turns one audio file into an ExtractedMetadata record: embedded tags from the program's own
    readers, stream properties from the decoder, then the decoder's metadata and the file and
    folder names as fallbacks. Also decides which files the scanner looks at, computes content
    hashes, and owns the program's one decoder registry.

    canRead, extract and contentHash keep nothing between calls and may run on any number of
    threads at once (the scanner's workers); nothing here writes to disk or logs. */
class MetadataService
{
public:
    /** Registers the basic formats (WAV, AIFF, FLAC, Ogg Vorbis, MP3 on this platform). */
    MetadataService();
    ~MetadataService();
    MetadataService (const MetadataService&) = delete;
    MetadataService& operator= (const MetadataService&) = delete;

    /** The one decoder registry, shared with the audio engine and the waveform service, which
        outlive nothing of it: this service lives until shutdown. Nobody registers further formats. */
    juce::AudioFormatManager& formatManager() { return formats; }

    /** The nine extensions the scanner looks at, with their dots, in lower case. */
    static const std::vector<std::string>& supportedExtensions();

    /** True when `file` is an existing regular file whose lower-cased extension is supported. */
    static bool canRead (const juce::File& file);

    /** Never fails as such: `availability` says missing (not a regular file), unsupported (no
        decoder for the extension) or unreadable (the decoder could not open it); what could be
        found is filled in either way. Reads at most 12 MiB from the start of the file, and from
        its end for MP4-family files without a tag at the start, and only the bytes the tag
        readers touch. */
    ExtractedMetadata extract (const juce::File& file) const;

    /** SHA-256 over the first and last 64 KiB and the decimal length, as 64 lower-case hex
        digits; no value for a file that cannot be opened, is empty or is not a regular file. */
    std::optional<std::string> contentHash (const juce::File& file) const;

    /** What extract and contentHash give for one file. */
    struct ExtractedFile
    {
        ExtractedMetadata metadata;
        std::optional<std::string> contentHash;
    };
    /** extract and contentHash of one file at once, as a scan needs both: the file is opened
        once, and its first 64 KiB (its tags, and the start of a picture they hold) are read once
        for the tag readers, the decoder and the hash alike. The same results as the two calls;
        a file that comes out unsupported or unreadable is hashed all the same. */
    ExtractedFile extractWithHash (const juce::File& file) const;

private:
    ExtractedFile read (const juce::File& file, bool withHash) const;
    static std::vector<std::uint8_t> readHead (const ReadOnlyFile& opened);
    static std::optional<std::string> hashOf (const ReadOnlyFile& opened, const std::vector<std::uint8_t>& head);

    juce::AudioFormatManager formats;
};

/** Copies every present field of `tags` into `record`, overwriting. */
void applyTags (const EmbeddedTags& tags, ExtractedMetadata& record);
/** The same, moving the texts and the picture out of `tags`. */
void applyTags (EmbeddedTags&& tags, ExtractedMetadata& record);

/** Fills empty title, artist, album and genre and absent track number and year from a decoder's
    metadata, looked up under exactly "title", "artist", "album", "genre", "track" and "date", and
    where one of those gives nothing, under the names the framework's Ogg Vorbis reader gives the
    file's comments ("id3title", "id3artist", "id3album", "id3genre", "id3trackNumber", "id3date").
    Values are trimmed; blank ones count as none. */
void applyReaderMetadata (const juce::StringPairArray& metadata, ExtractedMetadata& record);

} // namespace tavro::app
