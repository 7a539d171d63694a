#pragma once

#include "core/infra/JsonValue.h"
#include "core/library/LibraryRecords.h"
#include "core/link/LinkRecords.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of the device link: protocol constants, the announce datagram,
// the frame of every TCP message, the messages themselves and the transfer
// manifest. Pure functions: no sockets, no clock, no framework.
//
// Every peer on the network depends on these texts and numbers staying as
// they are ("windows" included, whatever system this player runs on).
namespace tavro::app
{

namespace linkProtocol
{
    constexpr int version = 1;
    constexpr const char* multicastGroup = "239.255.77.77";
    constexpr int discoveryPort = 47753;
    constexpr int servicePort = 47754;

    // The largest announce datagram read; a longer one is cut by the reader.
    constexpr size_t maximumAnnounceBytes = 2048;

    // The largest frame payload this device reads: 1 MiB. The protocol allows
    // up to 2^24 bytes, but every message a peer sends is a few KiB (a
    // manifest travels inside the offer), and a reader that took 16 MiB from
    // any host that connects would spend hundreds of megabytes on one frame.
    // A frame announced larger is closed before its payload is read.
    constexpr uint32_t maximumFramePayloadBytes = 1048576;

    // What one message from a peer may hold. A message that follows the
    // protocol is one object of a dozen members; these leave room for what a
    // peer of another make adds, while bounding what reading a 1 MiB frame
    // can cost (a value takes about 100 bytes however few its text has).
    constexpr size_t maximumMessageValues = 4096;
    constexpr int maximumMessageDepth = 32;

    // The largest single read and write of a transfer's file bytes.
    constexpr int transferPieceBytes = 65536;

    // A name read from the network is cut to this many bytes (on a character
    // boundary) before it reaches the screen or the database; this device
    // cuts its own name so in the messages it sends.
    constexpr size_t maximumNameBytes = 256;

    // Each text of a manifest this device sends (tags, codec, ids) is cut to
    // this many bytes, so that an offer fits maximumFramePayloadBytes
    // whatever the library holds: escaped once in the manifest and again in
    // the offer, a byte becomes at most 7, and 8 such texts fit in 1 MiB.
    constexpr size_t maximumManifestTextBytes = 16384;

    // Time limits in milliseconds.
    constexpr int connectForPairingMs = 5000;
    constexpr int helloAckMs = 5000;
    constexpr int pairedAfterConfirmMs = 10000;
    constexpr int firstFrameMs = 10000;
    constexpr int connectForTransferMs = 8000;
    constexpr int acceptAfterOfferMs = 10000;
    constexpr int resultAfterFileMs = 30000;

    // A message whose write cannot place a single byte for this long fails:
    // the peer has stopped reading. A sender's file bytes answer to the rate
    // floor instead (TransferPace): a receiving kernel can keep its window
    // shut longer than this while its reader takes bytes steadily.
    constexpr int writeStallMs = 10000;

    // Bounds this device sets on what a peer sends; the protocol leaves them
    // open. A public key (of "hello" or "hello-ack") beyond its bound, and an
    // offer whose transfer id or size is beyond its bound, are refused.
    constexpr size_t maximumPublicKeyBytes = 8192;
    constexpr size_t maximumTransferIdBytes = 128;
    constexpr int64_t maximumOfferedBytes = int64_t (1) << 32;

    // A receiver ends a transfer after this long without a byte of the file.
    constexpr int receiveIdleMs = 30000;

    // The origin a sent manifest names.
    constexpr const char* sourceApplication = "Vaviv Azuzoz for Windows";
    constexpr const char* sourceVersion = "0.1.0-alpha.1";
}

// The addresses and ports the link uses. The defaults are the protocol's;
// tests and side-by-side runs choose their own.
struct LinkEndpoints
{
    std::string multicastGroup = linkProtocol::multicastGroup;
    int discoveryPort = linkProtocol::discoveryPort;

    // Where this device listens, and the port it announces.
    int servicePort = linkProtocol::servicePort;

