#include "PeerSocket.h"
#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/LibraryStore.h"
#include "core/library/Sha256.h"
#include "core/link/DeviceStore.h"
#include "core/link/LanTavroLinkService.h"
#include "core/link/LinkConnection.h"
#include "support/LinkIdentity.h"
#include "support/LogLines.h"
#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <random>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
constexpr int discoveryPort = 41001;
constexpr int servicePort = 41002;
const std::string group = "239.255.77.77";

// Waits for the condition, delivering the message thread's messages meanwhile.
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = 20000)
{
    const auto deadline = LinkConnection::monotonicMs() + timeoutMs;

    while (! condition())
    {
        if (LinkConnection::monotonicMs() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

struct CountingListener final : LanTavroLinkService::Listener
{
    void linkStateChanged() override { ++calls; }
    std::atomic<int> calls { 0 };
};

// A plain UDP socket of the test's own: sends datagrams to the group, and
// hears it when joined.
struct UdpPeer
{
    int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    ~UdpPeer() { ::close (fd); }

    bool joinGroup (int port)
    {
        const int on = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        ip_mreq membership {};
        ::inet_pton (AF_INET, group.c_str(), &membership.imr_multiaddr);
        return ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::setsockopt (fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof (membership)) == 0;
    }

    void send (const std::string& datagram, int port = discoveryPort) const
    {
        sockaddr_in target {};
        target.sin_family = AF_INET;
        target.sin_port = htons ((uint16_t) port);
        ::inet_pton (AF_INET, group.c_str(), &target.sin_addr);
        (void) ::sendto (fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*> (&target), sizeof (target));
    }

    // The next datagram within the time, or nothing.
    std::optional<std::string> receive (int timeoutMs) const
    {
        pollfd entry { fd, POLLIN, 0 };
        if (::poll (&entry, 1, timeoutMs) <= 0)
            return std::nullopt;
        char buffer[4096];
        const auto count = ::recv (fd, buffer, sizeof (buffer), 0);
        return count < 0 ? std::nullopt : std::optional (std::string (buffer, (size_t) count));
    }
};

std::string announcement (const std::string& id, const std::string& name, int port = 45000)
{
    return R"({"msg":"announce","v":1,"id":")" + id + R"(","name":")" + name + R"(","type":"android","caps":"receive","port":)"
         + std::to_string (port) + "}";
}

std::optional<DeviceRecord> listed (const LanTavroLinkService& service, const std::string& id)
{
    for (const auto& device : service.discoveredDevices())
        if (device.id == id)
            return device;
    return std::nullopt;
}

// Announces as a peer would (more often) until the service lists the device:
// a datagram sent before the service's socket is bound is lost.
bool announceUntilListed (const UdpPeer& peer, const LanTavroLinkService& service, const std::string& id,
                          const std::string& name = "Phone")
{
    return pumpUntil ([&] {
        peer.send (announcement (id, name));
        return listed (service, id).has_value(); });
}

struct LanTavroLinkServiceTest : ::testing::Test
{
    Database database;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DeviceStore> devices;
    std::unique_ptr<LibraryStore> library;

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE (enterOwnNetworkNamespace (error)) << error;
        ASSERT_TRUE (database.open (":memory:"));
        ASSERT_TRUE (migrate (database).ok);
        settings = std::make_unique<SettingsStore> (database);
        devices = std::make_unique<DeviceStore> (database);
        library = std::make_unique<LibraryStore> (database);
    }

    std::unique_ptr<LanTavroLinkService> startService()
    {
        LinkEndpoints endpoints;
        endpoints.discoveryPort = discoveryPort;
        endpoints.servicePort = servicePort;
        endpoints.peerServicePort = 41003;
        return std::make_unique<LanTavroLinkService> (*devices, *settings, *library, endpoints);
    }

    // A connection to the service's port; -1 when none could be made.
    static int connectToService()
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (servicePort);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
            return fd;
        ::close (fd);
        return -1;
    }
};
} // namespace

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

    // A search again starts from an empty list and lasts a little over 8 s.
    service->searchAgain();
    EXPECT_TRUE (service->discoveredDevices().empty());
    EXPECT_TRUE (service->isSearching());
    const auto searchStart = LinkConnection::monotonicMs();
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
    const auto warnings = countLogged ("link", "Revir Oduv discovery port unavailable");

    // Bound without address reuse: the service's bind fails even though it asks for reuse.
    const int holder = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (discoveryPort);
    ASSERT_EQ (::bind (holder, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    const auto service = startService();
    ASSERT_TRUE (pumpUntil ([&] { return ! service->isSearching(); }));
    EXPECT_EQ (countLogged ("link", "Revir Oduv discovery port unavailable"), warnings + 1);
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
    // listed: the flood left no backlog that keeps it out. How soon is the
    // benchmark's business; a loaded machine only bounds it loosely.
    const auto floodEnd = LinkConnection::monotonicMs();
    ASSERT_TRUE (announceUntilListed (peer, *service, "real-peer", "Real"));
    EXPECT_LT (LinkConnection::monotonicMs() - floodEnd, 15000);

    const auto floodMs = LinkConnection::monotonicMs() - floodStart;
    pumpUntil ([] { return false; }, 200);

    EXPECT_EQ (service->discoveredDevices().size(), LanTavroLinkService::maximumPeers);
    EXPECT_EQ (service->knownAddressCount(), LanTavroLinkService::maximumPeers);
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
