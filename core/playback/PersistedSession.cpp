#include "core/playback/PersistedSession.h"

#include "core/infra/MemoryAdvice.h"
#include "core/infra/Processors.h"
#include "core/playback/IdSet.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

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

    /** Reads a stored journey's text by the JSON reader's own rules (the same
        values, the same errors at the same offsets), except that the lists of ids
        are not built as values: each id is looked up as it is read and kept only
        when the library knows it. The members of the journey and of its engine
        state other than those lists are read as values, and a repeated member
        replaces the earlier one, as in the reader's objects.

        A long list of ids is read on a thread of its own while the reading goes on
        past it (a journey of 100,000 tracks is six such lists, and reading them one
        after another was most of the time before it could be resumed): the list's end
        is found first by a quick pass, and what the thread reads, its error included,
        is taken in the text's order at the end, as if read in turn (as many lists at once as
        there are processors to spare: with fewer, the rest are read in turn). */
    class StoredJourneyReader
    {
    public:
        StoredJourneyReader (std::string_view text, const IdSet& knownIds, const JsonLimits& limits)
            : known (knownIds)
        {
            reader.data = text.data();
            reader.length = text.size();
            reader.limits = limits;
        }

        ~StoredJourneyReader() { finishLists(); }

        /** Lists of at least this many ids go to a thread of their own. */
        static constexpr size_t idsForAThread = 4096;

        /** False with the reader's error text when the text is not JSON. */
        bool read()
        {
            bool whole = readInTurn();
            finishLists();
            // A list read apart lies before anything that failed after it was handed out.
            for (auto& list : lists)
                if (! list->error.empty())
                {
                    reader.error = std::move (list->error);
                    return false;
                }
            for (auto& list : lists)
                if (! list->replaced)
                    *list->ids = std::move (list->read);
            return whole;
        }

        const std::string& error() const { return reader.error; }

        bool isObject = false;
        JsonValue session = JsonValue::object(); // its members, each list as an empty array when it was one
        KnownSessionIds sessionIds;
        JsonValue state = JsonValue::object(); // the same for the engine state, when it was an object
        KnownTavroIds stateIds;

    private:
        enum class Level { session, state };

        // A list of ids read on a thread of its own, for the list it fills.
        struct ListApart
        {
            std::vector<std::string>* ids;
            std::vector<std::string> read;
            std::string error;
            bool replaced = false; // a later member of the same name came after it
            std::thread thread;
        };

        bool readInTurn()
        {
            reader.skipWhitespace();
            if (reader.offset < reader.length && reader.data[reader.offset] == '{')
            {
                isObject = true;
                if (! reader.beginValue() || ! readObject (Level::session))
                    return false;
            }
            else
            {
                JsonValue other; // not a journey, whatever it holds
                if (! reader.parseValue (other))
                    return false;
            }

            reader.skipWhitespace();
            if (reader.offset < reader.length)
                return reader.failAt ("unexpected trailing content at offset ", reader.offset);
            return true;
        }

        void finishLists()
        {
            for (auto& list : lists)
                if (list->thread.joinable())
                    list->thread.join();
        }

        /** The list that a member read now replaces is no longer wanted, whoever reads it. */
        void replacing (const std::vector<std::string>& ids)
        {
            for (auto& list : lists)
                if (list->ids == &ids)
                    list->replaced = true;
        }

        /** Hands the rest of the list (the reader just past its '[' and the whitespace after
            it) to a thread and goes on past its end, as if it had been read; false, with
            nothing changed, when no thread can be started. */
        bool readApart (std::vector<std::string>& ids, size_t count, size_t end)
        {
            auto list = std::make_unique<ListApart>();
            list->ids = &ids;
            JsonReader from = reader;
            from.error.clear();
            try
            {
                list->thread = std::thread ([this, from, count, apart = list.get()]
                {
                    StoredJourneyReader listReader (std::string_view (from.data, from.length), known, from.limits);
                    listReader.reader = from;
                    listReader.threadsForLists = 0;
                    app::reserveToFill (apart->read, count);
                    if (! listReader.readElements (apart->read))
                        apart->error = std::move (listReader.reader.error);
                });
            }
            catch (const std::system_error&)
            {
                return false;
            }
            lists.push_back (std::move (list));

            reader.offset = end;
            reader.values += count;
            --reader.depth;
            return true;
        }

        char next() const { return reader.offset < reader.length ? reader.data[reader.offset] : '\0'; }

        bool readObject (Level level)
        {
            bool empty = false;
            if (! open ('}', empty))
                return false;

            for (bool more = ! empty; more;)
            {
                std::string key;
                if (! reader.parseString (key))
                    return false;
                reader.skipWhitespace();
                if (reader.offset >= reader.length || next() != ':')
                    return reader.failAt ("expected ':' at offset ", reader.offset);
                ++reader.offset;
                reader.skipWhitespace();
                if (! readMember (level, std::move (key)) || ! close ('}', "expected ',' or '}' at offset ", more))
                    return false;
            }
            return true;
        }

        /** The container's opening byte and the whitespace after it, as the reader's own
            rules take them; `empty` when the closing byte follows at once. */
        bool open (char closing, bool& empty)
        {
            if (reader.depth >= reader.limits.maximumDepth)
                return reader.failAt ("nesting too deep at offset ", reader.offset);
            ++reader.depth;

            ++reader.offset;
            reader.skipWhitespace();
            empty = reader.offset < reader.length && next() == closing;
            if (empty)
            {
                ++reader.offset;
                --reader.depth;
            }
            return true;
        }

        /** What follows a member or an element: a ',' goes on (`more`), the closing byte ends the container. */
        bool close (char closing, const char* expected, bool& more)
        {
            reader.skipWhitespace();
            more = reader.offset < reader.length && next() == ',';
            if (more)
            {
                ++reader.offset;
                reader.skipWhitespace();
                return true;
            }
            if (reader.offset < reader.length && next() == closing)
            {
                ++reader.offset;
                --reader.depth;
                return true;
            }
            return reader.failAt (expected, reader.offset);
        }

        bool readMember (Level level, std::string key)
        {
            if (level == Level::session)
            {
                if (key == "playbackHistory")
                    return readIds (session, std::move (key), sessionIds.playbackHistory);
                if (key == "orderedIds")
                    return readIds (session, std::move (key), sessionIds.orderedIds);
                if (key == "tavroState" && reader.offset < reader.length && next() == '{')
                {
                    for (const auto* ids : { &stateIds.sourceTrackIds, &stateIds.pool, &stateIds.history,
                                             &stateIds.skipped, &stateIds.previousCycleTail })
                        replacing (*ids);
                    state = JsonValue::object();
                    stateIds = {};
                    session.set (std::move (key), JsonValue::object());
                    return reader.beginValue() && readObject (Level::state);
                }
            }
            else
            {
                if (key == "sourceTrackIds")
                    return readIds (state, std::move (key), stateIds.sourceTrackIds);
                if (key == "pool")
                    return readIds (state, std::move (key), stateIds.pool);
                if (key == "history")
                    return readIds (state, std::move (key), stateIds.history);
                if (key == "skipped")
                    return readIds (state, std::move (key), stateIds.skipped);
                if (key == "previousCycleTail")
                    return readIds (state, std::move (key), stateIds.previousCycleTail);
            }

            JsonValue value;
            if (! reader.parseValue (value))
                return false;
            (level == Level::session ? session : state).set (std::move (key), std::move (value));
            return true;
        }

        /** A list of ids: the string elements the library knows, in order; an
            empty list when the value is not an array. */
        bool readIds (JsonValue& owner, std::string key, std::vector<std::string>& ids)
        {
            replacing (ids);
            ids.clear();
            if (reader.offset >= reader.length || next() != '[')
            {
                JsonValue value;
                if (! reader.parseValue (value))
                    return false;
                owner.set (std::move (key), std::move (value));
                return true;
            }

            owner.set (std::move (key), JsonValue::array());
            bool empty = false;
            if (! reader.beginValue() || ! open (']', empty))
                return false;
            if (empty)
                return true;
            const auto [count, end] = stringElementsAhead();
            if (count >= idsForAThread && lists.size() < threadsForLists && readApart (ids, count, end))
                return true;
            ids.reserve (count);
            return readElements (ids);
        }

        /** The elements of a list of ids and its closing byte, the reader at its first element. */
        bool readElements (std::vector<std::string>& ids)
        {
            // The ids are looked up a batch at a time (IdSet::containsEach says why).
            size_t waiting = 0;
            const auto keepKnown = [this, &ids, &waiting]
            {
                known.containsEach (batch.data(), waiting, found.data());
                for (size_t i = 0; i < waiting; ++i)
                    if (found[i])
                        ids.push_back (std::move (batch[i]));
                waiting = 0;
            };

            for (bool more = true; more;)
            {
                if (reader.offset < reader.length && next() == '"')
                {
                    auto& id = batch[waiting];
                    id.clear();
                    if (! reader.beginValue() || ! reader.parseString (id))
                        return false;
                    if (++waiting == batch.size())
                        keepKnown();
                }
                else
                {
                    JsonValue other; // not an id: left out, as the decoding leaves it out
                    if (! reader.parseValue (other))
                        return false;
                }

                if (! close (']', "expected ',' or ']' at offset ", more))
                    return false;
            }
            keepKnown();
            return true;
        }

        struct ElementsAhead
        {
            size_t count = 0;
            size_t end = 0; // just past the closing ']'
        };

        /** How many elements the array has from the reader's offset on, and where it ends,
            when all of them are strings; a count of 0 when anything else is met. A list of
            hundreds of thousands of ids grown step by step touches twice its size in new
            pages, each costing far more than its bytes, at a launch where every page is new:
            finding the count first costs one quick pass, without reading the ids. */
        ElementsAhead stringElementsAhead() const
        {
            const char* const text = reader.data;
            const size_t length = reader.length;
            const auto skipSpace = [text, length] (size_t at) {
                while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
                    ++at;
                return at;
            };

            size_t count = 0;
            for (size_t at = reader.offset;;)
            {
                if (at >= length || text[at] != '"')
                    return {};
                for (size_t from = at + 1;;)
                {
                    const auto* quote = static_cast<const char*> (std::memchr (text + from, '"', length - from));
                    if (quote == nullptr)
                        return {};
                    const auto end = static_cast<size_t> (quote - text);
                    size_t backslashes = 0;
                    while (end - backslashes > from && text[end - 1 - backslashes] == '\\')
                        ++backslashes;
                    from = end + 1;
                    if (backslashes % 2 == 0)
                    {
                        at = from;
                        break;
                    }
                }
                ++count;

                at = skipSpace (at);
                if (at < length && text[at] == ',')
                    at = skipSpace (at + 1);
                else if (at < length && text[at] == ']')
                    return { count, at + 1 };
                else
                    return {};
            }
        }

        const IdSet& known;
        JsonReader reader;
        std::array<std::string, 32> batch; // ids read and not yet looked up
        std::array<bool, 32> found {};
        size_t threadsForLists = sparedThreads(); // none for a reader of one list apart
        std::vector<std::unique_ptr<ListApart>> lists; // in the text's order
    };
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

