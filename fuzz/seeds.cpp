// Writes the seed corpus for the fuzz targets: small tags of every shape the tests build.
//   fuzz_seeds OUTPUT_DIR      (creates OUTPUT_DIR/id3v2, flac, mp4, riff, link_connection, link_announce and link_message)

#include "library/TagFixtures.h"
#include "link/HostileMessages.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tavro::test;

namespace
{
// Builds one tag holding the same fields whatever the version and encoding, so seeds differ only
// in how they are laid out. Versions 3 and 4 share the four-letter names; version 2 has
// three-letter names and short picture formats.
Bytes id3Seed (int version, std::uint8_t encoding)
{
    const bool v22 = version <= 2;
    const auto text = [&] (const char* modern, const char* old, std::string_view value) {
        // In ID3v2, encoding 1 is UTF-16 with a byte order mark and 2 is big-endian UTF-16 without
        // one. The values are plain ASCII, so 0 and 3 give the same body and differ only in the
        // encoding byte put before it.
        const Bytes body = encoding == 1 || encoding == 2 ? utf16 (value, encoding == 2, encoding == 1) : bytesOf (value);
        return id3Frame (version, v22 ? old : modern, u8 (encoding) + body);
    };
    // Picture type 4 (back cover) comes before type 3 (front cover), so a reader that prefers the
    // front must look past the first picture. The 16 zero bytes at the end are padding, where a
    // frame name would otherwise begin.
    return id3Tag (version, text ("TIT2", "TT2", "Title") + text ("TPE1", "TP1", "Artist") + text ("TALB", "TAL", "Album")
                                + text ("TPE2", "TP2", "Band") + text ("TCON", "TCO", "(17)Rock") + text ("TRCK", "TRK", "3/12")
                                + text ("TPOS", "TPA", "1") + text ("TDRC", "TYE", "1999-01-01") + text ("TBPM", "TBP", "120")
                                + text ("TKEY", "TKE", "Am") + id3Picture (version, 4, pictureBytes (24), v22 ? "PNG" : "image/png", encoding)
                                + id3Picture (version, 3, pictureBytes (16, 9), v22 ? "JPG" : "image/jpeg", encoding)
                                + Bytes (16, 0));
}

std::vector<Bytes> id3Seeds()
{
    std::vector<Bytes> seeds;
    // Three versions by four encodings give the first 12 seeds; the two extended header seeds
    // below bring the list to 14.
    for (int version : { 2, 3, 4 })
        for (std::uint8_t encoding : { 0, 1, 2, 3 })
            seeds.push_back (id3Seed (version, encoding));
    // Flag 0x40 announces an extended header. In version 3 its size leaves out the size field
    // itself: 6 means six more bytes, ten in all.
    seeds.push_back (id3Tag (3, u32be (6) + Bytes (6, 0) + id3Text (3, "TIT2", "Extended"), 0x40));
    // In version 4 the size is synchsafe and counts itself: 6 means the four size bytes and two
    // more. Swapping the two layouts would make the reader look for the first frame in the wrong
    // place.
    seeds.push_back (id3Tag (4, synchsafe (6) + Bytes (2, 0) + id3Text (4, "TIT2", "Extended"), 0x40));
    return seeds;
}

std::vector<Bytes> flacSeeds()
{
    const auto picture = flacPictureBody (3, "image/png", "front", pictureBytes (32));
    // The second picture travels as base64 text inside a comment, so this one block leads to the
    // picture parser as well as the text fields.
    const auto comments = vorbisComments ({ "TITLE=Title", "ARTIST=Artist", "ALBUM=Album", "ALBUMARTIST=Band", "GENRE=Jazz",
                                            "TRACKNUMBER=07/12", "DISCNUMBER=1", "DATE=1999-04-01", "BPM=96", "INITIALKEY=F#m",
                                            "METADATA_BLOCK_PICTURE=" + base64 (flacPictureBody (4, "image/jpeg", "back", pictureBytes (20)), 16) });
    // Block type 4 holds comments and 6 a picture; the true argument marks the last block. The
    // second seed repeats TITLE across two comment blocks and leaves GENRE empty. The third is the
    // bare comment body, without a FLAC file around it.
    return {
        flacFile (flacBlock (4, comments) + flacBlock (6, picture, true)),
        flacFile (flacBlock (4, vorbisComments ({ "TITLE=First", "GENRE=" })) + flacBlock (4, vorbisComments ({ "TITLE=Second" }), true)),
        comments,
    };
}

std::vector<Bytes> mp4Seeds()
{
    // The literals are split after \xA9 where the next letter is a hex digit, as in "ART", "alb"
    // and "day"; joined, that letter would become part of the escape. The trkn bytes hold two
    // 16-bit numbers, 4 of 12, and disk holds 1 of 2.
    const auto items = mp4TextItem ("\xA9nam", "Title") + mp4TextItem ("\xA9" "ART", "Artist") + mp4TextItem ("\xA9" "alb", "Album")
                       + mp4TextItem ("aART", "Band") + mp4TextItem ("\xA9gen", "Jazz") + mp4TextItem ("\xA9" "day", "2004")
                       + box ("trkn", mp4Data (0, Bytes { 0, 0, 0, 4, 0, 12, 0, 0 })) + box ("disk", mp4Data (0, Bytes { 0, 0, 0, 1, 0, 2 }))
                       + box ("tmpo", mp4Data (21, u16be (97))) + box ("covr", mp4Data (14, pictureBytes (40)));
    const auto ftyp = box ("ftyp", bytesOf ("M4A ") + u32be (0));
    // The second seed has a box with a 64-bit size and puts moov after the media data. In the
    // third, moov has size 0, which means it runs to the end of the file, so the trak and udta
    // after it are its children.
    return {
        mp4File (items),
        ftyp + box64 ("free", Bytes (8, 0)) + box ("mdat", Bytes (64, 0)) + box ("moov", box ("udta", mp4Meta (items))),
        ftyp + u32be (0) + bytesOf ("moov") + box ("trak", box ("mdia", Bytes (8, 0))) + box ("udta", mp4Meta (items)),
    };
}

std::vector<Bytes> riffSeeds()
{
    // INAM appears twice with different values, so the seed also covers a repeated field.
    const auto info = infoList ({ { "INAM", "Title" }, { "IART", "Artist" }, { "IPRD", "Album" }, { "IGNR", "(17)" }, { "ITRK", "5" },
                                  { "ICRD", "1987" }, { "INAM", "odd" } });
    const auto id3 = riffChunk ("id3 ", id3Seed (3, 1));
    // The 33 data bytes are an odd length, after which RIFF needs a pad byte before the next
    // chunk. The seeds also vary whether the ID3 chunk comes after or before the INFO list, and
    // the case of its name.
    return {
        wavFile (riffChunk ("data", Bytes (33, 1)) + info + id3),
        wavFile (id3 + info),
        wavFile (riffChunk ("ID3 ", id3Seed (4, 0))),
    };
}

// A frame is a four-byte big-endian payload length and then the payload: "[1,2,3]" becomes 0, 0,
// 0, 7 and its seven characters.
Bytes frame (std::string_view payload)
{
    return u32be ((std::uint32_t) payload.size()) + bytesOf (payload);
}

// What strangers send first on a connection: each kind of first frame, a
// paired device's offer with its file bytes, and broken frames.
std::vector<Bytes> linkConnectionSeeds()
{
    // Already escaped for JSON: the doubled backslashes leave \n and \" in the text, so it can
    // stand inside the quoted manifest value of the offer below.
    const std::string manifest = "{\\n  \\\"protocolVersion\\\": 1,\\n  \\\"title\\\": \\\"Song\\\"\\n}";
    // File bytes follow an offer outside its frame. The 70000 byte offer needs two chunks, 65536
    // and 4464. The last three seeds break the framing itself: a length of zero, a length of
    // 2147483648 with nothing after it, and a length of 100 followed by six bytes.
    return {
        frame (R"({"msg":"hello","v":1,"id":"fedcba9876543210","name":"Phone","type":"ios","publicKey":"10001,abc"})"),
        frame (R"({"msg":"confirm","id":"fedcba9876543210"})"),
        frame (R"({"msg":"offer","deviceId":"0123456789abcdef","transferId":"00112233445566778899aabbccddeeff","manifest":")"
               + manifest + R"(","size":3,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","chunkSize":65536})")
            + bytesOf ("abc"),
        frame (R"({"msg":"offer","deviceId":"0123456789abcdef","transferId":"t2","manifest":"{}","size":70000,"sha256":"00","chunkSize":65536})")
            + Bytes (70000, 0x5a),
        frame (R"({"msg":"offer","deviceId":"0123456789abcdef","transferId":"t3","size":-1,"sha256":""})"),
        frame (R"({"msg":"offer","deviceId":"ffffffffffffffff","transferId":"1","size":0,"sha256":""})"),
        frame (R"({"msg":"offer","deviceId":""})"),
        frame (R"({"deviceId":"0123456789abcdef","msg":"complete","transferId":"1"})"),
        frame ("[1,2,3]"),
        frame ("{\"msg\":"),
        u32be (0),
        Bytes { 0x80, 0, 0, 0 },
        u32be (100) + bytesOf ("{\"msg\""),
    };
}

