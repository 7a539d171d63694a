#pragma once

#include "core/infra/PositionIndex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::app
{

/** Orders many rows by several keys at once without comparing the rows themselves.

    Each row's keys are written into one byte string whose plain byte order is the order of
    the keys, first key first; the rows are then sorted by the first 8 bytes as one integer,
    and only rows whose 8 bytes tie compare the rest. On 100,000 tracks this took the order
    of a list from hundreds of milliseconds of field-by-field comparisons to tens.

    Texts compare as bytes taken unsigned, a shorter text first when it begins the other:
    the order of juce::String::compare for valid UTF-8, and with foldAsciiCase that of
    SQLite's NOCASE collation. Embedded NUL bytes keep their place in the order.

    Add the keys of row 0, then those of row 1, and so on, each row with the same kinds of
    key in the same order. Not thread-safe; a builder is used once. */
class SortKeys
{
public:
    /** Room is reserved for the rows' keys up front: growing the buffer while it fills
        copies it and maps new memory each time. */
    explicit SortKeys (size_t expectedRows = 0, size_t expectedBytesPerRow = 24);

    /** Starts the next row; the keys added after it belong to it. */
    void beginRow();

    void addText (std::string_view text, bool foldAsciiCase);
    /** No value sorts before every value, as SQLite orders NULL. */
    void addOptionalInt (std::optional<int> value);
    void addInt64 (std::int64_t value, bool descending = false);
    /** -0 equals 0; NaN sorts before every number. */
    void addDouble (double value);

    size_t rowCount() const noexcept { return starts.size(); }

    /** The row indices in ascending order of their keys; rows with equal keys keep their
        order (the sort is stable). */
    std::vector<size_t> ascendingOrder() const;

private:
    void addBigEndian (std::uint64_t value, int bytes);

    std::string keys;
    std::vector<std::uint32_t> starts;
};

/** Numbers the distinct texts of one key in their sort order, so that rows can be ordered
    by small integers where many rows share a text (the artists and albums of a library: on
    100,000 tracks some thousands of each).

    Texts compare as SortKeys::addText compares them; texts that compare equal (with
    foldAsciiCase, those that differ only in ASCII letter case) are one text. Each distinct
    text is copied once, so the texts added need not outlive the call. Not thread-safe. */
class TextRanks
{
public:
    explicit TextRanks (bool foldAsciiCase, size_t expectedDistinctTexts = 0);

    /** The text's number, the same for every text equal to it: 0 for the first distinct
        text added, 1 for the next, and so on. */
    std::uint32_t add (std::string_view text);

    size_t distinctCount() const noexcept { return spans.size(); }

    /** For each number that add() gave, the text's place among the distinct texts in
        ascending order, from 0. */
    std::vector<std::uint32_t> ranks() const;

private:
    std::string_view textOf (size_t number) const noexcept
    {
        return std::string_view (bytes.data() + spans[number].begin, spans[number].size);
    }

    struct Span
    {
        size_t begin;
        size_t size;
    };

    bool fold;
    std::string folded;        // the text being added, folded
    std::string bytes;         // every distinct text, folded, one after another
    std::vector<Span> spans;   // by number: where its text lies in bytes
    PositionIndex numbers;     // the numbers, by their texts
};

/** Compares as SortKeys orders two texts: bytes taken unsigned, a text that begins the other
    first, ASCII letters folded to lower case when asked. Negative, zero or positive. */
int compareTexts (std::string_view a, std::string_view b, bool foldAsciiCase) noexcept;

/** Rearranges the items so that item i is the one that stood at order[i]; order must hold
    every index once. Each item moves once, through one spare, and no second vector is
    allocated: for a list of 100,000 tracks a second one cost more than the sort itself. */
template <typename Item>
void applyOrder (std::vector<Item>& items, std::vector<size_t> order)
{
    for (size_t start = 0; start < order.size(); ++start)
    {
        if (order[start] == start)
            continue;

        auto spare = std::move (items[start]);
        size_t hole = start;
        for (;;)
        {
            const size_t from = order[hole];
            order[hole] = hole;
            if (from == start)
            {
                items[hole] = std::move (spare);
                break;
            }
            items[hole] = std::move (items[from]);
            hole = from;
        }
    }
}

} // namespace tavro::app
