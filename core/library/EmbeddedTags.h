#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::app
{

/** Largest picture a tag reader keeps: 12 MiB. */
inline constexpr std::uint64_t maxEmbeddedPictureBytes = 12582912;

/** A picture embedded in an audio file's tag. */
struct EmbeddedArtwork
{
    std::string mimeType;            // "image/jpeg", "image/png", or the MIME text the tag carries
    std::vector<std::uint8_t> bytes; // the picture file as stored, at most maxEmbeddedPictureBytes

    friend bool operator== (const EmbeddedArtwork&, const EmbeddedArtwork&) = default;
};

/** What one tag reader found. A field is present once a reader set it; readers fill a field only
    while it is absent, so within one tag the first usable value wins (front covers excepted).
    A present text may be empty only for genres. Every text is valid UTF-8. */
struct EmbeddedTags
{
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> albumArtist;
    std::optional<std::string> genre;
    std::optional<int> trackNumber;
    std::optional<int> discNumber;
    std::optional<int> year;
    std::optional<double> bpm;
    std::optional<std::string> musicalKey;
    std::optional<EmbeddedArtwork> picture;

    friend bool operator== (const EmbeddedTags&, const EmbeddedTags&) = default;
};

/** Removes every space, tab, carriage return, line feed and NUL byte from both ends. */
std::string trimTagText (std::string_view text);

/** Fills an absent `field` with the trimmed `text` unless that is empty; a present field, even an
    empty one, is left alone. */
void setTextIfAbsent (std::optional<std::string>& field, std::string_view text);

/** The first run of decimal digits in the trimmed text as a 32-bit int, passing over punctuation,
    spaces and bytes of 0x80 and above before it. No value when an ASCII letter comes before any
    digit, when there is no digit, or when the run does not fit in an int. "3/12" gives 3, "-5" 5,
    "Track 5" nothing. */
std::optional<int> parseLeadingInt (std::string_view text);

/** True when any of the eleven fields is present. */
bool hasAnyTag (const EmbeddedTags& tags);

/** `text` with every invalid UTF-8 sequence (stray continuation bytes, overlong forms, surrogates,
    code points above U+10FFFF, truncated sequences) replaced by U+FFFD, one replacement for each
    maximal invalid subpart; valid text comes back unchanged. */
std::string toValidUtf8 (std::string_view text);

/** Appends `codePoint` as UTF-8; surrogates and values above U+10FFFF are written as U+FFFD. */
void appendUtf8 (std::string& out, std::uint32_t codePoint);

/** Applies toValidUtf8 to every text of `tags`, the picture's MIME type included. Tag readers call
    it on what they return, so text from a stranger's file reaches the rest of the program as
    valid UTF-8 whatever its bytes were. */
void makeTagTextsValidUtf8 (EmbeddedTags& tags);

} // namespace tavro::app
