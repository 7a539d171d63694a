#pragma once

#include "core/verse/VerseShare.h"

#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

/** Whether a track may be shared into the Verse, and the listener's explanation when not. */
struct VerseShareCheck
{
    static constexpr int canShare = 0;
    static constexpr int signInRequired = 1;
    static constexpr int localTrack = 2;          // not a catalogue recording
    static constexpr int noCloudReference = 3;    // a catalogue track without a cloud id
    static constexpr int trackGone = 4;

    int status = canShare;
    std::string message;   // empty when the track can be shared
};

/** The Korvane Verse sharing feed as the rest of the program sees it.

    A share is a reference to a recording, never the audio file, and no share
    leaves the machine in this release. Called on the message thread.
*/
class VerseGateway
{
public:
    virtual ~VerseGateway() = default;

    virtual bool isAvailable() = 0;

    /** Why the Verse cannot be reached; empty while it can. */
    virtual std::string statusText() = 0;

    /** Called when the Verse page becomes visible; true when the listener is now in the Verse. */
    virtual bool enterVerse() = 0;
    virtual void leaveVerse() = 0;
    virtual bool isInVerse() const = 0;

    /** The shares, newest first; empty when the cache cannot be read. */
    virtual std::vector<VerseShare> feed() = 0;

    virtual VerseShareCheck checkShare (const std::string& trackId) = 0;

    /** True only when a share was stored. */
    virtual bool share (const std::string& trackId, const std::optional<std::string>& message) = 0;

    virtual VerseRightsBasis rightsBasisFor (const VerseTrackReference& reference) = 0;

    /** Marks or unmarks this listener's resonance with a share; false when the store refused. */
    virtual bool setResonated (const std::string& shareId, bool resonated) = 0;
};

} // namespace tavro::app
