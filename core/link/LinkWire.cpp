/*
 * Turns the device link's values into JSON text and bytes, and announcements and frames back into
 * values. On the way out, a message builder fills a JSON object and dumps it, and frameLinkMessage
 * puts the length in front; an announcement travels unframed as one datagram. On the way in,
 * unframeLinkMessage takes a payload off the buffer and parseLinkMessage bounds and parses it,
 * which parseAnnounceDatagram does for datagrams before it cleans their texts. A send goes through
 * makeTransferManifest, buildTransferManifest and linkMessage::offer, in that order. No state is
 * kept between calls.
 */
#include "core/link/LinkWire.h"

#include "core/infra/JsonValue.h"
#include "core/library/EmbeddedTags.h"

namespace tavro::app
{
namespace
{
    // Sets msg before the caller adds anything, for the messages whose first member it is;
    // complete and failed place it later and so start from a bare object.
    JsonValue messageObject (const char* msg)
    {
        auto object = JsonValue::object();
        object.set ("msg", msg);
        return object;
    }

    // An absent text becomes a default JsonValue, written as null, so the member itself stays in
    // the manifest.
    JsonValue optionalText (const std::optional<std::string>& value)
    {
        return value.has_value() ? JsonValue (*value) : JsonValue();
    }
} // namespace

std::string cutUtf8 (std::string_view text, size_t maximumBytes)
{
    if (text.size() <= maximumBytes)
        return std::string (text);

    // The text is longer than maximumBytes here, so text[end] is a valid read: it is the first
    // byte left out. For "aé" (61 C3 A9) cut to 2, text[2] is the continuation byte A9, so end
    // drops to 1, where C3 is a lead byte, and "a" is returned.
    size_t end = maximumBytes;

    // Back up over continuation bytes to the lead byte of the character that
    // would be split, and leave that character out.
    while (end > 0 && (static_cast<unsigned char> (text[end]) & 0xC0) == 0x80)
        --end;

    return std::string (text.substr (0, end));
}

std::string sanitisedPeerText (std::string_view text, size_t maximumBytes)
{
    // Repair comes before the cut: the search for a boundary counts on valid UTF-8, and the limit
    // then holds for the repaired text, whatever length the repair gave it.
    return cutUtf8 (toValidUtf8 (text), maximumBytes);
}

std::string buildAnnounceDatagram (const LinkAnnouncement& announcement)
{
    auto object = messageObject ("announce");
    object.set ("v", announcement.v);
    object.set ("id", announcement.id);
    object.set ("name", announcement.name);
    object.set ("type", linkDeviceTypeName (announcement.type));
    object.set ("caps", announcement.caps);
    object.set ("port", announcement.port);
    return object.dump();
}

std::string buildFittingAnnounceDatagram (LinkAnnouncement announcement)
{
    auto text = buildAnnounceDatagram (announcement);

    if (text.size() <= linkProtocol::maximumAnnounceBytes)
        return text;

    // Escaping makes a name longer on the wire than in memory, by a factor
    // that depends on its bytes: search for the longest prefix that fits.
    const auto fullName = announcement.name;
    // Each probe overwrites announcement.name, so the prefix is taken from the untouched copy in
    // fullName; cutting the current name instead could never grow it again.
    const auto withLength = [&] (size_t length)
    {
        announcement.name = cutUtf8 (fullName, length);
        return buildAnnounceDatagram (announcement);
    };

    size_t low = 0;
    size_t high = fullName.size();

    while (low < high)
    {
        // Rounded up so that every pass shrinks the range. With low 4 and high 5 the middle is 5,
        // which ends the search either way; rounded down it would be 4, and a fitting 4 would
        // leave low at 4 forever.
        const auto middle = low + (high - low + 1) / 2;

        if (withLength (middle).size() <= linkProtocol::maximumAnnounceBytes)
            low = middle;
        else
            high = middle - 1;
    }

    // Built again because the last probe may have been one that did not fit, leaving its longer
    // name in the announcement. When no length from 1 up fits, low is still 0 and the name goes
    // out empty.
    return withLength (low);
}

std::optional<JsonValue> parseLinkMessage (std::string_view text)
{
    JsonLimits limits;
    limits.maximumValues = linkProtocol::maximumMessageValues;
    limits.maximumDepth = linkProtocol::maximumMessageDepth;

    // The limits go into the parser, so an oversized message is refused while it is read and not
    // after its values have been built.
    auto json = parseJson (text, nullptr, limits);

    // A valid array, number or string is refused as well, so callers can look members up by name
    // at once.
    if (! json.has_value() || json->kind != JsonKind::object)
        return std::nullopt;

    return json;
}

std::optional<LinkAnnouncement> parseAnnounceDatagram (std::string_view text, int32_t defaultPort)
{
    const auto json = parseLinkMessage (text);

    if (! json.has_value())
        return std::nullopt;

    if (json->find ("msg").asString() != "announce")
        return std::nullopt;

    LinkAnnouncement announcement;
    // A missing v reads as this device's own version.
    announcement.v = (int32_t) json->find ("v").asInt64 (linkProtocol::version);
    // Unlike the name, the id gets only the datagram's own limit, so an ordinary id is not
    // shortened into a different one.
    announcement.id = sanitisedPeerText (json->find ("id").asString(), linkProtocol::maximumAnnounceBytes);
    announcement.name = sanitisedPeerText (json->find ("name").asString(), linkProtocol::maximumNameBytes);
    announcement.type = parseLinkDeviceType (json->find ("type").asString());
    announcement.caps = sanitisedPeerText (json->find ("caps").asString(), linkProtocol::maximumAnnounceBytes);

    // No connection can use another port, and the framework asserts on one.
    const auto port = json->find ("port").asInt64 (defaultPort);
    // The range is checked on the 64-bit value before it is narrowed: 4294967376 (2^32 + 80) would
    // otherwise turn into port 80. defaultPort is returned unchecked, so the caller must pass a
    // usable one.
    announcement.port = port >= 1 && port <= 65535 ? (int32_t) port : defaultPort;

    // Tested after the texts were cleaned, so what counts is the id and name that callers will
    // really get.
    if (announcement.id.empty() || announcement.name.empty())
        return std::nullopt;

    return announcement;
}

uint32_t readUInt32BigEndian (const uint8_t* bytes)
{
    // Each byte is widened before its shift; a plain uint8_t promotes to int, and a byte of 0x80
    // or more shifted by 24 would reach the sign bit. Bytes 00 00 01 02 give 258.
    return ((uint32_t) bytes[0] << 24) | ((uint32_t) bytes[1] << 16) | ((uint32_t) bytes[2] << 8) | (uint32_t) bytes[3];
}

void writeUInt32BigEndian (uint8_t* bytes, uint32_t value)
{
    bytes[0] = (uint8_t) (value >> 24);
    bytes[1] = (uint8_t) (value >> 16);
    bytes[2] = (uint8_t) (value >> 8);
    bytes[3] = (uint8_t) value;
}

// Meant for the length just read from a header, before memory is set aside for the payload. Zero
// is refused because an empty payload cannot be a JSON object.
bool isAcceptableFrameLength (uint32_t length)
{
    return length >= 1 && length <= linkProtocol::maximumFramePayloadBytes;
}

std::vector<uint8_t> frameLinkMessage (const std::string& payload)
{
    std::vector<uint8_t> frame (4 + payload.size());
    writeUInt32BigEndian (frame.data(), (uint32_t) payload.size());
    std::copy (payload.begin(), payload.end(), frame.begin() + 4);
    return frame;
}

std::optional<std::string> unframeLinkMessage (const std::vector<uint8_t>& buffer, size_t& consumedBytes)
{
    if (buffer.size() < 4)
        return std::nullopt;

    const size_t length = readUInt32BigEndian (buffer.data());

    // The subtraction cannot wrap, since at least 4 bytes are present.
    if (length == 0 || buffer.size() - 4 < length)
        return std::nullopt;

    // Written only on success, so after nullopt the caller's value is unchanged. The buffer is not
    // touched: the caller removes these bytes before asking for the next frame. For 00 00 00 02 7B
    // 7D 00 the result is "{}" with 6 consumed, and the last byte stays for the next frame.
    consumedBytes = length + 4;
    return std::string (buffer.begin() + 4, buffer.begin() + 4 + (std::ptrdiff_t) length);
}

std::string buildTransferManifest (const TransferManifest& manifest)
{
    auto object = JsonValue::object();
    object.set ("protocolVersion", manifest.protocolVersion);
    object.set ("trackId", manifest.trackId);
    object.set ("recordingId", manifest.recordingId);
    object.set ("title", manifest.title);
    object.set ("artist", manifest.artist);
    object.set ("album", manifest.album);
    object.set ("genre", manifest.genre);
    object.set ("durationSeconds", manifest.durationSeconds);
    object.set ("bpm", manifest.bpm.has_value() ? JsonValue (*manifest.bpm) : JsonValue());
    object.set ("musicalKey", optionalText (manifest.musicalKey));
    object.set ("codec", manifest.codec);
    object.set ("sampleRate", manifest.sampleRate);
    object.set ("channels", manifest.channels);
    object.set ("bitDepth", manifest.bitDepth.has_value() ? JsonValue (*manifest.bitDepth) : JsonValue());
    object.set ("fileSizeBytes", manifest.fileSizeBytes);
    object.set ("sha256", manifest.sha256);

    auto origin = JsonValue::object();
    origin.set ("sourceApplication", manifest.sourceApplication);
    origin.set ("sourceVersion", manifest.sourceVersion);
    object.set ("origin", std::move (origin));

    if (manifest.artworkSha256.has_value())
    {
        auto artwork = JsonValue::object();
        artwork.set ("sha256", *manifest.artworkSha256);
        object.set ("artwork", std::move (artwork));
    }

    if (manifest.projectId.has_value() || manifest.renderId.has_value() || manifest.renderVersion.has_value())
    {
        auto studio = JsonValue::object();

        // Pointers spare a copy of each optional, and **value goes through the pointer and then
        // the optional. An absent value is left out here, where bpm, musicalKey and bitDepth are
        // written as null.
        for (const auto& [key, value] : { std::pair { "projectId", &manifest.projectId },
                                          std::pair { "renderId", &manifest.renderId },
                                          std::pair { "renderVersion", &manifest.renderVersion },
                                          std::pair { "renderedAt", &manifest.renderedAt } })
            if (value->has_value())
                studio.set (key, **value);

        object.set ("studio", std::move (studio));
    }

    return object.dump (2);
}

TransferManifest makeTransferManifest (const LibraryTrack& track, const std::string& sha256,
                                      const std::string& sourceApplication, const std::string& sourceVersion)
{
    TransferManifest manifest;
    manifest.protocolVersion = linkProtocol::version;
    // Eight texts pass through this cut. At 16384 bytes each and 7 bytes per byte once escaped
    // twice, they take at most 917504 of the 1048576 a frame may hold, leaving 131072 for the rest
    // of the offer. Another text member would use up that room.
    const auto cut = [] (const std::string& text) { return cutUtf8 (text, linkProtocol::maximumManifestTextBytes); };
    manifest.trackId = cut (track.id);
    // The library track has one id here, so both manifest ids carry it.
    manifest.recordingId = cut (track.id);
    manifest.title = cut (track.title);
    manifest.artist = cut (track.artist);
    manifest.album = cut (track.album);
    manifest.genre = cut (track.genre);
    manifest.durationSeconds = track.durationSeconds;
    manifest.bpm = track.bpm;
    if (track.musicalKey.has_value())
        manifest.musicalKey = cut (*track.musicalKey);
    manifest.codec = cut (track.codec);
    manifest.sampleRate = track.sampleRate;
    manifest.channels = track.channels;
    manifest.bitDepth = track.bitDepth;
    manifest.fileSizeBytes = track.fileSizeBytes;
    manifest.sha256 = sha256;
    manifest.sourceApplication = sourceApplication;
    manifest.sourceVersion = sourceVersion;
    return manifest;
}

namespace linkMessage
{
    std::string hello (const std::string& deviceId, const std::string& name, const std::string& publicKey)
    {
        auto object = messageObject ("hello");
        object.set ("v", linkProtocol::version);
        object.set ("id", deviceId);
        object.set ("name", cutUtf8 (name, linkProtocol::maximumNameBytes));
        object.set ("type", linkDeviceTypeName (LinkDeviceType::windows));
        object.set ("publicKey", publicKey);
        return object.dump();
    }

