#pragma once

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"

#include <string>
#include <unistd.h>

namespace tavro::test
{
    /** A device link identity made once for the tests, so that a service or a
        player under test need not make a 2048-bit key pair (seconds of work)
        at every start. */
    struct LinkIdentityFixture
    {
        static constexpr const char* publicKey =
        "10001,c1a14dab0ebb7c8a1cf99b0f650ad6f78d8b8cc6f591df3fd9fb68be222ba6f9ef2afb21cc7a01ae7aed48f35e"
        "f969515b57207ea5d9916cbced1d1ab2edc59eb60fcc96160efe559203986b83ab909796ac53cb76aa5f22726dc93283"
        "747a9b2c4f20e2c9f5f878fcebc0ef4982ea47b6ffa9910dd1b4b59560ee835dda5b6438f9980a96920a1b200ffc8f7e"
        "6164f91acc7f93922081ff6a10467c6efa8f3172dec9d08e26f8304fd9896759defb18d562e3672062a9c5fa0f1f90f5"
        "cfd8be73236fe193fd4980473991caeed3e48c3c901c32e0988aa4a5c9e1fba80acdf267b39c076ffec7f376ffd188a5"
        "50efa7984a4e80c2092a7220ac08bda068e399";
        static constexpr const char* privateKey =
        "1829f3bdff498b3c16abd92b9987d9e61c9c4fd213fb136ddddb8bb99f9ccc3a985be8297281bed43a0bc2ecf93b1da7"
        "2d23913ef0de5711477dfd41f3d6abb0f7e63e9933d144f0e3970e864b5125ab1f3eebf9a21a56a33f3dbf6c2dfec31e"
        "ba8fb8ea487b295a1af1265b8e5457bda1a323f381d29bef45c02a1fcb7e78a55086b5746ab541092aa6ea9e9c15f65c"
        "37bc294c2342b1e1adaa03386e68dd432028f4c57ad4e6fcbb11ef27fad7e53f34333c85c05ddccf7ad9d99cbb38e732"
        "f19ea41b9030c2f3db692066ca6885cd9af345010b4a56c308f358459104160f182563441949a35115ab9255c03d6acd"
        "ca1a9bffd48b28f9117fc25dd86650d1,c1a14dab0ebb7c8a1cf99b0f650ad6f78d8b8cc6f591df3fd9fb68be222ba6f"
        "9ef2afb21cc7a01ae7aed48f35ef969515b57207ea5d9916cbced1d1ab2edc59eb60fcc96160efe559203986b83ab909"
        "796ac53cb76aa5f22726dc93283747a9b2c4f20e2c9f5f878fcebc0ef4982ea47b6ffa9910dd1b4b59560ee835dda5b6"
        "438f9980a96920a1b200ffc8f7e6164f91acc7f93922081ff6a10467c6efa8f3172dec9d08e26f8304fd9896759defb1"
        "8d562e3672062a9c5fa0f1f90f5cfd8be73236fe193fd4980473991caeed3e48c3c901c32e0988aa4a5c9e1fba80acdf"
        "267b39c076ffec7f376ffd188a550efa7984a4e80c2092a7220ac08bda068e399";
        // The first 16 hexadecimal digits of the SHA-256 of the public key text.
        static constexpr const char* deviceId = "b315b15fd0c73d4e";
        static constexpr const char* deviceName = "Test Player";
    };

    /** Stores the fixture's identity and, unless given, a name; settings that
        are already there are replaced. False when a write fails. */
    inline bool seedLinkIdentity (app::SettingsStore& settings, bool discoverable = true,
                                  const std::string& deviceName = LinkIdentityFixture::deviceName)
    {
        return settings.set ("link.publicKey", LinkIdentityFixture::publicKey)
            && settings.set ("link.privateKey", LinkIdentityFixture::privateKey)
            && settings.set ("link.deviceId", LinkIdentityFixture::deviceId)
            && settings.set ("link.deviceName", deviceName)
            && settings.setBool ("link.discoverable", discoverable);
    }

    /** Makes the player's database at the path (migrated to the newest
        schema) when there is none, and seeds the identity into it. A file
        that exists is left alone, and so is one that cannot be made: the
        player's own start then meets it as the test arranged. */
    inline bool seedNewProfileDatabase (const std::string& path)
    {
        if (::access (path.c_str(), F_OK) == 0)
            return false;

        app::Database database;

        if (! database.open (path) || ! app::migrate (database).ok)
            return false;

        app::SettingsStore settings (database);
        const bool seeded = seedLinkIdentity (settings);
        database.close();
        return seeded;
    }
}
