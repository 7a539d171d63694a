/*
 * Checks how link messages are written to text and read back, as pure functions on strings and
 * byte vectors, with no socket involved. The writing side is compared with exact expected strings,
 * so member order, spacing and escaping count as part of the wire format. The reading side is
 * given reordered, malformed, oversized and deeply nested input, and must either refuse it or
 * return values within fixed limits. Between the two, length tests tie the writers to the limits
 * the readers enforce, covering the announcement datagram, the framed messages and the manifest
 * carried inside an offer.
 */
#include "core/link/LinkWire.h"
#include "HostileMessages.h"
#include "JsonShape.h"
#include "core/infra/JsonValue.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
// Leaves v and port unset, so tests that use it also pin the struct's own defaults: the first
// expected datagram shows them as 1 and 47754.
LinkAnnouncement ownAnnouncement()
{
    LinkAnnouncement announcement;
    announcement.id = "0123456789abcdef";
    announcement.name = "Living Room PC";
    announcement.type = LinkDeviceType::windows;
    announcement.caps = "receive";
    return announcement;
}
} // namespace

TEST (LinkWire, TheAnnouncementIsCompactJsonInTheProtocolsOrder)
{
    EXPECT_EQ (buildAnnounceDatagram (ownAnnouncement()),
               R"({"msg":"announce","v":1,"id":"0123456789abcdef","name":"Living Room PC","type":"windows","caps":"receive","port":47754})");

    auto quoted = ownAnnouncement();
    quoted.name = "Bob's \"Den\"\n\x01";
    quoted.port = 50000;
    EXPECT_EQ (buildAnnounceDatagram (quoted),
               R"({"msg":"announce","v":1,"id":"0123456789abcdef","name":"Bob's \"Den\"\n\u0001","type":"windows","caps":"receive","port":50000})");
}

TEST (LinkWire, ReadsAnnouncementsAsPeersWriteThem)
{
    // The defaults are what an accepted datagram yields when a member is absent or unusable, so a
    // row lists only what differs. Rows are filled by position, so a new field belongs at the end,
    // or the existing rows would shift.
    struct Case
    {
        const char* what;
        std::string datagram;
        bool accepted;
        std::string name = {};
        LinkDeviceType type = LinkDeviceType::unknown;
        int32_t port = 47754;
        int32_t v = 1;
    };

    // A missing id or name, or a wrong msg, refuses the whole datagram, whereas a bad port, v or
    // type only falls back. Port 65536 or 1e300 gives 47754 and v of -1e300 gives 1, while 40000.9
    // is truncated to 40000. Matching is case-sensitive: "Windows" is accepted as an unknown type,
    // but "Announce" is refused.
    const Case cases[] = {
        { "members reordered, an unknown one among them",
          R"({"port":40001,"extra":{"a":[1]},"name":"Phone","caps":"receive","type":"ios","id":"p1","v":1,"msg":"announce"})",
          true, "Phone", LinkDeviceType::ios, 40001 },
        { "a later version", R"({"msg":"announce","v":2,"id":"p1","name":"Phone","type":"android"})", true, "Phone", LinkDeviceType::android, 47754, 2 },
        { "port as a string", R"({"msg":"announce","id":"p1","name":"N","type":"windows","port":"47754"})", true, "N", LinkDeviceType::windows },
        { "port 0", R"({"msg":"announce","id":"p1","name":"N","port":0})", true, "N" },
        { "port 65536", R"({"msg":"announce","id":"p1","name":"N","port":65536})", true, "N" },
        { "port far beyond any integer", R"({"msg":"announce","id":"p1","name":"N","port":1e300,"v":-1e300})", true, "N" },
        { "port with a fraction", R"({"msg":"announce","id":"p1","name":"N","port":40000.9})", true, "N", LinkDeviceType::unknown, 40000 },
        { "type with a capital", R"({"msg":"announce","id":"p1","name":"N","type":"Windows"})", true, "N" },
        { "empty id", R"({"msg":"announce","id":"","name":"N"})", false },
        { "no name", R"({"msg":"announce","id":"p1"})", false },
        { "name not a string", R"({"msg":"announce","id":"p1","name":7})", false },
        { "another message", R"({"msg":"Announce","id":"p1","name":"N"})", false },
        { "no msg", R"({"id":"p1","name":"N"})", false },
        { "an array", R"([{"msg":"announce","id":"p1","name":"N"}])", false },
        { "not JSON", "announce p1 N", false },
        { "cut short", R"({"msg":"announce","id":"p1","name":"N")", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto announcement = parseAnnounceDatagram (c.datagram);
        // A mismatch ends the test here rather than moving to the next row, because the checks
        // below dereference the optional.
        ASSERT_EQ (announcement.has_value(), c.accepted);

        if (! c.accepted)
            continue;

        EXPECT_EQ (announcement->id, "p1");
        EXPECT_EQ (announcement->name, c.name);
        EXPECT_EQ (announcement->type, c.type);
        EXPECT_EQ (announcement->port, c.port);
        EXPECT_EQ (announcement->v, c.v);
    }

    // Where no announced port applies, the caller's default does.
    EXPECT_EQ (parseAnnounceDatagram (R"({"msg":"announce","id":"p1","name":"N"})", 41000)->port, 41000);
    // A negative port counts as no port at all, so the caller's 41000 is used just as when the
    // member is missing.
    EXPECT_EQ (parseAnnounceDatagram (R"({"msg":"announce","id":"p1","name":"N","port":-5})", 41000)->port, 41000);
}

TEST (LinkWire, NamesFromTheNetworkAreValidAndBounded)
{
    // Invalid bytes become U+FFFD; a long name is cut on a character boundary.
    const auto invalid = parseAnnounceDatagram ("{\"msg\":\"announce\",\"id\":\"p\\u00e9\xff\",\"name\":\"A\xc3\",\"caps\":\"\xfe\"}");
    ASSERT_TRUE (invalid.has_value());
    EXPECT_EQ (invalid->id, "p\xc3\xa9\xef\xbf\xbd");
    // Here c3 opens a two-byte character, but the closing quote follows it, so the lone lead byte
    // is replaced and the quote still ends the string.
    EXPECT_EQ (invalid->name, "A\xef\xbf\xbd");
    EXPECT_EQ (invalid->caps, "\xef\xbf\xbd");

    std::string longName (255, 'x');
    // The literal is split because a hex escape takes as many hex digits as follow: joined up, the
    // "af" of "after" would be read as part of \xa9.
    longName += "\xc3\xa9" "after"; // the two-byte character would straddle byte 256
    const auto cut = parseAnnounceDatagram (R"({"msg":"announce","id":"p","name":")" + longName + "\"}");
    ASSERT_TRUE (cut.has_value());
    // A plain cut at 256 bytes would keep the c3 without its a9, so the whole character goes and
    // 255 bytes remain.
    EXPECT_EQ (cut->name, std::string (255, 'x'));

    // The text is 2 + 3 = 5 bytes. A limit of 4 falls inside the last character and drops it
    // whole, while a limit of 5 keeps everything.
    EXPECT_EQ (cutUtf8 ("ab\xe2\x82\xac", 4), "ab");
    EXPECT_EQ (cutUtf8 ("ab\xe2\x82\xac", 5), "ab\xe2\x82\xac");
    EXPECT_EQ (cutUtf8 ("abc", 0), "");
}

TEST (LinkWire, ALongLocalNameIsCutUntilTheAnnouncementFits)
{
    auto announcement = ownAnnouncement();
    announcement.name = std::string (3000, '\x01'); // six bytes each once escaped
    const auto datagram = buildFittingAnnounceDatagram (announcement);
    EXPECT_LE (datagram.size(), linkProtocol::maximumAnnounceBytes);
    // Each name byte costs six in the datagram, so six or more spare bytes would mean that one
    // more could have been kept. This lower bound catches a cut that is too generous.
    EXPECT_GT (datagram.size(), linkProtocol::maximumAnnounceBytes - 6);

    announcement.name = "";
    for (int i = 0; i < 1000; ++i)
        announcement.name += "\xe2\x82\xac"; // three bytes each
    const auto parsed = parseAnnounceDatagram (buildFittingAnnounceDatagram (announcement));
    ASSERT_TRUE (parsed.has_value());
    // With three-byte characters throughout, a name cut between characters has a length divisible
    // by three.
    EXPECT_EQ (parsed->name.size() % 3, 0u);

    // A name that already fits must come out byte for byte as the plain builder writes it.
    announcement.name = "Short";
    EXPECT_EQ (buildFittingAnnounceDatagram (announcement), buildAnnounceDatagram (announcement));
}

TEST (LinkWire, FramesCarryABigEndianLength)
{
    const auto frame = frameLinkMessage (R"({"msg":"paired"})");
    // The payload is 16 characters, and the four length bytes in front are not counted in the
    // length they carry.
    ASSERT_EQ (frame.size(), 20u);
    EXPECT_EQ ((std::vector<uint8_t> (frame.begin(), frame.begin() + 4)), (std::vector<uint8_t> { 0, 0, 0, 16 }));
    EXPECT_EQ (std::string (frame.begin() + 4, frame.end()), R"({"msg":"paired"})");

    size_t consumed = 0;
    // Two frames back to back: 4 + 2 bytes, then 4 + 1. Reading takes the first alone and reports
    // 6 consumed, which is where the next frame starts.
    std::vector<uint8_t> two { 0, 0, 0, 2, 'a', 'b', 0, 0, 0, 1, 'c' };
    EXPECT_EQ (unframeLinkMessage (two, consumed), std::optional<std::string> ("ab"));
    EXPECT_EQ (consumed, 6u);
    // Nothing is returned for a header one byte short, for a length of zero even with bytes after
    // it, or for a payload of two bytes where three were promised.
    EXPECT_FALSE (unframeLinkMessage ({ 0, 0, 0 }, consumed).has_value());
    EXPECT_FALSE (unframeLinkMessage ({ 0, 0, 0, 0, 'x' }, consumed).has_value());
    EXPECT_FALSE (unframeLinkMessage ({ 0, 0, 0, 3, 'x', 'y' }, consumed).has_value());

    const uint8_t header[] = { 0x01, 0x00, 0x00, 0x00 };
    // The 1 in the first byte stands for 2^24. Read in the opposite byte order, the same header
    // would give 1.
    EXPECT_EQ (readUInt32BigEndian (header), 16777216u);
    // The upper bound is inclusive: 1048576 passes and one more is refused.
    EXPECT_TRUE (isAcceptableFrameLength (1048576u));
    EXPECT_FALSE (isAcceptableFrameLength (1048577u));
    EXPECT_FALSE (isAcceptableFrameLength (16777216u));
    // This value has the top bit set and would turn negative as a signed 32-bit number, slipping
    // under an upper bound, so the length has to be compared unsigned.
    EXPECT_FALSE (isAcceptableFrameLength (0x80000000u));
    EXPECT_FALSE (isAcceptableFrameLength (0));
}

TEST (LinkWire, MessagesAreWrittenInTheProtocolsOrder)
{
    EXPECT_EQ (linkMessage::hello ("0123456789abcdef", "PC", "10001,ab"),
               R"({"msg":"hello","v":1,"id":"0123456789abcdef","name":"PC","type":"windows","publicKey":"10001,ab"})");
    // The key comes first here but last in hello. Both arguments are strings, so swapping them
    // would compile and only the expected text would show it.
    EXPECT_EQ (linkMessage::helloAck ("10001,ab", "PC"), R"({"msg":"hello-ack","publicKey":"10001,ab","name":"PC","type":"windows"})");
    EXPECT_EQ (linkMessage::decline ("not_paired"), R"({"msg":"decline","reason":"not_paired"})");
    EXPECT_EQ (linkMessage::confirm ("0123456789abcdef"), R"({"msg":"confirm","id":"0123456789abcdef"})");
    EXPECT_EQ (linkMessage::paired(), R"({"msg":"paired","permissions":"receive"})");
    EXPECT_EQ (linkMessage::accept ("t1"), R"({"msg":"accept","transferId":"t1","resumeOffset":0})");
    // In complete and failed the two ids precede msg, unlike the messages above, so a reader can't
    // count on msg being the first member.
    EXPECT_EQ (linkMessage::complete ("t1", "d1"), R"({"transferId":"t1","deviceId":"d1","msg":"complete"})");
    EXPECT_EQ (linkMessage::failed ("t1", "d1", "hash_mismatch"),
               R"({"transferId":"t1","deviceId":"d1","msg":"failed","reason":"hash_mismatch"})");
}

TEST (LinkWire, TheManifestIsIndentedWithNullsForWhatATrackLacks)
{
    TransferManifest manifest;
    manifest.trackId = manifest.recordingId = "t-1";
    manifest.title = "Song \"A\"";
    manifest.artist = "Band";
    manifest.durationSeconds = 215.5;
    manifest.codec = "flac";
    manifest.sampleRate = 44100;
    manifest.channels = 2;
    manifest.fileSizeBytes = 1234567;
    manifest.sha256 = std::string (64, 'a');
    manifest.sourceApplication = "Vaviv Azuzoz for Windows";
    manifest.sourceVersion = "0.1.0-alpha.1";

    // Album and genre were left unset and appear as empty strings, whereas unset bpm, musicalKey
    // and bitDepth appear as null. Artwork and studio details that are unset leave no section
    // behind.
    const std::string withNulls = "{\n"
                                  "  \"protocolVersion\": 1,\n"
                                  "  \"trackId\": \"t-1\",\n"
                                  "  \"recordingId\": \"t-1\",\n"
                                  "  \"title\": \"Song \\\"A\\\"\",\n"
                                  "  \"artist\": \"Band\",\n"
                                  "  \"album\": \"\",\n"
                                  "  \"genre\": \"\",\n"
                                  "  \"durationSeconds\": 215.5,\n"
                                  "  \"bpm\": null,\n"
                                  "  \"musicalKey\": null,\n"
                                  "  \"codec\": \"flac\",\n"
                                  "  \"sampleRate\": 44100,\n"
                                  "  \"channels\": 2,\n"
                                  "  \"bitDepth\": null,\n"
                                  "  \"fileSizeBytes\": 1234567,\n"
                                  "  \"sha256\": \"" + std::string (64, 'a') + "\",\n"
                                  "  \"origin\": {\n"
                                  "    \"sourceApplication\": \"Vaviv Azuzoz for Windows\",\n"
                                  "    \"sourceVersion\": \"0.1.0-alpha.1\"\n"
                                  "  }\n"
                                  "}";
    EXPECT_EQ (buildTransferManifest (manifest), withNulls);

    manifest.bpm = 120.0;
    manifest.musicalKey = "Am";
    manifest.bitDepth = 24;
    manifest.artworkSha256 = "ff";
    manifest.renderId = "r1";
    manifest.renderedAt = "2024";
    const auto full = buildTransferManifest (manifest);
    // A whole number loses its fraction, so 120.0 is written as 120, while the duration above
    // keeps its 215.5.
    EXPECT_NE (full.find ("  \"bpm\": 120,\n  \"musicalKey\": \"Am\",\n"), std::string::npos) << full;
    EXPECT_NE (full.find ("  \"bitDepth\": 24,\n"), std::string::npos) << full;
    // The optional sections follow origin in a fixed order, artwork before studio, and the last
    // one carries no trailing comma.
    EXPECT_TRUE (full.ends_with ("  },\n  \"artwork\": {\n    \"sha256\": \"ff\"\n  },\n"
                                 "  \"studio\": {\n    \"renderId\": \"r1\",\n    \"renderedAt\": \"2024\"\n  }\n}")) << full;

    // Inside an offer the manifest is one string, its quotes and line breaks escaped.
    const auto offer = linkMessage::offer ("d1", "t1", "{\n  \"a\": \"b\\c\"\n}", 3, "abc");
    EXPECT_EQ (offer, R"({"msg":"offer","deviceId":"d1","transferId":"t1","manifest":"{\n  \"a\": \"b\\c\"\n}","size":3,"sha256":"abc","chunkSize":65536})");
}

TEST (LinkWire, EveryMessageThisDeviceSendsFitsTheLargestFrameItReads)
{
    // A control byte is the worst a library text can hold: escaped in the
    // manifest, and that escape escaped again in the offer, it takes 7 bytes.
    const std::string worst (1'000'000, '\x01');
    // Seven texts of a million bytes, at seven bytes each once escaped twice, would come to at
    // least 49 million bytes, so they have to be shortened before the offer is built.
    LibraryTrack track;
    track.id = track.title = track.artist = track.album = track.genre = track.codec = worst;
    track.musicalKey = worst;
    track.bitDepth = 24;
    track.bpm = 128.5;

    const auto manifest = makeTransferManifest (track, std::string (64, 'a'), linkProtocol::sourceApplication,
                                                linkProtocol::sourceVersion);
    // The size of 2^32 no longer fits in 32 bits, so it has to travel as a 64-bit number.
    const auto offer = linkMessage::offer ("0123456789abcdef", std::string (32, 'f'), buildTransferManifest (manifest),
                                           int64_t (1) << 32, std::string (64, 'a'));
    EXPECT_LE (offer.size(), linkProtocol::maximumFramePayloadBytes);

    // Cut, not mangled: the receiver reads the texts' beginnings.
    const auto parsedOffer = parseLinkMessage (offer);
    ASSERT_TRUE (parsedOffer.has_value());
    // The manifest needs a parse of its own: reading the offer undoes only the outer escaping and
    // leaves a string that is itself JSON.
    const auto parsedManifest = tavro::parseJson (parsedOffer->find ("manifest").asString());
    ASSERT_TRUE (parsedManifest.has_value());
    for (const char* key : { "trackId", "title", "artist", "album", "genre", "musicalKey", "codec" })
    {
        const auto text = parsedManifest->find (key).asString();
        // The prefix check alone would accept a text cut down to nothing, since any string starts
        // with the empty one.
        EXPECT_FALSE (text.empty()) << key;
        EXPECT_TRUE (worst.starts_with (text)) << key;
    }

    // Digits need no escaping, so the key takes exactly its maximum length, while the name beside
    // it expands sixfold and has to be cut to make room.
    const std::string longestKey (linkProtocol::maximumPublicKeyBytes, '7');
    EXPECT_LE (linkMessage::hello ("0123456789abcdef", worst, longestKey).size(), linkProtocol::maximumFramePayloadBytes);
    EXPECT_LE (linkMessage::helloAck (longestKey, worst).size(), linkProtocol::maximumFramePayloadBytes);
}

TEST (LinkWire, AMessageOfTheLargestFrameHoldsABoundedValueWhateverItsShape)
{
    for (const auto& message : hostileMessages (linkProtocol::maximumFramePayloadBytes))
    {
        SCOPED_TRACE (message.shape);
        // Keeps the inputs within the frame limit, so that a refusal below comes from a message's
        // shape and not from its length.
        ASSERT_LE (message.text.size(), linkProtocol::maximumFramePayloadBytes);
        const auto parsed = parseLinkMessage (message.text);
        // Refusing a hostile message is a valid outcome. The limits on value count and nesting
        // apply to what the parser does return.
        if (! parsed.has_value())
            continue;
        EXPECT_LE (valueCount (*parsed), linkProtocol::maximumMessageValues);
        EXPECT_LE (nestingDepth (*parsed), linkProtocol::maximumMessageDepth);
    }

    // What peers send is read as before, members of another make included.
    const auto offer = parseLinkMessage (R"({"msg":"offer","deviceId":"d","transferId":"t","manifest":"{}","size":3,)"
                                         R"("sha256":"ab","chunkSize":65536,"extra":{"nested":[1,2,{"deeper":null}]}})");
    // The limits must not turn away ordinary messages: unknown members, even nested ones, are
    // tolerated and the known ones stay readable.
    ASSERT_TRUE (offer.has_value());
    EXPECT_EQ (offer->find ("msg").asString(), "offer");
    EXPECT_EQ (offer->find ("size").asInt64(), 3);
    // Valid JSON isn't enough, since a message has to be an object at the top level.
    EXPECT_FALSE (parseLinkMessage ("[1,2]").has_value());
    EXPECT_FALSE (parseLinkMessage ("{\"msg\":").has_value());
}
