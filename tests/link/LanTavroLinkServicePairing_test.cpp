// Pairing through the real service and its network thread, with a peer
// written here from the wire bytes that behaves as another player would.

#include "LinkServiceFixture.h"
#include "core/link/LinkPairing.h"
#include "support/Awaited.h"
#include "support/LinkIdentity.h"
#include "support/VethPair.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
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
const std::string inProgress = framed (R"({"msg":"decline","reason":"pairing_in_progress"})");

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

// Another host on the network: a thread in a namespace of its own, joined to
// the test's by a veth pair, that does what the test asks from its own address.
class HostileHost
{
public:
    static constexpr const char* address = "10.79.2.1";
    static constexpr const char* serviceAddress = "10.79.2.2";

    HostileHost() : thread ([this] { run(); })
    {
        (void) awaited (ready.get_future(), "the hostile host's namespace to be made");
    }

    ~HostileHost()
    {
        {
            const std::lock_guard lock (mutex);
            ending = true;
        }
        wake.notify_one();
        thread.join();
    }

    // Runs the job on the host's thread, inside its namespace, and waits for it.
    void inNamespace (std::function<void()> job)
    {
        std::packaged_task<void()> task (std::move (job));
        auto done = task.get_future();
        {
            const std::lock_guard lock (mutex);
            jobs.push_back (std::move (task));
        }
        wake.notify_one();
        (void) awaited (done, "a job on the hostile host's thread");
    }

