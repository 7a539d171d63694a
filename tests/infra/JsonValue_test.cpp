/*
 * Pins down how JSON text becomes a JsonValue tree and how that tree is written back, including
 * the exact error texts and byte offsets a failed parse gives. Most tests go through parseOk or
 * parseError, which record whether the parse succeeded and hand back the value or the message.
 * Results are often compared as dump() text, so many reader tests also depend on the writer. The
 * colliding-key test drives JsonReader directly, because it counts key comparisons through a hook
 * on the reader.
 */
#include "core/infra/JsonValue.h"
#include "link/HostileMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

using tavro::JsonKind;
using tavro::JsonValue;
using tavro::parseJson;

namespace
{
    std::string parseError (std::string_view text)
    {
        // The seed makes a failed parse that leaves the message unwritten show up as "untouched"
        // in the caller's comparison.
        std::string error = "untouched";
        const auto value = parseJson (text, &error);
        EXPECT_FALSE (value.has_value()) << "parsed: " << text;
        return error;
    }

    std::string key (int i)
    {
        std::string k = "k";
        k += std::to_string (i);
        return k;
    }

    // A failed parse is recorded as a non-fatal failure with its message, and the caller gets a
    // null value instead of an empty optional. The test then carries on, so its later comparisons
    // may fail too.
    JsonValue parseOk (std::string_view text)
    {
        std::string error;
        auto value = parseJson (text, &error);
        EXPECT_TRUE (value.has_value()) << text << " -> " << error;
        return value.value_or (JsonValue());
    }
} // namespace

