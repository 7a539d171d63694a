// Pairing through the real service and its network thread, with a peer
// written here from the wire bytes that behaves as another player would.

#include "LinkServiceFixture.h"
#include "support/LinkIdentity.h"
#include "support/VethPair.h"

#include <atomic>
#include <thread>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
const std::string peerKey = "10001,abcdef";
const std::string expectedCode = "292797"; // the tests' identity with peerKey (see LinkPairing_test)

const std::string ownHello = framed (std::string (R"({"msg":"hello","v":1,"id":")") + LinkIdentityFixture::deviceId
                                     + R"(","name":"Test Player","type":"windows","publicKey":")"
                                     + LinkIdentityFixture::publicKey + R"("})");
const std::string ownHelloAck = framed (std::string (R"({"msg":"hello-ack","publicKey":")") + LinkIdentityFixture::publicKey
                                        + R"(","name":"Test Player","type":"windows"})");
const std::string ownConfirm = framed (std::string (R"({"msg":"confirm","id":")") + LinkIdentityFixture::deviceId + R"("})");
const std::string paired = framed (R"({"msg":"paired","permissions":"receive"})");

std::string helloAck (const std::string& key)
{
    return framed (R"({"msg":"hello-ack","publicKey":")" + key + R"(","name":"Phone","type":"android"})");
}

std::string confirmFrom (const std::string& id)
{
    return framed (R"({"msg":"confirm","id":")" + id + R"("})");
}

// The peer's side of one connection the service opens to it, on a thread of
// its own: what the service sent before it closed or before `reply` went out.
struct PeerAnswer
{
    std::string received;
    bool connected = false;
    std::thread thread;

    // Reads `frames` frames, then writes `reply` (when not empty) and closes.
    PeerAnswer (const TcpListener& listener, int frames, std::string reply, int waitMs = 20000)
        : thread ([this, &listener, frames, reply, waitMs]
        {
            const int fd = listener.accept (waitMs);
            connected = fd >= 0;
            if (fd < 0)
                return;
            for (int i = 0; i < frames; ++i)
                if (const auto frame = receiveFrame (fd, 20000))
                    received += framed (*frame);
            if (! reply.empty())
                (void) sendText (fd, reply);
            ::close (fd);
        })
    {
    }

    PeerAnswer& join() { thread.join(); return *this; }
};

struct LinkPairingTest : LanTavroLinkServiceTest
{
    std::unique_ptr<LanTavroLinkService> service;
    std::unique_ptr<TcpListener> peer;
    std::unique_ptr<UdpPeer> announcer; // made inside the test's namespace

    void SetUp() override
    {
        LanTavroLinkServiceTest::SetUp();
        ASSERT_TRUE (seedLinkIdentity (*settings));
        service = startService();
        peer = std::make_unique<TcpListener> (peerServicePort);
        ASSERT_GE (peer->fd, 0);
        announcer = std::make_unique<UdpPeer>();
    }

    // A connection to the service from the local address `from`, once its
    // listener is up; -1 when none comes.
    static int connectToService (const std::string& from = "127.0.0.1")
    {
        int fd = -1;
        pumpUntil ([&] { fd = connectTcp ("127.0.0.1", servicePort, from); return fd >= 0; });
        return fd;
    }

    // The peer's user confirms: a confirm (and "paired" when this side has
    // confirmed already) on a new connection; what the service answers.
    std::string peerConfirms (const std::string& peerId, bool alsoPaired, const std::string& from = "127.0.0.1")
    {
        const int fd = connectToService (from);
        if (fd < 0)
            return "no connection";
        (void) sendText (fd, confirmFrom (peerId) + (alsoPaired ? paired : ""));
        const auto reply = receiveAll (fd, 20000);
        ::close (fd);
        return reply;
    }

    // The peer begins: a hello on a new connection; what the service answers.
    std::string peerBegins (const std::string& peerId)
    {
        const int fd = connectToService();
        if (fd < 0)
            return "no connection";
        (void) sendText (fd, framed (R"({"msg":"hello","v":1,"id":")" + peerId + R"(","name":"Phone","type":"android","publicKey":")"
                                     + peerKey + R"("})"));
        const auto reply = receiveAll (fd, 20000);
        ::close (fd);
        return reply;
    }

    // This side begins with a discovered peer that answers as another player would.
    std::optional<std::string> serviceBegins (const std::string& peerId, std::string* helloSeen = nullptr)
    {
        if (! announceUntilListed (*announcer, *service, peerId, "Phone", peerServicePort))
            return std::nullopt;
        PeerAnswer answer (*peer, 1, helloAck (peerKey));
        const auto code = service->beginPairing (peerId);
        answer.join();
        if (helloSeen != nullptr)
            *helloSeen = answer.received;
        return code;
    }

    // The peer begins and confirms first; this side confirms second and
    // stores it. True when every step went as it should.
    bool pairAsThePeerBegins (const std::string& peerId)
    {
        if (peerBegins (peerId) != ownHelloAck || ! pumpUntil ([&] { return service->pendingPairingCode().has_value(); })
            || peerConfirms (peerId, false) != "")
            return false;
        PeerAnswer answer (*peer, 2, "");
        const bool stored = service->confirmPairing (peerId);
        return answer.join().received == ownConfirm + paired && stored;
    }

    std::optional<int64_t> pairedAt (const std::string& id)
    {
        auto statement = database.prepare ("SELECT paired_at FROM devices WHERE id = ?1");
        if (! statement.bindText (1, id) || ! statement.step())
            return std::nullopt;
        return statement.columnInt64 (0);
    }

    bool isPaired (const std::string& id) const
    {
        for (const auto& device : service->pairedDevices())
            if (device.id == id)
                return true;
        return false;
    }
};
} // namespace

