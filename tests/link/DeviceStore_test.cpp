/*
 * Runs DeviceStore against a real SQLite file to check how paired devices are stored, listed,
 * renamed, touched and revoked. Each test gets its own temporary database, migrated before the
 * store is created on it. Revoking keeps the row but takes the device out of pairedDevices, and
 * storing it again pairs it once more. The tests read paired_at and revoked_at with plain SQL.
 */
#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/link/DeviceStore.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using namespace tavro::app;

namespace
{
struct DeviceStoreTest : ::testing::Test
{
    juce::TemporaryFile file { ".db" };
    Database database;
    std::unique_ptr<DeviceStore> store;

    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test uses a store that
        // was not created.
        ASSERT_TRUE (database.open (file.getFile().getFullPathName().toStdString()));
        ASSERT_TRUE (migrate (database).ok);
        store = std::make_unique<DeviceStore> (database);
    }

    void TearDown() override
    {
        // The store was built on the database, so it is released before the connection closes.
        store.reset();
        database.close();
    }

    static DeviceRecord device (const std::string& id, const std::string& name, int64_t lastSeen = 0)
    {
        DeviceRecord record;
        record.id = id;
        record.name = name;
        record.type = LinkDeviceType::android;
        record.publicKey = "key-" + id;
        record.lastSeenAt = lastSeen;
        return record;
    }

    // A column name cannot be bound as a parameter, so it is joined into the SQL and must come
    // from the test itself. A missing row and a NULL both give nullopt, so a caller that expects
    // NULL must first know that the row exists.
    std::optional<int64_t> column (const std::string& id, const std::string& name)
    {
        auto statement = database.prepare ("SELECT " + name + " FROM devices WHERE id = ?1");
        EXPECT_TRUE (statement.bindText (1, id));
        if (! statement.step() || statement.isNull (0))
            return std::nullopt;
        return statement.columnInt64 (0);
    }
};
} // namespace

TEST_F (DeviceStoreTest, ListsPairedDevicesByNameIgnoringCase)
{
    // Ids and insertion order both differ from the expected order, and a byte comparison would put
    // "Beta" before "alpha".
    ASSERT_TRUE (store->upsertDevice (device ("3", "gamma")));
    ASSERT_TRUE (store->upsertDevice (device ("1", "Beta")));
    ASSERT_TRUE (store->upsertDevice (device ("2", "alpha")));

    const auto paired = store->pairedDevices();
    ASSERT_EQ (paired.size(), 3u);
    EXPECT_EQ (paired[0].name, "alpha");
    EXPECT_EQ (paired[1].name, "Beta");
    EXPECT_EQ (paired[2].name, "gamma");

    for (const auto& record : paired)
    {
        EXPECT_TRUE (record.paired);
        EXPECT_EQ (record.type, LinkDeviceType::android);
        EXPECT_EQ (record.publicKey, "key-" + record.id);
        EXPECT_EQ (record.permissions, LinkPermissions {});
    }
}

TEST_F (DeviceStoreTest, ARevokedDeviceIsFoundButNotPaired)
{
    ASSERT_TRUE (store->upsertDevice (device ("a", "Phone", 1000)));
    ASSERT_TRUE (store->revokeDevice ("a", 5000));

    const auto found = store->findDevice ("a");
    ASSERT_TRUE (found.has_value());
    EXPECT_FALSE (found->paired);
    EXPECT_EQ (found->lastSeenAt, 1000);
    EXPECT_TRUE (store->pairedDevices().empty());

    // Writes that match no row still succeed and change nothing.
    EXPECT_TRUE (store->renameDevice ("a", "Renamed"));
    // A revoked row counts as no match for renaming.
    EXPECT_EQ (store->findDevice ("a")->name, "Phone");
    EXPECT_TRUE (store->revokeDevice ("missing", 1));
    EXPECT_FALSE (store->findDevice ("missing").has_value());
}

TEST_F (DeviceStoreTest, PairingAgainKeepsTheFirstPairingTime)
{
    ASSERT_TRUE (store->upsertDevice (device ("a", "Phone", 1000)));
    ASSERT_TRUE (column ("a", "paired_at").has_value());
    ASSERT_TRUE (store->revokeDevice ("a", 2000));
    // 42 is none of the times passed in and far from the clock, so it survives only if storing
    // again leaves paired_at alone.
    ASSERT_TRUE (database.exec ("UPDATE devices SET paired_at = 42 WHERE id = 'a'"));

    auto again = device ("a", "New Phone", 3000);
    again.publicKey = "new-key";
    again.paired = false;   // not stored: storing always pairs
    ASSERT_TRUE (store->upsertDevice (again));

    const auto found = store->findDevice ("a");
    ASSERT_TRUE (found.has_value());
    EXPECT_TRUE (found->paired);
    EXPECT_EQ (found->name, "New Phone");
    EXPECT_EQ (found->publicKey, "new-key");
    EXPECT_EQ (found->lastSeenAt, 3000);
    EXPECT_EQ (column ("a", "paired_at"), std::optional<int64_t> (42));
    EXPECT_FALSE (column ("a", "revoked_at").has_value());
}

TEST_F (DeviceStoreTest, StoresNowWhenTheRecordWasNeverSeen)
{
    const auto before = juce::Time::currentTimeMillis();
    ASSERT_TRUE (store->upsertDevice (device ("a", "Phone", 0)));
    const auto after = juce::Time::currentTimeMillis();

    const auto seen = store->findDevice ("a")->lastSeenAt;
    EXPECT_GE (seen, before);
    EXPECT_LE (seen, after);
    EXPECT_EQ (column ("a", "paired_at"), std::optional<int64_t> (seen));

    // A time earlier than the stored one is taken as given.
    ASSERT_TRUE (store->touchDevice ("a", 77));
    EXPECT_EQ (store->findDevice ("a")->lastSeenAt, 77);
    ASSERT_TRUE (store->renameDevice ("a", "Kitchen"));
    EXPECT_EQ (store->findDevice ("a")->name, "Kitchen");
}

TEST_F (DeviceStoreTest, ReadsStoredTextsAsTheyAre)
{
    ASSERT_TRUE (database.exec ("INSERT INTO devices(id, name, device_type, public_key, paired_at, permissions) "
                                "VALUES ('x', 'Odd', 'Android', 'k', 5, '')"));
    // The row bypasses the store: "Android" with a capital is no known type, and a last-seen time
    // that the insert leaves out reads as 0, not as now.
    const auto found = store->findDevice ("x");
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->type, LinkDeviceType::unknown);
    EXPECT_EQ (found->permissions, (LinkPermissions { false, false, false, false, false }));
    EXPECT_EQ (found->lastSeenAt, 0);
    EXPECT_TRUE (found->paired);
}

TEST_F (DeviceStoreTest, FailsQuietlyWithoutItsTable)
{
    // The store already exists when its table goes, so each call meets a failing statement. An
    // empty pairedDevices therefore does not tell failure from having no devices.
    ASSERT_TRUE (database.exec ("DROP TABLE devices"));
    EXPECT_FALSE (store->upsertDevice (device ("a", "Phone")));
    EXPECT_FALSE (store->findDevice ("a").has_value());
    EXPECT_TRUE (store->pairedDevices().empty());
    EXPECT_FALSE (store->revokeDevice ("a", 1));
}
