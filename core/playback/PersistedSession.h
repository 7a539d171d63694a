#pragma once

#include "core/infra/JsonValue.h"
#include "core/playback/PlaybackVocabulary.h"
#include "core/playback/TavroEngine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro
{

/** The stored form of a journey. The fields are in the order of their JSON keys;
    the defaults are those of a record that was never filled. */
struct PersistedSession
{
    int32_t schemaVersion = 1;
    int32_t algorithmVersion = 1;
    PlaybackMode mode = PlaybackMode::single;
    std::string sourceKey;
    std::optional<std::string> currentTrackId;
    double currentTime = 0.0;   // seconds into the current track
    double volume = 0.9;        // 0 ... 1
    int64_t historyCursor = 0;
    std::vector<std::string> playbackHistory;
    std::vector<std::string> orderedIds;
    std::optional<TavroState> tavroState;
    int64_t createdAt = 0;      // milliseconds since 1970
    int64_t updatedAt = 0;      // milliseconds since 1970
};

/** A journey to be stored as the session holds it: its lists are shared with the
    session rather than copied (a long journey's are hundreds of thousands of ids),
    and the session never changes a list while another holds it (it changes a copy
    of its own), so the journey can be encoded on another thread while playback
    goes on. */
struct HeldJourney
{
    PersistedSession fields; // every field but the three lists below, which stay empty here
    std::shared_ptr<const std::vector<std::string>> playbackHistory;
    std::shared_ptr<const std::vector<std::string>> orderedIds;
    std::shared_ptr<const TavroState> tavroState; // null without an engine state
};

/** The stored text of a journey: a compact JSON object of the thirteen keys in the
    order of the record, the mode by its name, an absent track or engine state as
    null, the engine state as encodeTavroState writes it. Both overloads write it
    through one writer, the only definition of that text; it is written straight to
    text because a long journey's is megabytes, and building a JSON value of it
    first costs more than the writing. */
[[nodiscard]] std::string encodePersistedSession (const PersistedSession& session);
[[nodiscard]] std::string encodePersistedSession (const HeldJourney& journey);

/** Reads a stored journey against the track ids the library knows; ids it no longer
    knows are dropped. Empty for a value that is not an object, a newer schema, an
    unknown mode, or a journey of which nothing is left (no history and no engine
    state). shouldStop, when set, is asked between the steps of the reading (each a
    pass over one list of ids): true gives up with no journey. */
[[nodiscard]] std::optional<PersistedSession> decodePersistedSession (const JsonValue& value,
                                                                      const std::vector<std::string>& knownIds,
                                                                      const std::function<bool()>& shouldStop = {});

/** decodePersistedSession (parseJson (text), knownIds) in one pass over the text,
    without building its value (a journey of 100,000 tracks is 16 MB of text and
    half a million ids, most of them read only to be dropped or copied once): the
    same journey, and when the text is not JSON none with parseJson's error text in
    parseError. shouldStop as for decodePersistedSession, and also asked every few
    thousand values of the text; a stop gives none and no error. Long lists of ids
    are read on threads of their own: shouldStop may be asked from any of them, one
    at a time. */
[[nodiscard]] std::optional<PersistedSession> readPersistedSession (std::string_view text,
                                                                    const std::vector<std::string>& knownIds,
                                                                    std::optional<std::string>& parseError,
                                                                    const std::function<bool()>& shouldStop = {});

} // namespace tavro
