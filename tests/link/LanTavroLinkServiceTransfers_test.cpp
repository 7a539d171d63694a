// Transfers through the real service: tracks it sends to a receiver written
// here from the wire bytes (frames read by hand, digests by the framework's
// SHA-256), and files such a peer offers to its network thread.

#include "LinkServiceFixture.h"
#include "support/LinkIdentity.h"
#include "support/ScratchFolder.h"
#include "support/VethPair.h"

#include <juce_cryptography/juce_cryptography.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
const std::string receiverId = "d1d1d1d1d1d1d1d1";
const std::string senderId = "e1e1e1e1e1e1e1e1";

std::string hexSha256 (const std::string& bytes)
{
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();
}

std::string someBytes (size_t size, unsigned seed)
{
    std::mt19937 random (seed);
    std::string text (size, '\0');
    for (auto& c : text)
        c = (char) (random() & 0xff);
    return text;
}

// A receiver of another make: takes offers on its port and does one thing with each.
class Receiver
{
public:
    enum class Does
    {
        check,              // accept, read the bytes, answer "complete" or "failed" by their digest
        decline,            // answer "decline"
        stayQuiet,          // read the offer, answer nothing, wait for the sender to go
        acceptAndStall,     // answer "accept", read nothing more, wait for the sender to go
        trickle,            // answer "accept", then read 12-16 KiB every 500 ms until the sender goes
        stream,             // answer "accept", then read up to 64 KiB every 20 ms until the sender goes
        readSteadily,       // as check, reading the bytes at 64 KiB per 500 ms on average
        truncateThenAccept  // cut the offered file to half its size, then accept and read
    };

    Receiver (const TcpListener& listener, Does does, int connections = 1, int firstWaitMs = 20000, juce::File file = {})
        : thread ([this, &listener, does, connections, firstWaitMs, file]
        {
            for (int i = 0; i < connections; ++i)
            {
                const int fd = listener.accept (i == 0 ? firstWaitMs : 2000);
                if (fd < 0)
                    return;
                ++accepted;
                serve (fd, does, file);
                ::close (fd);
            }
        })
    {
    }

    Receiver& join() { released = true; thread.join(); return *this; }

    int accepted = 0;
    std::vector<std::string> offers;
    std::vector<std::string> files;

private:
    void serve (int fd, Does does, const juce::File& file)
    {
        const auto offer = receiveFrame (fd, 20000);
        if (! offer)
            return;
        offers.push_back (*offer);
        const auto transferId = memberText (*offer, "transferId");
        const auto accept = framed (R"({"msg":"accept","transferId":")" + transferId + R"(","resumeOffset":0})");

        switch (does)
        {
            case Does::check:
            case Does::readSteadily:
            {
                (void) sendText (fd, accept);
                const auto size = (size_t) std::stoull (memberText (*offer, "size"));
                std::optional<std::string> bytes;
                if (does == Does::check)
                    bytes = receiveExactly (fd, size, 20000);
                else
                {
                    // Paced by what it has read, not by a sleep after each read: a
                    // busy machine that wakes it late is made up for at once, so
                    // its rate stays four times the floor however slow the machine.
                    // Each piece is appended in place: copying all that came before
                    // for every piece cost a ThreadSanitizer build on a busy machine
                    // seconds a piece, and the receiver then read at the floor
                    // while it claimed four times it.
                    const auto start = std::chrono::steady_clock::now();
                    bytes.emplace().reserve (size);
                    while (bytes && bytes->size() < size)
                    {
                        std::this_thread::sleep_until (start + std::chrono::milliseconds (500) * (bytes->size() / 65536));
                        if (const auto piece = receiveExactly (fd, std::min<size_t> (65536, size - bytes->size()), 20000))
                            bytes->append (*piece);
                        else
                            bytes.reset();
                    }
                }
                if (! bytes)
                    return;
                files.push_back (*bytes);
                const bool matches = hexSha256 (*bytes) == memberText (*offer, "sha256");
                (void) sendText (fd, framed (R"({"transferId":")" + transferId + R"(","deviceId":"x","msg":")"
                                             + (matches ? "complete" : "failed") + R"("})"));
                return;
            }
            case Does::decline:
                (void) sendText (fd, framed (R"({"msg":"decline","reason":"not_paired"})"));
                return;
            case Does::stayQuiet:
                (void) receiveAll (fd, 60000);
                return;
            case Does::acceptAndStall:
                // Its window fills, so the sender's close cannot reach it:
                // the test says when the sender has given up.
                (void) sendText (fd, accept);
                for (int waited = 0; ! released && waited < 60000; waited += 50)
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                return;
            case Does::trickle:
            {
                (void) sendText (fd, accept);
                std::mt19937 random (3);
                // However long the sender takes: only it, or the test, ends the trickle.
                while (! released)
                {
                    const auto wanted = 12 * 1024 + random() % (4 * 1024 + 1);
                    if (! receiveExactly (fd, wanted, 5000))
                        return;
                    std::this_thread::sleep_for (std::chrono::milliseconds (500));
                }
                return;
            }
            case Does::stream:
            {
                // A trickle can leave the sender unable to write for longer than its
                // stall limit (it waits for much of its buffer to drain); this pace
                // keeps it writing however long a busy machine makes the test last.
                (void) sendText (fd, accept);
                while (! released)
                {
                    pollfd entry { fd, POLLIN, 0 };
                    if (::poll (&entry, 1, 20) > 0)
                    {
                        char buffer[65536];
                        if (::recv (fd, buffer, sizeof (buffer), 0) <= 0)
                            return;
                        std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    }
                }
                return;
            }
            case Does::truncateThenAccept:
                (void) ::truncate (file.getFullPathName().toRawUTF8(), file.getSize() / 2);
                (void) sendText (fd, accept);
                (void) receiveAll (fd, 20000);
                return;
        }
    }

    std::atomic<bool> released { false };
    std::thread thread;
};

