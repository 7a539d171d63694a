#include "LinkServiceFixture.h"
#include "core/library/Sha256.h"
#include "support/LinkIdentity.h"
#include "support/LogLines.h"

#include <random>

using namespace tavro::app;
using namespace tavro::test;

TEST_F (LanTavroLinkServiceTest, AFirstStartMakesAndStoresTheIdentityAndALaterOneDerivesALostId)
{
    std::string firstKey;
    {
        const auto service = startService();
        firstKey = settings->getString ("link.publicKey", "");
        ASSERT_FALSE (firstKey.empty());
        EXPECT_FALSE (settings->getString ("link.privateKey", "").empty());
        EXPECT_EQ (service->localPublicKey(), firstKey);

        const auto id = settings->getString ("link.deviceId", "");
        EXPECT_EQ (id, sha256Hex (firstKey.data(), firstKey.size()).substr (0, 16));
        EXPECT_EQ (service->localDeviceId(), id);

        // Without a stored name the computer's name is used, and nothing is stored.
        EXPECT_EQ (service->localDeviceName(), juce::SystemStats::getComputerName().toStdString());
        EXPECT_FALSE (settings->get ("link.deviceName").has_value());
    }

    ASSERT_TRUE (settings->remove ("link.deviceId"));
    const auto service = startService();
    EXPECT_EQ (service->localPublicKey(), firstKey);
    EXPECT_EQ (settings->getString ("link.deviceId", ""), sha256Hex (firstKey.data(), firstKey.size()).substr (0, 16));

    // An empty name stands for the computer's name, which is then stored.
    service->setLocalDeviceName ("");
    EXPECT_EQ (settings->getString ("link.deviceName", ""), juce::SystemStats::getComputerName().toStdString());
}

TEST_F (LanTavroLinkServiceTest, AnnouncesItselfAndListsEveryOtherDeviceOnce)
{
    ASSERT_TRUE (seedLinkIdentity (*settings));
    UdpPeer peer;
    ASSERT_TRUE (peer.joinGroup (discoveryPort));

    const auto service = startService();
    CountingListener listener;
    service->addListener (&listener);
    EXPECT_TRUE (service->isAvailable());
    EXPECT_TRUE (service->isSearching());

    // The announcement, byte for byte.
    const std::string expected = std::string (R"({"msg":"announce","v":1,"id":")") + LinkIdentityFixture::deviceId
                               + R"(","name":"Test Player","type":"windows","caps":"receive","port":41002})";
    std::optional<std::string> heard;
    ASSERT_TRUE (pumpUntil ([&] { heard = peer.receive (0); return heard.has_value() && heard->find (R"("msg":"announce")") != std::string::npos; }));
    EXPECT_EQ (*heard, expected);

    // Its own announcement looped back is never listed; another device is, once.
    peer.send (announcement (LinkIdentityFixture::deviceId, "Me again"));
    peer.send (announcement ("a1", "First Name", 45001));
    ASSERT_TRUE (pumpUntil ([&] { return listed (*service, "a1").has_value() && listener.calls > 0; }));
    peer.send (announcement ("a1", "Renamed", 45002));
    ASSERT_TRUE (pumpUntil ([&] { return listed (*service, "a1")->name == "Renamed"; }));

    const auto devicesNow = service->discoveredDevices();
    ASSERT_EQ (devicesNow.size(), 1u);
    EXPECT_EQ (devicesNow[0].type, LinkDeviceType::android);
    EXPECT_FALSE (devicesNow[0].paired);
    EXPECT_TRUE (devicesNow[0].publicKey.empty());
    EXPECT_EQ (service->knownAddressCount(), 1u);

    // A search again starts from an empty list and lasts a little over 8 s, counted from
    // before it was asked for: the service takes its own start a moment later.
    const auto searchStart = LinkConnection::monotonicMs();
    service->searchAgain();
    EXPECT_TRUE (service->discoveredDevices().empty());
    EXPECT_TRUE (service->isSearching());
    EXPECT_EQ (service->knownAddressCount(), 1u);
    ASSERT_TRUE (pumpUntil ([&] { return ! service->isSearching(); }, 30000));
    EXPECT_GE (LinkConnection::monotonicMs() - searchStart, 8000);

    service->removeListener (&listener);
}

