#include "core/link/LanTavroLinkService.h"

#include "core/infra/Logger.h"
#include "core/infra/SettingsStore.h"
#include "core/library/Sha256.h"
#include "core/link/DeviceStore.h"
#include "core/link/LinkConnection.h"
#include "core/link/LinkPairing.h"
#include "core/link/LinkSessions.h"

#include <juce_cryptography/juce_cryptography.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavro::app
{
namespace
{
    std::string computerName()
    {
        return juce::SystemStats::getComputerName().toStdString();
    }

    // Seeds for key generation from the kernel's random source: the
    // framework's own seeds come from clocks, which a neighbour can guess.
    std::vector<int> randomSeeds (size_t count)
    {
        std::vector<int> seeds (count, 0);
        auto* bytes = reinterpret_cast<char*> (seeds.data());
        size_t done = 0;

        while (done < count * sizeof (int))
        {
            const auto got = ::getrandom (bytes + done, count * sizeof (int) - done, 0);

            if (got <= 0)
                break; // what is left stays mixed with the framework's own randomness below

            done += (size_t) got;
        }

        return seeds;
    }
} // namespace

LanTavroLinkService::LanTavroLinkService (DeviceStore& store, SettingsStore& settingsStore, LibraryStore& libraryStore,
                                          LinkEndpoints endpointsToUse, TransferRateFloor floor, int64_t pairingLimitMs,
                                          int stallLimitMs)
    : juce::Thread ("TavroLinkNetwork"),
      deviceStore (store),
      settings (settingsStore),
      library (libraryStore),
      linkEndpoints (std::move (endpointsToUse)),
      rateFloor (floor),
      writeStallMs (stallLimitMs),
      state (settingsStore.getString ("link.deviceName", computerName()), pairingLimitMs)
{
    loadIdentity();
    responder = std::make_unique<LinkResponder> (deviceStore, state, LinkResponder::Identity { deviceId, publicKey },
                                                 linkEndpoints.peerServicePort, [this] { notifyListeners(); }, rateFloor);
    sessions = std::make_unique<LinkSessions> ([this] (LinkConnection& connection, const std::string& peerAddress)
                                               { responder->respond (connection, peerAddress); },
                                               maximumSessions, maximumSessionsPerAddress);
    discoverable = settings.getBool ("link.discoverable", true);
    searchStartedMs = LinkConnection::monotonicMs();
    sendWorker = std::make_unique<LinkWorker> ("TavroLinkSend");
    pairingWorker = std::make_unique<LinkWorker> ("TavroLinkPair");
    startThread();
}

LanTavroLinkService::~LanTavroLinkService()
{
    // Every wait of the threads is sliced and checks the exit flag, so it ends
    // well within the limit; a killed thread would keep its locks for ever.
    // The three are asked together: the framework looks for a thread's end every 2 ms, and
    // waited for one after another they cost a quit three such looks.
    stopping = true;
    sendWorker->requestStop();
    pairingWorker->requestStop();
    signalThreadShouldExit();
    notify();
    sendWorker->stop (stopLimitMs);
    pairingWorker->stop (stopLimitMs);
    stopThread (stopLimitMs);
    sessions.reset();

    notificationGate->alive = false;
    discoverySocket.reset();
    serviceSocket.reset();
}

void LanTavroLinkService::loadIdentity()
{
    publicKey = settings.getString ("link.publicKey", "");
    privateKey = settings.getString ("link.privateKey", "");
    deviceId = settings.getString ("link.deviceId", "");

    if (publicKey.empty() || privateKey.empty())
    {
        const auto seeds = randomSeeds (64);
        juce::RSAKey newPublicKey, newPrivateKey;
        juce::RSAKey::createKeyPair (newPublicKey, newPrivateKey, 2048, seeds.data(), (int) seeds.size());
        publicKey = newPublicKey.toString().toStdString();
        privateKey = newPrivateKey.toString().toStdString();

        // A failed write leaves this run's identity in use; the next start makes another.
        (void) settings.set ("link.publicKey", publicKey);
        (void) settings.set ("link.privateKey", privateKey);
    }

    if (deviceId.empty())
    {
        deviceId = sha256Hex (publicKey.data(), publicKey.size()).substr (0, 16);
        (void) settings.set ("link.deviceId", deviceId);
    }
}

void LanTavroLinkService::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.add (listener);
}

void LanTavroLinkService::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.remove (listener);
}

std::vector<DeviceRecord> LanTavroLinkService::discoveredDevices() const
{
    return state.discoveredDevices (deviceId);
}

std::vector<DeviceRecord> LanTavroLinkService::pairedDevices() const
{
    return deviceStore.pairedDevices();
}

size_t LanTavroLinkService::knownAddressCount() const
{
    return state.knownAddressCount();
}

std::string LanTavroLinkService::localDeviceName() const
{
    return state.localName();
}

void LanTavroLinkService::setLocalDeviceName (const std::string& name)
{
    const auto newName = name.empty() ? computerName() : name;
    state.setLocalName (newName);

    (void) settings.set ("link.deviceName", newName);
    notifyListeners();
}

void LanTavroLinkService::setDiscoverable (bool shouldBeDiscoverable)
{
    discoverable = shouldBeDiscoverable;
    (void) settings.setBool ("link.discoverable", shouldBeDiscoverable);
    notifyListeners();
}

void LanTavroLinkService::searchAgain()
{
    state.forgetDiscovered();
    state.clearFailedPairingActivity();
    searchStartedMs = LinkConnection::monotonicMs();

    searching = true;
    notifyListeners();
}

