// One track sent from one device link service to another over loopback and
// checked: the sender hashes the file, offers it and streams it in 64 KiB
// pieces; the receiver hashes it as it arrives and answers "complete". Both
// services run in this process, each with its own database, identity and
// ports, in a network namespace of the process's own (it needs the rights
// scripts/isolated.sh has).
//
// Figures: the time from sendTracks to the transfer's end for a 100 MiB file
// (1 MiB in the test suite's brief run), and the growth of the process's peak resident
// memory during the calls over its size before them. That growth covers both
// sides, so it bounds the receiver's from above: the file never sits in
// memory on either side, and the figure does not grow with the file's size.
// A 1 KiB transfer before the measured ones sets what "before" includes.
//
// And how promptly one host is answered while another misbehaves: a paired
// device's offer (70 KB) right after another host opened and dropped 2,000
// connections, and a hello while another host holds 8 connections silent.
// Each figure is the time from the first byte sent to the last reply read.

#include "BenchMain.h"
#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryStore.h"
#include "core/link/DeviceStore.h"
#include "core/link/LanTavroLinkService.h"
#include "tests/link/PeerSocket.h"
#include "tests/support/LinkIdentity.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/ScratchFolder.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <random>
#include <thread>

namespace
{
using namespace tavro::app;

bool briefRun = false;

// One side of the link: its own database, stores, identity and ports.
struct Side
{
    Database database;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DeviceStore> devices;
    std::unique_ptr<LibraryStore> library;
    std::unique_ptr<LanTavroLinkService> service;

