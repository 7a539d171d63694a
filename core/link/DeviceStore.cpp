/*
 * Reads and writes the devices table, in which a device counts as paired while paired_at is set
 * and revoked_at is null. Lookups go through query, which builds the records, while changes hold
 * the database mutex from prepare to execute. Revoking only stamps the row, and upsertDevice
 * clears that stamp, so a device paired again takes up its old row. A statement that cannot be
 * prepared or bound yields an empty result or false.
 */
#include "core/link/DeviceStore.h"

#include "core/infra/Database.h"
#include "core/infra/Logger.h"

#include <mutex>

namespace tavro::app
{
namespace
{
// query reads these columns by position, so their order must match its indices 0 to 7. The
// trailing space lets a WHERE clause be appended directly.
constexpr const char* selectColumns =
    "SELECT id, name, device_type, public_key, paired_at, revoked_at, last_seen_at, permissions FROM devices ";
} // namespace

DeviceStore::DeviceStore (Database& db) : database (db) {}

// When id is given, it is bound to ?1, which the SQL must then contain. A failed prepare or bind
// looks the same to the caller as no rows.
std::vector<DeviceRecord> DeviceStore::query (const std::string& sql, const std::string* id) const
{
    std::vector<DeviceRecord> devices;
    auto statement = database.prepare (sql);

    if (! statement.isValid())
        return devices;

    if (id != nullptr && ! statement.bindText (1, *id))
        return devices;

    while (statement.step())
    {
        DeviceRecord device;
        device.id = statement.columnText (0);
        device.name = statement.columnText (1);
        device.type = parseLinkDeviceType (statement.columnText (2));
        device.publicKey = statement.columnText (3);
        device.paired = ! statement.isNull (4) && statement.isNull (5);
        device.lastSeenAt = statement.columnInt64 (6);
        device.permissions = parseLinkPermissions (statement.columnText (7));
        devices.push_back (std::move (device));
    }

    return devices;
}

// Revoked devices are found too, with paired set to false, so a caller that needs a live pairing
// must check that flag.
std::optional<DeviceRecord> DeviceStore::findDevice (const std::string& id) const
{
    auto devices = query (std::string (selectColumns) + "WHERE id = ?1", &id);

    if (devices.empty())
        return std::nullopt;

    return std::move (devices.front());
}

std::vector<DeviceRecord> DeviceStore::pairedDevices() const
{
    // The condition mirrors how query derives paired, so the two must change together.
    return query (std::string (selectColumns)
                      + "WHERE paired_at IS NOT NULL AND revoked_at IS NULL ORDER BY name COLLATE NOCASE",
                  nullptr);
}

bool DeviceStore::renameDevice (const std::string& id, const std::string& name)
{
    const std::lock_guard lock (database.mutex());
    // A revoked device matches no row here and keeps its name.
    auto statement = database.prepare ("UPDATE devices SET name = ?2 WHERE id = ?1 AND revoked_at IS NULL");

    if (! statement.isValid())
        return false;

    return statement.bindText (1, id) && statement.bindText (2, name) && statement.execute();
}

// The SQL must take the id as ?1 and the number as ?2.
bool DeviceStore::writeTextAndInt (const char* sql, const std::string& id, int64_t value)
{
    const std::lock_guard lock (database.mutex());
    auto statement = database.prepare (sql);

    if (! statement.isValid())
        return false;

    return statement.bindText (1, id) && statement.bindInt64 (2, value) && statement.execute();
}

bool DeviceStore::revokeDevice (const std::string& id, int64_t atMs)
{
    // Revoking again overwrites the earlier time, as the statement does not look at revoked_at.
    return writeTextAndInt ("UPDATE devices SET revoked_at = ?2 WHERE id = ?1", id, atMs);
}

bool DeviceStore::touchDevice (const std::string& id, int64_t atMs)
{
    return writeTextAndInt ("UPDATE devices SET last_seen_at = ?2 WHERE id = ?1", id, atMs);
}

bool DeviceStore::upsertDevice (const DeviceRecord& record)
{
    const std::lock_guard lock (database.mutex());
    const int64_t now = Logger::nowMs();
    // COALESCE keeps the first pairing time: a row paired at 1000 and written again at 5000 still
    // says 1000, even if it was revoked in between.
    auto statement = database.prepare (
        "INSERT INTO devices(id, name, device_type, public_key, paired_at, last_seen_at, permissions) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT(id) DO UPDATE SET name = ?2, device_type = ?3, public_key = ?4, "
        "paired_at = COALESCE(devices.paired_at, ?5), last_seen_at = ?6, permissions = ?7, revoked_at = NULL");

    if (! statement.isValid())
        return false;

    // The chain stops at the first failed bind, so a partly bound statement is never executed. A
    // lastSeenAt of 0 or less is stored as the current time.
    return statement.bindText (1, record.id)
        && statement.bindText (2, record.name)
        && statement.bindText (3, linkDeviceTypeName (record.type))
        && statement.bindText (4, record.publicKey)
        && statement.bindInt64 (5, now)
        && statement.bindInt64 (6, record.lastSeenAt >= 1 ? record.lastSeenAt : now)
        && statement.bindText (7, formatLinkPermissions (record.permissions))
        && statement.execute();
}

} // namespace tavro::app