DeviceRecord device (const std::string& id, const std::string& name)
{
    DeviceRecord record;
    record.id = id;
    record.name = name;
    record.publicKey = "10001,ab";
    return record;
}

struct LinkTransferTest : LanTavroLinkServiceTest
{
    std::unique_ptr<LanTavroLinkService> service;
    std::unique_ptr<TcpListener> peer;
    std::unique_ptr<UdpPeer> announcer; // made inside the test's namespace
    ScratchFolder folder;

    void SetUp() override
    {
        LanTavroLinkServiceTest::SetUp();
        ASSERT_TRUE (seedLinkIdentity (*settings));

        for (const auto& id : { receiverId, senderId })
            ASSERT_TRUE (devices->upsertDevice (device (id, "Phone")));

        service = startService();
        peer = std::make_unique<TcpListener> (peerServicePort);
        ASSERT_GE (peer->fd, 0);
        announcer = std::make_unique<UdpPeer>();
    }

    // A file of these bytes, scanned into the library: its track id.
    std::string addTrack (const std::string& name, const std::string& bytes)
    {
        const auto file = folder.file (name);
        // replaceWithData deletes the file for no bytes.
        EXPECT_TRUE (bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size()));
        ExtractedMetadata metadata;
        metadata.title = name;
        metadata.artist = "Artist";
        metadata.codec = "wav";
        metadata.sampleRate = 44100;
        metadata.channels = 2;
        return library->upsertTrack (file, metadata, std::nullopt, std::nullopt, std::nullopt).value_or ("");
    }

    void discoverReceiver()
    {
        ASSERT_TRUE (announceUntilListed (*announcer, *service, receiverId, "Phone", peerServicePort));
    }

    int connectToService()
    {
        int fd = -1;
        pumpUntil ([&] { fd = connectTcp ("127.0.0.1", servicePort); return fd >= 0; });
        return fd;
    }

    std::string offerFromSender (const std::string& transferId, size_t size, const std::string& sha256)
    {
        return framed (R"({"msg":"offer","deviceId":")" + senderId + R"(","transferId":")" + transferId
                       + R"(","manifest":"{}","size":)" + std::to_string (size) + R"(,"sha256":")" + sha256 + R"(","chunkSize":65536})");
    }
};
} // namespace

