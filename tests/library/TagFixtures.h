#pragma once

// Builds tag bytes in code, so that every test shows the structure it feeds to a reader. Also used
// by the fuzz seed writer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::test
{

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf (std::string_view text)
{
    return Bytes (text.begin(), text.end());
}

inline Bytes& operator+= (Bytes& a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

inline Bytes operator+ (Bytes a, const Bytes& b)
{
    a += b;
    return a;
}

inline Bytes u8 (std::uint32_t v) { return { std::uint8_t (v) }; }
inline Bytes u16be (std::uint32_t v) { return { std::uint8_t (v >> 8), std::uint8_t (v) }; }
inline Bytes u24be (std::uint32_t v) { return { std::uint8_t (v >> 16), std::uint8_t (v >> 8), std::uint8_t (v) }; }
inline Bytes u32be (std::uint32_t v) { return { std::uint8_t (v >> 24), std::uint8_t (v >> 16), std::uint8_t (v >> 8), std::uint8_t (v) }; }
inline Bytes u16le (std::uint32_t v) { return { std::uint8_t (v), std::uint8_t (v >> 8) }; }
inline Bytes u32le (std::uint32_t v) { return { std::uint8_t (v), std::uint8_t (v >> 8), std::uint8_t (v >> 16), std::uint8_t (v >> 24) }; }
inline Bytes u64be (std::uint64_t v) { return u32be (std::uint32_t (v >> 32)) + u32be (std::uint32_t (v)); }

inline Bytes synchsafe (std::uint32_t v)
{
    return { std::uint8_t ((v >> 21) & 0x7F), std::uint8_t ((v >> 14) & 0x7F), std::uint8_t ((v >> 7) & 0x7F), std::uint8_t (v & 0x7F) };
}

/** `count` bytes counting up from `seed`, standing in for a picture. */
inline Bytes pictureBytes (std::size_t count, std::uint8_t seed = 1)
{
    Bytes b (count);
    for (std::size_t i = 0; i < count; ++i)
        b[i] = std::uint8_t (seed + i);
    return b;
}

// --- ID3v2 --------------------------------------------------------------------------------------

/** One frame in the layout of `version` (2: 3-byte id and 24-bit size; 3: plain 32-bit size;
    4: synchsafe size). */
inline Bytes id3Frame (int version, std::string_view id, const Bytes& body)
{
    if (version <= 2)
        return bytesOf (id) + u24be (std::uint32_t (body.size())) + body;
    const auto size = version == 3 ? u32be (std::uint32_t (body.size())) : synchsafe (std::uint32_t (body.size()));
    return bytesOf (id) + size + u16be (0) + body;
}

/** A text frame: the encoding byte, then the text's bytes as given. */
inline Bytes id3Text (int version, std::string_view id, std::string_view text, std::uint8_t encoding = 0)
{
    return id3Frame (version, id, u8 (encoding) + bytesOf (text));
}

/** UTF-16 bytes of ASCII text, little- or big-endian, with an optional byte-order mark. */
inline Bytes utf16 (std::string_view ascii, bool bigEndian, bool withMark)
{
    Bytes b;
    if (withMark)
        b += bigEndian ? Bytes { 0xFE, 0xFF } : Bytes { 0xFF, 0xFE };
    for (const char c : ascii)
        b += bigEndian ? Bytes { 0, std::uint8_t (c) } : Bytes { std::uint8_t (c), 0 };
    return b;
}

/** An "APIC" frame (version 3 or 4) or a "PIC" frame (version 2). */
inline Bytes id3Picture (int version, std::uint8_t pictureType, const Bytes& picture, std::string_view mimeOrFormat = "image/jpeg",
                         std::uint8_t encoding = 0, const Bytes& description = bytesOf ("cover"))
{
    Bytes body = u8 (encoding);
    if (version <= 2)
        body += bytesOf (mimeOrFormat.substr (0, 3));
    else
        body += bytesOf (mimeOrFormat) + u8 (0);
    body += u8 (pictureType) + description;
    body += (encoding == 1 || encoding == 2) ? Bytes { 0, 0 } : Bytes { 0 };
    body += picture;
    return id3Frame (version, version <= 2 ? "PIC" : "APIC", body);
}

/** A whole tag: header with the synchsafe size of everything after it, then `body`. */
inline Bytes id3Tag (int version, const Bytes& body, std::uint8_t flags = 0)
{
    return bytesOf ("ID3") + u8 (std::uint32_t (version)) + u8 (0) + u8 (flags) + synchsafe (std::uint32_t (body.size())) + body;
}

// --- FLAC and Vorbis comments ---------------------------------------------------------------------

inline Bytes flacBlock (std::uint8_t type, const Bytes& body, bool last = false)
{
    return u8 (std::uint32_t (type | (last ? 0x80 : 0))) + u24be (std::uint32_t (body.size())) + body;
}

inline Bytes vorbisComments (const std::vector<std::string>& comments, std::string_view vendor = "fixture")
{
    Bytes b = u32le (std::uint32_t (vendor.size())) + bytesOf (vendor) + u32le (std::uint32_t (comments.size()));
    for (const auto& c : comments)
        b += u32le (std::uint32_t (c.size())) + bytesOf (c);
    return b;
}

inline Bytes flacPictureBody (std::uint32_t type, std::string_view mime, std::string_view description, const Bytes& data)
{
    return u32be (type) + u32be (std::uint32_t (mime.size())) + bytesOf (mime) + u32be (std::uint32_t (description.size()))
           + bytesOf (description) + u32be (64) + u32be (64) + u32be (24) + u32be (0) + u32be (std::uint32_t (data.size())) + data;
}

/** "fLaC", a STREAMINFO block, then `blocks`; the caller marks the last one. */
inline Bytes flacFile (const Bytes& blocks)
{
    return bytesOf ("fLaC") + flacBlock (0, Bytes (34, 0)) + blocks;
}

inline std::string base64 (const Bytes& data, std::size_t lineLength = 0)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3)
    {
        const std::uint32_t n = (std::uint32_t (data[i]) << 16) | (i + 1 < data.size() ? std::uint32_t (data[i + 1]) << 8 : 0)
                                | (i + 2 < data.size() ? data[i + 2] : 0);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < data.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? alphabet[n & 63] : '=';
    }
    if (lineLength > 0)
        for (std::size_t at = lineLength; at < out.size(); at += lineLength + 2)
            out.insert (at, "\r\n");
    return out;
}