TEST (JsonReader, ReportsEachErrorWithItsTextAndByteOffset)
{
    // Offsets are zero-based and come after skipped whitespace: in {"a" 1} the colon is missed at
    // the 1, byte 5. Input that ends where a value must start gives no offset, but "[1" does,
    // because a separator was due at byte 2. Literals match whole or fail at their first byte, so
    // "tru" fails at 0 while "truex" reads true and trips over the x at 4. A leading '+' or 'e'
    // counts as the start of a number, and string errors carry no offset.
    const struct { const char* text; const char* error; } cases[] = {
        { "", "unexpected end of input" },
        { " \t\r\n", "unexpected end of input" },
        { "x", "unexpected character at offset 0" },
        { "{} x", "unexpected trailing content at offset 3" },
        { "{", "expected string at offset 1" },
        { "[", "unexpected end of input" },
        { "[1", "expected ',' or ']' at offset 2" },
        { "[1,]", "unexpected character at offset 3" },
        { "[1 2]", "expected ',' or ']' at offset 3" },
        { "{\"a\" 1}", "expected ':' at offset 5" },
        { "{\"a\":1,}", "expected string at offset 7" },
        { "{\"a\":1", "expected ',' or '}' at offset 6" },
        { "{\"a\":1 \"b\":2}", "expected ',' or '}' at offset 7" },
        { "tru", "unexpected character at offset 0" },
        { "nul", "unexpected character at offset 0" },
        { "truex", "unexpected trailing content at offset 4" },
        { "True", "unexpected character at offset 0" },
        { "+1", "invalid number at offset 0" },
        { "-", "invalid number at offset 0" },
        { "1e999", "invalid number at offset 0" },
        { "[1, e5]", "invalid number at offset 4" },
        { "NaN", "unexpected character at offset 0" },
        { "\xEF\xBB\xBF{}", "unexpected character at offset 0" },
        { "\"abc", "unterminated string" },
        { "\"abc\\", "unterminated string" },
        { "\"\\x\"", "invalid escape sequence" },
        { "\"\\u12\"", "truncated \\u escape" },
        { "\"\\u", "truncated \\u escape" },
        { "\"\\uzzzz\"", "invalid \\u escape" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseError (c.text), c.error) << "text: " << c.text;
}

TEST (JsonReader, LeavesTheErrorUntouchedOnSuccessAndAcceptsANullErrorPointer)
{
    std::string error = "before";
    ASSERT_TRUE (parseJson ("[true,false,null]", &error).has_value());
    EXPECT_EQ (error, "before");
    // The input has to fail here, since only the failing path has a message to write through the
    // pointer.
    EXPECT_FALSE (parseJson ("[", nullptr).has_value());
}

TEST (JsonReader, ReadsNumbersByTheirLongestAcceptedPrefix)
{
    // The rest of a number-like run is swallowed, not reported as trailing content: "1.2.3" reads
    // as 1.2 and "1-2" as 1, and both parses succeed. 4294967297 is 2^32 + 1, which would come
    // back as 1 if it passed through 32 bits.
    const struct { const char* text; double value; } cases[] = {
        { "0", 0.0 }, { "007", 7.0 }, { ".5", 0.5 }, { "5.", 5.0 }, { "1.2.3", 1.2 },
        { "12e", 12.0 }, { "1-2", 1.0 }, { "-2.5E2", -250.0 }, { "1e-3", 0.001 },
        { "4294967297", 4294967297.0 },
    };
    for (const auto& c : cases)
    {
        const auto v = parseOk (c.text);
        EXPECT_EQ (v.kind, JsonKind::number) << c.text;
        EXPECT_EQ (v.number, c.value) << c.text;
    }

    // -0.0 == 0.0 holds, so an equality check cannot see a lost sign; signbit and the dumped text
    // can.
    const auto negativeZero = parseOk ("-0");
    EXPECT_TRUE (std::signbit (negativeZero.number));
    EXPECT_EQ (negativeZero.dump(), "-0");
}

TEST (JsonReader, DecodesEscapesAndKeepsRawBytes)
{
    // The raw string literals keep the backslashes for the parser to decode; the expected side
    // uses ordinary C++ escapes.
    EXPECT_EQ (parseOk (R"("\"\\\/\b\f\n\r\t")").text, "\"\\/\b\f\n\r\t");
    EXPECT_EQ (parseOk (R"("\u00e9")").text, "\xC3\xA9");
    EXPECT_EQ (parseOk (R"("\u00E9")").text, "\xC3\xA9");
    EXPECT_EQ (parseOk (R"("\u41zz!")").text, "A!");
    EXPECT_EQ (parseOk (R"("\u20ac")").text, "\xE2\x82\xAC");
    // The expected string is built by length, because a "\0" literal would compare as an empty
    // string.
    EXPECT_EQ (parseOk (R"("\u0000")").text, std::string (1, '\0'));
    // Unescaped control bytes and 0xFF, which is never valid in UTF-8, are accepted and kept as
    // they are.
    EXPECT_EQ (parseOk ("\"a\tb\nc\x01\xFF\"").text, "a\tb\nc\x01\xFF");
}

TEST (JsonReader, JoinsASurrogatePairIntoOneFourByteCharacterAndKeepsLoneHalves)
{
    // U+1F600 as valid UTF-8.
    EXPECT_EQ (parseOk (R"("\ud83d\ude00")").text, "\xF0\x9F\x98\x80");
    // The pair is joined as 0x10000 + (0xD83D - 0xD800) * 0x400 + (0xDE00 - 0xDC00) = 0x1F600. The
    // letters on both sides show that exactly the two escapes are consumed.
    EXPECT_EQ (parseOk (R"("x\uD83D\uDE00y")").text, "x\xF0\x9F\x98\x80y");
    // Halves that do not form a pair are written one by one as three bytes.
    EXPECT_EQ (parseOk (R"("\ud83d")").text, "\xED\xA0\xBD");
    EXPECT_EQ (parseOk (R"("\ude00")").text, "\xED\xB8\x80");
    EXPECT_EQ (parseOk (R"("\ud83dx")").text, "\xED\xA0\xBDx");
    // The expected literal is split because 'A' is a hex digit and would otherwise be read as part
    // of \xBD.
    EXPECT_EQ (parseOk (R"("\ud83d\u0041")").text, "\xED\xA0\xBD" "A");
    // Order matters: a low half followed by a high half is not a pair, so each is written
    // separately.
    EXPECT_EQ (parseOk (R"("\ude00\ud83d")").text, "\xED\xB8\x80\xED\xA0\xBD");
    // A second escape that is cut short fails the whole parse; the reader does not fall back to
    // keeping the lone high half.
    EXPECT_EQ (parseError (R"("\ud83d\ude)"), "truncated \\u escape");
}

TEST (JsonReader, KeepsTheFirstPositionAndLastValueOfARepeatedKey)
{
    const auto v = parseOk (R"({"a":1,"b":2,"a":3})");
    ASSERT_EQ (v.size(), 2u);
    EXPECT_EQ (v.keys(), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ (v.find ("a").asDouble(), 3.0);
    EXPECT_EQ (v.dump(), R"({"a":3,"b":2})");
}

TEST (JsonReader, HandlesRepeatedKeysInObjectsWithManyMembers)
{
    // Enough members that repeated keys are found through the index.
    std::string text = "{";
    const int count = 5000;
    for (int i = 0; i < count; ++i)
    {
        text += '"';
        text += key (i);
        text += "\":";
        text += std::to_string (i);
        text += ',';
    }
    // Every seventh key comes again with -1, k0 among them. k0 then appears a third time below, so
    // its final value must be "last".
    for (int i = 0; i < count; i += 7)
    {
        text += '"';
        text += key (i);
        text += "\":-1,";
    }
    text += "\"k0\":\"last\",\"tail\":true}";

    const auto v = parseOk (text);
    // The repeats add no members: 5000 distinct keys plus "tail".
    ASSERT_EQ (v.size(), (size_t) count + 1);
    EXPECT_EQ (v.members[0].first, "k0");
    EXPECT_EQ (v.members[0].second.asString(), "last");
    // Starts at 1 because k0 now holds a string. A repeated key must keep its first position, so
    // member i is still key i.
    for (int i = 1; i < count; ++i)
    {
        ASSERT_EQ (v.members[(size_t) i].first, key (i));
        EXPECT_EQ (v.members[(size_t) i].second.asDouble(), i % 7 == 0 ? -1.0 : (double) i);
    }
    EXPECT_EQ (v.members.back().first, "tail");

    // Objects inside a large object gather their members on the same stack as
    // the outer one: each must keep only its own members and repeated keys.
    std::string nested = "{";
    for (int o = 0; o < 40; ++o)
    {
        nested.append ("\"o").append (std::to_string (o)).append ("\":{");
        for (int i = 0; i < 20; ++i)
            nested.append ("\"i").append (std::to_string (i)).append ("\":").append (std::to_string (o * 100 + i)).append (",");
        nested.append (R"("i3":"again","deep":{"i3":[{"x":1,"x":2}]}},)");
    }
    // The trailing comma left by the loop makes room for this repeat of "o5". It replaces the
    // earlier object as a whole, without merging members, which is why the check below expects
    // just {"r":1}.
    nested.append (R"("o5":{"r":1}})");

    const auto n = parseOk (nested);
    ASSERT_EQ (n.size(), 40u);
    for (int o = 0; o < 40; ++o)
    {
        const auto& inner = n.members[(size_t) o].second;
        ASSERT_EQ (n.members[(size_t) o].first, std::string ("o").append (std::to_string (o)));
        if (o == 5)
        {
            EXPECT_EQ (inner.dump(), R"({"r":1})");
            continue;
        }
        // i0 to i19 make 20 members and "deep" is the 21st. The second "i3" overwrites the one at
        // index 3, and the "i3" inside "deep" must not be mistaken for it.
        ASSERT_EQ (inner.size(), 21u);
        EXPECT_EQ (inner.members[3].second.asString(), "again");
        EXPECT_EQ (inner.members[19].second.asDouble(), o * 100 + 19.0);
        EXPECT_EQ (inner.find ("deep").dump(), R"({"i3":[{"x":2}]})");
    }
}

TEST (JsonReader, LimitsNestingDepthWithAnOffset)
{
    const int limit = tavro::JsonReader::maximumDepth;
    const std::string deepest = std::string ((size_t) limit, '[') + std::string ((size_t) limit, ']');
    EXPECT_EQ (parseOk (deepest).kind, JsonKind::array);

    const std::string tooDeep = std::string ((size_t) limit + 1, '[') + std::string ((size_t) limit + 1, ']');
    // With zero-based offsets, the first bracket beyond the limit sits at byte `limit`.
    EXPECT_EQ (parseError (tooDeep), "nesting too deep at offset " + std::to_string (limit));

    // Each opening {"a": is five bytes, so the object one level too deep starts at limit * 5. The
    // text is never closed, which means the depth error has to be raised before the end of input
    // is noticed.
    std::string objects;
    for (int i = 0; i <= limit; ++i)
        objects += "{\"a\":";
    EXPECT_EQ (parseError (objects), "nesting too deep at offset " + std::to_string (limit * 5));

    // A hostile document far deeper than any stack can take is refused, not a crash.
    EXPECT_FALSE (parseJson (std::string (1'000'000, '['), nullptr).has_value());
}

TEST (JsonReader, LimitsRefuseTheFirstValueOrLevelBeyondThemAndTheDefaultsKeepResults)
{
    struct Case
    {
        const char* text;
        size_t maximumValues;
        int maximumDepth;
        const char* error; // empty when the text parses
    };

    // Containers count as values and keys do not, so [1,2,3] is four values; with a maximum of
    // three, the last element is refused at byte 5. Only arrays and objects use up depth: a bare
    // string parses at depth 0, while "[]" does not.
    const Case cases[] = {
        { "[1,2,3]", 4, 8, "" },
        { "[1,2,3]", 3, 8, "too many values at offset 5" },
        { R"({"a":{"b":[true]}})", 4, 3, "" },
        { R"({"a":{"b":[true]}})", 3, 3, "too many values at offset 11" },
        { R"({"a":{"b":[true]}})", 4, 2, "nesting too deep at offset 10" },
        { R"("only")", 1, 0, "" },
        { "[]", 1, 0, "nesting too deep at offset 0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        tavro::JsonLimits limits;
        limits.maximumValues = c.maximumValues;
        limits.maximumDepth = c.maximumDepth;
        // Starts empty and stays so on success, which lets the same comparison serve the cases
        // that expect no error.
        std::string error;
        const auto value = parseJson (c.text, &error, limits);
        EXPECT_EQ (value.has_value(), *c.error == 0);
        EXPECT_EQ (error, c.error);
        // Limits that are not exceeded must not change the result, so it is compared with a parse
        // under the default limits.
        if (value.has_value())
            EXPECT_EQ (value->dump(), parseOk (c.text).dump());
    }
}

TEST (JsonReader, KeysChosenToShareTheStandardHashDoNotPileUpInTheIndex)
{
    // Every key here has the same std::hash: an index built on it visits a
    // slot for every earlier key at each lookup, n * n / 2 in all.
    constexpr int count = 4000;
    std::string text = "{";
    const auto firstHash = std::hash<std::string_view> {} (tavro::test::hostile::collidingKey (0));
    for (int i = 0; i < count; ++i)
    {
        const auto k = tavro::test::hostile::collidingKey ((uint64_t) i);
        // Guards the premise of the test. With a standard library whose hash spreads these keys,
        // the count below would be low whatever the index did, and the test would prove nothing.
        ASSERT_EQ (std::hash<std::string_view> {} (k), firstHash) << "the keys do not collide under this library's hash";
        text += (i > 0 ? ",\"" : "\"") + tavro::test::hostile::escaped (k) + "\":" + std::to_string (i);
    }
    // And each key again, so that every lookup of an existing key is made too.
    for (int i = 0; i < count; ++i)
        text += ",\"" + tavro::test::hostile::escaped (tavro::test::hostile::collidingKey ((uint64_t) i)) + "\":-1";
    text += "}";

    tavro::JsonReader reader;
    // The reader is given a pointer into text, so text must stay alive and unchanged until
    // parseDocument returns.
    reader.data = text.data();
    reader.length = text.size();
    size_t keysCompared = 0;
    reader.onKeyCompared = [&keysCompared] (std::string_view) { ++keysCompared; };
    JsonValue value;
    ASSERT_TRUE (reader.parseDocument (value)) << reader.error;
    ASSERT_EQ (value.size(), (size_t) count);
    EXPECT_EQ (value.members[17].first, tavro::test::hostile::collidingKey (17));
    // The second pass wrote -1 over the original 17, so the repeated key was found and no second
    // member was added.
    EXPECT_EQ (value.members[17].second.asDouble(), -1.0);

    // Linear probing at most half full: a couple of slots a key on average,
    // rebuilds included; colliding keys would take about 16 million.
    EXPECT_LT (keysCompared, (size_t) count * 20);
}

TEST (JsonValue, BuildsWithSetAndPushBackReplacingOtherKinds)
{
    JsonValue v = JsonValue::array();
    // Setting a member on an array turns it into an object and drops the 1. The push_back further
    // down does the reverse and drops both members.
    v.push_back (1);
    v.set ("x", true);
    EXPECT_EQ (v.dump(), R"({"x":true})");
    v.set ("y", "text");
    // Setting a null value keeps the member and its position; it does not remove the key.
    v.set ("x", JsonValue());
    EXPECT_EQ (v.dump(), R"({"x":null,"y":"text"})");
    v.push_back (JsonValue::object());
    EXPECT_EQ (v.dump(), "[{}]");

    EXPECT_EQ (JsonValue ((const char*) nullptr).kind, JsonKind::string);
    EXPECT_EQ (JsonValue ((const char*) nullptr).text, "");
    // 2^53 + 1 has no exact double, so the conversion rounds it to 2^53.
    EXPECT_EQ (JsonValue ((int64_t) 9007199254740993).number, 9007199254740992.0);
    EXPECT_EQ (tavro::stringArrayToJson ({ "a", "b" }).dump(), R"(["a","b"])");
}

TEST (JsonValue, LookupsMissWithTheSharedNullOnAnyInput)
{
    const auto v = parseOk (R"({"a":{"b":[10,"x"]}})");
    EXPECT_EQ (v.find ("a").find ("b").at (0).asDouble(), 10.0);
    EXPECT_EQ (v.find ("a").find ("b").at (1).asString(), "x");
    // Compares addresses: every miss, even on a temporary, refers to the same null object. That is
    // what lets lookups be chained without a check at each step.
    EXPECT_EQ (&v.find ("zz").find ("b").at (7), &JsonValue().find ("q"));
    EXPECT_EQ (v.find ("a").at (0).kind, JsonKind::null);
    EXPECT_EQ (v.find ("a").find ("b").at (2).kind, JsonKind::null);
    EXPECT_TRUE (v.contains ("a"));
    EXPECT_FALSE (v.contains ("A"));
    // An array index is not a key, and below, size() counts elements or members, so a string has
    // size 0 whatever its length.
    EXPECT_FALSE (v.find ("a").find ("b").contains ("0"));
    EXPECT_EQ (JsonValue ("text").size(), 0u);
    EXPECT_TRUE (JsonValue (3).keys().empty());
}

TEST (JsonValue, AccessorsGiveTheFallbackForOtherKindsAndNeverOverflow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // asUInt32 drops the fraction and wraps modulo 2^32: -4294967297.5 becomes -4294967297, then
    // 4294967295. 1e300 is a multiple of 2^32 and gives 0. The fallback is used for NaN,
    // infinities and other kinds.
    EXPECT_EQ (JsonValue (-1).asUInt32 (7), 4294967295u);
    EXPECT_EQ (JsonValue (4294967296.7).asUInt32 (7), 0u);
    EXPECT_EQ (JsonValue (4294967297.0).asUInt32 (7), 1u);
    EXPECT_EQ (JsonValue (-4294967297.5).asUInt32 (7), 4294967295u);
    EXPECT_EQ (JsonValue (1e300).asUInt32 (7), 0u);
    // This is 2^64 + 12288. Doubles just above 2^64 are 4096 apart, so the sum is exact, and the
    // wrap has to cope with a value that no 64-bit integer can hold.
    EXPECT_EQ (JsonValue (1.8446744073709552e19 + 4096.0 * 3).asUInt32 (7), 12288u);
    EXPECT_EQ (JsonValue (nan).asUInt32 (7), 7u);
    EXPECT_EQ (JsonValue (-inf).asUInt32 (7), 7u);
    EXPECT_EQ (JsonValue ("5").asUInt32 (7), 7u);

    // asInt64 also truncates towards zero but does not wrap: out-of-range values give the
    // fallback. -2^63 is the lowest value that fits, whereas +2^63 is one past the highest.
    EXPECT_EQ (JsonValue (-2.9).asInt64 (5), -2);
    EXPECT_EQ (JsonValue (9.2e18).asInt64 (5), 9200000000000000000);
    EXPECT_EQ (JsonValue (-9223372036854775808.0).asInt64 (5), std::numeric_limits<int64_t>::min());
    EXPECT_EQ (JsonValue (9223372036854775808.0).asInt64 (5), 5);
    EXPECT_EQ (JsonValue (-1e300).asInt64 (5), 5);
    EXPECT_EQ (JsonValue (inf).asInt64 (5), 5);
    EXPECT_EQ (JsonValue (nan).asInt64 (5), 5);
    EXPECT_EQ (JsonValue (true).asInt64 (5), 5);

    EXPECT_TRUE (JsonValue (0.5).asBool (false));
    EXPECT_FALSE (JsonValue (0).asBool (true));
    EXPECT_FALSE (JsonValue (-0.0).asBool (true));
    // NaN is not equal to zero, so it counts as true. The string "false" in the next check is not
    // interpreted; its true is the fallback.
    EXPECT_TRUE (JsonValue (nan).asBool (false));
    EXPECT_TRUE (JsonValue ("false").asBool (true));
    EXPECT_EQ (JsonValue (true).asDouble (4.0), 4.0);
    EXPECT_EQ (JsonValue (12).asString ("fb"), "fb");
    EXPECT_EQ (parseOk (R"(["a",1,null,"b",["c"]])").asStringArray(), (std::vector<std::string> { "a", "b" }));
    EXPECT_TRUE (JsonValue ("a").asStringArray().empty());
}

TEST (JsonWriter, WritesNumbersInTheirShortestForm)
{
    // The exponent form is used only when it is shorter: 100000 becomes "1e+05", but 180000 stays
    // because "1.8e+05" is longer, and on a tie such as 0.001 the plain form wins. JSON has no NaN
    // or infinity, so both are written as null.
    const struct { double value; const char* text; } cases[] = {
        { 3, "3" }, { 0.25, "0.25" }, { 100, "100" }, { 0.001, "0.001" }, { 100000, "1e+05" },
        { 180000, "180000" }, { 1000000, "1e+06" }, { 0.0001, "1e-04" }, { 1.73e12, "1.73e+12" },
        { -0.0, "-0" }, { -1.5, "-1.5" }, { 0.1 + 0.2, "0.30000000000000004" }, { 1e300, "1e+300" },
        { 4294967295.0, "4294967295" }, { 1734000000000.0, "1.734e+12" }, { 1734000000001.0, "1734000000001" }, { 5e-324, "5e-324" },
        { std::numeric_limits<double>::quiet_NaN(), "null" }, { -std::numeric_limits<double>::infinity(), "null" },
    };
    for (const auto& c : cases)
    {
        std::string out;
        tavro::writeJsonNumber (out, c.value);
        EXPECT_EQ (out, c.text);
        // Non-finite values were written as null and cannot be read back as numbers.
        if (std::isfinite (c.value))
        {
            EXPECT_EQ (parseOk (out).number, c.value) << out;
        }
    }
}

TEST (JsonWriter, EscapesOnlyQuotesBackslashesAndControlBytes)
{
    // The zero byte is appended separately because constructing the string from a literal would
    // stop at it.
    const std::string text = std::string ("q\"b\\s/\b\f\n\r\t\x01\x1F\x7F\xC3\xA9") + '\0';
    std::string out;
    tavro::writeJsonString (out, text);
    EXPECT_EQ (out, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7F\xC3\xA9\\u0000\"");
    EXPECT_EQ (parseOk (out).text, text);
}

TEST (JsonWriter, IndentsNestedValuesAndKeepsEmptyOnesShort)
{
    const auto v = parseOk (R"({"a":[1,2],"b":{}})");
    EXPECT_EQ (v.dump (2), "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
    EXPECT_EQ (v.dump (0), R"({"a":[1,2],"b":{}})");
    // A negative indent gives the same compact text as zero.
    EXPECT_EQ (v.dump (-3), R"({"a":[1,2],"b":{}})");
    EXPECT_EQ (parseOk ("[[],{}]").dump (1), "[\n [],\n {}\n]");
    EXPECT_EQ (JsonValue (true).dump (4), "true");
}

TEST (JsonWriter, RoundTripsADocumentThroughTextUnchanged)
{
    const std::string text = R"({"version":1,"name":"caf\u00e9 \"x\"","list":["a","b",[]],"n":-0.5,"e":1e+20,"t":true,"f":false,"z":null,"o":{"k":{}}})";
    const auto v = parseOk (text);
    const auto again = parseOk (v.dump());
    EXPECT_EQ (again.dump(), v.dump());
    EXPECT_EQ (parseOk (v.dump (3)).dump(), v.dump());
    EXPECT_EQ (v.find ("name").asString(), "caf\xC3\xA9 \"x\"");
}

TEST (JsonReader, ReadsAFileOrNamesThePathItCannotOpen)
{
    const std::string path = ::testing::TempDir() + "json_reader_test.json";
    {
        std::FILE* f = std::fopen (path.c_str(), "wb");
        ASSERT_NE (f, nullptr);
        std::fputs ("{\"a\": [1, 2]}\n", f);
        // Closing flushes the buffered text to disk, so it has to happen before the file is
        // parsed.
        std::fclose (f);
    }
    std::string error;
    const auto v = tavro::parseJsonFile (path, &error);
    ASSERT_TRUE (v.has_value()) << error;
    EXPECT_EQ (v->find ("a").size(), 2u);
    std::remove (path.c_str());

    // The parent folders are not expected to exist, so the open fails, and the message must repeat
    // the path in full.
    const std::string missing = ::testing::TempDir() + "no/such/file.json";
    EXPECT_FALSE (tavro::parseJsonFile (missing, &error).has_value());
    EXPECT_EQ (error, "cannot open " + missing);
}