TEST_F (LinkTransferTest, SendsFilesOfEverySizeWholeWithTheirManifest)
{
    discoverReceiver();

    for (const size_t size : { size_t (0), size_t (1), size_t (65536), size_t (65537), size_t (3 * 1048576 + 7) })
    {
        SCOPED_TRACE (size);
        const auto bytes = someBytes (size, (unsigned) size);
        const auto trackId = addTrack ("track-" + std::to_string (size) + ".wav", bytes);

        Receiver receiver (*peer, Receiver::Does::check);
        const auto sent = sendAndWait (*service, receiverId, { trackId });
        receiver.join();

        ASSERT_EQ (sent.size(), 1u);
        ASSERT_EQ (receiver.files.size(), 1u);
        EXPECT_TRUE (receiver.files[0] == bytes);

        const auto& offer = receiver.offers[0];
        EXPECT_EQ (offer.rfind (R"({"msg":"offer","deviceId":")" + std::string (LinkIdentityFixture::deviceId) + R"(","transferId":")", 0), 0u);
        EXPECT_EQ (memberText (offer, "transferId"), sent[0]);
        EXPECT_EQ (sent[0].size(), 32u);
        EXPECT_EQ (memberText (offer, "size"), std::to_string (size));
        EXPECT_EQ (memberText (offer, "sha256"), hexSha256 (bytes));
        EXPECT_EQ (memberText (offer, "chunkSize"), "65536");
        EXPECT_NE (offer.find (R"(\"trackId\": \")" + trackId + R"(\",\n)"), std::string::npos) << offer;
        EXPECT_NE (offer.find (R"(\"sourceApplication\": \"Vaviv Azuzoz for Windows\")"), std::string::npos);

        const auto transfer = service->transfers().back();
        EXPECT_EQ (transfer.id, sent[0]);
        EXPECT_EQ (transfer.deviceId, receiverId);
        EXPECT_EQ (transfer.state, TransferState::completed);
        EXPECT_EQ (transfer.bytesTransferred, (int64_t) size);
        EXPECT_EQ (transfer.manifest.trackId, trackId);
        EXPECT_EQ (transfer.manifest.sha256, hexSha256 (bytes));
        EXPECT_EQ (transfer.manifest.fileSizeBytes, (int64_t) size);
    }
}

TEST_F (LinkTransferTest, EveryFailingSendIsListedFailedAndSendsNothingItNeedNot)
{
    ASSERT_TRUE (devices->upsertDevice (device ("f1f1f1f1f1f1f1f1", "Revoked")));
    ASSERT_TRUE (devices->revokeDevice ("f1f1f1f1f1f1f1f1", 1000));
    ASSERT_TRUE (devices->upsertDevice (device ("a0a0a0a0a0a0a0a0", "Never heard")));
    discoverReceiver();

    const auto deletedTrack = addTrack ("deleted.wav", someBytes (1000, 1));
    ASSERT_TRUE (folder.file ("deleted.wav").deleteFile());
    const auto unreadableTrack = addTrack ("unreadable.wav", someBytes (1000, 2));
    ASSERT_TRUE (database.exec ("UPDATE track_files SET path = '/proc/self/mem' WHERE track_id = '" + unreadableTrack + "'"));
    const auto shrinkingTrack = addTrack ("shrinking.wav", someBytes (300000, 3));
    const auto plainTrack = addTrack ("plain.wav", someBytes (1000, 4));

    const struct
    {
        const char* what;
        std::string deviceId;
        std::string trackId;
        Receiver::Does does;
        int connections;
        bool recorded;
        bool manifest;
    } cases[] = {
        { "a declining receiver", receiverId, plainTrack, Receiver::Does::decline, 1, true, true },
        { "a revoked device", "f1f1f1f1f1f1f1f1", plainTrack, Receiver::Does::check, 0, false, false },
        { "a device never heard from this run", "a0a0a0a0a0a0a0a0", plainTrack, Receiver::Does::check, 0, true, true },
        { "a file deleted since the scan", receiverId, deletedTrack, Receiver::Does::check, 0, true, false },
        { "a file that cannot be read", receiverId, unreadableTrack, Receiver::Does::check, 0, true, false },
        { "a file cut short while it is sent", receiverId, shrinkingTrack, Receiver::Does::truncateThenAccept, 1, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = service->transfers().size();
        Receiver receiver (*peer, c.does, 1, c.connections > 0 ? 20000 : 500, folder.file ("shrinking.wav"));
        EXPECT_TRUE (sendAndWait (*service, c.deviceId, { c.trackId }).empty());
        EXPECT_EQ (receiver.join().accepted, c.connections);

        const auto list = service->transfers();
        ASSERT_EQ (list.size(), before + (c.recorded ? 1 : 0));

        if (c.recorded)
        {
            EXPECT_EQ (list.back().state, TransferState::failed);
            EXPECT_EQ (list.back().error, "transfer failed");
            EXPECT_EQ (list.back().manifest.trackId.empty(), ! c.manifest);

            if (! c.manifest)
            {
                EXPECT_FALSE (service->retryTransfer (list.back().id)) << "nothing names the track";
            }
        }
    }
}

TEST_F (LinkTransferTest, AFileChangedSinceTheScanIsOfferedAsItIsNow)
{
    discoverReceiver();

    for (const size_t now : { size_t (150000), size_t (50000) })
    {
        SCOPED_TRACE (now);
        const auto name = "changed-" + std::to_string (now) + ".wav";
        const auto trackId = addTrack (name, someBytes (100000, 5));
        const auto bytes = someBytes (now, 6);
        ASSERT_TRUE (folder.file (name).replaceWithData (bytes.data(), bytes.size()));

        Receiver receiver (*peer, Receiver::Does::check);
        ASSERT_EQ (sendAndWait (*service, receiverId, { trackId }).size(), 1u);
        receiver.join();

        EXPECT_EQ (memberText (receiver.offers[0], "size"), std::to_string (now));
        EXPECT_TRUE (receiver.files[0] == bytes);
        EXPECT_EQ (service->transfers().back().bytesTransferred, (int64_t) now);
        EXPECT_EQ (service->transfers().back().manifest.fileSizeBytes, 100000) << "the library's figure";
    }
}

TEST_F (LinkTransferTest, UnknownTracksAreSkippedAndARetryOrACancelChangesOnlyItsEntry)
{
    discoverReceiver();
    const auto first = addTrack ("first.wav", someBytes (2000, 7));
    const auto second = addTrack ("second.wav", someBytes (2000, 8));

    CountingListener listener;
    service->addListener (&listener);

    Receiver declining (*peer, Receiver::Does::decline, 2);
    EXPECT_TRUE (sendAndWait (*service, receiverId, { first, "no-such-track", second }).empty());
    declining.join();
    ASSERT_EQ (service->transfers().size(), 2u);
    EXPECT_TRUE (pumpUntil ([&] { return listener.calls > 0; }));

    const auto failedId = service->transfers()[0].id;
    Receiver checking (*peer, Receiver::Does::check);
    EXPECT_TRUE (service->retryTransfer (failedId));
    checking.join();
    EXPECT_TRUE (waitForTransfersToEnd (*service));

    const auto list = service->transfers();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].state, TransferState::failed);
    EXPECT_EQ (list[2].state, TransferState::completed);
    EXPECT_EQ (list[2].manifest.trackId, first);
    EXPECT_NE (list[2].id, failedId);

    EXPECT_FALSE (service->retryTransfer (list[2].id)) << "only a failed transfer is retried";
    EXPECT_TRUE (service->cancelTransfer (list[2].id));
    EXPECT_EQ (service->transfers()[2].state, TransferState::cancelled);
    EXPECT_FALSE (service->cancelTransfer ("no-such-transfer"));
    service->removeListener (&listener);

    // A file a peer sent is listed too, but a cancel is for the listener's sends alone.
    const int fd = connectToService();
    ASSERT_GE (fd, 0);
    ASSERT_TRUE (sendText (fd, offerFromSender ("received-only", 4, hexSha256 ("four")) + "four"));
    ASSERT_TRUE (receiveFrame (fd, 20000).has_value());
    EXPECT_TRUE (receiveFrame (fd, 20000).has_value());
    ::close (fd);
    ASSERT_TRUE (pumpUntil ([&] { return service->transfers().size() == 4u; }));
    EXPECT_FALSE (service->cancelTransfer ("received-only"));
    EXPECT_EQ (service->transfers()[3].id, "received-only");
    EXPECT_EQ (service->transfers()[3].state, TransferState::completed);
}

