/*
 * Checks the row order that SortKeys builds and the ranks that TextRanks builds against
 * juce::String comparison, SQLite's NOCASE collation and hand-written orders. Rows go into a
 * SortKeys one by one, beginRow first and then that row's keys, and ascendingOrder returns row
 * indices with ties in the order they were added. TextRanks returns a number for each added text,
 * which ranks() then maps to a position. The first three tests share awkwardTexts, and
 * AwkwardTable copies it into SQLite so that rowid - 1 leads back to an index.
 */
#include "core/library/SortKeys.h"

#include "core/infra/Database.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tavro::app
{
namespace
{

std::vector<size_t> orderOfTexts (const std::vector<std::string>& texts, bool fold)
{
    SortKeys keys (texts.size());
    for (const auto& text : texts)
    {
        keys.beginRow();
        keys.addText (text, fold);
    }
    return keys.ascendingOrder();
}

// Zebra, ZEBRA and zebra tie only when case is folded. "_" and "[" lie between the upper- and
// lower-case ASCII letters, so they show which way the folding goes. NOCASE folds ASCII alone, so
// é and É stay apart. The explicit length keeps the NUL byte inside its text.
const std::vector<std::string> awkwardTexts {
    "apple", "Zebra", "", "_under", "[x", "ZEBRA", "zebra", "é", "É", "e", "ß", "ss", "\xF0\x9F\x8E\xB5 note",
    "\xE2\x82\xAC", "apple pie", "Apple", "ab", std::string ("a\0b", 3), std::string ("a\x01", 2), "a", "",
};

TEST (SortKeys, textsWithoutFoldingFollowJuceStringCompareStably)
{
    std::vector<size_t> expected (awkwardTexts.size());
    std::iota (expected.begin(), expected.end(), size_t { 0 });
    // juce::String stops at a NUL byte, so the text holding one is left out of the reference.
    std::vector<size_t> comparable;
    for (const auto index : expected)
        if (awkwardTexts[index].find ('\0') == std::string::npos)
            comparable.push_back (index);
    std::stable_sort (comparable.begin(), comparable.end(), [] (size_t a, size_t b)
    {
        return juce::String::fromUTF8 (awkwardTexts[a].c_str()).compare (juce::String::fromUTF8 (awkwardTexts[b].c_str())) < 0;
    });

    // The text with the NUL is sorted with the rest and dropped only afterwards, so it must not
    // disturb the order of the others.
    auto order = orderOfTexts (awkwardTexts, false);
    order.erase (std::remove_if (order.begin(), order.end(),
                                 [] (size_t i) { return awkwardTexts[i].find ('\0') != std::string::npos; }),
                 order.end());
    EXPECT_EQ (order, comparable);
}

/** The awkward texts in table t of a database of their own, text i in row i + 1. */
struct AwkwardTable
{
    AwkwardTable()
    {
        EXPECT_TRUE (database.open (file.getFile().getFullPathName().toStdString()));
        EXPECT_TRUE (database.exec ("CREATE TABLE t (v TEXT)"));
        for (const auto& text : awkwardTexts)
        {
            auto insert = database.prepare ("INSERT INTO t (v) VALUES (?1)");
            insert.bindText (1, text);
            EXPECT_TRUE (insert.execute());
        }
    }

    // Declared before the database so that it is destroyed after it, and the file is deleted once
    // the database object is gone.
    juce::TemporaryFile file { ".db" };
    Database database;
};

TEST (SortKeys, foldedTextsFollowSqliteNocase)
{
    AwkwardTable table;
    auto& database = table.database;
    std::vector<size_t> expected;
    // The second sort term puts texts that NOCASE holds equal in insertion order, as
    // ascendingOrder must: 1, 5, 6 for the three zebras.
    auto query = database.prepare ("SELECT rowid - 1 FROM t ORDER BY v COLLATE NOCASE, rowid");
    while (query.step())
        expected.push_back (static_cast<size_t> (query.columnInt64 (0)));

    EXPECT_EQ (orderOfTexts (awkwardTexts, true), expected);
}

TEST (TextRanks, numberTextsInSqliteNocaseOrderAndGroupThoseItHoldsEqual)
{
    AwkwardTable table;
    auto& database = table.database;

    TextRanks folded (true);
    TextRanks exact (false);
    std::vector<std::uint32_t> foldedNumbers, exactNumbers;
    for (const auto& text : awkwardTexts)
    {
        foldedNumbers.push_back (folded.add (text));
        exactNumbers.push_back (exact.add (std::string (text)));   // the texts need not stay
    }
    const auto foldedRanks = folded.ranks();
    const auto exactRanks = exact.ranks();

    // The self-join gives every pair in both directions, and each text with itself too. A COLLATE
    // on the right operand governs the whole comparison, since the left one names none.
    auto pairs = database.prepare ("SELECT a.rowid - 1, b.rowid - 1, a.v < b.v COLLATE NOCASE, a.v = b.v COLLATE NOCASE "
                                   "FROM t a, t b");
    int compared = 0;
    while (pairs.step())
    {
        const auto a = static_cast<size_t> (pairs.columnInt64 (0));
        const auto b = static_cast<size_t> (pairs.columnInt64 (1));
        const auto rankA = foldedRanks[foldedNumbers[a]];
        const auto rankB = foldedRanks[foldedNumbers[b]];
        EXPECT_EQ (rankA < rankB, pairs.columnInt64 (2) != 0) << a << " " << b;
        EXPECT_EQ (rankA == rankB, pairs.columnInt64 (3) != 0) << a << " " << b;
        EXPECT_EQ (compareTexts (awkwardTexts[a], awkwardTexts[b], true) < 0, rankA < rankB) << a << " " << b;

        // Without folding, only equal bytes are one text, in byte order.
        const auto exactA = exactRanks[exactNumbers[a]];
        const auto exactB = exactRanks[exactNumbers[b]];
        EXPECT_EQ (exactA == exactB, awkwardTexts[a] == awkwardTexts[b]) << a << " " << b;
        EXPECT_EQ (exactA < exactB, awkwardTexts[a] < awkwardTexts[b]) << a << " " << b;
        ++compared;
    }
    // A query that fails would leave the loop without a single check; 21 texts must give 441
    // pairs.
    EXPECT_EQ (compared, static_cast<int> (awkwardTexts.size() * awkwardTexts.size()));
    EXPECT_LT (folded.distinctCount(), exact.distinctCount());
    EXPECT_TRUE (TextRanks (true).ranks().empty());
}

TEST (TextRanks, keepsEveryNumberAsItsTableGrows)
{
    // Far more distinct texts than the first table holds, each added twice in two cases.
    TextRanks ranks (true);
    std::vector<std::string> texts;
    // Added from high to low, so numbers given in order of arrival cannot pass for ranks. The zero
    // padding makes text order equal numeric order: without it "Artist 10" would come before
    // "Artist 9".
    for (int i = 2999; i >= 0; --i)
        texts.push_back ("Artist " + std::string (4 - std::to_string (i).size(), '0') + std::to_string (i));
    std::vector<std::uint32_t> numbers;
    for (const auto& text : texts)
        numbers.push_back (ranks.add (text));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ (ranks.add (juce::String (texts[i]).toUpperCase().toStdString()), numbers[i]);

    ASSERT_EQ (ranks.distinctCount(), texts.size());
    const auto order = ranks.ranks();
    // texts[0] is "Artist 2999", the last in order, so its rank is 3000 - 1 - 0 = 2999.
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ (order[numbers[i]], texts.size() - 1 - i);
}

TEST (SortKeys, numbersAndSeveralKeysOrderAsTheirValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();

    struct Row { std::string text; std::optional<int> number; std::int64_t added; double seconds; };
    const std::vector<Row> rows {
        { "ab", 5, 10, 2.5 },                       // 0
        { "abc", 1, 10, -1.0 },                     // 1: "ab" begins it, so it follows whatever row 0 holds next
        { "ab", std::nullopt, 30, 0.0 },            // 2: no number before any number
        { "ab", -3, 20, -0.0 },                     // 3
        { "ab", 5, 10, nan },                       // 4: ties with row 0 on the first keys
        { "ab", 5, 40, infinity },                  // 5
        { "ab", std::numeric_limits<int>::min(), 10, -infinity }, // 6
    };

    const auto orderBy = [&rows] (auto addKeys)
    {
        SortKeys keys;
        for (const auto& row : rows)
        {
            keys.beginRow();
            addKeys (keys, row);
        }
        return keys.ascendingOrder();
    };

    // "ab" comes before "abc" whatever number follows it. Within "ab" the order is no number, the
    // lowest int, -3, and then rows 0, 4 and 5, which all hold 5 and keep their row order.
    EXPECT_EQ (orderBy ([] (SortKeys& k, const Row& r) { k.addText (r.text, false); k.addOptionalInt (r.number); }),
               (std::vector<size_t> { 2, 6, 3, 0, 4, 5, 1 }));
    // Descending turns the values round but not the ties: 40, 30, 20, then the four rows holding
    // 10 as 0, 1, 4, 6.
    EXPECT_EQ (orderBy ([] (SortKeys& k, const Row& r) { k.addInt64 (r.added, true); }),
               (std::vector<size_t> { 5, 2, 3, 0, 1, 4, 6 })) << "descending, ties in row order";
    EXPECT_EQ (orderBy ([] (SortKeys& k, const Row& r) { k.addDouble (r.seconds); }),
               (std::vector<size_t> { 4, 6, 1, 2, 3, 0, 5 })) << "NaN first, -0 ties with 0";
    EXPECT_TRUE (SortKeys().ascendingOrder().empty());
}

} // namespace
} // namespace tavro::app