TEST_F (LanTavroLinkServiceTest, WhileHiddenItSendsNothingButStillHears)
{
    ASSERT_TRUE (seedLinkIdentity (*settings, false));
    UdpPeer peer;
    ASSERT_TRUE (peer.joinGroup (discoveryPort));

    const auto service = startService();
    EXPECT_FALSE (service->isDiscoverable());

    ASSERT_TRUE (announceUntilListed (peer, *service, "b1"));

    // Longer than an announcement's interval: only the test's own datagram went out.
    const auto until = LinkConnection::monotonicMs() + LanTavroLinkService::announceIntervalMs + 500;
    int announcements = 0;
    while (LinkConnection::monotonicMs() < until)
        if (const auto datagram = peer.receive (50); datagram && datagram->find (LinkIdentityFixture::deviceId) != std::string::npos)
            ++announcements;
    EXPECT_EQ (announcements, 0);

    // Turned on, it announces at once, and the choice is stored.
    service->setDiscoverable (true);
    EXPECT_EQ (settings->get ("link.discoverable"), std::optional<std::string> ("1"));
    ASSERT_TRUE (pumpUntil ([&] {
        const auto datagram = peer.receive (0);
        return datagram && datagram->find (LinkIdentityFixture::deviceId) != std::string::npos; }));
}