TEST_F (LinkTransferTest, AReceiverThatStopsReadingFailsTheSendOnceTheFloorsWindowCarriedTooLittle)
{
    // The floor's window cut to 5 s and the stall limit to 1 s: the file's
    // bytes answer to the floor alone, so the send fails no sooner than the window.
    service.reset();
    service = startService ({ 5000, 32 * 1024 }, LinkState::pendingPairingLimitMs, 1000);
    discoverReceiver();
    const auto trackId = addTrack ("large.wav", std::string (32 * 1048576, 'x'));

    Receiver receiver (*peer, Receiver::Does::acceptAndStall);
    const auto start = LinkConnection::monotonicMs();
    EXPECT_TRUE (sendAndWait (*service, receiverId, { trackId }).empty());
    const auto elapsed = LinkConnection::monotonicMs() - start;
    receiver.join();

    EXPECT_GE (elapsed, 5000 - 100);
    EXPECT_EQ (service->transfers().back().state, TransferState::failed);
}

TEST_F (LinkTransferTest, AReceiverReadingSteadilyAboveTheFloorCompletesWhateverTheKernelWouldBuffer)
{
    // 64 KiB per 500 ms is four times the floor. The receiving kernel keeps
    // its window shut until much of its buffer is free, and the sender hears
    // of it at its next window probe: 2 s without room at a time here on
    // loopback, more on a busy machine, 12 s at the floor across a 1500-byte
    // link. The stall limit, cut here to 1 s, must not end the send.
    service.reset();
    service = startService ({}, LinkState::pendingPairingLimitMs, 1000);
    discoverReceiver();
    const auto bytes = someBytes (4 * 1048576, 17);
    const auto trackId = addTrack ("steady.wav", bytes);

    Receiver steady (*peer, Receiver::Does::readSteadily);
    EXPECT_EQ (sendAndWait (*service, receiverId, { trackId }).size(), 1u);
    steady.join();
    ASSERT_EQ (steady.files.size(), 1u);
    EXPECT_TRUE (steady.files[0] == bytes);
    EXPECT_EQ (service->transfers().back().state, TransferState::completed);
}

