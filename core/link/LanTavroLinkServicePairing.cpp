// Pairing as the side whose user acts: beginning a pairing with a discovered
// device and confirming its code, and the paired devices' revoking and
// renaming. The answering side is LinkResponder's.
//
// The listener's own steps run on the pairing thread; while one runs, the
// pairing activity says so (beginning, confirming), and a failure to begin
// stays shown until something newer happens (LinkState).

#include "core/link/LanTavroLinkService.h"

#include "core/infra/Logger.h"
#include "core/link/DeviceStore.h"
#include "core/link/LinkConnection.h"
#include "core/link/LinkPairing.h"

namespace tavro::app
{

std::optional<std::string> LanTavroLinkService::beginPairing (const std::string& peerId)
{
    const auto peer = state.discoveredPeer (peerId);

    if (! peer.has_value())
        return std::nullopt;

    const auto connection = LinkConnection::connect (peer->address, peer->port, linkProtocol::connectForPairingMs,
                                                     [this] { return stopping.load(); });

    if (connection == nullptr || ! connection->sendMessage (linkMessage::hello (deviceId, localDeviceName(), publicKey)))
        return std::nullopt;

    const auto reply = readLinkObject (*connection, linkProtocol::helloAckMs);

    if (! reply.has_value() || reply->find ("msg").asString() != "hello-ack")
        return std::nullopt;

    // A key is stored when the pairing completes: one that is not a key, or
    // one without bound, is refused here already.
    const auto peerKey = reply->find ("publicKey").asString();

    if (! isAcceptablePublicKey (peerKey))
        return std::nullopt;

    PendingPairing pairing;
    pairing.deviceId = peerId;
    pairing.publicKey = peerKey;
    pairing.address = peer->address;
    pairing.port = peer->port;
    pairing.code = computePairingCode (publicKey, peerKey);
    pairing.device = peer->device;
    pairing.device.publicKey = peerKey;

    (void) state.replacePendingPairing (pairing);
    notifyListeners();
    return pairing.code;
}

bool LanTavroLinkService::confirmPairing (const std::string& peerId)
{
    const auto pending = state.pendingPairing();

    if (! pending.has_value() || pending->deviceId != peerId)
        return false;

    return confirmShownPairing (*pending);
}

void LanTavroLinkService::beginPairingAsync (const std::string& peerId)
{
    const auto peer = state.discoveredPeer (peerId);
    PairingActivity beginning { PairingActivity::Step::beginning, peerId, {}, {} };

    if (peer.has_value())
    {
        beginning.deviceName = peer->device.name;
        beginning.address = peer->address;
    }

    const auto started = state.startPairingActivity (beginning);
    notifyListeners();

    pairingWorker->post ([this, started]
    {
        const auto code = beginPairing (started.deviceId);
        auto failed = started;
        failed.step = PairingActivity::Step::beginFailed;
        state.finishPairingActivity (started, code.has_value() ? PairingActivity {} : failed);
        notifyListeners();
    });
}

void LanTavroLinkService::confirmPairingAsync (const PendingPairing& shown)
{
    const auto started = state.startPairingActivity ({ PairingActivity::Step::confirming, shown.deviceId, shown.device.name,
                                                       shown.address });
    notifyListeners();

    pairingWorker->post ([this, shown, started]
    {
        (void) confirmShownPairing (shown);
        state.finishPairingActivity (started, {});
        notifyListeners();
    });
}

bool LanTavroLinkService::confirmShownPairing (const PendingPairing& shown)
{
    // The flags are those of this moment: a "confirm" that arrives while this
    // call waits completes the pairing through the network thread, and this
    // call still ends by its own read. A pairing that is not the one shown
    // (another device, or the same id at another address or with another key)
    // is never confirmed.
    const auto pairing = state.confirmLocally (shown);

    if (! pairing.has_value())
        return false;

    const auto connection = LinkConnection::connect (pairing->address, pairing->port, linkProtocol::connectForPairingMs,
                                                     [this] { return stopping.load(); });

    if (connection == nullptr || ! connection->sendMessage (linkMessage::confirm (deviceId)))
        return false;

    if (! pairing->peerConfirmed)
    {
        const auto reply = readLinkObject (*connection, linkProtocol::pairedAfterConfirmMs);

        if (! reply.has_value() || reply->find ("msg").asString() != "paired")
            return false;
    }

    // Cancelled or ended while the answer was awaited: the listener no longer
    // wants this device. Checked and stored in one step, so that a Cancel
    // cannot fall between the two.
    const auto now = Logger::nowMs();

    if (! state.storeAndCompletePairing (*pairing, now, pairedDeviceIds (deviceStore),
                                         [&] { return storePairedDevice (deviceStore, *pairing, now); }))
        return false;

    // A peer that confirmed first waits for nothing more; "paired" says that
    // this side stored it, so it goes only once that is true.
    if (pairing->peerConfirmed)
        (void) connection->sendMessage (linkMessage::paired());

    notifyListeners();
    return true;
}

void LanTavroLinkService::cancelPairing (const PendingPairing& shown)
{
    if (state.cancelPendingPairing (shown))
        notifyListeners();
}

bool LanTavroLinkService::revokeDevice (const std::string& peerId)
{
    if (! deviceStore.revokeDevice (peerId, Logger::nowMs()))
        return false;

    notifyListeners();
    return true;
}

bool LanTavroLinkService::renameDevice (const std::string& peerId, const std::string& name)
{
    if (name.empty() || ! deviceStore.renameDevice (peerId, name))
        return false;

    notifyListeners();
    return true;
}

std::optional<PendingPairing> LanTavroLinkService::pendingPairing() const
{
    return state.pendingPairing();
}

PairingActivity LanTavroLinkService::pairingActivity() const
{
    return state.pairingActivity();
}

std::optional<std::string> LanTavroLinkService::pendingPairingDeviceId() const
{
    const auto pairing = state.pendingPairing();
    return pairing.has_value() ? std::optional (pairing->deviceId) : std::nullopt;
}

std::optional<std::string> LanTavroLinkService::pendingPairingCode() const
{
    const auto pairing = state.pendingPairing();
    return pairing.has_value() ? std::optional (pairing->code) : std::nullopt;
}

} // namespace tavro::app
