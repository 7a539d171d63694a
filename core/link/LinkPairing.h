#pragma once

#include "core/link/LinkRecords.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace tavro::app
{

class DeviceStore;

// The six-digit code both screens show while two devices pair. It depends on
// the two public key texts alone, not on which side is local, and never
// travels on the wire; every device of the link must compute it this way:
//
//   1. order the two key texts by their bytes (unsigned, a proper prefix
//      first): A the smaller, B the other;
//   2. take the SHA-256 digest of the bytes of A immediately followed by
//      those of B (no separator, no terminator);
//   3. read the digest's first four bytes as an unsigned big-endian number,
//      take it modulo 1,000,000 and write it in decimal, padded on the left
//      with "0" to six digits.
std::string computePairingCode (const std::string& ownPublicKey, const std::string& peerPublicKey);

// A public key as a peer may send it: not empty, valid UTF-8 and at most
// linkProtocol::maximumPublicKeyBytes long. Anything else is stored nowhere.
bool isAcceptablePublicKey (std::string_view key);

// Stores the device of a pairing both sides confirmed: paired, with the
// pairing's key, receive only, last seen at nowMs. False when the store fails.
[[nodiscard]] bool storePairedDevice (DeviceStore& store, const PendingPairing& pairing, int64_t nowMs);

// The ids of every paired device (for the bounded address maps, which keep a
// paired device's address longest).
std::set<std::string> pairedDeviceIds (const DeviceStore& store);

} // namespace tavro::app