TEST_F (LinkTransferTest, TransfersUnderTheRateFloorFailInEitherDirectionAndFastOnesDoNot)
{
    // The floor's window cut from 30 s to 2 s: the same rule, sooner.
    service.reset();
    service = startService ({ 2000, 32 * 1024 });
    discoverReceiver();

    const auto quick = someBytes (3 * 1048576, 13);
    const auto quickTrack = addTrack ("quick.wav", quick);
    Receiver checking (*peer, Receiver::Does::check);
    EXPECT_EQ (sendAndWait (*service, receiverId, { quickTrack }).size(), 1u);
    checking.join();

    // Sending to a receiver that reads 12-16 KiB every 500 ms for as long as
    // the sender sends: the file would take 20 minutes, and progress comes
    // often enough that the stall limit never ends it; the send ends, failed,
    // while the receiver still reads.
    const auto trackId = addTrack ("large.wav", std::string (32 * 1048576, 'x'));
    Receiver trickling (*peer, Receiver::Does::trickle);
    EXPECT_TRUE (sendAndWait (*service, receiverId, { trackId }).empty());
    trickling.join();
    EXPECT_GE (trickling.accepted, 1);
    EXPECT_EQ (service->transfers().back().state, TransferState::failed);

    // Receiving from a host that offers under a paired id and sends a byte
    // every 500 ms: every idle limit sees progress, and the size has no end.
    const int fd = connectToService();
    ASSERT_GE (fd, 0);
    ASSERT_TRUE (sendText (fd, offerFromSender ("trickled", 1000000, hexSha256 (std::string (1000000, 't')))));
    ASSERT_TRUE (receiveFrame (fd, 20000).has_value());
    const auto start = LinkConnection::monotonicMs();
    bool closed = false;
    while (! closed && LinkConnection::monotonicMs() - start < 30000)
    {
        char byte = 0;
        pollfd entry { fd, POLLIN, 0 };
        closed = ! sendText (fd, "t") || (::poll (&entry, 1, 500) > 0 && ::recv (fd, &byte, 1, 0) <= 0);
    }
    ::close (fd);
    EXPECT_TRUE (closed);
    EXPECT_EQ (service->transfers().size(), 2u) << "nothing recorded for the trickled offer";
}

TEST_F (LinkTransferTest, APeerThatStopsAnsweringCostsOneTimeOutForAllTheTracksOfACall)
{
    discoverReceiver();
    std::vector<std::string> tracks;
    for (int i = 0; i < 5; ++i)
        tracks.push_back (addTrack ("quiet-" + std::to_string (i) + ".wav", someBytes (1000, (unsigned) i)));

    Receiver receiver (*peer, Receiver::Does::stayQuiet, 5);
    const auto start = LinkConnection::monotonicMs();
    EXPECT_TRUE (sendAndWait (*service, receiverId, tracks).empty());
    const auto elapsed = LinkConnection::monotonicMs() - start;
    receiver.join();

    EXPECT_EQ (receiver.accepted, 1);
    EXPECT_LT (elapsed, 2 * linkProtocol::acceptAfterOfferMs);

    const auto list = service->transfers();
    ASSERT_EQ (list.size(), 5u);
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].state, TransferState::failed);
        EXPECT_EQ (list[i].manifest.trackId, tracks[i]) << "each can be retried";
    }
}

