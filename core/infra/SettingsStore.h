#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::app
{

class Database;

/** Typed access to the settings table: one text value per key with the time
    of its last change. Values are parsed on every read; nothing is cached, and
    defaults are never written into the table.

    Encodings: bools "1"/"0" (read true only for "1" or "true"); integers as
    plain decimal; doubles in fixed notation with six decimals and a '.'
    whatever the process locale.

    Any thread may call it. Writes hold `Database::mutex()`, so a caller must
    not hold that mutex itself; reads take no lock. The database must outlive
    the store.
*/
class SettingsStore
{
public:
    explicit SettingsStore (Database& database);

    SettingsStore (const SettingsStore&) = delete;
    SettingsStore& operator= (const SettingsStore&) = delete;

    /** The stored text; empty when the key is absent or the query fails. */
    std::optional<std::string> get (const std::string& key) const;

    /** The stored text (also an empty one), else fallback. */
    std::string getString (const std::string& key, const std::string& fallback) const;

    /** fallback only when the key is absent; otherwise true exactly for "1" or "true". */
    bool getBool (const std::string& key, bool fallback) const;

    /** An optional '-' and decimal digits, ignoring what follows them; fallback
        when absent, when no digit starts the text, or when it does not fit.
    */
    int64_t getInt (const std::string& key, int64_t fallback) const;

    /** A fixed or scientific decimal at the start of the text; fallback when
        absent, unparsable (also a leading '+' or space), out of range, or not finite.
    */
    double getDouble (const std::string& key, double fallback) const;

    /** Every (key, value), ordered by key in byte order. */
    std::vector<std::pair<std::string, std::string>> all() const;

    bool set (const std::string& key, const std::string& value);
    bool setBool (const std::string& key, bool value);
    bool setInt (const std::string& key, int64_t value);
    /** Refuses (false) a value that is not finite. */
    bool setDouble (const std::string& key, double value);

    /** True when the delete ran, also when there was no such key. */
    bool remove (const std::string& key);

    /** The system clock in milliseconds since 1970-01-01 UTC. */
    static int64_t nowMs();

private:
    Database& database;
};

} // namespace tavro::app