    // The port assumed for a peer when no announced port applies (the
    // answering side of a pairing, an address known only from a pairing),
    // and for an announcement whose port is missing or not a port.
    int peerServicePort = linkProtocol::servicePort;
};

// A message from a peer (a frame's payload, or an announce datagram) as this
// device reads it: the JSON object, or nothing for text that is not JSON, not
// an object, or holds more values or deeper nesting than a message may.
std::optional<JsonValue> parseLinkMessage (std::string_view text);

// The compact JSON object of one announcement: msg, v, id, name, type (the
// device type's text), caps and port, in this order.
std::string buildAnnounceDatagram (const LinkAnnouncement& announcement);

// The announcement in a datagram, or nothing for one that is not JSON, not an
// object, whose msg is not exactly "announce", or whose id or name is empty.
// Members are found by exact name whatever their order; unknown ones are
// ignored. Texts are made valid UTF-8 and the name is cut to
// maximumNameBytes; a port that is missing, not a number or outside 1 to
// 65535 reads as defaultPort. Any version is accepted.
std::optional<LinkAnnouncement> parseAnnounceDatagram (std::string_view text, int32_t defaultPort = linkProtocol::servicePort);

// The announcement of this device, with its name cut (on a character
// boundary) until the datagram fits in maximumAnnounceBytes: a longer one
// would be cut by every reader and the device would vanish from their lists.
std::string buildFittingAnnounceDatagram (LinkAnnouncement announcement);

// Four length bytes (big-endian, the low 32 bits of the size) and the payload.
std::vector<uint8_t> frameLinkMessage (const std::string& payload);

// The payload of one complete frame at the front of the buffer, with
// consumedBytes set to its length + 4; nothing for fewer than 4 bytes, a
// length of 0 or an incomplete payload. No upper limit is applied.
std::optional<std::string> unframeLinkMessage (const std::vector<uint8_t>& buffer, size_t& consumedBytes);

uint32_t readUInt32BigEndian (const uint8_t* bytes);
void writeUInt32BigEndian (uint8_t* bytes, uint32_t value);

// True for a frame header whose length is 1 to maximumFramePayloadBytes.
bool isAcceptableFrameLength (uint32_t length);

// The manifest text: indented by 2, nulls for absent optional values, the
// origin object, and the artwork and studio objects only when they carry
// something.
std::string buildTransferManifest (const TransferManifest& manifest);

// The manifest of a library track sent with the given digest: the track's
// tags, length, tempo, key and file properties, the file size the library
// recorded, and this program as its origin; no artwork or studio values.
// Every text is cut to maximumManifestTextBytes on a character boundary.
TransferManifest makeTransferManifest (const LibraryTrack& track, const std::string& sha256,
                                      const std::string& sourceApplication, const std::string& sourceVersion);

// A text from a datagram or frame as it may be shown or stored: valid UTF-8,
// at most maximumBytes long, cut on a character boundary.
std::string sanitisedPeerText (std::string_view text, size_t maximumBytes);

// The longest prefix of valid UTF-8 text that holds at most maximumBytes and
// ends on a character boundary.
std::string cutUtf8 (std::string_view text, size_t maximumBytes);

// The messages, each compact JSON with its members in the protocol's order.
// Each fits maximumFramePayloadBytes: names are cut to maximumNameBytes, and
// the rest is this device's own identity, fixed texts, or what a peer sent
// within the bounds this device sets.
namespace linkMessage
{
    std::string hello (const std::string& deviceId, const std::string& name, const std::string& publicKey);
    std::string helloAck (const std::string& publicKey, const std::string& name);
    std::string decline (const std::string& reason);
    std::string confirm (const std::string& deviceId);
    std::string paired();
    std::string offer (const std::string& deviceId, const std::string& transferId, const std::string& manifestText,
                       int64_t size, const std::string& sha256);
    std::string accept (const std::string& transferId);
    std::string complete (const std::string& transferId, const std::string& deviceId);
    std::string failed (const std::string& transferId, const std::string& deviceId, const std::string& reason);
}

} // namespace tavro::app