// The hostile shapes of the largest frame the link reads, framed as a first
// frame, and the messages peers answer with.
std::vector<Bytes> hostileFrameSeeds (bool framed)
{
    std::vector<Bytes> seeds;
    // The connection seeds need the length prefix. The message seeds must go without it, because
    // the link message target frames its input itself.
    for (const auto& message : hostileMessages (1024 * 1024))
        seeds.push_back (framed ? frame (message.text) : bytesOf (message.text));
    return seeds;
}

std::vector<Bytes> linkMessageSeeds()
{
    auto seeds = hostileFrameSeeds (false);
    for (const char* reply : { R"({"msg":"hello-ack","publicKey":"10001,c0ffee","name":"Phone","type":"ios"})",
                               R"({"msg":"accept","transferId":"00112233445566778899aabbccddeeff","resumeOffset":0})",
                               R"({"transferId":"1","deviceId":"0123456789abcdef","msg":"complete"})",
                               R"({"transferId":"1","deviceId":"0123456789abcdef","msg":"failed","reason":"hash_mismatch"})",
                               R"({"msg":"paired","permissions":"receive"})", R"({"msg":"decline","reason":"not_paired"})" })
        seeds.push_back (bytesOf (reply));
    return seeds;
}

std::vector<Bytes> linkAnnounceSeeds()
{
    // Announcements carry no length prefix. The later ones bend the first: the port as text,
    // members in another order, a surrogate pair and an unknown member; then an escaped NUL and
    // numbers no port or version can have; last, bytes that are not valid UTF-8.
    return {
        bytesOf (R"({"msg":"announce","v":1,"id":"0123456789abcdef","name":"Living Room PC","type":"windows","caps":"receive","port":47754})"),
        bytesOf (R"({"port":"47754","caps":"send,receive","type":"Windows","name":"Caf\u00e9 \ud83c\udfb5","id":"a","v":2,"msg":"announce","extra":[null,{}]})"),
        bytesOf (R"({"msg":"announce","id":"b","name":"\u0000\n\t\"","port":1e300,"v":-9.5})"),
        bytesOf ("{\"msg\":\"announce\",\"id\":\"c\",\"name\":\"\xff\xfe\xc3\"}"),
    };
}