TEST_F (LinkPairingTest, PairsInBothRolesAndBothOrdersOfConfirming)
{
    const struct
    {
        const char* what;
        std::string peerId;
        bool serviceBegins;
        bool serviceConfirmsFirst;
    } cases[] = {
        { "this side begins and confirms first", "p1p1p1p1p1p1p1p1", true, true },
        { "this side begins, the peer confirms first", "p2p2p2p2p2p2p2p2", true, false },
        { "the peer begins, this side confirms first", "p3p3p3p3p3p3p3p3", false, true },
        { "the peer begins and confirms first", "p4p4p4p4p4p4p4p4", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.serviceBegins)
        {
            std::string hello;
            EXPECT_EQ (serviceBegins (c.peerId, &hello), expectedCode);
            EXPECT_EQ (hello, ownHello);
        }
        else
        {
            EXPECT_EQ (peerBegins (c.peerId), ownHelloAck);
            ASSERT_TRUE (pumpUntil ([&] { return service->pendingPairingCode().has_value(); }));
        }

        EXPECT_EQ (service->pendingPairingDeviceId(), c.peerId);
        EXPECT_EQ (service->pendingPairingCode(), expectedCode);

        if (c.serviceConfirmsFirst)
        {
            // The peer, not confirmed yet, takes the confirm and closes.
            PeerAnswer answer (*peer, 1, "");
            EXPECT_FALSE (service->confirmPairing (c.peerId));
            EXPECT_EQ (answer.join().received, ownConfirm);
            EXPECT_TRUE (service->pendingPairingCode().has_value());
            EXPECT_FALSE (isPaired (c.peerId));

            // Its user confirms: confirm and paired; this side stores and answers.
            EXPECT_EQ (peerConfirms (c.peerId, true), paired);
        }
        else
        {
            EXPECT_EQ (peerConfirms (c.peerId, false), "");
            EXPECT_FALSE (isPaired (c.peerId));

            // This side, second, sends confirm and paired, and stores at once.
            PeerAnswer answer (*peer, 2, "");
            EXPECT_TRUE (service->confirmPairing (c.peerId));
            EXPECT_EQ (answer.join().received, ownConfirm + paired);
        }

        EXPECT_TRUE (isPaired (c.peerId));
        EXPECT_FALSE (service->pendingPairingCode().has_value());
        const auto stored = devices->findDevice (c.peerId);
        ASSERT_TRUE (stored.has_value());
        EXPECT_EQ (stored->publicKey, peerKey);
        EXPECT_EQ (stored->name, "Phone");
        EXPECT_EQ (stored->type, LinkDeviceType::android);
    }
}

