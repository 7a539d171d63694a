/*
 * Keeps settings as text rows in one SQLite table and converts them on the way in and out. The
 * typed getters fetch through get() and then parse; the typed setters format and then go through
 * set(), which holds the lock, the upsert and the timestamp in one place. To a getter a missing
 * row and a failed query look the same, and both give the fallback. Numbers are written and parsed
 * without regard to the process locale, so a database written under one locale reads the same
 * under another.
 */
#include "core/infra/SettingsStore.h"

#include "core/infra/Database.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace tavro::app
{

namespace
{
    std::string formatDouble (double value)
    {
        // to_chars ignores the process locale: always a '.' as decimal point.
        char buffer[400];
        // The largest double has 309 digits before the point; with a sign, the point and six
        // decimals that is 317 characters, so the buffer holds any finite value. Rounding to six
        // decimals loses detail: 0.1234567 is stored as 0.123457, and 0.0000001 as zero.
        const auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, 6);
        if (error != std::errc())
            return "0.000000";
        return std::string (buffer, end);
    }

    std::optional<double> parseDouble (const std::string& text)
    {
        // from_chars takes no leading space or '+', ignores the locale, and stops
        // where the number ends.
        double value = 0.0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value, std::chars_format::general);
        // from_chars accepts the texts "inf" and "nan" without an error, so the finite check is
        // what turns them away.
        if (error != std::errc() || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    std::optional<int64_t> parseInt (const std::string& text)
    {
        size_t position = 0;
        const bool negative = ! text.empty() && text[0] == '-';
        if (negative)
            position = 1;

        // Accumulated as a negative number so that the minimum fits.
        int64_t value = 0;
        bool anyDigit = false;
        for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position)
        {
            const int digit = text[position] - '0';
            // Tests before multiplying, since signed overflow is undefined. With
            // -922337203685477580 so far, a digit 8 gives the bound -922337203685477580 and
            // passes, reaching the minimum exactly; a digit 9 gives the bound -922337203685477579
            // and is refused.
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
                return std::nullopt;
            value = value * 10 - digit;
            anyDigit = true;
        }

        if (! anyDigit)
            return std::nullopt;
        if (negative)
            return value;
        // Without a minus sign, 9223372036854775808 accumulates to the minimum, whose negation
        // does not fit in 64 bits.
        if (value == std::numeric_limits<int64_t>::min())
            return std::nullopt;
        return -value;
    }
}

SettingsStore::SettingsStore (Database& databaseToUse)
    : database (databaseToUse)
{
}

std::optional<std::string> SettingsStore::get (const std::string& key) const
{
    Statement statement = database.prepare ("SELECT value FROM settings WHERE key = ?1");
    if (! statement.isValid())
        return std::nullopt;

    statement.bindText (1, key);
    if (! statement.step())
        return std::nullopt;
    return statement.columnText (0);
}

std::string SettingsStore::getString (const std::string& key, const std::string& fallback) const
{
    return get (key).value_or (fallback);
}

bool SettingsStore::getBool (const std::string& key, bool fallback) const
{
    const auto value = get (key);
    if (! value)
        return fallback;
    return *value == "1" || *value == "true";
}

int64_t SettingsStore::getInt (const std::string& key, int64_t fallback) const
{
    const auto value = get (key);
    if (! value)
        return fallback;
    return parseInt (*value).value_or (fallback);
}

double SettingsStore::getDouble (const std::string& key, double fallback) const
{
    const auto value = get (key);
    if (! value)
        return fallback;
    return parseDouble (*value).value_or (fallback);
}

std::vector<std::pair<std::string, std::string>> SettingsStore::all() const
{
    std::vector<std::pair<std::string, std::string>> result;
    Statement statement = database.prepare ("SELECT key, value FROM settings ORDER BY key");
    while (statement.step())
        result.emplace_back (statement.columnText (0), statement.columnText (1));
    return result;
}

bool SettingsStore::set (const std::string& key, const std::string& value)
{
    // Taken before the statement is prepared and declared ahead of it, so the statement is
    // destroyed while the mutex is still held. Keep this order.
    const std::lock_guard lock (database.mutex());
    // The conflict branch reuses ?2 and ?3, so three bindings serve both a new key and an existing
    // one. Storing an unchanged value still moves updated_at.
    Statement statement = database.prepare ("INSERT INTO settings(key, value, updated_at) VALUES (?1, ?2, ?3) "
                                            "ON CONFLICT(key) DO UPDATE SET value = ?2, updated_at = ?3");
    if (! statement.isValid())
        return false;

    statement.bindText (1, key);
    statement.bindText (2, value);
    statement.bindInt64 (3, nowMs());
    return statement.execute();
}

bool SettingsStore::setBool (const std::string& key, bool value)
{
    return set (key, value ? "1" : "0");
}

bool SettingsStore::setInt (const std::string& key, int64_t value)
{
    return set (key, std::to_string (value));
}

bool SettingsStore::setDouble (const std::string& key, double value)
{
    // A stored "nan" or "inf" would reach callers such as the audio gain.
    if (! std::isfinite (value))
        return false;
    return set (key, formatDouble (value));
}

bool SettingsStore::remove (const std::string& key)
{
    const std::lock_guard lock (database.mutex());
    Statement statement = database.prepare ("DELETE FROM settings WHERE key = ?1");
    if (! statement.isValid())
        return false;

    statement.bindText (1, key);
    return statement.execute();
}

int64_t SettingsStore::nowMs()
{
    using namespace std::chrono;
    // The system clock can be set back, so a later write may carry a smaller time than an earlier
    // one.
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

} // namespace tavro::app
