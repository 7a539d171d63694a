#include "core/link/LinkResponder.h"

#include "core/infra/Logger.h"
#include "core/library/EmbeddedTags.h"
#include "core/library/Sha256.h"
#include "core/link/DeviceStore.h"
#include "core/link/LinkConnection.h"
#include "core/link/LinkPairing.h"
#include "core/link/LinkState.h"
#include "core/link/LinkWire.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavro::app
{
namespace
{
    // The offered byte count: 0 when the member is missing or not a number
    // (as the protocol reads it), nothing when it is negative, not finite or
    // beyond what this device accepts; the file is never held, but a size
    // without a bound would let a stranger keep the connection for ever.
    std::optional<int64_t> offeredSize (const JsonValue& size)
    {
        if (size.kind != JsonKind::number)
            return 0;

        if (! std::isfinite (size.number))
            return std::nullopt;

        const auto whole = std::trunc (size.number);

        if (whole < 0.0 || whole > (double) linkProtocol::maximumOfferedBytes)
            return std::nullopt;

        return (int64_t) whole;
    }

    // The transfer id is echoed in replies and listed on the link page.
    bool isAcceptableTransferId (const std::string& id)
    {
        return ! id.empty() && id.size() <= linkProtocol::maximumTransferIdBytes && toValidUtf8 (id) == id;
    }
} // namespace

LinkResponder::LinkResponder (DeviceStore& deviceStore, LinkState& linkState, Identity localIdentity,
                              int servicePortOfPeers, std::function<void()> notifyChange, TransferRateFloor floor)
    : devices (deviceStore),
      state (linkState),
      identity (std::move (localIdentity)),
      peerServicePort (servicePortOfPeers),
      notify (std::move (notifyChange)),
      rateFloor (floor)
{
}

void LinkResponder::respond (LinkConnection& connection, const std::string& peerAddress)
{
    const auto frame = readLinkObject (connection, linkProtocol::firstFrameMs);

    if (! frame.has_value())
        return;

    const auto msg = frame->find ("msg").asString();

    if (msg == "hello")
        return answerHello (connection, *frame, peerAddress);

    if (msg == "confirm")
        return answerConfirm (connection, *frame, peerAddress);

    // Stored ids came through the same cleaning; an id is never cut, so a
    // long one cannot turn into a paired device's shorter id.
    const auto deviceId = toValidUtf8 (frame->find ("deviceId").asString());

    if (deviceId.empty())
        return;

    const auto device = devices.findDevice (deviceId);

    if (device.has_value() && device->paired)
        return receiveOffer (connection, *frame, deviceId);

    (void) connection.sendMessage (linkMessage::decline ("not_paired"));
}

void LinkResponder::answerHello (LinkConnection& connection, const JsonValue& hello, const std::string& peerAddress)
{
    // A hello that names no device, names this one, or carries no usable key
    // is treated as unparseable: an empty id would be stored as a device no
    // offer can name, and a stranger's unbounded key would be stored as sent.
    const auto id = toValidUtf8 (hello.find ("id").asString());
    const auto key = hello.find ("publicKey").asString();

    if (id.empty() || id.size() > linkProtocol::maximumAnnounceBytes || id == identity.deviceId
        || ! isAcceptablePublicKey (key))
        return;

    if (hello.find ("v").asInt64 (0) != linkProtocol::version)
    {
        (void) connection.sendMessage (linkMessage::decline ("unsupported_version"));
        return;
    }

    PendingPairing pairing;
    pairing.deviceId = id;
    pairing.publicKey = key;
    pairing.address = peerAddress;
    pairing.port = peerServicePort;
    pairing.code = computePairingCode (identity.publicKey, key);
    pairing.device.id = id;
    pairing.device.name = sanitisedPeerText (hello.find ("name").asString(), linkProtocol::maximumNameBytes);
    pairing.device.type = parseLinkDeviceType (hello.find ("type").asString());
    pairing.device.publicKey = key;

    // While a code is shown, only the device it was made with, from the same
    // address and with the same key, may say hello again, and that changes
    // nothing. Any other hello is a host taking the pairing over: under a
    // heard id, or under a new one with a key chosen so that its code is the
    // one on screen (the code commits to nothing before the keys are known).
    // An address where the listener cancelled a pairing is declined alike for
    // a while: nothing on the wire tells a cancel from a pairing in progress.
    if (! state.offerPairingFromPeer (pairing))
    {
        (void) connection.sendMessage (linkMessage::decline ("pairing_in_progress"));
        return;
    }

    (void) connection.sendMessage (linkMessage::helloAck (identity.publicKey, state.localName()));
    state.rememberAddress (id, peerAddress, Logger::nowMs(), pairedDeviceIds (devices));
    notify();
}

void LinkResponder::answerConfirm (LinkConnection& connection, const JsonValue& confirm, const std::string& peerAddress)
{
    const auto id = toValidUtf8 (confirm.find ("id").asString());
    const auto pairing = state.confirmByPeer (id, peerAddress);

    if (! pairing.has_value())
        return;

    // Only the side that has confirmed too completes the pairing; the other
    // waits for its own user.
    if (pairing->localConfirmed)
    {
        // "paired" tells the peer that this side stored it: never say so
        // before the store did. A failed store leaves the pairing pending,
        // and a Cancel since the confirm arrived leaves nothing stored.
        const auto now = Logger::nowMs();

        if (state.storeAndCompletePairing (*pairing, now, pairedDeviceIds (devices),
                                           [&] { return storePairedDevice (devices, *pairing, now); }))
            (void) connection.sendMessage (linkMessage::paired());
    }

    notify();
}

void LinkResponder::receiveOffer (LinkConnection& connection, const JsonValue& offer, const std::string& deviceId)
{
    if (offer.find ("msg").asString() != "offer")
        return;

    const auto size = offeredSize (offer.find ("size"));
    const auto transferId = offer.find ("transferId").asString();
    const auto sha256 = offer.find ("sha256").asString();

    if (! size.has_value() || ! isAcceptableTransferId (transferId))
        return;

    if (! connection.sendMessage (linkMessage::accept (transferId)))
        return;

    // Hashed as it arrives and dropped: a piece in memory at a time, nothing
    // on disk. A sender that goes quiet for the idle limit, falls under the
    // rate floor, closes, or a thread asked to stop ends the transfer without
    // a reply or a record.
    Sha256 hash;
    std::vector<uint8_t> piece ((size_t) linkProtocol::transferPieceBytes);
    TransferPace pace (rateFloor, LinkConnection::monotonicMs());

    while (pace.totalBytes() < *size)
    {
        const auto wanted = (size_t) std::min<int64_t> ((int64_t) piece.size(), *size - pace.totalBytes());
        const auto waitMs = pace.waitMs (LinkConnection::monotonicMs(), linkProtocol::receiveIdleMs);
        const auto count = waitMs > 0 ? connection.readSome (piece.data(), wanted, waitMs) : -1;

        if (count <= 0)
            return;

        hash.update (piece.data(), (size_t) count);
        pace.moved (count, LinkConnection::monotonicMs());
    }

    if (hash.finishHex() != sha256)
    {
        (void) connection.sendMessage (linkMessage::failed (transferId, deviceId, "hash_mismatch"));
        return;
    }

    (void) connection.sendMessage (linkMessage::complete (transferId, deviceId));

    LinkTransfer transfer;
    transfer.id = transferId;
    transfer.deviceId = deviceId;
    transfer.state = TransferState::completed;
    transfer.bytesTransferred = *size;
    state.addReceived (std::move (transfer));
    notify();
}

} // namespace tavro::app
