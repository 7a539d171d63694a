// Sending library tracks to a paired device, and the transfer list. The
// receiving side is LinkResponder's.
//
// One track's send: open the file once; hash it through that descriptor,
// counting its bytes; offer that count; once accepted, stream exactly that
// many bytes from the same descriptor; wait for the verdict. The file may
// change between the scan and the send (or during it): the offer describes
// the bytes as they are, and a file that shrinks while it is streamed fails
// the send instead of leaving the receiver waiting for bytes that never come.

#include "core/link/LanTavroLinkService.h"

#include "core/infra/Logger.h"
#include "core/library/LibraryStore.h"
#include "core/library/ReadOnlyFile.h"
#include "core/library/Sha256.h"
#include "core/link/DeviceStore.h"
#include "core/link/LinkConnection.h"

#include <juce_core/juce_core.h>

#include <limits>
#include <vector>

namespace tavro::app
{
namespace
{
    struct FileDigest
    {
        std::string sha256;
        int64_t size = 0;
    };

    // The lower-case hexadecimal SHA-256 of the file's bytes as they are now,
    // read to their end whatever size the file had when it was opened, and
    // their count; nothing when a read fails (a file that cannot be read must
    // not pass for an empty one) or when shouldStop says so. An offer may be
    // gigabytes, whose hash takes seconds: shouldStop is asked before every
    // piece, so that a quit or a cancel never waits for the whole file.
    template <typename ShouldStop>
    std::optional<FileDigest> sha256OfFile (const ReadOnlyFile& file, ShouldStop shouldStop)
    {
        Sha256 hash;
        std::vector<uint8_t> piece ((size_t) linkProtocol::transferPieceBytes);
        FileDigest digest;

        for (;;)
        {
            if (shouldStop())
                return std::nullopt;

            const auto count = file.readAt ((uint64_t) digest.size, piece.data(), piece.size());
            hash.update (piece.data(), count);
            digest.size += (int64_t) count;

            if (file.readFailed())
                return std::nullopt;

            if (count < piece.size())
                break;
        }

        digest.sha256 = hash.finishHex();
        return digest;
    }

    // How often a running send lists its byte count.
    constexpr int progressIntervalMs = 250;

