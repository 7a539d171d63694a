#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The program's own JSON model: a plain value type, a reader that stops at the
// first error, and a writer for compact or indented text. It uses nothing but
// the standard library, logs nothing and throws nothing of its own.
//
// The model lives in namespace tavro because the engine and session records
// there store themselves in it; the services in tavro::app see the same names
// through the using-declarations at the end of this header.
namespace tavro
{

enum class JsonKind : int
{
    null = 0,
    boolean = 1,
    number = 2,
    string = 3,
    array = 4,
    object = 5
};

/** One JSON value. Only the field that belongs to `kind` is meaningful; the
    others stay zero or empty. Every number is a double, integers included.
    Objects keep their members in insertion order and hold each key once.

    Values are plain data: a value is used by one thread at a time. The shared
    null that lookups return on a miss is read-only and may be read from any
    thread.
*/
struct JsonValue
{
    using Member = std::pair<std::string, JsonValue>;

    JsonKind kind = JsonKind::null;
    bool boolean = false;
    double number = 0.0;
    std::string text;                // the bytes of a string; any byte may occur, NUL included
    std::vector<JsonValue> elements; // array elements, in order
    std::vector<Member> members;     // object members, in insertion order

    constexpr JsonValue() = default;
    JsonValue (bool value);
    JsonValue (int value);
    JsonValue (uint32_t value);
    JsonValue (int64_t value);  // beyond 2^53 precision is lost
    JsonValue (double value);
    JsonValue (const char* value); // a null pointer gives the empty string
    JsonValue (std::string value);

    static JsonValue array();
    static JsonValue object();

    /** Turns a non-object into an empty object first, then replaces the value
        of the member with exactly this key where it stands, or appends one. */
    void set (std::string key, JsonValue value);

    /** Turns a non-array into an empty array first, then appends. */
    void push_back (JsonValue element);

    /** The value of the first member with exactly this key; the shared null
        when this is not an object or has no such member. */
    const JsonValue& find (std::string_view key) const;
    bool contains (std::string_view key) const;

    /** The element at index; the shared null when this is not an array or the
        index is out of range. */
    const JsonValue& at (size_t index) const;

    /** Element count of an array, member count of an object, 0 otherwise. */
    size_t size() const;
    std::vector<std::string> keys() const;

    bool isString() const { return kind == JsonKind::string; }

    // The accessors convert nothing beyond what each one says and never fail:
    // a value of another kind gives the fallback.
    std::string asString (const std::string& fallback = {}) const;
    double asDouble (double fallback = 0.0) const;

    /** A finite number truncated toward zero; the fallback for non-numbers,
        NaN, infinities and numbers outside the range of int64. */
    int64_t asInt64 (int64_t fallback = 0) const;

    /** A finite number truncated toward zero and reduced modulo 2^32 (so -1
        gives 4294967295); the fallback for non-numbers and non-finite ones. */
    uint32_t asUInt32 (uint32_t fallback = 0) const;

    /** A boolean's value; for a number, true unless it equals 0 (NaN is true). */
    bool asBool (bool fallback = false) const;

    /** The texts of the string elements of an array, others skipped. */
    std::vector<std::string> asStringArray() const;

    /** The text of this value: compact when indent is 0 or less, otherwise one
        element or member per line indented by indent spaces per level. */
    std::string dump (int indent = 0) const;
    void write (std::string& out, int indent, int depth) const;
};

JsonValue stringArrayToJson (const std::vector<std::string>& texts);

/** Appends one quoted string with control bytes, '"' and '\' escaped; every
    other byte (UTF-8 sequences included) goes out unchanged. */
void writeJsonString (std::string& out, std::string_view text);

/** Appends the shortest text that reads back to exactly this double, in plain
    or exponent form, whichever is shorter; NaN and infinities become null. */
void writeJsonNumber (std::string& out, double value);

/** Appends exactly what stringArrayToJson (texts).dump() gives, without
    building the value: the compact array of the texts as strings. */
void writeJsonStringArray (std::string& out, const std::vector<std::string>& texts);

/** Appends a member's key and its colon, as a compact dump writes them: the
    value follows, and a comma before every member but the first. */
void writeJsonKey (std::string& out, std::string_view key, bool first);

/** What one parse may build. The defaults bound only the nesting depth (so
    that no document exhausts the stack); a reader of text from strangers
    bounds the number of values too, which bounds the memory and time a
    document can cost whatever its shape. */
struct JsonLimits
{
    static constexpr int defaultMaximumDepth = 512;
    // Values begun between two looks at shouldStop: a few hundred microseconds of reading.
    static constexpr size_t valuesBetweenStopChecks = 4096;

    size_t maximumValues = SIZE_MAX; // every value counts, containers included
    int maximumDepth = defaultMaximumDepth;
    // Asked every valuesBetweenStopChecks values, when set, by a reader whose document
    // may stop being wanted (a journey of megabytes read while the player quits): true
    // gives up the parse with "parse stopped at offset ".
    std::function<bool()> shouldStop;
};

/** The state of one parse: the text, its length, the current byte offset and
    the nesting depth. Each rule fills `out` and returns true, or puts the
    error text into `error` and returns false, which stops the whole parse.
    The members of objects are gathered on a stack that the whole parse
    shares and moved into a vector of their exact size when the object
    closes, so that a document of many small objects does not regrow a
    vector per member. */
struct JsonReader
{
    // Nesting deeper than this is refused by default, so that a hostile
    // document cannot exhaust the stack.
    static constexpr int maximumDepth = JsonLimits::defaultMaximumDepth;

    const char* data = nullptr;
    size_t length = 0;
    size_t offset = 0;
    int depth = 0;
    JsonLimits limits;
    size_t values = 0; // values begun so far
    std::string error;

    // Called with each key of an object that a key read after it is compared with, to find a
    // repeated key: in a large object, whose keys are indexed, about once a key however the keys
    // were chosen. Empty unless the caller wants to watch the lookups at work.
    std::function<void (std::string_view key)> onKeyCompared;

    bool parseDocument (JsonValue& out);
    bool parseValue (JsonValue& out);
    bool parseNumber (JsonValue& out);
    bool parseString (std::string& out);
    bool parseArray (JsonValue& out);
    bool parseObject (JsonValue& out);

    // For a reader that walks a document of a known shape by these same rules
    // (and errors): what every value does first (the end of the text, the
    // count of values and the stop request), the whitespace between tokens,
    // and a failure at an offset.
    bool beginValue();
    void skipWhitespace();
    bool failAt (const char* message, size_t at);

private:
    std::vector<JsonValue::Member> memberStack;

    bool literalFollows (std::string_view literal) const;
    bool fail (const char* message);
};

/** The value, or an empty optional with the error text put in *error (when
    error is not null; on success it is left untouched). Structural errors
    name the byte offset, and so do the limits' ("nesting too deep at offset ",
    "too many values at offset ", "parse stopped at offset "). */
std::optional<JsonValue> parseJson (std::string_view text, std::string* error = nullptr, const JsonLimits& limits = {});

/** Reads the whole file and parses it; "cannot open " + path when the file
    cannot be read. */
std::optional<JsonValue> parseJsonFile (const std::string& path, std::string* error = nullptr);

namespace app
{
    using tavro::JsonKind;
    using tavro::JsonLimits;
    using tavro::JsonReader;
    using tavro::JsonValue;
    using tavro::parseJson;
    using tavro::parseJsonFile;
    using tavro::stringArrayToJson;
    using tavro::writeJsonNumber;
    using tavro::writeJsonString;
    using tavro::writeJsonStringArray;
} // namespace app

} // namespace tavro
