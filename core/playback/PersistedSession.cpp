#include "core/playback/PersistedSession.h"

#include "core/playback/IdSet.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tavro
{
namespace
{
    std::vector<std::string> knownStrings (const JsonValue& array, const IdSet& known)
    {
        std::vector<std::string> ids;
        if (array.kind != JsonKind::array)
            return ids;

        ids.reserve (array.elements.size());
        for (const auto& element : array.elements)
            if (element.kind == JsonKind::string && known.contains (element.text))
                ids.push_back (element.text);

        return ids;
    }

    double numberOr (const JsonValue& value, double fallback)
    {
        // Stored numbers come from our own writer or from a hand-edited row;
        // anything that is not a finite number keeps the default.
        if (value.kind != JsonKind::number || ! std::isfinite (value.number))
            return fallback;

        return value.number;
    }
} // namespace

namespace
{
    // The parts of a stored journey, wherever its lists are kept.
    struct JourneyParts
    {
        const PersistedSession& fields;
        const std::vector<std::string>& playbackHistory;
        const std::vector<std::string>& orderedIds;
        const TavroState* tavroState;
    };

    std::string journeyText (const JourneyParts& journey)
    {
        const auto& session = journey.fields;

        size_t idBytes = 0;
        const auto count = [&idBytes] (const std::vector<std::string>& ids) {
            for (const auto& id : ids)
                idBytes += id.size() + 3;
        };
        count (journey.playbackHistory);
        count (journey.orderedIds);
        if (const auto* state = journey.tavroState)
            for (const auto* ids : { &state->sourceTrackIds, &state->pool, &state->history, &state->skipped, &state->previousCycleTail })
                count (*ids);

        std::string out;
        out.reserve (idBytes + 1024);
        out.push_back ('{');
        writeJsonKey (out, "schemaVersion", true);
        writeJsonNumber (out, (double) session.schemaVersion);
        writeJsonKey (out, "algorithmVersion", false);
        writeJsonNumber (out, (double) session.algorithmVersion);
        writeJsonKey (out, "mode", false);
        writeJsonString (out, playbackModeName (session.mode));
        writeJsonKey (out, "sourceKey", false);
        writeJsonString (out, session.sourceKey);
        writeJsonKey (out, "currentTrackId", false);
        if (session.currentTrackId)
            writeJsonString (out, *session.currentTrackId);
        else
            out += "null";
        writeJsonKey (out, "currentTime", false);
        writeJsonNumber (out, session.currentTime);
        writeJsonKey (out, "volume", false);
        writeJsonNumber (out, session.volume);
        writeJsonKey (out, "historyCursor", false);
        writeJsonNumber (out, (double) session.historyCursor);
        writeJsonKey (out, "playbackHistory", false);
        writeJsonStringArray (out, journey.playbackHistory);
        writeJsonKey (out, "orderedIds", false);
        writeJsonStringArray (out, journey.orderedIds);
        writeJsonKey (out, "tavroState", false);
        if (journey.tavroState)
            writeTavroStateJson (out, *journey.tavroState);
        else
            out += "null";
        writeJsonKey (out, "createdAt", false);
        writeJsonNumber (out, (double) session.createdAt);
        writeJsonKey (out, "updatedAt", false);
        writeJsonNumber (out, (double) session.updatedAt);
        out.push_back ('}');
        return out;
    }
} // namespace

std::string encodePersistedSession (const PersistedSession& session)
{
    return journeyText ({ session, session.playbackHistory, session.orderedIds,
                          session.tavroState ? &*session.tavroState : nullptr });
}

std::string encodePersistedSession (const HeldJourney& journey)
{
    static const std::vector<std::string> none;
    return journeyText ({ journey.fields, journey.playbackHistory ? *journey.playbackHistory : none,
                          journey.orderedIds ? *journey.orderedIds : none, journey.tavroState.get() });
}

namespace
{
    /** The journey's lists of ids read apart from its other members, each restricted
        to the ids the library knows, and its current track when the library knows it. */
    struct KnownSessionIds
    {
        std::vector<std::string> playbackHistory;
        std::vector<std::string> orderedIds;
        std::optional<std::string> currentTrackId;
    };

    std::optional<PlaybackMode> storedMode (const JsonValue& value, int64_t& schemaVersion)
    {
        if (value.kind != JsonKind::object)
            return std::nullopt;

        const auto& schema = value.find ("schemaVersion");
        schemaVersion = schema.kind == JsonKind::null ? 1 : schema.asInt64 (1);
        if (schemaVersion > 1)
            return std::nullopt;

        return parsePlaybackMode (value.find ("mode").asString ("single"));
    }

    std::optional<std::string> knownText (const JsonValue& value, const IdSet& known)
    {
        if (value.kind == JsonKind::string && known.contains (value.text))
            return value.text;
        return std::nullopt;
    }

    /** The journey from the stored object's members and its lists read apart; the
        engine state is decoded (by decodeState) only when the object holds one. */
    std::optional<PersistedSession> decodeSession (const JsonValue& value, KnownSessionIds ids,
                                                   const std::function<std::optional<TavroState>()>& decodeState,
                                                   const std::function<bool()>& shouldStop)
    {
        int64_t schemaVersion = 1;
        const auto mode = storedMode (value, schemaVersion);
        if (! mode)
            return std::nullopt;

        PersistedSession session;
        session.schemaVersion = static_cast<int32_t> (std::max<int64_t> (schemaVersion, INT32_MIN));
        session.algorithmVersion = static_cast<int32_t> (std::clamp<int64_t> (value.find ("algorithmVersion").asInt64 (1),
                                                                              INT32_MIN, INT32_MAX));
        session.mode = *mode;
        session.sourceKey = value.find ("sourceKey").asString ("");
        session.currentTime = std::max (numberOr (value.find ("currentTime"), 0.0), 0.0);
        session.volume = std::clamp (numberOr (value.find ("volume"), 0.9), 0.0, 1.0);
        session.playbackHistory = std::move (ids.playbackHistory);
        session.orderedIds = std::move (ids.orderedIds);
        session.createdAt = value.find ("createdAt").asInt64 (0);
        session.updatedAt = value.find ("updatedAt").asInt64 (0);
        session.currentTrackId = std::move (ids.currentTrackId);

        if (value.find ("tavroState").kind == JsonKind::object)
        {
            session.tavroState = decodeState();
            if (shouldStop && shouldStop())
                return std::nullopt;
        }

        const auto& history = session.playbackHistory;
        const auto lastEntry = std::max<int64_t> (static_cast<int64_t> (history.size()) - 1, 0);
        session.historyCursor = std::clamp<int64_t> (value.find ("historyCursor").asInt64 (0), 0, lastEntry);

        // The history of a long journey holds the current track once per cycle: the
        // stored cursor says which of them is current, so it stands when it names the
        // current track. Only a cursor that no longer does (ids dropped from the
        // library, a hand-edited row) falls back to the track's first occurrence.
        if (session.currentTrackId)
        {
            const bool cursorNamesCurrent = ! history.empty()
                                            && history[static_cast<size_t> (session.historyCursor)] == *session.currentTrackId;
            if (! cursorNamesCurrent)
            {
                const auto found = std::find (history.begin(), history.end(), *session.currentTrackId);
                if (found != history.end())
                    session.historyCursor = found - history.begin();
            }
        }

        if (history.empty() && ! session.tavroState)
            return std::nullopt;

        return session;
    }
} // namespace

std::optional<PersistedSession> decodePersistedSession (const JsonValue& value,
                                                        const std::vector<std::string>& knownIds,
                                                        const std::function<bool()>& shouldStop)
{
    // Asked no more once it has said stop.
    bool said = false;
    std::function<bool()> stop;
    if (shouldStop)
        stop = [&] { return said || (said = shouldStop()); };
    const auto stopped = [&stop] { return stop && stop(); };

    // The set of ids is the costly part: a value that cannot be a journey does not need it.
    int64_t schemaVersion = 1;
    if (! storedMode (value, schemaVersion))
        return std::nullopt;

    // Views into knownIds, which outlives this call.
    const IdSet known = makeIdSet (knownIds);
    if (stopped())
        return std::nullopt;

    KnownSessionIds ids;
    ids.playbackHistory = knownStrings (value.find ("playbackHistory"), known);
    if (stopped())
        return std::nullopt;
    ids.orderedIds = knownStrings (value.find ("orderedIds"), known);
    if (stopped())
        return std::nullopt;
    ids.currentTrackId = knownText (value.find ("currentTrackId"), known);

    return decodeSession (value, std::move (ids),
                          [&] { return decodeTavroState (value.find ("tavroState"), known, stop); },
                          stop);
}

} // namespace tavro
