/*
 * Takes a playback session through its stored JSON text and back. PlaybackSession::toPersisted
 * makes the record, encodePersistedSession writes it, and either parseJson with
 * decodePersistedSession or the single call readPersistedSession reads it, dropping track ids that
 * the given library list lacks. The tests pin the exact text, what is refused, how damaged fields
 * are repaired, where the history cursor lands, and that both ways of reading agree. Journeys use
 * fixed seeds, so their picks repeat from run to run.
 */
#include "core/playback/PersistedSession.h"
#include "core/playback/PlaybackSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavro
{
namespace
{

using Ids = std::vector<std::string>;

// Plays the part of the library: ids missing here, such as "gone", "x" or "q", must be filtered
// out on reading. It is also the source list of several journeys, so changing its members or order
// can alter the pinned picks.
const Ids known = { "a", "b", "c", "d", "e" };

// A parse error marks the test as failed but does not stop it; the caller then goes on with a
// default value.
JsonValue parsed (const std::string& text)
{
    std::string error;
    auto value = parseJson (text, &error);
    EXPECT_TRUE (value.has_value()) << error << " in " << text;
    return value ? *value : JsonValue();
}

// For texts that are valid JSON, so that an empty result means the decoder turned the record down;
// broken JSON would fail the test in parsed.
std::optional<PersistedSession> decoded (const std::string& text, const Ids& knownIds = known)
{
    return decodePersistedSession (parsed (text), knownIds);
}

TEST (PersistedSession, encodesItsThirteenKeysInOrder)
{
    PersistedSession session;
    session.mode = PlaybackMode::ordered;
    session.sourceKey = "album:Blue";
    session.currentTrackId = "b";
    session.currentTime = 12.5;
    session.historyCursor = 1;
    session.playbackHistory = { "a", "b" };
    session.orderedIds = { "a", "b", "c" };
    session.createdAt = 1700000000000;
    session.updatedAt = 1700000000001;

    // Volume appears as 0.9 because that is the record's default. The timestamps show that the
    // notation depends on the digits: 1700000000000 becomes 1.7e+12, while 1700000000001 is
    // written out.
    EXPECT_EQ (encodePersistedSession (session),
               "{\"schemaVersion\":1,\"algorithmVersion\":1,\"mode\":\"ordered\",\"sourceKey\":\"album:Blue\","
               "\"currentTrackId\":\"b\",\"currentTime\":12.5,\"volume\":0.9,\"historyCursor\":1,"
               "\"playbackHistory\":[\"a\",\"b\"],\"orderedIds\":[\"a\",\"b\",\"c\"],\"tavroState\":null,"
               "\"createdAt\":1.7e+12,\"updatedAt\":1700000000001}");

    // Fields without a value keep their keys and hold null, so the key list does not depend on the
    // record's content.
    PersistedSession empty;
    const auto json = parsed (encodePersistedSession (empty));
    EXPECT_EQ (json.keys(), (Ids { "schemaVersion", "algorithmVersion", "mode", "sourceKey", "currentTrackId",
                                   "currentTime", "volume", "historyCursor", "playbackHistory", "orderedIds",
                                   "tavroState", "createdAt", "updatedAt" }));
    EXPECT_EQ (json.find ("currentTrackId").kind, JsonKind::null);
    EXPECT_EQ (json.find ("mode").text, "single");
}

TEST (PersistedSession, aJourneyRoundTripsThroughItsText)
{
    PlaybackSession session;
    session.startTavro (known, 42, "my-tavro:all");
    // The third step is a skip, so the engine state carries a skipped track through the round trip
    // as well as played ones.
    for (int i = 0; i < 7; ++i)
        session.next (i == 2 ? AdvanceReason::skip : AdvanceReason::ended, session.current());

    const auto stored = session.toPersisted (42.25, 0.75, 1765000000000);
    const auto back = decoded (encodePersistedSession (stored));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->mode, PlaybackMode::tavro);
    EXPECT_EQ (back->sourceKey, "my-tavro:all");
    EXPECT_EQ (back->currentTrackId, stored.currentTrackId);
    EXPECT_EQ (back->currentTime, 42.25);
    EXPECT_EQ (back->volume, 0.75);
    EXPECT_EQ (back->historyCursor, stored.historyCursor);
    EXPECT_EQ (back->playbackHistory, stored.playbackHistory);
    EXPECT_EQ (back->createdAt, 1765000000000);
    EXPECT_EQ (back->tavroState, stored.tavroState);
}

// The stored text is what earlier versions stored and read back, byte for byte:
// odd texts, numbers in both forms, a journey with its engine state and without
// a pick. A journey held for a save on another thread is stored the same.
TEST (PersistedSession, storesTheTextItAlwaysHas)
{
    // The start plus seven steps make eight picks out of five ids: b, c, e, d, a fill the first
    // cycle, then c, d, e open the second. That is why the text below has cycleNumber 2,
    // cyclePlayed 3 and a pool of a and b.
    PlaybackSession walked;
    walked.startTavro (known, 42, "my-tavro:all");
    for (int i = 0; i < 7; ++i)
        walked.next (i == 2 ? AdvanceReason::skip : AdvanceReason::ended, walked.current());

    PersistedSession odd;
    odd.mode = PlaybackMode::ordered;
    odd.sourceKey = std::string ("search:\"q\"\\ \x01\n", 12) + std::string (1, '\0') + "\xc3\xa9";
    odd.currentTime = 1e-7;
    // The sum is not exactly 0.3, so the text needs all 17 digits to give the same double back.
    odd.volume = 0.1 + 0.2;
    // Encoding writes a negative cursor as it stands; bringing it into range is left to decoding.
    odd.historyCursor = -3;
    odd.orderedIds = { "", "a\tb" };
    odd.createdAt = INT64_MIN;
    // This is 2^53 + 1, which a double cannot hold, so the text ends in 992 instead of 993.
    odd.updatedAt = 9007199254740993;

    // Clears the pick inside the engine state only. The record has a currentTrackId of its own,
    // which still says "e" in the expected text while the inner one is null.
    auto stateWithoutPick = walked.toPersisted (0.0, 1.0, 0);
    stateWithoutPick.tavroState->currentTrackId.reset();
    stateWithoutPick.tavroState->phase = 0.30000000000000004;
    stateWithoutPick.tavroState->seed = 4294967295u;
    stateWithoutPick.tavroState->direction = -1;

    // These strings are a storage format, so a difference means that already saved sessions would
    // read or compare differently. The pieces are cut at a fixed width, even inside words, and the
    // compiler joins them.
    const std::pair<PersistedSession, std::string> cases[] = {
        { PersistedSession(),
            "{\"schemaVersion\":1,\"algorithmVersion\":1,\"mode\":\"single\",\"sourceKey\":\"\",\"currentTrackId\":null,\"curren"
            "tTime\":0,\"volume\":0.9,\"historyCursor\":0,\"playbackHistory\":[],\"orderedIds\":[],\"tavroState\":null,\"crea"
            "tedAt\":0,\"updatedAt\":0}" },
        { walked.toPersisted (42.25, 0.75, 1765000000000),
            "{\"schemaVersion\":1,\"algorithmVersion\":1,\"mode\":\"tavro\",\"sourceKey\":\"my-tavro:all\",\"currentTrackId\":\""
            "e\",\"currentTime\":42.25,\"volume\":0.75,\"historyCursor\":7,\"playbackHistory\":[\"b\",\"c\",\"e\",\"d\",\"a\",\"c\",\"d"
            "\",\"e\"],\"orderedIds\":[],\"tavroState\":{\"version\":1,\"seed\":2683257857,\"rngState\":1419586517,\"sourceKey\""
            ":\"my-tavro:all\",\"sourceTrackIds\":[\"a\",\"b\",\"c\",\"d\",\"e\"],\"pool\":[\"a\",\"b\"],\"history\":[\"b\",\"c\",\"e\",\"d\",\""
            "a\",\"c\",\"d\",\"e\"],\"skipped\":[\"e\"],\"previousCycleTail\":[\"a\"],\"currentTrackId\":\"e\",\"phase\":0.88290002587"
            "9809,\"direction\":1,\"fibA\":5,\"fibB\":8,\"bendRemaining\":2,\"cycleNumber\":2,\"cyclePlayed\":3},\"createdAt\":"
            "1.765e+12,\"updatedAt\":1.765e+12}" },
        { odd,
            "{\"schemaVersion\":1,\"algorithmVersion\":1,\"mode\":\"ordered\",\"sourceKey\":\"search:\\\"q\\\"\\\\ \\u0000\xc3" "\xa9" "\",\"curr"
            "entTrackId\":null,\"currentTime\":1e-07,\"volume\":0.30000000000000004,\"historyCursor\":-3,\"playbackHistor"
            "y\":[],\"orderedIds\":[\"\",\"a\\tb\"],\"tavroState\":null,\"createdAt\":-9223372036854775808,\"updatedAt\":900719"
            "9254740992}" },
        { stateWithoutPick,
            "{\"schemaVersion\":1,\"algorithmVersion\":1,\"mode\":\"tavro\",\"sourceKey\":\"my-tavro:all\",\"currentTrackId\":\""
            "e\",\"currentTime\":0,\"volume\":1,\"historyCursor\":7,\"playbackHistory\":[\"b\",\"c\",\"e\",\"d\",\"a\",\"c\",\"d\",\"e\"],"
            "\"orderedIds\":[],\"tavroState\":{\"version\":1,\"seed\":4294967295,\"rngState\":1419586517,\"sourceKey\":\"my-ta"
            "vro:all\",\"sourceTrackIds\":[\"a\",\"b\",\"c\",\"d\",\"e\"],\"pool\":[\"a\",\"b\"],\"history\":[\"b\",\"c\",\"e\",\"d\",\"a\",\"c\","
            "\"d\",\"e\"],\"skipped\":[\"e\"],\"previousCycleTail\":[\"a\"],\"currentTrackId\":null,\"phase\":0.30000000000000004"
            ",\"direction\":-1,\"fibA\":5,\"fibB\":8,\"bendRemaining\":2,\"cycleNumber\":2,\"cyclePlayed\":3},\"createdAt\":0,\""
            "updatedAt\":0}" },
    };

    for (const auto& [session, text] : cases)
        EXPECT_EQ (encodePersistedSession (session), text);

    // Compares with the second case by its index and with the same three arguments, so that entry
    // has to keep its place in the table.
    EXPECT_EQ (encodePersistedSession (walked.hold (42.25, 0.75, 1765000000000)), cases[1].second);
}

TEST (PersistedSession, refusesWhatItCannotResume)
{
    // The last entry is the one that must be accepted, and the loop stops just before it; add
    // further refusals above it. Mode names are matched with their case, and a history of "gone"
    // and 7 counts as empty once filtered.
    const char* const refused[] = {
            "[]",
            "\"journey\"",
            "{\"schemaVersion\":2,\"playbackHistory\":[\"a\"]}",
            "{\"mode\":\"shuffle\",\"playbackHistory\":[\"a\"]}",
            "{\"mode\":\"Tavro\",\"playbackHistory\":[\"a\"]}",
            "{\"mode\":\"tavro\",\"playbackHistory\":[],\"tavroState\":null}",
            "{\"playbackHistory\":[\"gone\",7]}",
            "{\"playbackHistory\":[\"a\"],\"tavroState\":{\"version\":1,\"seed\":1,\"sourceKey\":\"k\","
            "\"sourceTrackIds\":[\"a\"],\"pool\":[]}}", // fine: has a history
    };

    for (size_t i = 0; i + 1 < std::size (refused); ++i)
        EXPECT_FALSE (decoded (refused[i]).has_value()) << refused[i];

    // Checks only that its history is enough to bring a session back, not what becomes of the
    // engine state with its empty pool.
    EXPECT_TRUE (decoded (refused[std::size (refused) - 1]).has_value());

    // A journey whose engine state knows none of its ids any more is dropped, and
    // with it the whole journey when there is no history either.
    EXPECT_FALSE (decoded ("{\"mode\":\"tavro\",\"tavroState\":{\"version\":1,\"seed\":1,\"sourceKey\":\"k\","
                           "\"sourceTrackIds\":[\"x\",\"y\"],\"pool\":[\"x\"]}}").has_value());
}

TEST (PersistedSession, readsItsFieldsByTheirRules)
{
    struct Case { const char* text; double volume, time; };
    // Volume is held to 0 to 1 and time to no less than 0, so 1.7 becomes 1 and -5 becomes 0. A
    // value of the wrong type counts as absent and gives the default, 0.9 or 0.
    const Case cases[] = {
        { "{\"playbackHistory\":[\"a\"],\"volume\":1.7,\"currentTime\":-5}", 1.0, 0.0 },
        { "{\"playbackHistory\":[\"a\"],\"volume\":-0.2,\"currentTime\":3.5}", 0.0, 3.5 },
        { "{\"playbackHistory\":[\"a\"],\"volume\":\"loud\",\"currentTime\":null}", 0.9, 0.0 },
        { "{\"playbackHistory\":[\"a\"]}", 0.9, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto s = decoded (c.text);
        ASSERT_TRUE (s.has_value()) << c.text;
        EXPECT_EQ (s->volume, c.volume) << c.text;
        EXPECT_EQ (s->currentTime, c.time) << c.text;
    }

    // Nearly every field here is damaged in its own way, yet the record is still accepted.
    // Fractions are cut, not rounded (3.9 to 3, 12.9 to 12), and a wrong type falls back to an
    // empty or zero value.
    const auto s = decoded ("{\"schemaVersion\":0,\"algorithmVersion\":3.9,\"mode\":\"ordered\",\"sourceKey\":7,"
                            "\"currentTrackId\":\"gone\",\"playbackHistory\":[\"a\",\"gone\",3,\"b\",\"a\"],"
                            "\"orderedIds\":[\"c\",\"c\",\"gone\"],\"createdAt\":12.9,\"updatedAt\":\"late\","
                            "\"tavroState\":\"broken\"}");
    ASSERT_TRUE (s.has_value());
    EXPECT_EQ (s->schemaVersion, 0);
    EXPECT_EQ (s->algorithmVersion, 3);
    EXPECT_EQ (s->mode, PlaybackMode::ordered);
    EXPECT_EQ (s->sourceKey, "");
    EXPECT_FALSE (s->currentTrackId.has_value());
    // Filtering removes "gone" and the number 3 but keeps the second "a": a history may hold a
    // track more than once, so it must not be reduced to distinct ids.
    EXPECT_EQ (s->playbackHistory, (Ids { "a", "b", "a" }));
    EXPECT_EQ (s->orderedIds, (Ids { "c", "c" }));
    EXPECT_EQ (s->createdAt, 12);
    EXPECT_EQ (s->updatedAt, 0);
    EXPECT_FALSE (s->tavroState.has_value());
    EXPECT_EQ (s->historyCursor, 0);
}

TEST (PersistedSession, theStoredCursorStandsWhenItNamesTheCurrentTrack)
{
    struct Case { const char* what; const char* history; const char* current; int cursor; int64_t expected; };
    // The stored cursor is kept if it points at the current track, as 3 does for b in a, b, a, b.
    // With 2 it points at a, so it moves to 1, where b first stands. If the current track is null
    // or not in the history, the cursor is only brought into range: 12 becomes 2 and -3 becomes 0.
    // In the last case, place 3 of the stored list is place 2 once "gone" is dropped.
    const Case cases[] = {
        { "past the end", "[\"a\",\"b\",\"c\"]", "null", 12, 2 },
        { "negative", "[\"a\",\"b\",\"c\"]", "null", -3, 0 },
        { "past the end, current found", "[\"a\",\"b\",\"c\"]", "\"b\"", 12, 1 },
        { "names the current track", "[\"a\",\"b\",\"a\",\"b\"]", "\"b\"", 3, 3 },
        { "names another track", "[\"a\",\"b\",\"a\",\"b\"]", "\"b\"", 2, 1 },
        { "current not in the history", "[\"a\",\"b\",\"c\"]", "\"d\"", 1, 1 },
        { "unknown ids dropped before it", "[\"gone\",\"a\",\"b\",\"a\"]", "\"a\"", 3, 2 },
    };

    for (const auto& c : cases)
    {
        // The current track is pasted in as raw JSON, which is why the table writes quotes around
        // ids but none around null.
        const auto text = std::string ("{\"mode\":\"ordered\",\"playbackHistory\":") + c.history
                          + ",\"currentTrackId\":" + c.current + ",\"historyCursor\":" + std::to_string (c.cursor) + "}";
        const auto s = decoded (text);
        ASSERT_TRUE (s.has_value()) << c.what;
        EXPECT_EQ (s->historyCursor, c.expected) << c.what;
    }
}

TEST (PersistedSession, aJourneySavedInALaterCycleResumesAtItsOwnCursor)
{
    // Five ids, seed 42: the seventh pick lies in the second cycle, and its track
    // was also heard in the first. The journey resumes there, not back in cycle 1.
    PlaybackSession session;
    session.startTavro (known, 42, "k");
    // The start is pick one at cursor 0, so six steps lead to cursor 6.
    for (int i = 0; i < 6; ++i)
        session.next (AdvanceReason::ended, session.current());

    ASSERT_EQ (session.historyCursor(), 6);
    ASSERT_EQ (session.tavro()->cycleNumber, 2);
    const auto current = *session.current();
    const auto& history = session.playbackHistory();
    // Makes sure the track also stands earlier in the history. Otherwise a search by id would
    // reach 6 as well, and the test could not tell it from a kept cursor.
    ASSERT_NE (std::find (history.begin(), history.end(), current) - history.begin(), 6);

    const auto back = decoded (encodePersistedSession (session.toPersisted (0, 0.9, 0)));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->historyCursor, 6);

    PlaybackSession resumed;
    ASSERT_TRUE (resumed.restore (*back));
    EXPECT_EQ (resumed.current(), current);
    // Both sessions advance side by side for eight picks, enough to finish the second cycle and
    // play through a third. They agree only if the restored engine state carries on exactly where
    // the saved one stood.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (resumed.next (AdvanceReason::ended, resumed.current()),
                   session.next (AdvanceReason::ended, session.current()));
}

