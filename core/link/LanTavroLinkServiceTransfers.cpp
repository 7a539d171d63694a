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
#include "core/library/Sha256.h"
#include "core/link/DeviceStore.h"
#include "core/link/LinkConnection.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavro::app
{
namespace
{
    // An open regular file, closed with the object. Opened without blocking:
    // a named pipe in the file's place would otherwise wait for a writer.
    class OpenFile
    {
    public:
        explicit OpenFile (const std::string& path) : handle (::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
        {
            struct stat status {};

            if (handle >= 0 && (::fstat (handle, &status) != 0 || ! S_ISREG (status.st_mode)))
                close();
        }

        ~OpenFile() { close(); }

        OpenFile (const OpenFile&) = delete;
        OpenFile& operator= (const OpenFile&) = delete;

        bool isOpen() const { return handle >= 0; }

        // Up to size bytes at offset: the count read, 0 at the end, -1 on failure.
        int64_t readAt (void* data, size_t size, int64_t offset) const
        {
            for (;;)
            {
                const auto count = ::pread (handle, data, size, (off_t) offset);

                if (count >= 0 || errno != EINTR)
                    return count;
            }
        }

    private:
        void close()
        {
            if (handle >= 0)
                ::close (handle);

            handle = -1;
        }

        int handle = -1;
    };

    struct FileDigest
    {
        std::string sha256;
        int64_t size = 0;
    };

    // The lower-case hexadecimal SHA-256 of the file's bytes as they are now,
    // and their count; nothing when a read fails.
    std::optional<FileDigest> sha256OfFile (const OpenFile& file)
    {
        Sha256 hash;
        std::vector<uint8_t> piece ((size_t) linkProtocol::transferPieceBytes);
        FileDigest digest;

        for (;;)
        {
            const auto count = file.readAt (piece.data(), piece.size(), digest.size);

            if (count < 0)
                return std::nullopt;

            if (count == 0)
                break;

            hash.update (piece.data(), (size_t) count);
            digest.size += count;
        }

        digest.sha256 = hash.finishHex();
        return digest;
    }

    std::string newTransferId()
    {
        return juce::Uuid().toString().toLowerCase().toStdString();
    }
} // namespace

bool LanTavroLinkService::peerStoppedAnswering (SendOutcome outcome)
{
    return outcome == SendOutcome::connectTimedOut || outcome == SendOutcome::acceptTimedOut
        || outcome == SendOutcome::writeStalled || outcome == SendOutcome::completeTimedOut;
}

std::vector<std::string> LanTavroLinkService::sendTracks (const std::string& receiverId, const std::vector<std::string>& trackIds)
{
    const auto device = deviceStore.findDevice (receiverId);

    if (! device.has_value() || ! device->paired)
        return {};

    std::vector<std::string> sent;
    bool peerAnswers = true;

    for (const auto& trackId : trackIds)
    {
        const auto track = library.trackById (trackId);

        if (! track.has_value())
            continue;

        LinkTransfer transfer;
        transfer.id = newTransferId();
        transfer.deviceId = device->id;

        SendOutcome outcome = SendOutcome::notTried;

        if (peerAnswers)
            outcome = sendFile (*device, *track, transfer);
        else
            // Listed with what it would have carried, so that it can be retried.
            transfer.manifest = makeTransferManifest (*track, {}, linkProtocol::sourceApplication, linkProtocol::sourceVersion);

        if (outcome == SendOutcome::completed)
        {
            transfer.state = TransferState::completed;
            sent.push_back (transfer.id);
        }
        else
        {
            transfer.state = TransferState::failed;
            transfer.error = "transfer failed";
            peerAnswers = peerAnswers && ! peerStoppedAnswering (outcome);
        }

        state.addTransfer (std::move (transfer));
    }

    notifyListeners();
    return sent;
}

LanTavroLinkService::SendOutcome LanTavroLinkService::sendFile (const DeviceRecord& device, const LibraryTrack& track,
                                                                LinkTransfer& transfer)
{
    // An unreadable file fails as a missing one does.
    const OpenFile file (track.path);

    if (! file.isOpen())
        return SendOutcome::missingFile;

    const auto digest = sha256OfFile (file);

    if (! digest.has_value())
        return SendOutcome::missingFile;

    transfer.manifest = makeTransferManifest (track, digest->sha256, linkProtocol::sourceApplication,
                                              linkProtocol::sourceVersion);

    const auto address = state.addressOf (device.id, linkEndpoints.peerServicePort);

    if (! address.has_value())
        return SendOutcome::peerOffline;

    bool connectTimedOut = false;
    const auto connection = LinkConnection::connect (address->address, address->port, linkProtocol::connectForTransferMs,
                                                     {}, &connectTimedOut);

    if (connection == nullptr)
        return connectTimedOut ? SendOutcome::connectTimedOut : SendOutcome::connectFailed;

    const auto offer = linkMessage::offer (deviceId, transfer.id, buildTransferManifest (transfer.manifest),
                                           digest->size, digest->sha256);

    if (! connection->sendMessage (offer))
        return connection->timedOut() ? SendOutcome::writeStalled : SendOutcome::offerFailed;

    const auto answer = readLinkObject (*connection, linkProtocol::acceptAfterOfferMs);

    if (! answer.has_value())
        return connection->timedOut() ? SendOutcome::acceptTimedOut : SendOutcome::refused;

    if (answer->find ("msg").asString() != "accept")
        return SendOutcome::refused;

    std::vector<uint8_t> piece ((size_t) linkProtocol::transferPieceBytes);
    int64_t streamed = 0;

    while (streamed < digest->size)
    {
        const auto wanted = (size_t) std::min<int64_t> ((int64_t) piece.size(), digest->size - streamed);
        const auto count = file.readAt (piece.data(), wanted, streamed);

        if (count <= 0)
            return SendOutcome::fileEndedEarly;

        if (! connection->writeAll (piece.data(), (size_t) count, linkProtocol::writeStallMs))
            return connection->timedOut() ? SendOutcome::writeStalled : SendOutcome::writeFailed;

        streamed += count;
    }

    const auto verdict = readLinkObject (*connection, linkProtocol::resultAfterFileMs);

    if (! verdict.has_value())
        return connection->timedOut() ? SendOutcome::completeTimedOut : SendOutcome::rejected;

    if (verdict->find ("msg").asString() != "complete")
        return SendOutcome::rejected;

    transfer.bytesTransferred = streamed;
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
