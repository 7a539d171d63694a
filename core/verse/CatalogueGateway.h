#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

/** One recording of the Korvane Didir catalogue as a catalogue would describe it.

    Nothing in this program creates or reads one yet: callers only ask whether
    CatalogueGateway::trackByCloudId found a record at all.
*/
struct CatalogueTrack
{
    std::string cloudTrackId;
    std::string releaseId;
    std::string title;
    std::string versionTitle;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string genre;
    std::string label;
    std::string copyrightLine;
    std::string language;
    std::int64_t durationMs = 0;
    std::vector<std::string> featuredArtists;
    std::vector<std::string> composers;
    std::vector<std::string> moods;
    std::int32_t trackNumber = 0;
    std::int32_t discNumber = 0;
    std::int32_t year = 0;
    std::int32_t popularity = 0;
    std::optional<std::string> artworkUrl;
    std::optional<std::string> previewUrl;
    std::optional<std::string> recordingCode;
    std::int64_t releasedAtMs = 0;   // milliseconds since 1970
    std::optional<std::string> rightsHolder;
    double loudnessDb = 0.0;
    double tempoBpm = 0.0;
};

/** The catalogue as the rest of the program sees it.

    Its answers decide what the Verse allows: a listener who is not signed in
    cannot share, and a recording counts as playable from the catalogue only
    when trackByCloudId or playableReference finds it.

    Called on the message thread.
*/
class CatalogueGateway
{
public:
    virtual ~CatalogueGateway() = default;

    virtual bool isAvailable() const = 0;
    virtual bool isSignedIn() const = 0;

    /** At most `limit` recordings matching the query; empty when none match or nothing can be asked. */
    virtual std::vector<CatalogueTrack> search (const std::string& query, int limit) const = 0;

    /** The catalogue's record of a recording, by the catalogue's own id for it. */
    virtual std::optional<CatalogueTrack> trackByCloudId (const std::string& cloudTrackId) const = 0;

    /** A reference by which the catalogue can play the recording; none when it cannot. */
    virtual std::optional<std::string> playableReference (const std::string& cloudTrackId) const = 0;

    /** One sentence for the listener about the state of the catalogue. */
    virtual std::string statusText() const = 0;
};

/** The catalogue of this release: not there yet. Every answer is "nothing",
    it is never signed in, and it holds no state, so any thread may call it.
*/
class OfflineCatalogueGateway final : public CatalogueGateway
{
public:
    OfflineCatalogueGateway() = default;

    bool isAvailable() const override { return false; }
    bool isSignedIn() const override { return false; }
    std::vector<CatalogueTrack> search (const std::string& query, int limit) const override;
    std::optional<CatalogueTrack> trackByCloudId (const std::string& cloudTrackId) const override;
    std::optional<std::string> playableReference (const std::string& cloudTrackId) const override;
    std::string statusText() const override;
};

} // namespace tavro::app