// --- MP4 ----------------------------------------------------------------------------------------

inline Bytes box (std::string_view type, const Bytes& payload)
{
    return u32be (std::uint32_t (payload.size() + 8)) + bytesOf (type) + payload;
}

/** A box with the 64-bit size form (size field 1). */
inline Bytes box64 (std::string_view type, const Bytes& payload)
{
    return u32be (1) + bytesOf (type) + u64be (payload.size() + 16) + payload;
}

inline Bytes mp4Data (std::uint32_t indicator, const Bytes& value)
{
    return box ("data", u32be (indicator) + u32be (0) + value);
}

inline Bytes mp4TextItem (std::string_view code, std::string_view text)
{
    return box (code, mp4Data (1, bytesOf (text)));
}

/** "meta" (version and flags) holding "hdlr" and "ilst" with `items`. */
inline Bytes mp4Meta (const Bytes& items)
{
    return box ("meta", u32be (0) + box ("hdlr", Bytes (25, 0)) + box ("ilst", items));
}

/** "ftyp", then "moov" > "udta" > "meta" > "ilst" with `items`. */
inline Bytes mp4File (const Bytes& items)
{
    return box ("ftyp", bytesOf ("M4A ") + u32be (0)) + box ("moov", box ("mvhd", Bytes (100, 0)) + box ("udta", mp4Meta (items)));
}

// --- RIFF WAVE ----------------------------------------------------------------------------------

/** A chunk with its pad byte when the size is odd. */
inline Bytes riffChunk (std::string_view id, const Bytes& payload, bool pad = true)
{
    Bytes b = bytesOf (id) + u32le (std::uint32_t (payload.size())) + payload;
    if (pad && payload.size() % 2 == 1)
        b += u8 (0);
    return b;
}

inline Bytes infoList (const std::vector<std::pair<std::string, std::string>>& items)
{
    Bytes b = bytesOf ("INFO");
    for (const auto& [id, text] : items)
        b += riffChunk (id, bytesOf (text));
    return riffChunk ("LIST", b);
}

inline Bytes wavFile (const Bytes& chunks)
{
    const Bytes format = u16le (1) + u16le (1) + u32le (44100) + u32le (88200) + u16le (2) + u16le (16);
    const Bytes body = bytesOf ("WAVE") + riffChunk ("fmt ", format) + chunks;
    return bytesOf ("RIFF") + u32le (std::uint32_t (body.size())) + body;
}

} // namespace tavro::test