TEST_F (LinkPairingTest, BeginningFailsWithoutAUsableAnswer)
{
    // Not discovered: no connection at all.
    EXPECT_FALSE (service->beginPairing ("q0q0q0q0q0q0q0q0").has_value());
    EXPECT_EQ (peer->accept (300), -1);

    const struct
    {
        const char* what;
        std::string reply;
    } cases[] = {
        { "decline", framed (R"({"msg":"decline","reason":"unsupported_version"})") },
        { "another letter case", framed (R"({"msg":"Hello-Ack","publicKey":"10001,ab","name":"P","type":"ios"})") },
        { "no key", framed (R"({"msg":"hello-ack","name":"P","type":"ios"})") },
        { "a key over 8 KiB", helloAck (std::string (8193, 'a')) },
        { "a close", "" },
    };

    ASSERT_TRUE (announceUntilListed (*announcer, *service, "q1q1q1q1q1q1q1q1", "Phone", peerServicePort));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PeerAnswer answer (*peer, 1, c.reply);
        EXPECT_FALSE (service->beginPairing ("q1q1q1q1q1q1q1q1").has_value());
        EXPECT_EQ (answer.join().received, ownHello);
        EXPECT_FALSE (service->pendingPairingCode().has_value());
    }

    // A pairing begun again replaces the pending one; confirming another id does nothing.
    EXPECT_EQ (serviceBegins ("q1q1q1q1q1q1q1q1"), expectedCode);
    EXPECT_FALSE (service->confirmPairing ("q2q2q2q2q2q2q2q2"));
    EXPECT_EQ (peer->accept (300), -1);
}

TEST_F (LinkPairingTest, AConfirmFromAnotherHostIsNotAnswered)
{
    EXPECT_EQ (peerBegins ("r1r1r1r1r1r1r1r1"), ownHelloAck);
    ASSERT_TRUE (pumpUntil ([&] { return service->pendingPairingCode().has_value(); }));

    // Another host that heard the id confirms in the peer's place: nothing.
    EXPECT_EQ (peerConfirms ("r1r1r1r1r1r1r1r1", true, "127.0.0.2"), "");
    PeerAnswer answer (*peer, 1, "");
    EXPECT_FALSE (service->confirmPairing ("r1r1r1r1r1r1r1r1"));
    answer.join();
    EXPECT_FALSE (isPaired ("r1r1r1r1r1r1r1r1"));
}

TEST_F (LinkPairingTest, AHostThatHeardThePendingIdAndKeyCannotTakeThePairingOver)
{
    const std::string phoneId = "h1h1h1h1h1h1h1h1";
    EXPECT_EQ (peerBegins (phoneId), ownHelloAck);
    ASSERT_TRUE (pumpUntil ([&] { return service->pendingPairingCode().has_value(); }));

    // Another host on the network, in a namespace of its own: it heard the id
    // (announced) and the phone's key (any hello-ack shows it), says hello as
    // the phone, and waits where a confirm would reach it.
    std::string hostileReply, error;
    bool confirmReachedHostile = false;
    std::atomic<bool> helloSent { false }, checked { false };
    std::thread hostile ([&]
    {
        VethPair network (::getpid(), { "tavroHostile", "tavroService", "10.79.0.1", "10.79.0.2" });
        error = network.error;
        TcpListener listener (peerServicePort, "10.79.0.1");
        int fd = -1;
        for (int attempt = 0; error.empty() && fd < 0 && attempt < 200; ++attempt)
            if ((fd = connectTcp ("10.79.0.2", servicePort, "10.79.0.1")) < 0)
                juce::Thread::sleep (50);
        if (fd >= 0)
        {
            (void) sendText (fd, framed (R"({"msg":"hello","v":1,"id":")" + phoneId
                                         + R"(","name":"Phone","type":"android","publicKey":")" + peerKey + R"("})"));
            hostileReply = receiveAll (fd, 20000);
            ::close (fd);
        }
        helloSent = true;
        while (! checked)
            juce::Thread::sleep (20);
        const int confirmFd = listener.accept (0);
        confirmReachedHostile = confirmFd >= 0;
        if (confirmFd >= 0)
            ::close (confirmFd);
    });

    ASSERT_TRUE (pumpUntil ([&] { return helloSent.load(); }, 60000));
    EXPECT_EQ (hostileReply, framed (R"({"msg":"decline","reason":"pairing_in_progress"})"));
    EXPECT_EQ (service->pendingPairingCode(), expectedCode);
    EXPECT_EQ (service->pendingPairing()->address, "127.0.0.1");

    // This side confirms: the confirm goes to the phone, which confirms in turn,
    // and the device is stored with the phone's key.
    PeerAnswer answer (*peer, 1, "");
    EXPECT_FALSE (service->confirmPairing (phoneId));
    EXPECT_EQ (answer.join().received, ownConfirm);
    EXPECT_EQ (peerConfirms (phoneId, true), paired);
    checked = true;
    hostile.join();
    ASSERT_EQ (error, "");
    EXPECT_FALSE (confirmReachedHostile);

    EXPECT_TRUE (isPaired (phoneId));
    EXPECT_EQ (devices->findDevice (phoneId)->publicKey, peerKey);
}

