// The answering side of the link, driven through socket pairs by a peer
// written here from the wire bytes: frames and JSON built by hand, digests by
// the framework's SHA-256 (not the one the link uses).

#include "PeerSocket.h"
#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/link/DeviceStore.h"
#include "core/link/LinkConnection.h"
#include "core/link/LinkResponder.h"
#include "core/link/LinkState.h"
#include "support/LinkIdentity.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <random>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
// SetUp stores this id as a paired device, whereas phoneId starts out unknown to the store, so a
// test can watch it being added.
const std::string pairedId = "aaaaaaaaaaaaaaaa";
const std::string phoneId = "cccccccccccccccc";
const std::string phoneKey = "10001,abcdef";
const std::string phoneAddress = "192.0.2.7";
// Handed to the responder at construction. A hello carries no port, so this is the one a pending
// pairing must end up with.
constexpr int peerPort = 41003;

// The hex comes out in lower case, which matters: the responder rejects the same digest written in
// upper case.
std::string hexSha256 (const std::string& bytes)
{
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();
}

// The standard fixes the sequence of mt19937, so equal size and seed give equal bytes. A case can
// therefore build its payload once for the digest and again for the body.
std::string someBytes (size_t size, unsigned seed = 1)
{
    std::mt19937 random (seed);
    std::string text (size, '\0');
    for (auto& c : text)
        c = (char) (random() & 0xff);
    return text;
}

// The size is spliced in unquoted, so a case can announce -1 or 1e300 as a JSON number. The \n and
// \" in the raw string stay as backslash escapes, making the manifest a JSON text inside a JSON
// string.
std::string offer (const std::string& transferId, const std::string& size, const std::string& sha256,
                   const std::string& deviceId = pairedId)
{
    return framed (R"({"msg":"offer","deviceId":")" + deviceId + R"(","transferId":")" + transferId
                   + R"(","manifest":"{\n  \"protocolVersion\": 1\n}","size":)" + size + R"(,"sha256":")" + sha256
                   + R"(","chunkSize":65536})");
}

// Replies are compared byte for byte, so the order of the members counts here and in the two
// builders below, where transferId comes before msg.
std::string accept (const std::string& transferId)
{
    return framed (R"({"msg":"accept","transferId":")" + transferId + R"(","resumeOffset":0})");
}

// The deviceId is the one the offer carried, not the responder's own.
std::string complete (const std::string& transferId)
{
    return framed (R"({"transferId":")" + transferId + R"(","deviceId":")" + pairedId + R"(","msg":"complete"})");
}

std::string hashMismatch (const std::string& transferId)
{
    return framed (R"({"transferId":")" + transferId + R"(","deviceId":")" + pairedId
                   + R"(","msg":"failed","reason":"hash_mismatch"})");
}

// The version is a JSON fragment with its own trailing comma, so passing "" drops the member and
// still leaves a valid object.
std::string hello (const std::string& id, const std::string& key, const std::string& version = R"("v":1,)")
{
    return framed (R"({"msg":"hello",)" + version + R"("id":")" + id + R"(","name":"Phone","type":"ios","publicKey":")" + key + R"("})");
}

std::string confirm (const std::string& id)
{
    return framed (R"({"msg":"confirm","id":")" + id + R"("})");
}

// Bytes a peer sends, and what the responder must answer.
struct ReplyCase
{
    const char* what;
    std::string sent;
    // Empty when the responder must end the exchange without writing a byte.
    std::string reply;
};

// Gives each test a fresh in-memory database and link state. The responder is declared last and so
// destroyed first, before the store, the state and the counter its callback increments.
struct LinkResponderTest : ::testing::Test
{
    Database database;
    std::unique_ptr<DeviceStore> store;
    LinkState state { "Test Player" };
    int notifications = 0;
    std::unique_ptr<LinkResponder> responder;

    void SetUp() override
    {
        ASSERT_TRUE (database.open (":memory:"));
        // The store works on tables that the migrations create, so they have to run before a
        // device is written.
        ASSERT_TRUE (migrate (database).ok);
        store = std::make_unique<DeviceStore> (database);

        for (const auto& id : { pairedId, std::string ("bbbbbbbbbbbbbbbb") })
        {
            DeviceRecord device;
            device.id = id;
            device.name = "Phone";
            device.publicKey = "10001,ff";
            ASSERT_TRUE (store->upsertDevice (device));
        }

        // This device keeps an id the store has seen but loses its pairing, which lets a test
        // compare a revoked device with one never heard of.
        ASSERT_TRUE (store->revokeDevice ("bbbbbbbbbbbbbbbb", 1000));

        responder = std::make_unique<LinkResponder> (
            *store, state, LinkResponder::Identity { LinkIdentityFixture::deviceId, LinkIdentityFixture::publicKey },
            peerPort, [this] { ++notifications; });
    }

