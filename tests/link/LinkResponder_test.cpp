#include "PeerSocket.h"
#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/link/DeviceStore.h"
#include "core/link/LinkConnection.h"
#include "core/link/LinkResponder.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
struct LinkResponderTest : ::testing::Test
{
    Database database;
    std::unique_ptr<DeviceStore> store;

    void SetUp() override
    {
        ASSERT_TRUE (database.open (":memory:"));
        ASSERT_TRUE (migrate (database).ok);
        store = std::make_unique<DeviceStore> (database);

        for (const auto* id : { "aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb" })
        {
            DeviceRecord device;
            device.id = id;
            device.name = "Phone";
            device.publicKey = "10001,ff";
            ASSERT_TRUE (store->upsertDevice (device));
        }

        ASSERT_TRUE (store->revokeDevice ("bbbbbbbbbbbbbbbb", 1000));
    }

    // What the responder writes back to a peer that sent these bytes and
    // then closed its sending side.
    std::string replyTo (const std::string& sent)
    {
        SocketPair pair;
        EXPECT_TRUE (sendText (pair.far, sent));
        ::shutdown (pair.far, SHUT_WR);

        {
            LinkResponder responder (*store);
            LinkConnection connection (pair.near, false);
            responder.respond (connection, "192.0.2.7");
        }

        pair.closeNear();
        return receiveAll (pair.far, 2000);
    }
};
} // namespace

TEST_F (LinkResponderTest, TheFirstFrameDecidesTheAnswer)
{
    const std::string notPaired = framed (R"({"msg":"decline","reason":"not_paired"})");

    const struct
    {
        const char* what;
        std::string sent;
        std::string reply;
    } cases[] = {
        { "unparseable", framed (R"({"msg":"offer","deviceId":)"), "" },
        { "not an object", framed (R"(["offer","cccccccccccccccc"])"), "" },
        { "hello (pairing comes later)", framed (R"({"msg":"hello","v":1,"id":"cccccccccccccccc","name":"X","type":"ios","publicKey":"1,2"})"), "" },
        { "confirm (pairing comes later)", framed (R"({"msg":"confirm","id":"aaaaaaaaaaaaaaaa"})"), "" },
        { "empty deviceId", framed (R"({"msg":"offer","deviceId":""})"), "" },
        { "no deviceId", framed (R"({"msg":"offer"})"), "" },
        { "deviceId not a string", framed (R"({"msg":"offer","deviceId":12})"), "" },
        { "unknown id", framed (R"({"msg":"offer","deviceId":"cccccccccccccccc"})"), notPaired },
        { "revoked id", framed (R"({"msg":"offer","deviceId":"bbbbbbbbbbbbbbbb"})"), notPaired },
        { "a paired id's longer cousin", framed (R"({"msg":"offer","deviceId":"aaaaaaaaaaaaaaaax"})"), notPaired },
        { "unknown id, any message", framed (R"({"deviceId":"cccccccccccccccc","msg":"complete"})"), notPaired },
        { "paired id (receiving comes later)", framed (R"({"msg":"offer","deviceId":"aaaaaaaaaaaaaaaa"})"), "" },
        { "no frame at all", "", "" },
        { "a length of 0", bytes ({ 0, 0, 0, 0 }), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (replyTo (c.sent), c.reply);
    }
}
