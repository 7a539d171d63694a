// How long the window's thread is held by each link operation the window
// starts: sending a track (the send-to-device menu, a retry), beginning a
// pairing (a click on a nearby device) and confirming one ("Confirm Pairing"),
// against a peer that never answers and one that answers slowly. The service
// runs in this process, in a network namespace of its own (it needs the
// rights scripts/isolated.sh has); the peer is written here from the wire
// bytes and listens on loopback.
//
// Figures: the real time of the call alone, on the thread that runs the
// message loop here as in the player. Between calls (not timed) the peer lets
// go of what it holds and the service's own work of the call ends, so every
// call starts from a quiet service.

#include "BenchMain.h"
#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryStore.h"
#include "core/link/DeviceStore.h"
#include "core/link/LanTavroLinkService.h"
#include "core/link/LinkConnection.h"
#include "tests/link/PeerSocket.h"
#include "tests/support/LinkIdentity.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/ScratchFolder.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace
{
using namespace tavro::app;
using namespace tavro::test;

constexpr int discoveryPort = 41301;
constexpr int servicePort = 41302;
constexpr int peerPort = 41303;
const std::string peerId = "c0c0c0c0c0c0c0c0";
const std::string peerKey = "10001,abcdef";

bool briefRun = false;

enum Operation { sendTrack, beginPairing, confirmPairing };
enum PeerKind { silent, slow };

// The peer's side: takes one connection at a time. A silent peer reads the
// first frame and answers nothing until it is released; a slow one answers
// each step after a second and reads a file at 64 KiB every 50 ms.
class Peer
{
public:
    explicit Peer (PeerKind peerKind) : kind (peerKind), thread ([this] { serve(); }) {}

    ~Peer()
    {
        finished = true;
        thread.join();
    }

    // Lets go of the connection held now (a silent peer closes it).
    void release() { ++releases; }

private:
    void serve()
    {
        while (! finished)
        {
            const int fd = listener.accept (50);
            if (fd < 0)
                continue;
            answer (fd);
            ::close (fd);
        }
    }

    void pause (int milliseconds, int releasesAtStart) const
    {
        for (int waited = 0; waited < milliseconds && ! finished && releases == releasesAtStart; waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    void answer (int fd)
    {
        const int releasesAtStart = releases;
        const auto first = receiveFrame (fd, 10000);
        if (! first)
            return;

        if (kind == silent)
            return pause (60000, releasesAtStart);

        pause (1000, releasesAtStart);
        const auto msg = memberText (*first, "msg");

        if (msg == "hello")
            (void) sendText (fd, framed (R"({"msg":"hello-ack","publicKey":")" + peerKey + R"(","name":"Phone","type":"android"})"));
        else if (msg == "confirm")
            (void) sendText (fd, framed (R"({"msg":"paired","permissions":"receive"})"));
        else if (msg == "offer")
        {
            const auto transferId = memberText (*first, "transferId");
            (void) sendText (fd, framed (R"({"msg":"accept","transferId":")" + transferId + R"(","resumeOffset":0})"));
            auto left = std::stoull (memberText (*first, "size"));

            while (left > 0 && ! finished)
            {
                const auto piece = std::min<unsigned long long> (left, 65536);
                if (! receiveExactly (fd, (size_t) piece, 10000))
                    return;
                left -= piece;
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }

            (void) sendText (fd, framed (R"({"transferId":")" + transferId + R"(","deviceId":"x","msg":"complete"})"));
        }
    }

    const PeerKind kind;
    TcpListener listener { peerPort };
    std::atomic<bool> finished { false };
    std::atomic<int> releases { 0 };
    std::thread thread;
};

// Delivers the message loop's messages until the condition holds (at most a minute).
template <typename Condition>
bool pumpUntil (Condition condition)
{
    const auto deadline = LinkConnection::monotonicMs() + 60000;
    while (! condition())
    {
        if (LinkConnection::monotonicMs() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

bool heardAnnouncing (const LanTavroLinkService& service)
{
    const int udp = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto target = ipv4 ("239.255.77.77", discoveryPort);
    const std::string datagram = R"({"msg":"announce","v":1,"id":")" + peerId
                               + R"(","name":"Phone","type":"android","caps":"receive","port":)" + std::to_string (peerPort) + "}";
    const bool heard = pumpUntil ([&] {
        (void) ::sendto (udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*> (&target), sizeof (target));
        return ! service.discoveredDevices().empty(); });
    ::close (udp);
    return heard;
}

// The peer begins a pairing, so that one is pending for "Confirm Pairing".
bool peerBeginsPairing (const LanTavroLinkService& service)
{
    const int fd = connectTcp ("127.0.0.1", servicePort);
    if (fd < 0)
        return false;
    (void) sendText (fd, framed (R"({"msg":"hello","v":1,"id":")" + peerId + R"(","name":"Phone","type":"android","publicKey":")"
                                 + peerKey + R"("})"));
    (void) receiveAll (fd, 10000);
    ::close (fd);
    return pumpUntil ([&] { return service.pendingPairingCode().has_value(); });
}

bool inFlight (const LinkTransfer& transfer)
{
    return transfer.state == TransferState::offered || transfer.state == TransferState::transferring
        || transfer.state == TransferState::verifying;
}

void BM_LinkCallOnTheWindowsThread (benchmark::State& state)
{
    const auto operation = (Operation) state.range (0);
    const auto kind = (PeerKind) state.range (1);

    Database database;
    (void) database.open (":memory:");
    (void) migrate (database);
    SettingsStore settings (database);
    DeviceStore devices (database);
    LibraryStore library (database);
    (void) seedLinkIdentity (settings);

    DeviceRecord phone;
    phone.id = peerId;
    phone.name = "Phone";
    phone.publicKey = peerKey;
    (void) devices.upsertDevice (phone);

    const ScratchFolder folder ("tavro-link-call-bench-");
    const auto file = folder.file ("track.wav");
    const std::string bytes (1 << 20, 'x');
    (void) file.replaceWithData (bytes.data(), bytes.size());
    ExtractedMetadata metadata;
    metadata.title = "Track";
    metadata.codec = "wav";
    const auto trackId = library.upsertTrack (file, metadata, std::nullopt, std::nullopt, std::nullopt).value_or ("");

    LinkEndpoints endpoints;
    endpoints.discoveryPort = discoveryPort;
    endpoints.servicePort = servicePort;
    endpoints.peerServicePort = peerPort;
    LanTavroLinkService service (devices, settings, library, endpoints);
    Peer peer (kind);

    if (trackId.empty() || ! heardAnnouncing (service))
    {
        state.SkipWithError ("the track was not stored, or the service never heard the peer");
        return;
    }

    for (auto _ : state)
    {
        if (operation == confirmPairing)
        {
            state.PauseTiming();
            const bool pending = peerBeginsPairing (service);
            state.ResumeTiming();
            if (! pending)
            {
                state.SkipWithError ("no pairing became pending");
                return;
            }
        }

        switch (operation)
        {
            case sendTrack:      benchmark::DoNotOptimize (service.sendTracks (peerId, { trackId })); break;
            case beginPairing:   service.beginPairingAsync (peerId); break;
            case confirmPairing: service.confirmPairingAsync (*service.pendingPairing()); break;
        }

        state.PauseTiming();
        const bool ended = pumpUntil ([&] {
            // A connection the service opens after this call is let go too.
            peer.release();
            const auto transfers = service.transfers();
            return service.pairingActivity().step != PairingActivity::Step::beginning
                && service.pairingActivity().step != PairingActivity::Step::confirming
                && std::none_of (transfers.begin(), transfers.end(), inFlight); });
        state.ResumeTiming();

        if (! ended)
        {
            state.SkipWithError ("the service's work of the call did not end");
            return;
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (std::string error; ! enterOwnNetworkNamespace (error))
    {
        std::fprintf (stderr, "link_call_bench: %s\n", error.c_str());
        return 1;
    }

    briefRun = tavro::bench::isBriefRun (argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;

    auto* benchmark = benchmark::RegisterBenchmark ("BM_LinkCallOnTheWindowsThread", BM_LinkCallOnTheWindowsThread);
    benchmark->ArgNames ({ "operation", "peer" })->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (briefRun ? 1 : 5);

    for (const auto operation : { sendTrack, beginPairing, confirmPairing })
        for (const auto kind : briefRun ? std::vector<PeerKind> { silent } : std::vector<PeerKind> { silent, slow })
            benchmark->Args ({ operation, kind });

    return tavro::bench::runBenchmarks (argc, argv);
}