std::optional<PersistedSession> readPersistedSession (std::string_view text, const std::vector<std::string>& knownIds,
                                                      std::optional<std::string>& parseError,
                                                      const std::function<bool()>& shouldStop)
{
    // Asked no more once it has said stop, and by one list's reader at a time.
    std::atomic<bool> stopped { false };
    std::mutex asking;
    std::function<bool()> stop;
    if (shouldStop)
        stop = [&] {
            const std::lock_guard<std::mutex> lock (asking);
            return stopped || (stopped = shouldStop());
        };
    JsonLimits limits;
    limits.shouldStop = stop;

    // Views into knownIds, which outlives this call.
    const IdSet known = makeIdSet (knownIds);
    if (stop && stop())
        return std::nullopt;

    StoredJourneyReader reader (text, known, limits);
    if (! reader.read())
    {
        if (! stopped)
            parseError = reader.error();
        return std::nullopt;
    }
    if (! reader.isObject)
        return std::nullopt;

    reader.sessionIds.currentTrackId = knownText (reader.session.find ("currentTrackId"), known);
    return decodeSession (reader.session, std::move (reader.sessionIds),
                          [&] {
                              reader.stateIds.currentTrackId = knownText (reader.state.find ("currentTrackId"), known);
                              return decodeTavroState (reader.state, std::move (reader.stateIds), stop);
                          },
                          stop);
}

} // namespace tavro