    // The frames said on a new connection to the service, and all it answered before closing.
    std::string tell (const std::string& frames)
    {
        std::string answer = "no connection";
        inNamespace ([&]
        {
            int fd = -1;
            for (int attempt = 0; fd < 0 && attempt < 200; ++attempt)
                if ((fd = connectTcp (serviceAddress, servicePort, address)) < 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
            if (fd < 0)
                return;
            (void) sendText (fd, frames);
            answer = receiveAll (fd, 20000);
            ::close (fd);
        });
        return answer;
    }

    std::string error;

private:
    void run()
    {
        VethPair network (::getpid(), { "tavroHost", "tavroHostSvc", address, serviceAddress });
        error = network.error;
        ready.set_value();

        for (;;)
        {
            std::packaged_task<void()> job;
            {
                std::unique_lock lock (mutex);
                wake.wait (lock, [this] { return ending || ! jobs.empty(); });
                if (jobs.empty())
                    return;
                job = std::move (jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }

    std::promise<void> ready;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::packaged_task<void()>> jobs;
    bool ending = false;
    std::thread thread;
};

std::string helloFrom (const std::string& id, const std::string& name, const std::string& key, int version = 1)
{
    return framed (R"({"msg":"hello","v":)" + std::to_string (version) + R"(,"id":")" + id + R"(","name":")" + name
                   + R"(","type":"android","publicKey":")" + key + R"("})");
}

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
    std::string peerBegins (const std::string& peerId, const std::string& from = "127.0.0.1")
    {
        const int fd = connectToService (from);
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
        if (const auto listedNow = announceUntilListed (*announcer, *service, peerId, "Phone", peerServicePort); ! listedNow)
        {
            ADD_FAILURE() << listedNow.message();
            return std::nullopt;
        }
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
        (void) spunUntil ([&]
        {
            if (checked)
                return true;
            juce::Thread::sleep (20);
            return false;
        }, "the test to check the pairing shown");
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
    const auto beginning = service->pairingActivity();
    EXPECT_EQ (beginning, (PairingActivity { Step::beginning, phoneId, "Phone", "127.0.0.1", beginning.attempt }));
    PeerAnswer closes (*peer, 1, "");
    EXPECT_EQ (closes.join().received, ownHello);
    EXPECT_TRUE (stepIs (Step::beginFailed));

    // Begun twice: the end of the first attempt leaves the second one's status.
    service->beginPairingAsync (phoneId);
    service->beginPairingAsync (phoneId);
    const auto second = service->pairingActivity();
    PeerAnswer firstCloses (*peer, 1, "");
    EXPECT_EQ (firstCloses.join().received, ownHello);
    const int secondFd = peer->accept (20000); // the first attempt has ended
    ASSERT_GE (secondFd, 0);
    EXPECT_EQ (receiveFrame (secondFd, 20000).value_or (""), ownHello.substr (4));
    EXPECT_EQ (service->pairingActivity(), second);
    ::close (secondFd);
    EXPECT_TRUE (stepIs (Step::beginFailed));

    PeerAnswer answers (*peer, 1, helloAck (peerKey));
    service->beginPairingAsync (phoneId);
    answers.join();
    EXPECT_TRUE (stepIs (Step::none));
    EXPECT_EQ (service->pendingPairingCode(), expectedCode);
    const auto shown = service->pendingPairing();
    ASSERT_TRUE (shown.has_value());

    // While it is shown, another device's hello is declined.
    EXPECT_EQ (peerBegins ("k2k2k2k2k2k2k2k2"), inProgress);
    EXPECT_EQ (service->pendingPairing()->attempt, shown->attempt);

    // Cancelled, and another device's hello (from another address: the
    // cancelled one's is quiet now) takes its place before the click: nothing
    // is confirmed.
    TcpListener otherPeer (peerServicePort, "127.0.0.2");
    ASSERT_GE (otherPeer.fd, 0);
    service->cancelPairing (*shown);
    EXPECT_FALSE (service->pendingPairing().has_value());
    EXPECT_EQ (peerBegins ("k2k2k2k2k2k2k2k2"), inProgress);
    EXPECT_EQ (peerBegins ("k2k2k2k2k2k2k2k2", "127.0.0.2"), ownHelloAck);
    service->confirmPairingAsync (*shown);
    EXPECT_TRUE (stepIs (Step::none));
    EXPECT_EQ (peer->accept (300), -1);
    EXPECT_EQ (otherPeer.accept (300), -1);
    EXPECT_FALSE (service->pendingPairing()->localConfirmed);

    // The pairing on screen now is confirmed, with its own key and address.
    PeerAnswer confirmed (otherPeer, 1, "");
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

TEST_F (LinkPairingTest, AKeyChosenToMatchTheShownCodeCannotPairAStrangerInTheShownDevicesName)
{
    const std::string phoneId = "c1c1c1c1c1c1c1c1";
    EXPECT_EQ (peerBegins (phoneId), ownHelloAck);
    ASSERT_TRUE (pumpUntil ([&] { return service->pendingPairingCode().has_value(); }));
    const auto shown = *service->pendingPairing();

    // The player's key is in every hello-ack; a key text whose code with it is the code
    // on screen takes about a million tries.
    std::string chosenKey;
    for (int64_t i = 0; chosenKey.empty(); ++i)
        if (const auto candidate = "10001,abcdef" + std::to_string (i);
            computePairingCode (LinkIdentityFixture::publicKey, candidate) == shown.code)
            chosenKey = candidate;

    // From another host, under a new id, the phone's name and the chosen key; then the
    // same with another protocol version, which the version rule answers first.
    HostileHost host;
    ASSERT_EQ (host.error, "");
    std::unique_ptr<TcpListener> hostListener;
    host.inNamespace ([&] { hostListener = std::make_unique<TcpListener> (peerServicePort, HostileHost::address); });
    EXPECT_EQ (host.tell (helloFrom ("c2c2c2c2c2c2c2c2", "Phone", chosenKey)), inProgress);
    EXPECT_EQ (host.tell (helloFrom ("c2c2c2c2c2c2c2c2", "Phone", chosenKey, 2)),
               framed (R"({"msg":"decline","reason":"unsupported_version"})"));

    const auto pending = service->pendingPairing();
    ASSERT_TRUE (pending.has_value());
    EXPECT_EQ (pending->attempt, shown.attempt);
    EXPECT_EQ (pending->deviceId, phoneId);
    EXPECT_EQ (pending->address, "127.0.0.1");
    EXPECT_EQ (pending->publicKey, peerKey);

    // The listener confirms: the confirm reaches the phone, never the other host.
    PeerAnswer answer (*peer, 1, "");
    EXPECT_FALSE (service->confirmPairing (phoneId));
    EXPECT_EQ (answer.join().received, ownConfirm);
    EXPECT_EQ (peerConfirms (phoneId, true), paired);
    int reachedHost = -1;
    host.inNamespace ([&] { reachedHost = hostListener->accept (0); hostListener.reset(); });
    EXPECT_LT (reachedHost, 0) << "a confirm reached the other host";
    EXPECT_TRUE (isPaired (phoneId));
    EXPECT_FALSE (isPaired ("c2c2c2c2c2c2c2c2"));
}

TEST_F (LinkPairingTest, AHelloForANearbyDevicesIdHoldsItsPairingOnlyUntilCancelledOrTheLimit)
{
    const std::string phoneId = "n1n1n1n1n1n1n1n1";
    ASSERT_TRUE (announceUntilListed (*announcer, *service, phoneId, "Phone", peerServicePort));
    HostileHost host;
    ASSERT_EQ (host.error, "");
    const auto hostSaysHello = [&] { return host.tell (helloFrom (phoneId, "Phone", "10001,feed")); };

    // The other host says hello first, under the nearby phone's id: the phone's own is declined.
    EXPECT_EQ (hostSaysHello(), ownHelloAck);
    EXPECT_EQ (peerBegins (phoneId), inProgress);

    // The listener begins a pairing with the phone: it replaces the one the hello began.
    EXPECT_EQ (serviceBegins (phoneId), expectedCode);
    EXPECT_EQ (service->pendingPairing()->address, "127.0.0.1");
    EXPECT_EQ (hostSaysHello(), inProgress);

    // Cancelled: the card goes, and the next hello from another address is heard.
    CountingListener listener;
    service->addListener (&listener);
    service->cancelPairing (*service->pendingPairing());
    EXPECT_FALSE (service->pendingPairing().has_value());
    EXPECT_TRUE (pumpUntil ([&] { return listener.calls > 0; }));
    EXPECT_EQ (hostSaysHello(), ownHelloAck);
    EXPECT_EQ (peerBegins (phoneId), inProgress);

    // The host's pairing cancelled: its address is quiet, and so is the phone's
    // since the first cancel, until the listener begins with the phone.
    service->cancelPairing (*service->pendingPairing());
    EXPECT_EQ (hostSaysHello(), inProgress);
    EXPECT_EQ (peerBegins (phoneId), inProgress);
    EXPECT_FALSE (service->pendingPairing().has_value());
    EXPECT_EQ (serviceBegins (phoneId), expectedCode);
    EXPECT_EQ (service->pendingPairing()->address, "127.0.0.1");
    service->removeListener (&listener);

    // Cancelling a pairing that is no longer the one shown ends nothing.
    const auto phones = *service->pendingPairing();
    auto stale = phones;
    stale.attempt -= 1;
    service->cancelPairing (stale);
    EXPECT_EQ (service->pendingPairing()->attempt, phones.attempt);
}

TEST_F (LinkPairingTest, APendingPairingEndsAtItsLimitAndTheDeviceIsHeardAgain)
{
    service.reset(); // its ports are the new one's
    service = startService ({}, 5000);
    const std::string phoneId = "m1m1m1m1m1m1m1m1";
    ASSERT_TRUE (announceUntilListed (*announcer, *service, phoneId, "Phone", peerServicePort));
    HostileHost host;
    ASSERT_EQ (host.error, "");

    // What a page would read when it hears of a change.
    struct PageReading final : LanTavroLinkService::Listener
    {
        explicit PageReading (const LanTavroLinkService& s) : linkService (s) {}
        void linkStateChanged() override { sawNoPairing = sawNoPairing || ! linkService.pendingPairing().has_value(); }
        const LanTavroLinkService& linkService;
        bool sawNoPairing = false;
    } page (*service);
    EXPECT_EQ (host.tell (helloFrom (phoneId, "Phone", "10001,feed")), ownHelloAck);
    EXPECT_EQ (peerBegins (phoneId), inProgress);
    service->addListener (&page);

    // At the limit the pairing ends by itself and the page hears of it.
    EXPECT_TRUE (pumpUntil ([&] { return page.sawNoPairing; }, 60000));
    service->removeListener (&page);
    EXPECT_FALSE (service->pendingPairing().has_value());
    EXPECT_EQ (peerBegins (phoneId), ownHelloAck);
    EXPECT_EQ (service->pendingPairing()->address, "127.0.0.1");
}

TEST_F (LinkPairingTest, TheShownDevicesRepeatedHelloKeepsTheCardAndNeverOutlivesThePairingsTime)
{
    service.reset(); // its ports are the new one's
    constexpr int limitMs = 4000;
    service = startService ({}, limitMs);
    HostileHost host;
    ASSERT_EQ (host.error, "");
    const std::string strangerId = "w1w1w1w1w1w1w1w1";
    const auto hello = helloFrom (strangerId, "Phone", "10001,feed");

    EXPECT_EQ (host.tell (hello), ownHelloAck);
    const auto shown = service->pendingPairing();
    ASSERT_TRUE (shown.has_value());

    // The same id from the same address with another key: declined, and the card keeps its code.
    EXPECT_EQ (host.tell (helloFrom (strangerId, "Phone", "10001,beef")), inProgress);
    ASSERT_TRUE (service->pendingPairing().has_value());
    EXPECT_EQ (service->pendingPairing()->attempt, shown->attempt);
    EXPECT_EQ (service->pendingPairing()->code, shown->code);
    EXPECT_EQ (service->pendingPairing()->publicKey, "10001,feed");

    // The same hello every second: each is heard and changes nothing, and the
    // pairing still ends at its time. Were a repeat to restart the clock, it
    // would outlast every repeat sent here.
    const auto shownPairingEnded = [&]
    {
        const auto pending = service->pendingPairing();
        return ! pending.has_value() || pending->attempt != shown->attempt;
    };
    int repeatsHeard = 0;
    constexpr int mostRepeats = 4 * limitMs / 1000;

    while (! shownPairingEnded() && repeatsHeard < mostRepeats)
    {
        const auto reply = host.tell (hello);
        if (shownPairingEnded())
            break; // answered as a new pairing, once the shown one had ended
        EXPECT_EQ (reply, ownHelloAck);
        const auto pending = service->pendingPairing();
        ASSERT_TRUE (pending.has_value());
        EXPECT_EQ (pending->code, shown->code);
        (void) pumpUntil (shownPairingEnded, 1000); // a second between repeats, or less at the end
        ++repeatsHeard;
    }

    EXPECT_TRUE (shownPairingEnded()) << "the pairing outlived " << repeatsHeard << " repeats a second apart";
    EXPECT_LE (repeatsHeard, limitMs / 1000 + 1);
}

TEST_F (LinkPairingTest, ACancelQuietsThatAddressUnderAnyIdWhileTheGenuineDeviceElsewhereIsHeard)
{
    const std::string phoneId = "v1v1v1v1v1v1v1v1";
    ASSERT_TRUE (announceUntilListed (*announcer, *service, phoneId, "Phone", peerServicePort));
    HostileHost host;
    ASSERT_EQ (host.error, "");

    // A stranger takes the empty slot under the phone's id; the listener sees a
    // name they did not expect, and cancels it.
    EXPECT_EQ (host.tell (helloFrom (phoneId, "Phone", "10001,feed")), ownHelloAck);
    ASSERT_TRUE (service->pendingPairing().has_value());
    EXPECT_EQ (service->pendingPairing()->address, HostileHost::address);
    service->cancelPairing (*service->pendingPairing());
    EXPECT_FALSE (service->pendingPairing().has_value());

    // From that address, under the same id or new ones, nothing is heard.
    for (const auto* id : { "v1v1v1v1v1v1v1v1", "v2v2v2v2v2v2v2v2", "v3v3v3v3v3v3v3v3" })
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (host.tell (helloFrom (id, "Phone", "10001,feed")), inProgress);
        EXPECT_FALSE (service->pendingPairing().has_value());
    }

    // The phone itself, from its own address, is heard and pairs.
    EXPECT_EQ (peerBegins (phoneId), ownHelloAck);
    EXPECT_EQ (service->pendingPairing()->address, "127.0.0.1");
    EXPECT_EQ (service->pendingPairingCode(), expectedCode);
    EXPECT_EQ (peerConfirms (phoneId, false), "");
    PeerAnswer answer (*peer, 2, "");
    EXPECT_TRUE (service->confirmPairing (phoneId));
    EXPECT_EQ (answer.join().received, ownConfirm + paired);
    EXPECT_EQ (devices->findDevice (phoneId)->publicKey, peerKey);
}

TEST_F (LinkPairingTest, ACancelBetweenTheConfirmsAnswerAndTheStoreStoresNothing)
{
    // Holds the confirming thread just before the store, until the test has clicked Cancel.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool reached = false, open = false;

        void pass()
        {
            std::unique_lock lock (mutex);
            reached = true;
            (void) awaited (opened, lock, [this] { return open; }, "the test to release the held confirm");
        }
        bool isReached() { const std::lock_guard lock (mutex); return reached; }
        void release() { { const std::lock_guard lock (mutex); open = true; } opened.notify_all(); }
    };

    // Each from an address of its own: a cancelled one stays quiet.
    const struct
    {
        const char* what;
        std::string peerId;
        std::string from;
        bool thisSideConfirmsSecond;   // else the peer's confirm is answered
    } cases[] = {
        { "this side confirms second", "g1g1g1g1g1g1g1g1", "127.0.0.1", true },
        { "the peer's confirm comes second", "g2g2g2g2g2g2g2g2", "127.0.0.3", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::unique_ptr<TcpListener> ownListener;
        if (c.from != "127.0.0.1")
            ownListener = std::make_unique<TcpListener> (peerServicePort, c.from);
        const TcpListener& listener = ownListener != nullptr ? *ownListener : *peer;
        ASSERT_GE (listener.fd, 0);

        EXPECT_EQ (peerBegins (c.peerId, c.from), ownHelloAck);
        const auto shown = service->pendingPairing();
        ASSERT_TRUE (shown.has_value());
        Gate gate;
        std::future<std::string> peerHeard;
        std::unique_ptr<PeerAnswer> answer;

        if (c.thisSideConfirmsSecond)
        {
            EXPECT_EQ (peerConfirms (c.peerId, false, c.from), "");
            service->setBeforeStoringPairing ([&gate] { gate.pass(); });
            answer = std::make_unique<PeerAnswer> (listener, 2, "");
            service->confirmPairingAsync (*shown);
        }
        else
        {
            PeerAnswer first (listener, 1, "");
            EXPECT_FALSE (service->confirmPairing (c.peerId));
            EXPECT_EQ (first.join().received, ownConfirm);
            service->setBeforeStoringPairing ([&gate] { gate.pass(); });
            peerHeard = std::async (std::launch::async, [&]
            {
                const int fd = connectTcp ("127.0.0.1", servicePort, c.from);
                if (fd < 0)
                    return std::string ("no connection");
                (void) sendText (fd, confirmFrom (c.peerId) + paired);
                auto reply = receiveAll (fd, 20000);
                ::close (fd);
                return reply;
            });
        }

        // The listener clicks Cancel while the store waits at the gate.
        ASSERT_TRUE (pumpUntil ([&] { return gate.isReached(); }));
        service->cancelPairing (*shown);
        gate.release();

        if (c.thisSideConfirmsSecond)
        {
            EXPECT_EQ (answer->join().received, ownConfirm) << "no paired for a device not stored";
            EXPECT_TRUE (pumpUntil ([&] { return service->pairingActivity().step == PairingActivity::Step::none; }));
        }
        else
        {
            EXPECT_EQ (peerHeard.get(), "") << "no paired for a device not stored";
        }

        service->setBeforeStoringPairing ({});
        EXPECT_FALSE (devices->findDevice (c.peerId).has_value());
        EXPECT_FALSE (isPaired (c.peerId));
        EXPECT_FALSE (service->pendingPairing().has_value());
    }
}
