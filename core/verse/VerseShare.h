#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavro::app
{

/** How a listener may play a shared recording; stored as text in the share cache. */
enum class VerseRightsBasis : int
{
    korvaneCatalogue = 0,
    listenersOwnCopy = 1,
    licensedProvider = 2,
    unavailable = 3
};

/** "korvane_catalogue", "listeners_own_copy", "licensed_provider"; any other value "unavailable". */
std::string verseRightsBasisName (VerseRightsBasis basis);

/** The recording a share refers to (never the audio file itself). */
struct VerseTrackReference
{
    std::string referenceId;
    std::string title;
    std::string artist;
    std::string album;
    std::optional<std::string> cloudTrackId;
    std::optional<std::string> contentFingerprint;
    std::optional<std::string> artworkUrl;
};

/** One entry of the Verse feed and one row of the offline share cache. */
struct VerseShare
{
    std::string shareId;
    VerseTrackReference track;
    double durationSeconds = 0.0;
    std::string sharerDisplayName;
    std::int64_t sharedAtMs = 0;     // milliseconds since 1970
    std::int64_t expiresAtMs = 0;    // milliseconds since 1970
    std::int32_t listenerCount = 0;
    std::int32_t resonateCount = 0;
    double momentum = 0.0;
    VerseRightsBasis rightsBasis = VerseRightsBasis::unavailable;
    bool userResonated = false;
};

} // namespace tavro::app