    Side (const std::string& id, const std::string& otherId, int servicePort, int otherServicePort)
    {
        (void) database.open (":memory:");
        (void) migrate (database);
        settings = std::make_unique<SettingsStore> (database);
        devices = std::make_unique<DeviceStore> (database);
        library = std::make_unique<LibraryStore> (database);

        // The tests' keys under an id of this side's own: the two must not
        // take each other's announcements for their own.
        (void) tavro::test::seedLinkIdentity (*settings);
        (void) settings->set ("link.deviceId", id);

        DeviceRecord other;
        other.id = otherId;
        other.name = "Other";
        other.publicKey = tavro::test::LinkIdentityFixture::publicKey;
        (void) devices->upsertDevice (other);

        LinkEndpoints endpoints;
        endpoints.discoveryPort = 41201;
        endpoints.servicePort = servicePort;
        endpoints.peerServicePort = otherServicePort;
        service = std::make_unique<LanTavroLinkService> (*devices, *settings, *library, endpoints);
    }
};

// Sends the track and waits for its send, which runs on the service's own
// thread, to end: true when it completed.
bool sendAndWait (LanTavroLinkService& service, const std::string& deviceId, const std::string& trackId)
{
    const auto started = service.sendTracks (deviceId, { trackId });

    if (started.size() != 1)
        return false;

    for (;;)
    {
        for (const auto& transfer : service.transfers())
        {
            if (transfer.id != started[0])
                continue;
            if (transfer.state == TransferState::completed)
                return true;
            if (transfer.state != TransferState::offered && transfer.state != TransferState::transferring
                && transfer.state != TransferState::verifying)
                return false;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

void BM_SendOneTrackOverLoopback (benchmark::State& state)
{
    const auto size = (size_t) state.range (0);
    const tavro::test::ScratchFolder folder ("tavro-link-bench-");
    const auto file = folder.file ("large.wav");
    const auto small = folder.file ("small.wav");
    {
        std::vector<char> bytes (size);
        std::mt19937 random (11);
        for (auto& byte : bytes)
            byte = (char) (random() & 0xff);
        (void) file.replaceWithData (bytes.data(), bytes.size());
        (void) small.replaceWithData (bytes.data(), 1024);
    }

    Side receiver ("b0b0b0b0b0b0b0b0", "a0a0a0a0a0a0a0a0", 41202, 41203);
    Side sender ("a0a0a0a0a0a0a0a0", "b0b0b0b0b0b0b0b0", 41203, 41202);

    ExtractedMetadata metadata;
    metadata.title = "Large";
    metadata.codec = "wav";
    const auto trackId = sender.library->upsertTrack (file, metadata, std::nullopt, std::nullopt, std::nullopt).value_or ("");
    const auto smallTrackId = sender.library->upsertTrack (small, metadata, std::nullopt, std::nullopt, std::nullopt).value_or ("");

    // The sender finds the receiver by its announcements, as a listener's would.
    for (int waited = 0; sender.service->discoveredDevices().empty() && waited < 20000; waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    if (sender.service->discoveredDevices().empty() || trackId.empty())
    {
        state.SkipWithError ("the sender never heard the receiver, or the track was not stored");
        return;
    }

    // A small file first, so that "before" includes what any transfer costs
    // (buffers, a thread's allocator arena) and the growth shows what the
    // file's size adds.
    (void) sendAndWait (*sender.service, "b0b0b0b0b0b0b0b0", smallTrackId);
    const auto before = tavro::bench::memoryMegabytes ("VmRSS:");
    tavro::bench::resetPeakMemory();

    for (auto _ : state)
    {
        if (! sendAndWait (*sender.service, "b0b0b0b0b0b0b0b0", trackId))
        {
            state.SkipWithError ("the transfer failed");
            return;
        }
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) size);
    state.counters["file_mib"] = (double) size / 1048576.0;
    state.counters["peak_growth_mib"] = tavro::bench::peakMemoryMegabytes() - before;
}
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A connection to the service from a loopback address of its own (each
// 127.x stands for another host); -1 when none comes within a few seconds.
int connectFrom (const std::string& from, int port)
{
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        if (const int fd = tavro::test::connectTcp ("127.0.0.1", port, from); fd >= 0)
            return fd;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return -1;
}

void BM_OfferAnsweredAfterABurstOfDroppedConnections (benchmark::State& state)
{
    Side receiver ("b0b0b0b0b0b0b0b0", "a0a0a0a0a0a0a0a0", 41202, 41203);
    const std::string bytes (70000, 'b');
    const auto digest = juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();
    const auto offer = tavro::test::framed (R"({"msg":"offer","deviceId":"a0a0a0a0a0a0a0a0","transferId":"t","manifest":"{}","size":)"
                                            + std::to_string (bytes.size()) + R"(,"sha256":")" + digest + R"(","chunkSize":65536})") + bytes;
    ::close (connectFrom ("127.0.0.2", 41202));

    for (auto _ : state)
    {
        for (int i = 0; i < 2000; ++i)
            ::close (tavro::test::connectTcp ("127.0.0.1", 41202, "127.0.0.2"));

        const auto start = nowMs();
        const int fd = connectFrom ("127.0.0.3", 41202);
        const bool answered = fd >= 0 && tavro::test::sendText (fd, offer)
                           && tavro::test::receiveAll (fd, 60000).find ("complete") != std::string::npos;
        state.SetIterationTime ((double) (nowMs() - start) / 1000.0);
        ::close (fd);

        if (! answered)
        {
            state.SkipWithError ("the offer was not answered");
            return;
        }
    }
}

void BM_HelloAnsweredWhileAnotherHostHoldsEightSilentConnections (benchmark::State& state)
{
    Side receiver ("b0b0b0b0b0b0b0b0", "a0a0a0a0a0a0a0a0", 41202, 41203);
    const auto hello = tavro::test::framed (R"({"msg":"hello","v":1,"id":"c0c0c0c0c0c0c0c0","name":"Other","type":"ios","publicKey":"10001,abcdef"})");

    for (auto _ : state)
    {
        std::vector<int> silent;
        for (int i = 0; i < 8; ++i)
            silent.push_back (connectFrom ("127.0.0.2", 41202));
        std::this_thread::sleep_for (std::chrono::milliseconds (200)); // taken by the service

        const auto start = nowMs();
        const int fd = connectFrom ("127.0.0.3", 41202);
        const bool answered = fd >= 0 && tavro::test::sendText (fd, hello) && tavro::test::receiveFrame (fd, 60000).has_value();
        state.SetIterationTime ((double) (nowMs() - start) / 1000.0);
        ::close (fd);

        for (const int connection : silent)
            ::close (connection);

        if (! answered)
        {
            state.SkipWithError ("the hello was not answered");
            return;
        }
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (std::string error; ! tavro::test::enterOwnNetworkNamespace (error))
    {
        std::fprintf (stderr, "link_transfer_bench: %s\n", error.c_str());
        return 1;
    }

    briefRun = tavro::bench::isBriefRun (argc, argv);

    // Notifications are posted to a message queue nothing reads here.
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::RegisterBenchmark ("BM_SendOneTrackOverLoopback", BM_SendOneTrackOverLoopback)
        ->Arg (briefRun ? 1 << 20 : 100 << 20)
        ->Unit (benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark ("BM_OfferAnsweredAfterABurstOfDroppedConnections", BM_OfferAnsweredAfterABurstOfDroppedConnections)
        ->Unit (benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations (briefRun ? 1 : 10);
    benchmark::RegisterBenchmark ("BM_HelloAnsweredWhileAnotherHostHoldsEightSilentConnections",
                                  BM_HelloAnsweredWhileAnotherHostHoldsEightSilentConnections)
        ->Unit (benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations (briefRun ? 1 : 10);
    return tavro::bench::runBenchmarks (argc, argv);
}