    std::string helloAck (const std::string& publicKey, const std::string& name)
    {
        auto object = messageObject ("hello-ack");
        object.set ("publicKey", publicKey);
        object.set ("name", cutUtf8 (name, linkProtocol::maximumNameBytes));
        object.set ("type", linkDeviceTypeName (LinkDeviceType::windows));
        return object.dump();
    }

    std::string decline (const std::string& reason)
    {
        auto object = messageObject ("decline");
        object.set ("reason", reason);
        return object.dump();
    }

    std::string confirm (const std::string& deviceId)
    {
        auto object = messageObject ("confirm");
        object.set ("id", deviceId);
        return object.dump();
    }

    std::string paired()
    {
        auto object = messageObject ("paired");
        object.set ("permissions", formatLinkPermissions ({}));
        return object.dump();
    }

    std::string offer (const std::string& deviceId, const std::string& transferId, const std::string& manifestText,
                       int64_t size, const std::string& sha256)
    {
        auto object = messageObject ("offer");
        object.set ("deviceId", deviceId);
        object.set ("transferId", transferId);
        // The manifest goes in as a string, not as a nested object, so the receiver gets its text
        // exactly as built; the price is the second escaping that maximumManifestTextBytes allows
        // for.
        object.set ("manifest", manifestText);
        object.set ("size", size);
        object.set ("sha256", sha256);
        object.set ("chunkSize", linkProtocol::transferPieceBytes);
        return object.dump();
    }

    std::string accept (const std::string& transferId)
    {
        auto object = messageObject ("accept");
        object.set ("transferId", transferId);
        // Always 0: this device asks for the file from its first byte and never for the rest of an
        // earlier attempt.
        object.set ("resumeOffset", 0);
        return object.dump();
    }

    std::string complete (const std::string& transferId, const std::string& deviceId)
    {
        // Starts without messageObject because msg comes after the two ids in this message, and
        // members are written in the order they are set.
        auto object = JsonValue::object();
        object.set ("transferId", transferId);
        object.set ("deviceId", deviceId);
        object.set ("msg", "complete");
        return object.dump();
    }

    std::string failed (const std::string& transferId, const std::string& deviceId, const std::string& reason)
    {
        auto object = JsonValue::object();
        object.set ("transferId", transferId);
        object.set ("deviceId", deviceId);
        object.set ("msg", "failed");
        object.set ("reason", reason);
        return object.dump();
    }
} // namespace linkMessage

} // namespace tavro::app