TEST_F (LinkPairingTest, ThePagesStepsReturnAtOnceShowWhatTheyDoAndConfirmOnlyThePairingShown)
{
    using Step = PairingActivity::Step;
    const std::string phoneId = "k1k1k1k1k1k1k1k1";
    ASSERT_TRUE (announceUntilListed (*announcer, *service, phoneId, "Phone", peerServicePort));
    const auto stepIs = [&] (Step step) { return pumpUntil ([&] { return service->pairingActivity().step == step; }); };

    // Nobody answers yet: the call has returned and the step is shown as running.
    service->beginPairingAsync (phoneId);
    EXPECT_EQ (service->pairingActivity(), (PairingActivity { Step::beginning, phoneId, "Phone", "127.0.0.1" }));
    PeerAnswer closes (*peer, 1, "");
    EXPECT_EQ (closes.join().received, ownHello);
    EXPECT_TRUE (stepIs (Step::beginFailed));

    PeerAnswer answers (*peer, 1, helloAck (peerKey));
    service->beginPairingAsync (phoneId);
    answers.join();
    EXPECT_TRUE (stepIs (Step::none));
    EXPECT_EQ (service->pendingPairingCode(), expectedCode);
    const auto shown = service->pendingPairing();
    ASSERT_TRUE (shown.has_value());

    // Another device's hello replaces it before the click: nothing is confirmed.
    EXPECT_EQ (peerBegins ("k2k2k2k2k2k2k2k2"), ownHelloAck);
    service->confirmPairingAsync (*shown);
    EXPECT_TRUE (stepIs (Step::none));
    EXPECT_EQ (peer->accept (300), -1);
    EXPECT_FALSE (service->pendingPairing()->localConfirmed);

    // The pairing on screen now is confirmed, with its own key and address.
    PeerAnswer confirmed (*peer, 1, "");
    service->confirmPairingAsync (*service->pendingPairing());
    EXPECT_EQ (confirmed.join().received, ownConfirm);
    EXPECT_TRUE (stepIs (Step::none));
    EXPECT_TRUE (service->pendingPairing()->localConfirmed);
}

TEST_F (LinkPairingTest, TheSecondConfirmerSendsNoPairedWhenItCannotStore)
{
    EXPECT_EQ (peerBegins ("s1s1s1s1s1s1s1s1"), ownHelloAck);
    ASSERT_TRUE (pumpUntil ([&] { return service->pendingPairingCode().has_value(); }));
    EXPECT_EQ (peerConfirms ("s1s1s1s1s1s1s1s1", false), "");

    ASSERT_TRUE (database.exec ("CREATE TRIGGER refuse_devices BEFORE INSERT ON devices BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    PeerAnswer answer (*peer, 2, "");
    EXPECT_FALSE (service->confirmPairing ("s1s1s1s1s1s1s1s1"));
    EXPECT_EQ (answer.join().received, ownConfirm);
    EXPECT_EQ (service->pendingPairingDeviceId(), "s1s1s1s1s1s1s1s1");
    EXPECT_FALSE (devices->findDevice ("s1s1s1s1s1s1s1s1").has_value());
}

TEST_F (LinkPairingTest, ARevokedDeviceLeavesTheListAndPairedAgainKeepsItsFirstPairingTime)
{
    ASSERT_TRUE (pairAsThePeerBegins ("t1t1t1t1t1t1t1t1"));
    const auto firstPairedAt = pairedAt ("t1t1t1t1t1t1t1t1");
    ASSERT_TRUE (firstPairedAt.has_value());

    EXPECT_FALSE (service->renameDevice ("t1t1t1t1t1t1t1t1", ""));
    EXPECT_TRUE (service->renameDevice ("t1t1t1t1t1t1t1t1", "Kitchen"));
    EXPECT_EQ (devices->findDevice ("t1t1t1t1t1t1t1t1")->name, "Kitchen");

    EXPECT_TRUE (service->revokeDevice ("t1t1t1t1t1t1t1t1"));
    EXPECT_FALSE (isPaired ("t1t1t1t1t1t1t1t1"));

    juce::Thread::sleep (5); // a later time, were it to be taken
    ASSERT_TRUE (pairAsThePeerBegins ("t1t1t1t1t1t1t1t1"));
    EXPECT_TRUE (isPaired ("t1t1t1t1t1t1t1t1"));
    EXPECT_EQ (pairedAt ("t1t1t1t1t1t1t1t1"), firstPairedAt);
}
