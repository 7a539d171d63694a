/*
 * Checks how settings are kept as text in one table and read back as booleans, integers and
 * doubles. Typed getters take a fallback, which they return when the key is missing, the text
 * can't be read as the type or the query fails; setters report success as a bool. Tests write raw
 * text with set to try the parsers, and read raw text with get to see what the typed setters
 * store.
 */
#include "core/infra/SettingsStore.h"
#include "infra/TempDatabase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using tavro::app::SettingsStore;

namespace
{
    // Members are built in the order they are declared, so temp must stand before settings, which
    // is given its database. That database is not open until SetUp runs, before each test body.
    class SettingsStoreTest : public ::testing::Test
    {
    protected:
        void SetUp() override { database = &temp.open (true); }

        std::optional<std::string> stored (const std::string& key) { return settings.get (key); }
        // A failed query gives -1, so it can't be taken for an empty table.
        int64_t rowCount() { return database->queryInt64 ("SELECT count(*) FROM settings").value_or (-1); }

        tavro::test::TempDatabase temp;
        tavro::app::Database* database = nullptr;
        SettingsStore settings { temp.database };
    };
}

TEST_F (SettingsStoreTest, readsEveryReaderDefaultWithoutWritingIt)
{
    EXPECT_FALSE (settings.get ("audio.volume").has_value());
    EXPECT_DOUBLE_EQ (settings.getDouble ("audio.volume", 0.9), 0.9);
    EXPECT_TRUE (settings.getBool ("general.restoreSessionOnLaunch", true));
    EXPECT_EQ (settings.getString ("general.startupView", "now-playing"), "now-playing");
    EXPECT_EQ (settings.getInt ("appearance.livingCurrentQuality", 1), 1);
    EXPECT_TRUE (settings.all().empty());
    // Reading with a fallback must not store that fallback.
    EXPECT_EQ (rowCount(), 0);
}

TEST_F (SettingsStoreTest, readsStoredBooleansStrictly)
{
    const std::pair<const char*, bool> cases[] = {
        { "1", true }, { "true", true }, { "TRUE", false }, { "yes", false }, { "0", false }, { "", false }, { "1 ", false },
    };
    for (const auto& [text, expected] : cases)
    {
        ASSERT_TRUE (settings.set ("k", text));
        // The fallback is the opposite of the expected value, so returning it would fail the
        // check. Stored text that is not accepted as true therefore reads as false, the empty text
        // included, and does not bring the fallback.
        EXPECT_EQ (settings.getBool ("k", ! expected), expected) << '"' << text << '"';
    }
}

TEST_F (SettingsStoreTest, readsIntegersFromTheirLeadingDigits)
{
    constexpr int64_t fallback = 77;
    // Reading stops at the first character that is no digit, so "12abc" gives 12. A leading plus
    // or space, or no digit at all, gives the fallback. So does a number one past either end of
    // the 64-bit range: it is not clamped to the limit.
    const std::pair<const char*, int64_t> cases[] = {
        { "42", 42 },
        { "-12x", -12 },
        { "12abc", 12 },
        { "007", 7 },
        { "+5", fallback },
        { " 5", fallback },
        { "", fallback },
        { "-", fallback },
        { "x1", fallback },
        { "9223372036854775807", std::numeric_limits<int64_t>::max() },
        { "9223372036854775808", fallback },
        { "-9223372036854775808", std::numeric_limits<int64_t>::min() },
        { "-9223372036854775809", fallback },
        { "99999999999999999999999", fallback },
    };
    for (const auto& [text, expected] : cases)
    {
        ASSERT_TRUE (settings.set ("k", text));
        EXPECT_EQ (settings.getInt ("k", fallback), expected) << '"' << text << '"';
    }
}

TEST_F (SettingsStoreTest, readsDoublesAndRefusesWhatIsNotAFiniteNumber)
{
    constexpr double fallback = 0.25;
    // Trailing text is ignored as for integers. "1e400" is too large for a double, and "nan" and
    // "inf" are not finite, so all three give the fallback.
    const std::pair<const char*, double> cases[] = {
        { "48000.000000", 48000.0 },
        { "0.900000", 0.9 },
        { "1e3", 1000.0 },
        { "-2.5dB", -2.5 },
        { "abc", fallback },
        { "+1", fallback },
        { " 1", fallback },
        { "", fallback },
        { "1e400", fallback },
        { "nan", fallback },
        { "inf", fallback },
        { "-infinity", fallback },
    };
    for (const auto& [text, expected] : cases)
    {
        ASSERT_TRUE (settings.set ("k", text));
        EXPECT_DOUBLE_EQ (settings.getDouble ("k", fallback), expected) << '"' << text << '"';
    }
}

