#pragma once

#include "core/link/LinkRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

class Database;

// The devices paired with this player, in the devices table; the only code
// that reads or writes that table. Holds no cache: every call goes to the
// database.
//
// Any thread: writes hold the database's store mutex from before preparing
// until after finalizing; reads use the serialized connection without it.
// Nothing is logged; failures come back as empty results or false.
class DeviceStore
{
public:
    // The database must outlive the store.
    explicit DeviceStore (Database& database);

    DeviceStore (const DeviceStore&) = delete;
    DeviceStore& operator= (const DeviceStore&) = delete;

    // The device with that id, revoked or not.
    std::optional<DeviceRecord> findDevice (const std::string& id) const;

    // Every paired, not revoked device, by name ignoring ASCII case.
    std::vector<DeviceRecord> pairedDevices() const;

    // The four writes are true when the statement ran, also when no row matched.
    [[nodiscard]] bool renameDevice (const std::string& id, const std::string& name);
    [[nodiscard]] bool revokeDevice (const std::string& id, int64_t atMs);
    [[nodiscard]] bool touchDevice (const std::string& id, int64_t atMs);

    // Stores the device as paired: a new row is paired now; an existing one
    // keeps its first pairing time, takes the new name, type, key, last-seen
    // time (now when the record's is below 1) and permissions, and is no
    // longer revoked. The record's own paired flag is not used.
    [[nodiscard]] bool upsertDevice (const DeviceRecord& record);

private:
    std::vector<DeviceRecord> query (const std::string& sql, const std::string* id) const;
    bool writeTextAndInt (const char* sql, const std::string& id, int64_t value);

    Database& database;
};

} // namespace tavro::app
