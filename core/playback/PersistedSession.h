#pragma once

#include "core/infra/JsonValue.h"
#include "core/playback/PlaybackVocabulary.h"
#include "core/playback/TavroEngine.h"

#include <cstdint>
#include <optional>
#include <string>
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

/** The stored text of a journey: a compact JSON object of the thirteen keys in the
    order of the record, the mode by its name, an absent track or engine state as
    null, the engine state as encodeTavroState writes it. This writer is the only
    definition of that text; it is written straight to text because a long
    journey's is megabytes, and building a JSON value of it first costs more than
    the writing. */
[[nodiscard]] std::string encodePersistedSession (const PersistedSession& session);

/** Reads a stored journey against the track ids the library knows; ids it no longer
    knows are dropped. Empty for a value that is not an object, a newer schema, an
    unknown mode, or a journey of which nothing is left (no history and no engine
    state). */
[[nodiscard]] std::optional<PersistedSession> decodePersistedSession (const JsonValue& value,
                                                                      const std::vector<std::string>& knownIds);

} // namespace tavro