    std::string newTransferId()
    {
        return juce::Uuid().toString().toLowerCase().toStdString();
    }
} // namespace

bool LanTavroLinkService::peerStoppedAnswering (SendOutcome outcome)
{
    return outcome == SendOutcome::connectTimedOut || outcome == SendOutcome::acceptTimedOut
        || outcome == SendOutcome::writeStalled || outcome == SendOutcome::tooSlow
        || outcome == SendOutcome::completeTimedOut;
}

std::vector<std::string> LanTavroLinkService::sendTracks (const std::string& receiverId, const std::vector<std::string>& trackIds)
{
    const auto device = deviceStore.findDevice (receiverId);

    if (! device.has_value() || ! device->paired)
        return {};

    // Listed at once with what they carry, so the page shows them while they wait.
    std::vector<std::pair<LibraryTrack, LinkTransfer>> sends;
    std::vector<std::string> started;

    for (const auto& trackId : trackIds)
    {
        auto track = library.trackById (trackId);

        if (! track.has_value())
            continue;

        LinkTransfer transfer;
        transfer.id = newTransferId();
        transfer.deviceId = device->id;
        transfer.manifest = makeTransferManifest (*track, {}, linkProtocol::sourceApplication, linkProtocol::sourceVersion);
        state.addSend (transfer);
        started.push_back (transfer.id);
        sends.emplace_back (std::move (*track), std::move (transfer));
    }

    if (sends.empty())
        return {};

    notifyListeners();
    sendWorker->post ([this, receiver = *device, sends = std::move (sends)]() mutable { runSends (receiver, std::move (sends)); });
    return started;
}

void LanTavroLinkService::runSends (const DeviceRecord& device, std::vector<std::pair<LibraryTrack, LinkTransfer>> sends)
{
    bool peerAnswers = true;

    for (auto& [track, transfer] : sends)
    {
        if (stopping)
            return;

        if (state.isTransferCancelled (transfer.id))
            continue;

        SendOutcome outcome = SendOutcome::notTried;

        if (peerAnswers)
            outcome = sendFile (device, track, transfer);

        if (outcome == SendOutcome::completed)
        {
            transfer.state = TransferState::completed;
        }
        else
        {
            // A send that never read its file names no track to retry; one
            // not tried keeps what it would have carried, so that it can be.
            if (outcome == SendOutcome::missingFile)
                transfer.manifest = {};

            transfer.state = TransferState::failed;
            transfer.error = "transfer failed";
            peerAnswers = peerAnswers && ! peerStoppedAnswering (outcome);
        }

        (void) state.updateTransfer (transfer);
        notifyListeners();
    }
}

bool LanTavroLinkService::sendShouldStop (const std::string& transferId) const
{
    return stopping || state.isTransferCancelled (transferId);
}

LanTavroLinkService::SendOutcome LanTavroLinkService::sendFile (const DeviceRecord& device, const LibraryTrack& track,
                                                                LinkTransfer& transfer)
{
    // An unreadable file fails as a missing one does.
    const ReadOnlyFile file (track.path);

    if (! file.isOpen())
        return SendOutcome::missingFile;

    const auto digest = sha256OfFile (file, [this, id = transfer.id] { return sendShouldStop (id); });

    if (! digest.has_value())
        return sendShouldStop (transfer.id) ? SendOutcome::stopped : SendOutcome::missingFile;

    transfer.manifest = makeTransferManifest (track, digest->sha256, linkProtocol::sourceApplication,
                                              linkProtocol::sourceVersion);

    const auto address = state.addressOf (device.id, linkEndpoints.peerServicePort);

    if (! address.has_value())
        return SendOutcome::peerOffline;

    bool connectTimedOut = false;
    const auto connection = LinkConnection::connect (address->address, address->port, linkProtocol::connectForTransferMs,
                                                     [this, id = transfer.id] { return sendShouldStop (id); },
                                                     &connectTimedOut);

    if (connection == nullptr)
        return connectTimedOut ? SendOutcome::connectTimedOut : SendOutcome::connectFailed;

    // The floor is about the receiver: with the kernel free to buffer
    // megabytes, the count of bytes written would run far ahead of what the
    // receiver took. A piece's worth waits at most.
    (void) connection->limitUnsentBytes (linkProtocol::transferPieceBytes);

    const auto offer = frameLinkMessage (linkMessage::offer (deviceId, transfer.id, buildTransferManifest (transfer.manifest),
                                                             digest->size, digest->sha256));

    if (! connection->writeAll (offer.data(), offer.size(), writeStallMs))
        return connection->timedOut() ? SendOutcome::writeStalled : SendOutcome::offerFailed;

    const auto answer = readLinkObject (*connection, linkProtocol::acceptAfterOfferMs);

    if (! answer.has_value())
        return connection->timedOut() ? SendOutcome::acceptTimedOut : SendOutcome::refused;

    if (answer->find ("msg").asString() != "accept")
        return SendOutcome::refused;

    transfer.state = TransferState::transferring;
    (void) state.updateTransfer (transfer);
    notifyListeners();
    // The first bytes are shown at once: a receiver that stalls may take no more.
    auto lastShownMs = LinkConnection::monotonicMs() - progressIntervalMs;

    // The file's bytes answer to the floor alone, never to the stall limit:
    // a receiving kernel keeps its window shut until its reader has freed a
    // good part of its buffer, and this side hears of it only at its next
    // window probe, so a reader taking 32 KiB/s steadily can leave the sender
    // without room for over 10 s at a time (12 s measured across a 1500-byte
    // link). Only an average over the floor's window tells such a reader
    // from one that stopped.
    std::vector<uint8_t> piece ((size_t) linkProtocol::transferPieceBytes);
    TransferPace pace (rateFloor, LinkConnection::monotonicMs());

    while (pace.totalBytes() < digest->size)
    {
        const auto streamed = pace.totalBytes();
        const auto wanted = (size_t) std::min<int64_t> ((int64_t) piece.size(), digest->size - streamed);

        // Shorter now than when it was hashed: the receiver would wait for
        // bytes that never come.
        if (file.readAt ((uint64_t) streamed, piece.data(), wanted) != wanted)
            return SendOutcome::fileEndedEarly;

        for (size_t written = 0; written < wanted;)
        {
            const auto waitMs = pace.waitMs (LinkConnection::monotonicMs(), std::numeric_limits<int>::max());
            const auto count = waitMs > 0 ? connection->writeSome (piece.data() + written, wanted - written, waitMs) : -1;

            if (count <= 0)
                return LinkConnection::monotonicMs() >= pace.deadlineMs() ? SendOutcome::tooSlow : SendOutcome::writeFailed;

            written += (size_t) count;
            pace.moved (count, LinkConnection::monotonicMs());

            // The page re-reads the list four times a second: no notification.
            if (const auto now = LinkConnection::monotonicMs(); now - lastShownMs >= progressIntervalMs)
            {
                transfer.bytesTransferred = pace.totalBytes();
                (void) state.updateTransfer (transfer);
                lastShownMs = now;
            }
        }
    }

    transfer.state = TransferState::verifying;
    transfer.bytesTransferred = pace.totalBytes();
    (void) state.updateTransfer (transfer);
    notifyListeners();

    const auto verdict = readLinkObject (*connection, linkProtocol::resultAfterFileMs);

    if (! verdict.has_value())
        return connection->timedOut() ? SendOutcome::completeTimedOut : SendOutcome::rejected;

    if (verdict->find ("msg").asString() != "complete")
        return SendOutcome::rejected;

    transfer.bytesTransferred = pace.totalBytes();
    return SendOutcome::completed;
}

std::vector<LinkTransfer> LanTavroLinkService::transfers() const
{
    return state.transfers();
}

bool LanTavroLinkService::cancelTransfer (const std::string& transferId)
{
    if (! state.cancelTransfer (transferId))
        return false;

    notifyListeners();
    return true;
}

bool LanTavroLinkService::retryTransfer (const std::string& transferId)
{
    const auto failed = state.failedTransfer (transferId);

    // A send that failed before its manifest was built names no track.
    if (! failed.has_value() || failed->manifest.trackId.empty())
        return false;

    Logger::instance().info ("link", "retrying transfer to paired device");
    (void) sendTracks (failed->deviceId, { failed->manifest.trackId });
    return true;
}

} // namespace tavro::app