TEST_F (LinkTransferTest, SendingReturnsAtOnceAndTheListShowsEachStateUntilTheSendEnds)
{
    discoverReceiver();
    const auto quietTrack = addTrack ("quiet.wav", someBytes (1000, 10));
    const auto largeTrack = addTrack ("large.wav", std::string (32 * 1048576, 'x'));
    const auto lastTrack = addTrack ("last.wav", someBytes (1000, 11));

    // A receiver that never answers the offer: the call has returned long before
    // the send can fail, and the transfer is listed as offered meanwhile.
    {
        Receiver receiver (*peer, Receiver::Does::stayQuiet);
        const auto started = service->sendTracks (receiverId, { quietTrack });
        ASSERT_EQ (started.size(), 1u);
        const auto listed = service->transfers().back();
        EXPECT_EQ (listed.id, started[0]);
        EXPECT_EQ (listed.state, TransferState::offered);
        EXPECT_EQ (listed.manifest.title, "quiet.wav");

        ASSERT_TRUE (waitForTransfersToEnd (*service));
        EXPECT_EQ (service->transfers().back().state, TransferState::failed);
        EXPECT_EQ (receiver.join().offers.size(), 1u);
    }

    // One that accepts and stops reading: listed as transferring with the bytes
    // that went out, and a cancel ends the send at once, leaving it cancelled.
    {
        Receiver receiver (*peer, Receiver::Does::acceptAndStall);
        const auto started = service->sendTracks (receiverId, { largeTrack, lastTrack });
        ASSERT_EQ (started.size(), 2u);
        ASSERT_TRUE (pumpUntil ([&] {
            const auto list = service->transfers();
            return list[list.size() - 2].state == TransferState::transferring && list[list.size() - 2].bytesTransferred > 0; }));

        Receiver next (*peer, Receiver::Does::check, 1, 60000);
        EXPECT_TRUE (service->cancelTransfer (started[0]));
        receiver.join();

        // The next track of the call goes out without waiting for the floor's window.
        EXPECT_EQ (next.join().files.size(), 1u);
        ASSERT_TRUE (waitForTransfersToEnd (*service));
        const auto list = service->transfers();
        EXPECT_EQ (list[list.size() - 2].state, TransferState::cancelled);
        EXPECT_EQ (list.back().state, TransferState::completed);
    }
}

TEST_F (LinkTransferTest, APairedDevicesOfferIsCheckedListedAndNotified)
{
    CountingListener listener;
    service->addListener (&listener);
    const auto bytes = someBytes (65537, 9);

    const int fd = connectToService();
    ASSERT_GE (fd, 0);
    ASSERT_TRUE (sendText (fd, offerFromSender ("in-1", bytes.size(), hexSha256 (bytes)) + bytes));
    EXPECT_EQ (receiveAll (fd, 20000), framed (R"({"msg":"accept","transferId":"in-1","resumeOffset":0})")
                                           + framed (R"({"transferId":"in-1","deviceId":")" + senderId + R"(","msg":"complete"})"));
    ::close (fd);

    ASSERT_TRUE (pumpUntil ([&] { return listener.calls > 0 && ! service->transfers().empty(); }));
    const auto received = service->transfers().back();
    EXPECT_EQ (received.id, "in-1");
    EXPECT_EQ (received.deviceId, senderId);
    EXPECT_EQ (received.state, TransferState::completed);
    EXPECT_EQ (received.bytesTransferred, 65537);
    service->removeListener (&listener);
}

TEST_F (LinkTransferTest, ASenderThatStallsIsDroppedAfterTheIdleLimitAndDiscoveryGoesOn)
{
    const int fd = connectToService();
    ASSERT_GE (fd, 0);
    ASSERT_TRUE (sendText (fd, offerFromSender ("stalled", 1000, hexSha256 (std::string (1000, 's'))) + std::string (10, 's')));

    const auto accept = receiveFrame (fd, 20000);
    ASSERT_TRUE (accept.has_value());
    const auto start = LinkConnection::monotonicMs();

    // Nothing more comes: the service closes once the idle limit has passed.
    EXPECT_EQ (receiveAll (fd, linkProtocol::receiveIdleMs + 20000), "");
    const auto elapsed = LinkConnection::monotonicMs() - start;
    ::close (fd);
    EXPECT_GE (elapsed, linkProtocol::receiveIdleMs - 1000);
    EXPECT_LT (elapsed, linkProtocol::receiveIdleMs + 15000);
    EXPECT_TRUE (service->transfers().empty());

    // The thread is back at its passes: a new device is heard.
    EXPECT_TRUE (announceUntilListed (*announcer, *service, "after-the-stall"));
}

