#pragma once

// What the tests of the real link service share: a service on loopback with
// ports of the tests' own, in a network namespace of the test's own, and
// peers written from the wire bytes (PeerSocket.h) around it.

#include "PeerSocket.h"
#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/LibraryStore.h"
#include "core/link/DeviceStore.h"
#include "core/link/LanTavroLinkService.h"
#include "core/link/LinkConnection.h"
#include "support/LogLines.h"
#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>

namespace tavro::test
{
using namespace tavro::app;

constexpr int discoveryPort = 41001;
constexpr int servicePort = 41002;
// Where a peer is reached when no announcement says otherwise; the tests'
// peers listen there.
constexpr int peerServicePort = 41003;
inline const std::string group = "239.255.77.77";

// Waits for the condition, delivering the message thread's messages meanwhile.
template <typename Condition>
inline bool pumpUntil (Condition condition, int timeoutMs = 20000)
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

// True while a transfer can still change by itself (it waits or runs).
inline bool isInFlight (const LinkTransfer& transfer)
{
    return transfer.state == TransferState::offered || transfer.state == TransferState::transferring
        || transfer.state == TransferState::verifying;
}

// Waits until no listed transfer is in flight.
inline bool waitForTransfersToEnd (const LanTavroLinkService& service, int timeoutMs = 120000)
{
    return pumpUntil ([&] {
        const auto list = service.transfers();
        return std::none_of (list.begin(), list.end(), isInFlight); }, timeoutMs);
}

// sendTracks returns at once; this waits for the sends to end and gives the ids
// of those that completed, as a caller that waited would see them.
inline std::vector<std::string> sendAndWait (LanTavroLinkService& service, const std::string& deviceId,
                                             const std::vector<std::string>& trackIds)
{
    const auto started = service.sendTracks (deviceId, trackIds);
    EXPECT_TRUE (waitForTransfersToEnd (service));

    std::vector<std::string> completed;
    for (const auto& transfer : service.transfers())
        if (transfer.state == TransferState::completed && std::find (started.begin(), started.end(), transfer.id) != started.end())
            completed.push_back (transfer.id);
    return completed;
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

    // Sends from this local address (any 127.x is this host on loopback).
    bool sendFrom (const std::string& address)
    {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton (AF_INET, address.c_str(), &local.sin_addr);
        return ::bind (fd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) == 0;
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

inline std::string announcement (const std::string& id, const std::string& name, int port = 45000)
{
    return R"({"msg":"announce","v":1,"id":")" + id + R"(","name":")" + name + R"(","type":"android","caps":"receive","port":)"
         + std::to_string (port) + "}";
}

inline std::optional<DeviceRecord> listed (const LanTavroLinkService& service, const std::string& id)
{
    for (const auto& device : service.discoveredDevices())
        if (device.id == id)
            return device;
    return std::nullopt;
}

// Announces as a peer would (more often) until the service lists the device:
// a datagram sent before the service's socket is bound is lost. When it never
// is, says what the group carried meanwhile and what the link logged.
inline ::testing::AssertionResult announceUntilListed (const UdpPeer& peer, const LanTavroLinkService& service,
                                                       const std::string& id, const std::string& name = "Phone",
                                                       int port = 45000)
{
    if (pumpUntil ([&] {
            peer.send (announcement (id, name, port));
            return listed (service, id).has_value(); }))
        return ::testing::AssertionSuccess();

    UdpPeer witness;
    const bool joined = witness.joinGroup (discoveryPort);
    peer.send (announcement (id, name, port));
    int heard = 0, fromService = 0;
    const auto until = LinkConnection::monotonicMs() + 3000; // the service announces every 2 s
    while (LinkConnection::monotonicMs() < until)
        if (const auto datagram = witness.receive (100))
            (datagram->find ("\"id\":\"" + id + "\"") != std::string::npos ? heard : fromService)++;

    auto failure = ::testing::AssertionFailure() << "never listed " << id << "; a socket joined to the group ("
                                                 << (joined ? "joined" : "could not join") << ") heard the announcement "
                                                 << heard << " time(s) and " << fromService
                                                 << " other datagram(s) in 3 s; the service lists "
                                                 << service.discoveredDevices().size() << " device(s); the link logged:";
    for (const auto& message : loggedMessages ("link"))
        failure << "\n  " << message;
    return failure;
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

    std::unique_ptr<LanTavroLinkService> startService (TransferRateFloor rateFloor = {},
                                                      int64_t pairingLimitMs = LinkState::pendingPairingLimitMs,
                                                      int writeStallMs = linkProtocol::writeStallMs)
    {
        LinkEndpoints endpoints;
        endpoints.discoveryPort = discoveryPort;
        endpoints.servicePort = servicePort;
        endpoints.peerServicePort = peerServicePort;
        return std::make_unique<LanTavroLinkService> (*devices, *settings, *library, endpoints, rateFloor, pairingLimitMs,
                                                      writeStallMs);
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
} // namespace tavro::test