// Names each file by the prefix and its place in the list, so reordering seeds renames them. Files
// of the same name are overwritten, but others already in the folder stay.
bool writeAll (const std::filesystem::path& folder, const std::vector<Bytes>& seeds, const std::string& prefix = "seed-")
{
    std::filesystem::create_directories (folder);
    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream out (folder / (prefix + std::to_string (i)), std::ios::binary);
        out.write (reinterpret_cast<const char*> (seeds[i].data()), static_cast<std::streamsize> (seeds[i].size()));
        // A stream that did not open stays failed through the write, so this one test covers both.
        if (! out)
            return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out (argv[1]);
    // The first failure stops the remaining groups. link_connection is written twice, and the
    // "hostile-" prefix keeps the second set from overwriting seed-0 and onwards of the first.
    const bool ok = writeAll (out / "id3v2", id3Seeds()) && writeAll (out / "flac", flacSeeds()) && writeAll (out / "mp4", mp4Seeds())
                    && writeAll (out / "riff", riffSeeds()) && writeAll (out / "link_connection", linkConnectionSeeds())
                    && writeAll (out / "link_announce", linkAnnounceSeeds())
                    && writeAll (out / "link_connection", hostileFrameSeeds (true), "hostile-")
                    && writeAll (out / "link_message", linkMessageSeeds());
    if (! ok)
        std::fprintf (stderr, "fuzz_seeds: could not write the seeds under %s\n", argv[1]);
    return ok ? 0 : 1;
}