//==============================================================================
void LanTavroLinkService::notifyListeners()
{
    if (notificationGate->pending.exchange (true))
        return;

    juce::MessageManager::callAsync ([gate = notificationGate, this]
    {
        gate->pending = false;

        if (gate->alive)
            deliverNotification();
    });
}

void LanTavroLinkService::deliverNotification()
{
    listeners.call ([] (Listener& listener) { listener.linkStateChanged(); });
}

//==============================================================================
void LanTavroLinkService::run()
{
    discoverySocket = std::make_unique<juce::DatagramSocket> (true);
    serviceSocket = std::make_unique<juce::StreamingSocket>();

    if (! discoverySocket->bindToPort (linkEndpoints.discoveryPort))
    {
        Logger::instance().warning ("link", "Revir Oduv discovery port unavailable");
        searching = false;
        return;
    }

    (void) discoverySocket->joinMulticast (linkEndpoints.multicastGroup);

    if (! serviceSocket->createListener (linkEndpoints.servicePort, "0.0.0.0"))
    {
        Logger::instance().warning ("link", "Revir Oduv service port unavailable");
        searching = false;
        return;
    }

    // Accepting goes on until the queue is empty, which a blocking listener
    // would only tell by blocking.
    const int listenerHandle = serviceSocket->getRawSocketHandle();
    (void) ::fcntl (listenerHandle, F_SETFL, ::fcntl (listenerHandle, F_GETFL) | O_NONBLOCK);

    std::optional<int64_t> lastAnnouncementMs;

    while (! threadShouldExit())
    {
        const auto passStartMs = LinkConnection::monotonicMs();

        if (discoverable && (! lastAnnouncementMs.has_value() || passStartMs - *lastAnnouncementMs >= announceIntervalMs))
        {
            announce();
            lastAnnouncementMs = passStartMs;
        }

        receiveAnnouncements();
        acceptConnections();

        // A steady clock: the wall clock set back would keep a search going for as long.
        if (searching && passStartMs - searchStartedMs.load() > searchDurationMs)
            searching = false;

        // The card goes once its pairing has outlived the limit.
        if (state.expirePendingPairing())
            notifyListeners();

        wait (passWaitMs);
    }
}

void LanTavroLinkService::announce()
{
    LinkAnnouncement announcement;
    announcement.v = linkProtocol::version;
    announcement.id = deviceId;
    announcement.name = localDeviceName();
    announcement.type = LinkDeviceType::windows;
    announcement.caps = formatLinkPermissions ({});
    announcement.port = linkEndpoints.servicePort;

    const auto datagram = buildFittingAnnounceDatagram (announcement);
    (void) discoverySocket->write (linkEndpoints.multicastGroup, linkEndpoints.discoveryPort,
                                   datagram.data(), (int) datagram.size());
}

void LanTavroLinkService::receiveAnnouncements()
{
    std::optional<std::set<std::string>> pairedIds;
    bool changed = false;

    // A bounded number a pass: a host that never stops sending must not keep
    // the thread from serving connections and announcing.
    for (int count = 0; count < maximumDatagramsPerPass; ++count)
    {
        if (discoverySocket->waitUntilReady (true, 0) != 1)
            break;

        char buffer[linkProtocol::maximumAnnounceBytes];
        juce::String senderAddress;
        int senderPort = 0;
        const int size = discoverySocket->read (buffer, (int) sizeof (buffer), false, senderAddress, senderPort);

        if (size <= 0)
            break;

        auto announcement = parseAnnounceDatagram (std::string_view (buffer, (size_t) size), linkEndpoints.peerServicePort);

        if (! announcement.has_value() || announcement->id == deviceId)
            continue;

        const auto now = Logger::nowMs();
        DiscoveredPeer peer;
        peer.device.id = announcement->id;
        peer.device.name = announcement->name;
        peer.device.type = announcement->type;
        peer.device.lastSeenAt = now;
        peer.address = senderAddress.toStdString();
        peer.port = announcement->port;
        peer.lastSeenMs = now;

        // Which devices are paired decides which entries go first when a map
        // is full; it is read once a pass, outside the lock.
        if (! pairedIds.has_value())
            pairedIds = pairedDeviceIds (deviceStore);

        state.rememberPeer (std::move (peer), *pairedIds);
        changed = true;
    }

    if (changed)
        notifyListeners();
}

void LanTavroLinkService::acceptConnections()
{
    // Everything the listen queue holds is taken each pass, up to a bound that
    // keeps a host that connects without pause from holding the thread: a
    // burst of connections must not queue a real peer behind it for minutes.
    for (int count = 0; count < maximumAcceptsPerPass; ++count)
    {
        sockaddr_in peer {};
        socklen_t peerLength = sizeof (peer);
        const int client = ::accept4 (serviceSocket->getRawSocketHandle(), reinterpret_cast<sockaddr*> (&peer),
                                      &peerLength, SOCK_CLOEXEC);

        if (client < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;

            return; // nothing more waiting (or the listener failed: the next pass tries again)
        }

        // A connection its peer has already dropped, having sent nothing,
        // would only take a session's place.
        char first = 0;
        const auto peeked = ::recv (client, &first, 1, MSG_PEEK | MSG_DONTWAIT);

        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        {
            ::close (client);
            continue;
        }

        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop (AF_INET, &peer.sin_addr, address, sizeof (address));
        (void) sessions->offer (client, address);
    }
}

} // namespace tavro::app