TEST_F (SettingsStoreTest, writesTypedValuesInTheirStoredForms)
{
    EXPECT_TRUE (settings.setDouble ("audio.volume", 0.9));
    EXPECT_TRUE (settings.setDouble ("audio.sampleRate", 48000.0));
    // Six decimals are stored, so this value loses its digits and keeps just its sign, as
    // "-0.000000".
    EXPECT_TRUE (settings.setDouble ("tiny", -0.0000001));
    EXPECT_TRUE (settings.setInt ("negative", -3));
    EXPECT_TRUE (settings.setInt ("max", std::numeric_limits<int64_t>::max()));
    EXPECT_TRUE (settings.setBool ("on", true));
    EXPECT_TRUE (settings.setBool ("off", false));

    EXPECT_EQ (stored ("audio.volume"), "0.900000");
    EXPECT_EQ (stored ("audio.sampleRate"), "48000.000000");
    EXPECT_EQ (stored ("tiny"), "-0.000000");
    EXPECT_EQ (stored ("negative"), "-3");
    EXPECT_EQ (stored ("max"), "9223372036854775807");
    EXPECT_EQ (stored ("on"), "1");
    EXPECT_EQ (stored ("off"), "0");
    EXPECT_DOUBLE_EQ (settings.getDouble ("audio.volume", 0), 0.9);

    // A value that is not finite is refused before it replaces anything; the earlier text is still
    // there.
    EXPECT_FALSE (settings.setDouble ("audio.volume", std::nan ("")));
    EXPECT_FALSE (settings.setDouble ("audio.volume", std::numeric_limits<double>::infinity()));
    EXPECT_EQ (stored ("audio.volume"), "0.900000");
}

TEST_F (SettingsStoreTest, replacesAValueInPlaceAndRemovesKeys)
{
    ASSERT_TRUE (settings.set ("verse.endpoint", "first"));
    // Sets the time far back, so that the check below can tell a fresh time from one the second
    // write left alone.
    ASSERT_TRUE (database->exec ("UPDATE settings SET updated_at = 1"));
    const int64_t before = SettingsStore::nowMs();
    ASSERT_TRUE (settings.set ("verse.endpoint", ""));

    EXPECT_EQ (rowCount(), 1);
    // An empty value is a stored value: the fallback is for missing keys.
    EXPECT_EQ (settings.getString ("verse.endpoint", "fallback"), "");
    EXPECT_GE (database->queryInt64 ("SELECT updated_at FROM settings").value_or (0), before);

    ASSERT_TRUE (settings.set ("b", "2"));
    ASSERT_TRUE (settings.set ("B", "3"));
    ASSERT_TRUE (settings.set ("a", "1"));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Keys differ by case and come sorted by byte value, so "B" stands before "a".
    EXPECT_EQ (settings.all(), (Pairs { { "B", "3" }, { "a", "1" }, { "b", "2" }, { "verse.endpoint", "" } }));

    EXPECT_TRUE (settings.remove ("a"));
    // Removing a key that isn't there counts as success, since the statement itself doesn't fail.
    EXPECT_TRUE (settings.remove ("never-there"));
    EXPECT_FALSE (settings.get ("a").has_value());
    EXPECT_EQ (rowCount(), 3);
}

TEST_F (SettingsStoreTest, reportsWriteFailuresAndReadsAFailedQueryAsAbsent)
{
    ASSERT_TRUE (settings.set ("k", "v"));
    // Without the table, each later statement on it fails, which stands in for a broken database.
    ASSERT_TRUE (database->exec ("DROP TABLE settings"));
    EXPECT_FALSE (settings.set ("k", "w"));
    EXPECT_FALSE (settings.remove ("k"));
    EXPECT_EQ (settings.getString ("k", "fallback"), "fallback");
    EXPECT_TRUE (settings.all().empty());

    // A write does not leave the store lock held.
    EXPECT_TRUE (database->mutex().try_lock());
    database->mutex().unlock();
}
