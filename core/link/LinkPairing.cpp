/*
 * Derives the code two users compare while pairing, checks key texts, and turns a confirmed
 * pairing into a stored device. The code comes from the two keys alone; the DeviceStore is touched
 * only to store a device or list the paired ones.
 */
#include "core/link/LinkPairing.h"

#include "core/library/EmbeddedTags.h"
#include "core/library/Sha256.h"
#include "core/link/DeviceStore.h"
#include "core/link/LinkWire.h"

#include <cstdint>
#include <cstdio>

namespace tavro::app
{

std::string computePairingCode (const std::string& ownPublicKey, const std::string& peerPublicKey)
{
    // std::string compares through char_traits<char>, which orders bytes as
    // unsigned char whatever the signedness of char.
    const bool ownFirst = ownPublicKey < peerPublicKey;
    const auto& first = ownFirst ? ownPublicKey : peerPublicKey;
    const auto& second = ownFirst ? peerPublicKey : ownPublicKey;

    Sha256 hash;
    hash.update (first.data(), first.size());
    hash.update (second.data(), second.size());
    const auto digest = hash.finishHex();

    // Eight hex digits are four bytes, so the value fits 32 bits. For example, 000f4247 is
    // 1000007, which leaves 7 and prints as 000007.
    const auto leading = (uint32_t) std::stoul (digest.substr (0, 8), nullptr, 16);
    char code[8];
    std::snprintf (code, sizeof (code), "%06u", (unsigned) (leading % 1000000u));
    return code;
}

bool isAcceptablePublicKey (std::string_view key)
{
    // The length is tested before the conversion, so an oversized key is never converted.
    return ! key.empty() && key.size() <= linkProtocol::maximumPublicKeyBytes && toValidUtf8 (key) == key;
}

bool storePairedDevice (DeviceStore& store, const PendingPairing& pairing, int64_t nowMs)
{
    auto device = pairing.device;
    device.paired = true;
    device.publicKey = pairing.publicKey;
    // Replaces whatever permissions the pending record carried with the defaults.
    device.permissions = LinkPermissions {};
    device.lastSeenAt = nowMs;
    return store.upsertDevice (device);
}

std::set<std::string> pairedDeviceIds (const DeviceStore& store)
{
    std::set<std::string> ids;

    for (const auto& device : store.pairedDevices())
        ids.insert (device.id);

    return ids;
}

} // namespace tavro::app