TEST_F (LinkTransferTest, ABurstOfDroppedConnectionsFromOneHostLeavesAPairedDevicesOfferAnswered)
{
    ::close (connectToService()); // listening

    // 2,000 connections opened and dropped at once: the listen queue holds them all.
    int refused = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const int fd = connectTcp ("127.0.0.1", servicePort, "127.0.0.2");
        refused += fd < 0 ? 1 : 0;
        ::close (fd);
    }
    EXPECT_EQ (refused, 0);

    // The paired device, from its own address, right after: answered within the
    // reply's wait (how soon is the benchmark's business; taking one connection
    // a pass, the queue took minutes).
    const auto bytes = someBytes (70000, 12);
    const int fd = connectTcp ("127.0.0.1", servicePort, "127.0.0.3");
    ASSERT_GE (fd, 0);
    ASSERT_TRUE (sendText (fd, offerFromSender ("after-burst", bytes.size(), hexSha256 (bytes)) + bytes));
    const auto reply = receiveAll (fd, 60000);
    ::close (fd);

    EXPECT_EQ (reply, framed (R"({"msg":"accept","transferId":"after-burst","resumeOffset":0})")
                          + framed (R"({"transferId":"after-burst","deviceId":")" + senderId + R"(","msg":"complete"})"));
}

TEST_F (LinkTransferTest, DestroyingTheServiceMidReceiveEndsPromptly)
{
    const int fd = connectToService();
    ASSERT_GE (fd, 0);
    ASSERT_TRUE (sendText (fd, offerFromSender ("cut", 1000000, hexSha256 ("")) + std::string (70000, 'c')));
    ASSERT_TRUE (receiveFrame (fd, 20000).has_value());

    const auto start = LinkConnection::monotonicMs();
    service.reset();
    // Within the 4000 ms after which the thread would be killed (the wait
    // itself ends within a 50 ms poll slice; the rest is a loaded machine's slack).
    EXPECT_LT (LinkConnection::monotonicMs() - start, 4000);
    EXPECT_EQ (receiveAll (fd, 2000), "");
    ::close (fd);
}

namespace
{
// The framework writes this line when a thread outlasts its stop limit and is killed.
struct ForcedKillWatch final : juce::Logger
{
    ForcedKillWatch() { juce::Logger::setCurrentLogger (this); }
    ~ForcedKillWatch() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { killed = killed || message.contains ("killing thread"); }
    std::atomic<bool> killed { false };
};

// Whether a descriptor of this process is open on the file.
bool isOpenHere (const juce::File& file)
{
    for (const auto& entry : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false))
        if (entry.getLinkedTarget() == file)
            return true;
    return false;
}
} // namespace

TEST_F (LinkTransferTest, ACancelOrAQuitWhileALargeFileIsHashedEndsTheHashWithoutKillingAThread)
{
    discoverReceiver();

    // A sparse file far larger than any hash finishes in a test's wait.
    const auto file = folder.file ("large.wav");
    ASSERT_TRUE (file.create().wasOk());
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) 256 << 30), 0);
    ExtractedMetadata metadata;
    metadata.title = "Large";
    const auto trackId = library->upsertTrack (file, metadata, std::nullopt, std::nullopt, std::nullopt).value_or ("");
    ASSERT_FALSE (trackId.empty());

    ForcedKillWatch watch;

    // Cancelled while hashed: the file is let go and nothing is offered.
    const auto cancelled = service->sendTracks (receiverId, { trackId });
    ASSERT_EQ (cancelled.size(), 1u);
    ASSERT_TRUE (pumpUntil ([&] { return isOpenHere (file); }));
    EXPECT_TRUE (service->cancelTransfer (cancelled[0]));
    EXPECT_TRUE (pumpUntil ([&] { return ! isOpenHere (file); })) << "the hash went on after the cancel";
    EXPECT_EQ (service->transfers()[0].state, TransferState::cancelled);

    // The service goes while the next send hashes: every thread ends by itself.
    ASSERT_EQ (service->sendTracks (receiverId, { trackId }).size(), 1u);
    ASSERT_TRUE (pumpUntil ([&] { return isOpenHere (file); }));
    service.reset();
    EXPECT_FALSE (watch.killed) << "a thread of the link was killed";
    EXPECT_FALSE (isOpenHere (file));
    EXPECT_EQ (peer->accept (0), -1) << "a file was offered";
}

