/*
 * Pins down how raw tag text becomes the values in EmbeddedTags: blanks are trimmed, the first
 * usable value fills an optional field, a number is cut from mixed text, and bytes that are not
 * UTF-8 are replaced. The cases keep an absent field apart from one that holds an empty string,
 * since the second counts as a tag. The tests share no state.
 */
#include "core/library/EmbeddedTags.h"
#include "core/library/ExtractedMetadata.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace std::string_literals;

TEST (TagText, trimRemovesTheFiveBlankCharactersFromBothEndsOnly)
{
    EXPECT_EQ (trimTagText (" \t\r\n\0Title \0 x\0\n"s), "Title \0 x"s);
    EXPECT_EQ (trimTagText ("  \0\0  \0"s), "");
    EXPECT_EQ (trimTagText (""), "");
    // The literal is split because the letter a is a hex digit and would otherwise join the \xA0
    // escape.
    EXPECT_EQ (trimTagText ("\xC2\xA0" "a"), "\xC2\xA0" "a"); // no-break space is not trimmed
}

TEST (TagText, setTextIfAbsentKeepsTheFirstNonBlankValue)
{
    std::optional<std::string> field;
    setTextIfAbsent (field, " \0 "s);
    EXPECT_FALSE (field.has_value());
    setTextIfAbsent (field, "  First ");
    EXPECT_EQ (field, "First");
    setTextIfAbsent (field, "Second");
    EXPECT_EQ (field, "First");

    // A field that holds an empty string already has a value, so presence decides here and not the
    // length of the text.
    std::optional<std::string> presentButEmpty = std::string();
    setTextIfAbsent (presentButEmpty, "Later");
    EXPECT_EQ (presentButEmpty, "");
}

TEST (TagText, parseLeadingIntTakesTheFirstRunOfDigits)
{
    // Signs, brackets, blanks and non-ASCII bytes before the digits are passed over, but a letter
    // there gives no value. The limit is the value and not the digit count: twenty digits with
    // leading zeros give 42, while 2147483648, one above the largest 32-bit int, gives nothing
    // instead of a clamped number.
    const std::pair<std::string, std::optional<int>> table[] = {
        { "3/12", 3 },
        { "(12)", 12 },
        { "-5", 5 },
        { "2024-05-01", 2024 },
        { "  07 ", 7 },
        { "#9", 9 },
        { "\xC3\xA9 4", 4 },
        { "128.5", 128 },
        { "2147483647", 2147483647 },
        { "00000000000000000042", 42 },
        { "Track 5", std::nullopt },
        { "x", std::nullopt },
        { "", std::nullopt },
        { " - ", std::nullopt },
        { "2147483648", std::nullopt },
        { "99999999999999999999999", std::nullopt },
    };
    for (const auto& [text, expected] : table)
        EXPECT_EQ (parseLeadingInt (text), expected) << '"' << text << '"';
}

TEST (TagText, hasAnyTagSeesEveryField)
{
    EXPECT_FALSE (hasAnyTag ({}));

    EmbeddedTags onlyPicture;
    onlyPicture.picture = EmbeddedArtwork { "image/png", { 1 } };
    EXPECT_TRUE (hasAnyTag (onlyPicture));

    EmbeddedTags emptyGenre;
    emptyGenre.genre = "";
    EXPECT_TRUE (hasAnyTag (emptyGenre));

    EmbeddedTags onlyTempo;
    onlyTempo.bpm = 120.0;
    EXPECT_TRUE (hasAnyTag (onlyTempo));
}

TEST (TagText, validUtf8PassesUnchangedAndEveryInvalidSequenceBecomesOneReplacement)
{
    const std::string replacement = "\xEF\xBF\xBD";
    // E2 82 is a proper start of a three-byte character, so the pair becomes one replacement. E0
    // may not be followed by 80, so E0, 80 and AF are replaced one by one.
    const std::pair<std::string, std::string> table[] = {
        { "plain", "plain" },
        { "Bj\xC3\xB6rk \xE2\x82\xAC \xF0\x9F\x8E\xB5", "Bj\xC3\xB6rk \xE2\x82\xAC \xF0\x9F\x8E\xB5" },
        { "caf\xE9", "caf" + replacement },                                  // Latin-1 byte
        { "\x80x", replacement + "x" },                                     // stray continuation
        { "\xC0\xAF", replacement + replacement },                          // overlong slash
        { "\xE0\x80\xAF", replacement + replacement + replacement },        // overlong, three bytes
        { "\xED\xA0\x80", replacement + replacement + replacement },        // encoded surrogate
        { "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement }, // above U+10FFFF
        { "ab\xE2\x82", "ab" + replacement },                               // truncated at the end
        { "\xE2\x82" "z", replacement + "z" },                              // truncated in the middle
        { "\xFF\xFE", replacement + replacement },
        { std::string ("a\0b", 3), std::string ("a\0b", 3) },
    };
    for (const auto& [input, expected] : table)
        EXPECT_EQ (toValidUtf8 (input), expected);
}

TEST (TagText, makeTagTextsValidUtf8CoversEveryTextAndTheMimeType)
{
    EmbeddedTags tags;
    // The byte FF occurs nowhere in valid UTF-8, so a field that the pass skipped would keep it
    // and fail the loop below.
    tags.title = "\xFF";
    tags.artist = "\xFF";
    tags.album = "\xFF";
    tags.albumArtist = "\xFF";
    tags.genre = "\xFF";
    tags.musicalKey = "\xFF";
    tags.picture = EmbeddedArtwork { "image/\xFF", { 1, 2 } };
    makeTagTextsValidUtf8 (tags);
    for (const auto* field : { &tags.title, &tags.artist, &tags.album, &tags.albumArtist, &tags.genre, &tags.musicalKey })
        EXPECT_EQ (*field, "\xEF\xBF\xBD");
    EXPECT_EQ (tags.picture->mimeType, "image/\xEF\xBF\xBD");
}
