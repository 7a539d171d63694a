/*
 * Collects the tags of a RIFF WAVE file in one walk over its chunks, filling only fields that are
 * still empty. Both readWavTags overloads wrap their input in a ByteCursor for readChunks, which
 * passes INFO lists to readInfoList and embedded ID3 chunks to readId3v2Tags. The results gather
 * in one EmbeddedTags, whose texts are made valid UTF-8 after the walk.
 */
#include "core/library/WavTagReader.h"

#include "core/library/ByteCursor.h"
#include "core/library/Id3v1Genres.h"
#include "core/library/Id3v2TagReader.h"

namespace tavro::app
{

namespace
{
// The ID3v2 reader wants a source of its own whose first byte is the tag's; this one shows it
// the chunk's bytes of the outer range.
class ChunkByteSource final : public ByteSource
{
public:
    explicit ChunkByteSource (ByteCursor chunkBytes) : chunk (chunkBytes) {}

    std::uint64_t size() const override { return chunk.length(); }

    bool copy (std::uint64_t offset, std::size_t count, std::uint8_t* destination) const override
    {
        // Reading through a copy leaves chunk unmoved, so the method can be const and calls do not
        // affect one another.
        auto cursor = chunk;
        return cursor.seek (offset) && cursor.readInto (count, destination);
    }

private:
    ByteCursor chunk;
};

void applyInfoItem (const std::string& id, const std::string& text, EmbeddedTags& tags)
{
    if (id == "INAM")
        setTextIfAbsent (tags.title, text);
    else if (id == "IART")
        setTextIfAbsent (tags.artist, text);
    else if (id == "IPRD")
        setTextIfAbsent (tags.album, text);
    else if (id == "IGNR")
    {
        if (! tags.genre)
            tags.genre = parseGenreText (text);
    }
    else if (id == "ITRK" || id == "IPRT")
    {
        if (! tags.trackNumber)
            tags.trackNumber = parseLeadingInt (text);
    }
    else if (id == "ICRD")
    {
        if (! tags.year)
            tags.year = parseLeadingInt (text);
    }
}

// Each item is a 4-byte id, a little-endian size and the text. An item that runs past the list
// ends the reading, and the items before it stay applied.
void readInfoList (ByteCursor list, EmbeddedTags& tags)
{
    while (list.has (8))
    {
        const auto id = list.readString (4);
        const auto size = list.readU32LE();
        if (! id || ! size)
            return;
        const auto text = list.readString (*size);
        if (! text)
            return;
        applyInfoItem (*id, trimTagText (*text), tags);
        // Items start at even offsets: a 5-byte text is followed by one pad byte that its size
        // leaves out.
        if ((*size & 1) != 0)
            list.skip (1);
    }
}

template <typename T>
void fillIfAbsent (std::optional<T>& field, std::optional<T>& from)
{
    // The value is moved, so the source tags must not be used afterwards.
    if (! field && from)
        field = std::move (from);
}

void fillAbsentFields (EmbeddedTags& tags, EmbeddedTags& from)
{
    fillIfAbsent (tags.title, from.title);
    fillIfAbsent (tags.artist, from.artist);
    fillIfAbsent (tags.album, from.album);
    fillIfAbsent (tags.albumArtist, from.albumArtist);
    fillIfAbsent (tags.genre, from.genre);
    fillIfAbsent (tags.trackNumber, from.trackNumber);
    fillIfAbsent (tags.discNumber, from.discNumber);
    fillIfAbsent (tags.year, from.year);
    fillIfAbsent (tags.bpm, from.bpm);
    fillIfAbsent (tags.musicalKey, from.musicalKey);
    fillIfAbsent (tags.picture, from.picture);
}

std::optional<EmbeddedTags> readChunks (ByteCursor cursor)
{
    const auto riff = cursor.readString (4);
    // The size in the RIFF header is ignored; the range given to the cursor bounds the walk.
    cursor.skip (4);
    const auto wave = cursor.readString (4);
    if (! riff || ! wave || *riff != "RIFF" || *wave != "WAVE")
        return std::nullopt;

    EmbeddedTags tags;
    while (cursor.has (8))
    {
        const auto id = cursor.readString (4);
        const auto size = cursor.readU32LE();
        if (! id || ! size || ! cursor.has (*size))
            break;

        // The next chunk is found from this position, not from where reading stopped: 5 bytes of
        // data starting at 20 put the next header at 26.
        const auto chunkStart = cursor.position();
        const auto chunk = cursor.window (chunkStart, *size);

        if (*id == "LIST")
        {
            auto list = chunk;
            // Lists of other types are passed over. Having read the type proves that the length is
            // at least 4, so the subtraction cannot wrap.
            if (const auto listType = list.readString (4); listType && *listType == "INFO")
                readInfoList (list.window (4, list.length() - 4), tags);
        }
        else if (*id == "id3 " || *id == "ID3 ")
        {
            if (auto id3 = readId3v2Tags (ChunkByteSource (chunk)))
                fillAbsentFields (tags, *id3);
        }

        // Chunks are padded to even sizes; a last chunk without its pad byte ends the walk.
        const std::uint64_t next = chunkStart + *size + (*size & 1);
        if (! cursor.seek (next))
            break;
    }

    makeTagTextsValidUtf8 (tags);
    return tags;
}
} // namespace

std::optional<EmbeddedTags> readWavTags (const std::uint8_t* data, std::size_t length)
{
    return readChunks (ByteCursor (data, length));
}

std::optional<EmbeddedTags> readWavTags (const ByteSource& source)
{
    return readChunks (ByteCursor (source, 0, source.size()));
}

} // namespace tavro::app