TEST_F (LinkTransferTest, AFloodOfAPeersFilesNeverPushesOutASendThatRunsOrWaits)
{
    // No rate floor: the receiver's steady reads keep the send running while the flood
    // comes. At 3 MB/s the file lasts over a minute; hashing it first takes a moment.
    service.reset(); // its ports are the new one's
    service = startService ({ 30000, 0 });
    discoverReceiver();
    const auto running = addTrack ("running.wav", "");
    ASSERT_EQ (::truncate (folder.file ("running.wav").getFullPathName().toRawUTF8(), (off_t) 256 << 20), 0);
    const auto queued = addTrack ("queued.wav", someBytes (2000, 22));

    Receiver streaming (*peer, Receiver::Does::stream);
    const auto sends = service->sendTracks (receiverId, { running, queued });
    ASSERT_EQ (sends.size(), 2u);
    ASSERT_TRUE (pumpUntil ([&] { return service->transfers()[0].state == TransferState::transferring; }, 600000));

    // A host on the network, in a namespace of its own, offers 1,000 empty files under
    // the paired sender's id (ids are claims): each is complete at once, and listed. It
    // holds four addresses and uses every session they may have, as a hurried host would.
    std::string error;
    std::atomic<int> completed { 0 };
    std::atomic<bool> done { false };
    std::thread hostile ([&]
    {
        VethPair network (::getpid(), { "tavroFlood", "tavroFloodSvc", "10.79.1.1", "10.79.1.2" });
        error = network.error;
        const std::vector<std::string> addresses { "10.79.1.1", "10.79.1.3", "10.79.1.4", "10.79.1.5" };
        for (size_t i = 1; error.empty() && i < addresses.size(); ++i)
            if (! runCommand ({ "ip", "addr", "add", addresses[i] + "/24", "dev", "tavroFlood" }))
                error = "could not add an address";

        std::atomic<int> next { 0 };
        std::vector<std::thread> senders;
        for (size_t s = 0; error.empty() && s < 2 * addresses.size(); ++s)
            senders.emplace_back ([&, from = addresses[s % addresses.size()]]
            {
                for (int i = 0; (i = next++) < (int) LinkState::maximumTransfers;)
                {
                    // A connection beyond the address's share is closed unanswered: again.
                    for (int attempt = 0; attempt < 400; ++attempt)
                    {
                        const int fd = connectTcp ("10.79.1.2", servicePort, from);
                        if (fd < 0)
                        {
                            std::this_thread::sleep_for (std::chrono::milliseconds (50));
                            continue;
                        }
                        (void) sendText (fd, offerFromSender ("flood-" + std::to_string (i), 0, hexSha256 ("")));
                        const bool complete = receiveAll (fd, 20000).find ("complete") != std::string::npos;
                        ::close (fd);
                        if (complete)
                        {
                            ++completed;
                            break;
                        }
                    }
                }
            });
        for (auto& sender : senders)
            sender.join();
        done = true;
    });
    ASSERT_TRUE (pumpUntil ([&] { return done.load(); }, 600000));
    hostile.join();
    ASSERT_EQ (error, "");
    EXPECT_EQ (completed, (int) LinkState::maximumTransfers);

    // Both sends are still listed, with room made among the peer's files.
    const auto indexOf = [&] (const std::string& id) -> std::optional<size_t>
    {
        const auto list = service->transfers();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].id == id)
                return i;
        return std::nullopt;
    };
    const auto list = service->transfers();
    EXPECT_EQ (list.size(), LinkState::maximumTransfers);
    ASSERT_TRUE (indexOf (sends[0]).has_value()) << "the running send was pushed out";
    ASSERT_TRUE (indexOf (sends[1]).has_value()) << "the waiting send was pushed out";
    EXPECT_EQ (list[*indexOf (sends[0])].state, TransferState::transferring);
    EXPECT_EQ (list[*indexOf (sends[1])].state, TransferState::offered);
    EXPECT_EQ (std::count_if (list.begin(), list.end(), [] (const LinkTransfer& t) { return t.id.starts_with ("flood-"); }),
               (std::ptrdiff_t) LinkState::maximumTransfers - 2);

    // Cancel works on both, and the outcome shows once the send has ended.
    EXPECT_TRUE (service->cancelTransfer (sends[0]));
    EXPECT_TRUE (service->cancelTransfer (sends[1]));
    EXPECT_TRUE (waitForTransfersToEnd (*service));
    streaming.join();
    for (const auto& id : sends)
    {
        ASSERT_TRUE (indexOf (id).has_value());
        EXPECT_EQ (service->transfers()[*indexOf (id)].state, TransferState::cancelled);
    }
    EXPECT_EQ (streaming.accepted, 1) << "the cancelled waiting send was offered";
}