    // What the responder writes back to a peer at peerAddress that sends
    // these bytes (from a thread of its own, as fast as they are taken) and
    // then closes its sending side.
    std::string replyTo (const std::string& sent, const std::string& peerAddress = phoneAddress)
    {
        // The sending needs its own thread because a body of several megabytes does not fit in the
        // socket buffers: sent from here before respond runs, it would block for good. Shutting
        // down the sending side gives the responder an end of stream, which the cases that stop in
        // the middle of a file rely on.
        SocketPair pair;
        std::thread peer ([&]
        {
            (void) sendText (pair.far, sent);
            ::shutdown (pair.far, SHUT_WR);
        });

        {
            // The inner scope destroys the connection before its descriptor is closed below.
            LinkConnection connection (pair.near, false);
            responder->respond (connection, peerAddress);
        }

        // The order matters: closing this end releases a peer blocked in a send, so the join can
        // return, and it also gives receiveAll an end of stream after the reply, so it need not
        // run to its timeout.
        pair.closeNear(); // a peer still sending stops at once
        peer.join();
        return receiveAll (pair.far, 2000);
    }

    std::optional<PendingPairing> pending() const { return state.pendingPairing(); }
};
} // namespace

// The sender's id is looked up before the kind of message matters: an unknown id sending
// "complete" is told not_paired, while a paired id sending the same gets silence. An id that is
// absent, empty or not a string gets silence too. Ids must match in full, so one extra character
// makes a paired id unknown.
TEST_F (LinkResponderTest, TheFirstFrameDecidesTheAnswer)
{
    const std::string notPaired = framed (R"({"msg":"decline","reason":"not_paired"})");

    const ReplyCase cases[] = {
        { "unparseable", framed (R"({"msg":"offer","deviceId":)"), "" },
        { "not an object", framed (R"(["offer","cccccccccccccccc"])"), "" },
        { "empty deviceId", framed (R"({"msg":"offer","deviceId":""})"), "" },
        { "no deviceId", framed (R"({"msg":"offer"})"), "" },
        { "deviceId not a string", framed (R"({"msg":"offer","deviceId":12})"), "" },
        { "unknown id", framed (R"({"msg":"offer","deviceId":"cccccccccccccccc"})"), notPaired },
        { "revoked id", framed (R"({"msg":"offer","deviceId":"bbbbbbbbbbbbbbbb"})"), notPaired },
        { "a paired id's longer cousin", framed (R"({"msg":"offer","deviceId":"aaaaaaaaaaaaaaaax"})"), notPaired },
        { "unknown id, any message", framed (R"({"deviceId":"cccccccccccccccc","msg":"complete"})"), notPaired },
        { "paired id, not an offer", framed (R"({"deviceId":"aaaaaaaaaaaaaaaa","msg":"complete","transferId":"t"})"), "" },
        { "no frame at all", "", "" },
        { "a length of 0", bytes ({ 0, 0, 0, 0 }), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (replyTo (c.sent), c.reply);
    }

    // The cases share one state, so a transfer or pairing left behind by any of them shows here.
    EXPECT_TRUE (state.transfers().empty());
    EXPECT_FALSE (pending().has_value());
}

TEST_F (LinkResponderTest, AHelloGetsThisDevicesKeyAndBecomesThePendingPairing)
{
    const auto reply = replyTo (hello (phoneId, phoneKey));
    EXPECT_EQ (reply, framed (std::string (R"({"msg":"hello-ack","publicKey":")") + LinkIdentityFixture::publicKey
                              + R"(","name":"Test Player","type":"windows"})"));

    const auto pairing = pending();
    ASSERT_TRUE (pairing.has_value());
    EXPECT_EQ (pairing->deviceId, phoneId);
    EXPECT_EQ (pairing->publicKey, phoneKey);
    // The code comes from both public keys, this device's and the phone's, so the phone can work
    // out the same six digits from the hello-ack.
    EXPECT_EQ (pairing->code, "292797");
    EXPECT_EQ (pairing->address, phoneAddress);
    EXPECT_EQ (pairing->port, peerPort);
    EXPECT_EQ (pairing->device.name, "Phone");
    EXPECT_EQ (pairing->device.type, LinkDeviceType::ios);
    EXPECT_FALSE (pairing->device.paired);
    EXPECT_FALSE (pairing->localConfirmed || pairing->peerConfirmed);
    // The hello also records where the device is reached, under its id and apart from the pending
    // pairing.
    EXPECT_EQ (state.addressOf (phoneId, peerPort)->address, phoneAddress);
    // Only that a listener is told is required, not how many times.
    EXPECT_GT (notifications, 0);

    // While its code is shown, a hello from a third device is declined, from any address.
    for (const auto& address : { std::string ("192.0.2.9"), phoneAddress })
    {
        EXPECT_EQ (replyTo (hello ("eeeeeeeeeeeeeeee", "10001,ab"), address),
                   framed (R"({"msg":"decline","reason":"pairing_in_progress"})"));
        EXPECT_EQ (pending()->deviceId, phoneId);
        EXPECT_EQ (pending()->code, "292797");
    }
}

TEST_F (LinkResponderTest, AHelloItCannotUseLeavesThePendingPairingAsItWas)
{
    (void) replyTo (hello (phoneId, phoneKey));
    // A copy taken by value, so later hellos cannot alter what the cases are compared with.
    const auto before = pending();
    ASSERT_TRUE (before.has_value());

    const std::string unsupported = framed (R"({"msg":"decline","reason":"unsupported_version"})");
    // A pairing is pending throughout, so these replies also fix the order of the checks. A usable
    // hello from this third device would be declined with pairing_in_progress; version 2 gets
    // unsupported_version instead, and a bad id or key gets silence, so version, id and key are
    // judged before the pending pairing is. The key of 8193 bytes is one over the limit.
    const ReplyCase cases[] = {
        { "version 2", hello ("eeeeeeeeeeeeeeee", "10001,ab", R"("v":2,)"), unsupported },
        { "no version", hello ("eeeeeeeeeeeeeeee", "10001,ab", ""), unsupported },
        { "empty id", hello ("", "10001,ab"), "" },
        { "this device's own id", hello (LinkIdentityFixture::deviceId, "10001,ab"), "" },
        { "empty key", hello ("eeeeeeeeeeeeeeee", ""), "" },
        { "key over 8 KiB", hello ("eeeeeeeeeeeeeeee", std::string (8193, 'a')), "" },
        { "key not text", hello ("eeeeeeeeeeeeeeee", "10001,\xff"), "" },
        { "id not a string", framed (R"({"msg":"hello","v":1,"id":7,"name":"X","type":"ios","publicKey":"1,2"})"), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (replyTo (c.sent), c.reply);
        // Stops the test here if the pairing has gone, since the next lines dereference it.
        ASSERT_TRUE (pending().has_value());
        EXPECT_EQ (pending()->deviceId, before->deviceId);
        EXPECT_EQ (pending()->code, before->code);
    }
}

TEST_F (LinkResponderTest, AHelloForThePendingDeviceFromAnotherHostIsRefusedAndTheFirstHostKeepsItsPairing)
{
    (void) replyTo (hello (phoneId, phoneKey));
    const auto first = pending();
    ASSERT_TRUE (first.has_value());

    // Any host hears the id (announced) and the key (in any hello-ack): the
    // same code, but confirming would reach the other host.
    EXPECT_EQ (replyTo (hello (phoneId, phoneKey), "192.0.2.66"), framed (R"({"msg":"decline","reason":"pairing_in_progress"})"));
    // Had the second host replaced the address, the confirm that follows on this side would go to
    // it.
    EXPECT_EQ (pending()->address, phoneAddress);
    EXPECT_EQ (pending()->publicKey, phoneKey);
    EXPECT_EQ (state.addressOf (phoneId, peerPort)->address, phoneAddress);

    // From its own address with another key (a host sharing the address): declined,
    // and the card keeps its key and code; with its key again: heard, and nothing changes.
    EXPECT_EQ (replyTo (hello (phoneId, "10001,ab")), framed (R"({"msg":"decline","reason":"pairing_in_progress"})"));
    EXPECT_EQ (pending()->publicKey, phoneKey);
    EXPECT_EQ (pending()->code, first->code);
    // The attempt number tells a renewed pairing from the same one. It must hold through the
    // declined key and through the repeated hello below, which is answered without starting over.
    EXPECT_EQ (pending()->attempt, first->attempt);
    EXPECT_NE (replyTo (hello (phoneId, phoneKey)).find (R"("msg":"hello-ack")"), std::string::npos);
    EXPECT_EQ (pending()->attempt, first->attempt);
}

TEST_F (LinkResponderTest, AConfirmCountsOnlyForThePendingDeviceFromItsAddressAndOnlyTheSecondStores)
{
    (void) replyTo (hello (phoneId, phoneKey));

    // Another id, or the right id from another host: no answer, no change.
    EXPECT_EQ (replyTo (confirm ("eeeeeeeeeeeeeeee")), "");
    EXPECT_EQ (replyTo (confirm (phoneId), "127.0.0.2"), "");
    // The id alone is not enough: the confirm must also come from the address that the hello came
    // from.
    EXPECT_FALSE (pending()->peerConfirmed);

    // The peer confirms first: marked, no answer, nothing stored yet.
    EXPECT_EQ (replyTo (confirm (phoneId)), "");
    EXPECT_TRUE (pending()->peerConfirmed);
    EXPECT_FALSE (store->findDevice (phoneId).has_value());

    // Once this side has confirmed too, the next confirm stores and answers.
    ASSERT_TRUE (state.confirmLocally (*pending()).has_value());
    // The earlier confirm was already marked, yet the peer has to send another: the stored result
    // is reported as the answer to a confirm, on that confirm's connection.
    EXPECT_EQ (replyTo (confirm (phoneId)), framed (R"({"msg":"paired","permissions":"receive"})"));
    EXPECT_FALSE (pending().has_value());

    const auto stored = store->findDevice (phoneId);
    ASSERT_TRUE (stored.has_value());
    EXPECT_TRUE (stored->paired);
    EXPECT_EQ (stored->publicKey, phoneKey);
    EXPECT_EQ (stored->name, "Phone");
    EXPECT_EQ (stored->type, LinkDeviceType::ios);
    // The default set, receive alone, which is what the "paired" answer above told the peer.
    EXPECT_EQ (stored->permissions, LinkPermissions {});
}

TEST_F (LinkResponderTest, AStoreThatFailsSendsNoPairedAndKeepsThePairingPending)
{
    (void) replyTo (hello (phoneId, phoneKey));
    ASSERT_TRUE (state.confirmLocally (*pending()).has_value());
    ASSERT_TRUE (database.exec ("CREATE TRIGGER refuse_devices BEFORE INSERT ON devices BEGIN SELECT RAISE(ABORT, 'disk full'); END"));

    // The trigger makes the insert fail although both sides have confirmed. Answering "paired" now
    // would leave the phone believing in a pairing that this device has no record of.
    EXPECT_EQ (replyTo (confirm (phoneId)), "");
    EXPECT_FALSE (store->findDevice (phoneId).has_value());
    ASSERT_TRUE (pending().has_value());
    EXPECT_EQ (pending()->deviceId, phoneId);

    // Once the store works again, the peer's next confirm completes it.
    ASSERT_TRUE (database.exec ("DROP TRIGGER refuse_devices"));
    // The local confirmation outlives the failed store, so the user need not confirm again: one
    // more confirm from the peer is enough.
    EXPECT_EQ (replyTo (confirm (phoneId)), framed (R"({"msg":"paired","permissions":"receive"})"));
    EXPECT_TRUE (store->findDevice (phoneId)->paired);
}

// An accept goes out once the offer itself is acceptable, before the body is read, so wrong bytes
// still give accept and then hash_mismatch. A peer that closes early gets the accept and nothing
// after it. An offer with a bad size or transfer id gets no accept at all.
TEST_F (LinkResponderTest, AnOfferFromAPairedDeviceIsCheckedAndDroppedAndOnlyAMatchIsListed)
{
    // Seeding with the size gives files of different sizes unrelated contents, while repeated
    // calls for one size agree.
    const auto file = [] (size_t size) { return someBytes (size, (unsigned) size); };
    const auto digest = [] (const std::string& bytes) { return hexSha256 (bytes); };
    const auto upper = [] (std::string text) { for (auto& c : text) c = (char) std::toupper ((unsigned char) c); return text; };
    // 3,145,851 bytes: 48 whole pieces of 65536 and a last one of 123.
    const auto threeMegabytes = file (3 * 1048576 + 123);
    const auto half = file (1000);

    // The limits are tested on both sides: a size of 4294967296, which is 2^32, is accepted and
    // one more is not; a transfer id of 128 bytes is accepted and one of 129 is not. The
    // upper-case digest fails although the bytes are right, because the digests are compared as
    // text.
    const struct
    {
        const char* what;
        std::string transferId;
        std::string sent;
        std::string reply;
        // The byte count the finished transfer must show, or nothing when the offer must leave no
        // entry. Zero is not the same as nothing: an empty file is still listed.
        std::optional<int64_t> listedBytes;
    } cases[] = {
        { "0 bytes", "t0", offer ("t0", "0", digest ("")), accept ("t0") + complete ("t0"), 0 },
        { "1 byte", "t1", offer ("t1", "1", digest (file (1))) + file (1), accept ("t1") + complete ("t1"), 1 },
        { "one whole piece", "t2", offer ("t2", "65536", digest (file (65536))) + file (65536), accept ("t2") + complete ("t2"), 65536 },
        { "a piece and a byte", "t3", offer ("t3", "65537", digest (file (65537))) + file (65537), accept ("t3") + complete ("t3"), 65537 },
        { "a few megabytes", "t4", offer ("t4", std::to_string (threeMegabytes.size()), digest (threeMegabytes)) + threeMegabytes,
          accept ("t4") + complete ("t4"), (int64_t) threeMegabytes.size() },
        { "a digest in upper case", "t5", offer ("t5", "65537", upper (digest (file (65537)))) + file (65537),
          accept ("t5") + hashMismatch ("t5"), std::nullopt },
        { "the wrong bytes", "t6", offer ("t6", "1", digest ("x")) + "y", accept ("t6") + hashMismatch ("t6"), std::nullopt },
        { "the peer closing mid-file", "t7", offer ("t7", "1000", digest (half)) + half.substr (0, 500), accept ("t7"), std::nullopt },
        { "the largest size, then a close", "t8", offer ("t8", "4294967296", digest ("")), accept ("t8"), std::nullopt },
        { "a negative size", "t9", offer ("t9", "-1", digest ("")), "", std::nullopt },
        { "a size over 4 GiB", "t10", offer ("t10", "4294967297", digest ("")), "", std::nullopt },
        { "a size beyond any integer", "t11", offer ("t11", "1e300", digest ("")), "", std::nullopt },
        { "an empty transfer id", "", offer ("", "0", digest ("")), "", std::nullopt },
        { "a transfer id over 128 bytes", std::string (129, 'x'), offer (std::string (129, 'x'), "0", digest ("")), "", std::nullopt },
        { "a transfer id of 128 bytes", std::string (128, 'x'), offer (std::string (128, 'x'), "0", digest ("")),
          accept (std::string (128, 'x')) + complete (std::string (128, 'x')), 0 },
        { "a transfer id that is not text", "t\xff", offer ("t\xff", "0", digest ("")), "", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases run against one state and the list keeps growing, so each is measured against
        // the length it found.
        const auto before = state.transfers().size();
        EXPECT_EQ (replyTo (c.sent), c.reply);

        const auto list = state.transfers();
        ASSERT_EQ (list.size(), before + (c.listedBytes.has_value() ? 1 : 0));

        if (c.listedBytes.has_value())
        {
            EXPECT_EQ (list.back().id, c.transferId);
            EXPECT_EQ (list.back().deviceId, pairedId);
            EXPECT_EQ (list.back().state, TransferState::completed);
            EXPECT_EQ (list.back().bytesTransferred, *c.listedBytes);
            // The manifest in these offers names no track, so the entry has none either.
            EXPECT_TRUE (list.back().manifest.trackId.empty());
        }
    }
}

TEST_F (LinkResponderTest, OffersWithoutEndKeepOnlyTheNewestThousandEntries)
{
    // Empty files need no body after the offer, which keeps two thousand exchanges quick.
    const auto empty = hexSha256 ("");

    for (int i = 0; i < 2000; ++i)
    {
        std::string id = "z";
        id += std::to_string (i); // GCC 12 warns falsely on "z" + std::to_string (i)
        ASSERT_EQ (replyTo (offer (id, "0", empty)), accept (id) + complete (id));
    }

    const auto list = state.transfers();
    // The list runs from oldest to newest and drops from the front: of z0 to z1999, the entries
    // z1000 to z1999 remain, which is 1000.
    ASSERT_EQ (list.size(), LinkState::maximumTransfers);
    EXPECT_EQ (list.front().id, "z1000");
    EXPECT_EQ (list.back().id, "z1999");
}