TEST_F (LanTavroLinkServiceTest, ADiscoveryPortHeldByAnotherProgramLeavesTheLinkSilent)
{
    ASSERT_TRUE (seedLinkIdentity (*settings));
    Logger::instance().clear();

    // Bound without address reuse: the service's bind fails even though it asks for reuse.
    const int holder = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (discoveryPort);
    ASSERT_EQ (::bind (holder, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    const auto service = startService();
    ASSERT_TRUE (pumpUntil ([&] { return ! service->isSearching(); }));
    EXPECT_EQ (countLogged ("link", "Revir Oduv discovery port unavailable"), 1u);
    EXPECT_EQ (connectToService(), -1);
    ::close (holder);
}

TEST_F (LanTavroLinkServiceTest, ShutsDownPromptlyWhileAPeerHoldsAConnectionSilent)
{
    ASSERT_TRUE (seedLinkIdentity (*settings));
    auto service = startService();

    int client = -1;
    ASSERT_TRUE (pumpUntil ([&] { client = connectToService(); return client >= 0; }));

    // Half a header: the thread waits for the rest of the first frame.
    ASSERT_TRUE (sendText (client, bytes ({ 0, 0 })));
    juce::Thread::sleep (300);

    const auto start = LinkConnection::monotonicMs();
    service.reset();
    const auto elapsed = LinkConnection::monotonicMs() - start;

    // Within the 4000 ms after which the thread would be killed (the wait
    // itself ends in one 80 ms pass; the rest is a loaded machine's slack).
    EXPECT_LT (elapsed, 4000);
    EXPECT_EQ (receiveAll (client, 1000), "");
    ::close (client);
}

TEST_F (LanTavroLinkServiceTest, AFloodOfInventedDevicesStaysBoundedAndStarvesNothing)
{
    ASSERT_TRUE (seedLinkIdentity (*settings));

    DeviceRecord phone;
    phone.id = "paired-phone";
    phone.name = "Phone";
    phone.publicKey = "10001,ab";
    ASSERT_TRUE (devices->upsertDevice (phone));

    const auto service = startService();
    CountingListener listener;
    service->addListener (&listener);

    UdpPeer peer;
    ASSERT_TRUE (announceUntilListed (peer, *service, "paired-phone"));

    // 100,000 datagrams from 5,000 invented ids, from a thread of their own
    // while the message thread delivers notifications.
    std::atomic<bool> flooding { true };
    std::thread flood ([&]
    {
        UdpPeer flooder;
        std::mt19937 random (7);
        std::vector<std::string> datagrams;
        for (int id = 0; id < 5000; ++id)
            datagrams.push_back (announcement ("flood-" + std::to_string (id), "Flood " + std::to_string (id)));
        for (int i = 0; i < 100000; ++i)
            flooder.send (datagrams[random() % datagrams.size()]);
        flooding = false;
    });

    // A connection made meanwhile is served.
    const int callsBefore = listener.calls;
    const auto floodStart = LinkConnection::monotonicMs();
    int client = -1;
    ASSERT_TRUE (pumpUntil ([&] { client = connectToService(); return client >= 0; }));
    ASSERT_TRUE (sendText (client, framed (R"({"msg":"offer","deviceId":"someone-else"})")));
    EXPECT_EQ (receiveAll (client, 20000), framed (R"({"msg":"decline","reason":"not_paired"})"));
    ::close (client);

    ASSERT_TRUE (pumpUntil ([&] { return ! flooding.load(); }, 120000));
    flood.join();

    // After the flood, a real peer (announcing as peers do, here faster) is
    // listed within the announcements' wait: the flood left no backlog that
    // keeps it out. How soon is the benchmark's business.
    ASSERT_TRUE (announceUntilListed (peer, *service, "real-peer", "Real"));

    const auto floodMs = LinkConnection::monotonicMs() - floodStart;
    pumpUntil ([] { return false; }, 200);

    // All from one address: it keeps its share, its paired device among them.
    EXPECT_EQ (service->discoveredDevices().size(), LanTavroLinkService::maximumPeersPerAddress);
    EXPECT_EQ (service->knownAddressCount(), LanTavroLinkService::maximumPeersPerAddress);
    EXPECT_TRUE (listed (*service, "paired-phone").has_value()) << "a paired device goes last";

    // At most one notification a pass (a pass lasts at least 80 ms).
    EXPECT_LE (listener.calls - callsBefore, floodMs / LanTavroLinkService::passWaitMs + 3);
    service->removeListener (&listener);
}

TEST_F (LanTavroLinkServiceTest, NoNotificationArrivesAfterTheServiceIsGone)
{
    ASSERT_TRUE (seedLinkIdentity (*settings));
    CountingListener listener;
    {
        const auto service = startService();
        service->addListener (&listener);
        service->setLocalDeviceName ("Renamed");
        EXPECT_EQ (service->localDeviceName(), "Renamed");
        EXPECT_EQ (settings->getString ("link.deviceName", ""), "Renamed");
        // Posted, not yet delivered: the service goes first.
    }

    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (listener.calls, 0);
}

TEST_F (LanTavroLinkServiceTest, SilentConnectionsFromOneHostTakeOnlyItsShareAndHoldUpNeitherAnotherHostNorAnnouncements)
{
    ASSERT_TRUE (seedLinkIdentity (*settings));
    UdpPeer peer;
    ASSERT_TRUE (peer.joinGroup (discoveryPort));
    const auto service = startService();

    // Announcements heard, timed, for the whole test.
    std::vector<int64_t> heardAt;
    std::atomic<bool> hearing { true };
    std::thread hear ([&]
    {
        while (hearing)
            if (const auto datagram = peer.receive (50); datagram && datagram->find (LinkIdentityFixture::deviceId) != std::string::npos)
                heardAt.push_back (LinkConnection::monotonicMs());
    });

    int first = -1;
    ASSERT_TRUE (pumpUntil ([&] { first = connectTcp ("127.0.0.1", servicePort, "127.0.0.2"); return first >= 0; }));
    std::vector<int> silent { first };
    for (int i = 1; i < 8; ++i)
        silent.push_back (connectTcp ("127.0.0.1", servicePort, "127.0.0.2"));

    // What is over the host's share is closed at once, not after a first
    // frame's wait each.
    const auto closedCount = [&]
    {
        int closed = 0;
        for (const int fd : silent)
        {
            char byte = 0;
            pollfd entry { fd, POLLIN, 0 };
            closed += fd < 0 || (::poll (&entry, 1, 0) > 0 && ::recv (fd, &byte, 1, MSG_PEEK) <= 0) ? 1 : 0;
        }
        return closed;
    };
    EXPECT_TRUE (pumpUntil ([&] { return closedCount() >= 8 - (int) LanTavroLinkService::maximumSessionsPerAddress; }, 8000));

    // Another host's hello is answered meanwhile: before the held ones reach
    // the first frame's limit (how soon is the benchmark's business).
    const int other = connectTcp ("127.0.0.1", servicePort, "127.0.0.3");
    ASSERT_GE (other, 0);
    ASSERT_TRUE (sendText (other, framed (R"({"msg":"hello","v":1,"id":"c3c3c3c3c3c3c3c3","name":"Other","type":"ios","publicKey":"10001,abcdef"})")));
    const auto ack = receiveFrame (other, 30000);
    EXPECT_LT (closedCount(), 8) << "the hello waited for the silent connections to be dropped";
    ::close (other);
    ASSERT_TRUE (ack.has_value());
    EXPECT_EQ (memberText (*ack, "msg"), "hello-ack");

    // The held ones end at the first frame's limit; announcements kept their
    // period all along.
    EXPECT_TRUE (pumpUntil ([&] { return closedCount() == 8; }, linkProtocol::firstFrameMs + 20000));
    for (const int fd : silent)
        ::close (fd);
    pumpUntil ([] { return false; }, LanTavroLinkService::announceIntervalMs + 500);
    hearing = false;
    hear.join();

    ASSERT_GE (heardAt.size(), 2u);
    int64_t longestGap = 0;
    for (size_t i = 1; i < heardAt.size(); ++i)
        longestGap = std::max (longestGap, heardAt[i] - heardAt[i - 1]);
    EXPECT_LT (longestGap, 4 * LanTavroLinkService::announceIntervalMs);
}

TEST_F (LanTavroLinkServiceTest, AFloodOfInventedDevicesFromOneHostNeverHidesADeviceAnotherHostAnnounces)
{
    ASSERT_TRUE (seedLinkIdentity (*settings));
    const auto service = startService();

    UdpPeer device;
    ASSERT_TRUE (device.sendFrom ("127.0.0.3"));
    ASSERT_TRUE (announceUntilListed (device, *service, "honest-device", "Kitchen"));

    // 10,000 ids from another address, as fast as the host can send them,
    // while the device goes on announcing (more often than every 2 s).
    std::atomic<bool> flooding { true };
    std::thread flood ([&]
    {
        UdpPeer flooder;
        if (flooder.sendFrom ("127.0.0.2"))
            for (int i = 0; i < 10000; ++i)
            {
                flooder.send (announcement ("flood-" + std::to_string (i), "Flood"));
                if (i % 200 == 199)
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        flooding = false;
    });

    int checks = 0, missing = 0;
    auto lastAnnouncement = LinkConnection::monotonicMs();
    pumpUntil ([&]
    {
        if (LinkConnection::monotonicMs() - lastAnnouncement >= 500)
        {
            device.send (announcement ("honest-device", "Kitchen"));
            lastAnnouncement = LinkConnection::monotonicMs();
        }
        ++checks;
        missing += listed (*service, "honest-device").has_value() ? 0 : 1;
        return ! flooding.load();
    }, 120000);
    flood.join();

    // The flood was heard, and the device was listed at every look.
    EXPECT_GT (service->discoveredDevices().size(), 1u);
    EXPECT_GT (checks, 10);
    EXPECT_EQ (missing, 0);
    EXPECT_LE (service->discoveredDevices().size(), 1 + LanTavroLinkService::maximumPeersPerAddress);
}