TEST (PersistedSession, readingTheStoredTextInOnePassGivesWhatParsingAndDecodingGive)
{
    // A real journey's text, then hand-edited and broken ones: repeated members, lists
    // that are not lists or hold other values, escaped ids, whitespace, and errors at
    // every kind of place, each with the reader's own text and offset.
    PlaybackSession walked;
    ASSERT_TRUE (walked.startTavro ({ "a", "b", "c", "d", "e" }, 11u, "my-tavro:all"));
    for (int i = 0; i < 7; ++i)
        (void) walked.next (i % 3 == 0 ? AdvanceReason::skip : AdvanceReason::ended, walked.current());
    auto stored = walked.toPersisted (12.5, 0.7, 1700000000000);
    // Puts an unknown id into both the history and the pool, so even the text of a real journey
    // needs filtering.
    stored.playbackHistory.insert (stored.playbackHistory.begin() + 1, "gone");
    stored.tavroState->pool.push_back ("gone");

    // Each of the three lists holds an id that the library lacks: z, q and x.
    const std::string state = R"("tavroState":{"version":1,"seed":3,"sourceKey":"k","sourceTrackIds":["a","b","z","c"],)"
                              R"("pool":["b","q","a","c"],"history":["a","x"],"cyclePlayed":1,"currentTrackId":"a"})";
    // The inner brackets are never closed, so this text can only end in an error, and both readers
    // must report the same one.
    const std::string deep = "{\"orderedIds\":[" + std::string (600, '[') + "]}";
    // Lists long enough to be looked up in several batches, ids the library knows and does
    // not know mixed, one escaped; one broken far into its list.
    std::string longList;
    // Two of the seven letters, x and y, are unknown ids. Entry 77 is an escaped b where the
    // pattern would give a, so a reader that skips unescaping or miscounts gives a different list.
    for (int i = 0; i < 150; ++i)
        longList += std::string (i == 0 ? "" : ",") + (i == 77 ? "\"\\u0062\"" : "\"" + std::string (1, "abxcdye"[i % 7]) + "\"");
    // Lists long enough to be read on threads of their own, one with an error far into it.
    const auto manyIds = [] (int count, int brokenAt) {
        // Passing -1 for brokenAt means no error, as no index matches it. Otherwise that entry
        // gets the invalid escape \q.
        std::string list;
        for (int i = 0; i < count; ++i)
            list += std::string (i == 0 ? "" : ",") + (i == brokenAt ? "\"a\\q\"" : i == 99 ? "\"\\u0063\"" : "\"" + std::string (1, "abxcdye"[i % 7]) + "\"");
        return "[" + list + "]";
    };
    // Includes its own brackets; one text below cuts off the first with substr to put a number at
    // the head of the list.
    const auto many = manyIds (5000, -1);
    const auto manyState = R"("tavroState":{"version":1,"seed":2,"sourceKey":"s","sourceTrackIds":)" + many + R"(,"pool":)" + many
                           + R"(,"history":)" + manyIds (6000, -1) + R"(,"cyclePlayed":3000})";
    // The table states no expected results, because the two-step reading supplies them. Where a
    // text has several errors, both ways must name the same one: in the text with breaks at 3000
    // and at 10, the list written second breaks much nearer its own start.
    const std::vector<std::string> texts {
        encodePersistedSession (stored),
        R"({"mode":"tavro","playbackHistory":["a","x",1,null,["b"],{"c":1},"b"],"orderedIds":"a",)" + state + "}",
        R"({"playbackHistory":["a"],"playbackHistory":["b","c"],)" + state + R"(,"tavroState":null})",
        R"({"tavroState":null,"historyCursor":1,)" + state + R"(,"playbackHistory":{"a":"b"},"currentTrackId":"c"})",
        R"({"tavroState":{"version":1,"seed":1,"sourceKey":"s","sourceTrackIds":["a"],"pool":"a"},"playbackHistory":["e"]})",
        R"({"tavroState":{"version":1,"seed":1,"sourceKey":"s","sourceTrackIds":["a"],"sourceTrackIds":["x"],"pool":[]}})",
        R"({"playbackHistory":["\u0061","b\"","\\","\ud83d\ude00","d"],"orderedIds":["\u0065"]})",
        " {\t\"playbackHistory\" : [ \"a\" ,\n\"b\" ] , \"mode\" : \"ordered\" }\r\n",
        R"({"schemaVersion":2,"playbackHistory":["a"]})",
        R"({"mode":"shuffle","playbackHistory":["a"]})",
        "{}", "[\"a\"]", "\"a\"", "12", "null",
        R"({"playbackHistory":["a",]})", R"({"playbackHistory":["a")", R"({"playbackHistory":["a" "b"]})",
        R"({"playbackHistory":["a"],})", R"({"a" 1})", R"({"tavroState":{"pool":[1,2}})", "{} x", "", "  ",
        R"({"playbackHistory":"a})", R"({"playbackHistory":["a\q"]})", R"({"orderedIds":[tru]})", deep,
        R"({"tavroState":{"history":["a"],"pool":["b"})", R"({"tavroState":)",
        R"({"playbackHistory":[)" + longList + R"(],"tavroState":{"version":1,"seed":1,"sourceKey":"s","pool":[)" + longList + "]}}",
        R"({"playbackHistory":[)" + longList + ",\"a\" \"b\"," + longList + "]}",
        "{\"playbackHistory\":" + many + ",\"orderedIds\":" + many + "," + manyState + "}",
        "{\"playbackHistory\":" + many + ",\"playbackHistory\":[\"b\"]," + manyState + R"(,"tavroState":{"version":1,"seed":1,"sourceKey":"s","sourceTrackIds":["a"],"pool":[]}})",
        "{\"playbackHistory\":" + many + ",\"playbackHistory\":" + manyIds (4500, -1) + ",\"orderedIds\":[1," + many.substr (1) + "}",
        "{\"playbackHistory\":" + manyIds (5000, 3000) + ",\"orderedIds\":" + manyIds (5000, 10) + ",\"mode\":tru}",
        "{\"playbackHistory\":" + many + ",\"orderedIds\":" + manyIds (5000, 4000) + "," + manyState + ",}",
    };

    // Joins both outcomes into one text, so a sound but refused record ("no journey / no error")
    // differs from a parse error, and a mismatch prints readably.
    const auto describe = [] (const std::optional<PersistedSession>& journey, const std::optional<std::string>& error) {
        return (journey ? encodePersistedSession (*journey) : std::string ("no journey")) + " / " + error.value_or ("no error");
    };
    for (const auto& text : texts)
    {
        // Cut to 200 characters because some of the texts hold thousands of ids.
        SCOPED_TRACE (text.substr (0, 200));
        std::optional<std::string> parsingError;
        std::optional<PersistedSession> parsedAndDecoded;
        std::string error;
        if (const auto value = parseJson (text, &error))
            parsedAndDecoded = decodePersistedSession (*value, known);
        else
            parsingError = error;

        std::optional<std::string> readingError;
        const auto read = readPersistedSession (text, known, readingError);
        EXPECT_EQ (describe (read, readingError), describe (parsedAndDecoded, parsingError));
    }
}

TEST (PersistedSession, aReadingThatIsAskedToStopGivesUpWithoutAnError)
{
    PersistedSession stored;
    // The list is sized from the reader's own interval between stop checks, so the test still
    // reaches several checks if that constant changes.
    stored.playbackHistory.assign (4 * JsonLimits::valuesBetweenStopChecks, "a");
    const auto text = encodePersistedSession (stored);

    for (const int stopAt : { 1, 2, 3, 4, 5 })
    {
        int asked = 0;
        std::optional<std::string> error;
        // Stopping gives the same pair of results as a valid text that is refused: no session and
        // no error. A caller that must tell them apart has to remember that it asked for the stop.
        EXPECT_FALSE (readPersistedSession (text, known, error, [&] { return ++asked == stopAt; }));
        // An equal count means the reader did not ask again after being told to stop.
        EXPECT_EQ (asked, stopAt);
        EXPECT_FALSE (error.has_value());
    }

    // The same text read without a stop is asked about more than five times, so each stop above
    // came before the reading was done.
    int asked = 0;
    std::optional<std::string> error;
    EXPECT_TRUE (readPersistedSession (text, known, error, [&] { ++asked; return false; }));
    EXPECT_GT (asked, 5);
}

} // namespace
} // namespace tavro
