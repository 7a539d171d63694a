#include "core/library/MetadataService.h"

#include "core/library/ByteCursor.h"
#include "core/library/ByteSource.h"
#include "core/library/FlacTagReader.h"
#include "core/library/Id3v2TagReader.h"
#include "core/library/MpegAudioFrame.h"
#include "core/library/Mp4TagReader.h"
#include "core/library/ReadOnlyFile.h"
#include "core/library/Sha256.h"
#include "core/library/TrackReader.h"
#include "core/library/WavTagReader.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace tavro::app
{

namespace
{
constexpr std::uint64_t tagWindowBytes = 12582912; // 12 MiB
constexpr std::size_t hashRangeBytes = 65536;

// The stream the decoders read from. The framework's file stream asks the file system for the
// file's size on every length or end-of-stream check, reads what a decoder asks for in as many
// system calls as the decoder makes (four bytes at a time while it walks chunks), and skips by
// reading and discarding. This one keeps the length taken at open, serves small reads from a
// buffer and skips by moving its position. It may begin past the file's first bytes (`start`):
// the stream's position 0 is that byte, and its length what follows it.
class DecoderFileStream final : public juce::InputStream
{
public:
    /** Over a file its caller opened and keeps open for as long as this stream lives, whose
        first headLength bytes it has read into head already. */
    DecoderFileStream (const ReadOnlyFile& file, const std::uint8_t* head, std::size_t headLength, std::uint64_t start = 0)
        : opened (file), fileHead (head), fileHeadLength (headLength),
          streamStart (std::min (start, file.size())), position (streamStart) {}

    bool openedOk() const { return opened.isOpen(); }

    juce::int64 getTotalLength() override { return static_cast<juce::int64> (opened.size() - streamStart); }
    bool isExhausted() override { return position >= opened.size(); }
    juce::int64 getPosition() override { return static_cast<juce::int64> (position - streamStart); }

    bool setPosition (juce::int64 newPosition) override
    {
        position = streamStart + static_cast<std::uint64_t> (juce::jlimit<juce::int64> (0, getTotalLength(), newPosition));
        return true;
    }

    void skipNextBytes (juce::int64 count) override
    {
        if (count > 0)
            setPosition (getPosition() + count);
    }

    int read (void* destination, int count) override
    {
        if (count <= 0 || position >= opened.size())
            return 0;
        const auto wanted = static_cast<std::size_t> (juce::jmin<std::uint64_t> (static_cast<std::uint64_t> (count), opened.size() - position));
        auto* out = static_cast<std::uint8_t*> (destination);

        if (position + wanted <= fileHeadLength)
        {
            std::memcpy (out, fileHead + position, wanted);
            position += wanted;
            return static_cast<int> (wanted);
        }

        if (wanted >= bufferSize)
        {
            const auto got = opened.readAt (position, out, wanted);
            position += got;
            return static_cast<int> (got);
        }

        if (position < bufferStart || position + wanted > bufferStart + bufferFill)
        {
            bufferStart = position;
            bufferFill = opened.readAt (position, buffer.get(), static_cast<std::size_t> (juce::jmin<std::uint64_t> (bufferSize, opened.size() - position)));
        }
        const auto available = static_cast<std::size_t> (juce::jmin<std::uint64_t> (wanted, bufferStart + bufferFill - position));
        std::memcpy (out, buffer.get() + (position - bufferStart), available);
        position += available;
        return static_cast<int> (available);
    }

private:
    static constexpr std::size_t bufferSize = 16384;

    const ReadOnlyFile& opened;
    const std::uint8_t* fileHead;
    std::size_t fileHeadLength;
    std::uint64_t streamStart;
    std::uint64_t position; // in the file
    std::unique_ptr<std::uint8_t[]> buffer = std::make_unique_for_overwrite<std::uint8_t[]> (bufferSize);
    std::uint64_t bufferStart = 0;
    std::size_t bufferFill = 0;
};

// Where the MP3 decoder begins to read the stream: past an ID3v2 tag at the start of the file,
// as it skips one (the tag's size from its header, without a footer, and not past the end).
// It skips through a buffered stream of its own, which reads and discards: every picture of the
// tag would be read a second time and copied twice more. Given the stream from here on, it
// finds no tag to skip and reads the same bytes from the same place.
std::uint64_t mp3DecoderStart (const std::vector<std::uint8_t>& head, std::uint64_t fileSize)
{
    if (head.size() < 10 || head[0] != 'I' || head[1] != 'D' || head[2] != '3' || head[4] == 0xFF
        || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0)
        return 0;
    const auto tagLength = (std::uint64_t (head[6]) << 21) | (std::uint64_t (head[7]) << 14)
                           | (std::uint64_t (head[8]) << 7) | std::uint64_t (head[9]);
    return std::min (fileSize, 10 + tagLength);
}

// Where the audio frames of a FLAC file begin: after "fLaC", a 34-byte STREAMINFO block and the
// other metadata blocks, all of which must end inside the file. No value for anything else.
std::optional<std::uint64_t> flacAudioOffset (const ReadOnlyFile& file, const std::vector<std::uint8_t>& fileHead)
{
    if (! file.isOpen())
        return std::nullopt;
    const FileWindowByteSource source (file.fd(), 0, file.size(), fileHead.data(), fileHead.size());
    ByteCursor cursor (source, 0, source.size());
    const auto magic = cursor.readString (4);
    auto header = cursor.readU8();
    auto length = cursor.readU24BE();
    if (! magic || *magic != "fLaC" || ! header || ! length || (*header & 0x7F) != 0 || *length != 34 || ! cursor.skip (34))
        return std::nullopt;
    while ((*header & 0x80) == 0)
    {
        header = cursor.readU8();
        length = cursor.readU24BE();
        if (! header || ! length || ! cursor.skip (*length))
            return std::nullopt;
    }
    return cursor.position();
}

// A FLAC file as the decoder needs it to open: the marker and STREAMINFO, marked as the last
// metadata block, followed directly by the audio frames. The decoder reads every metadata block
// it meets, pictures included, only to discard them; this way it reads none of them. It finds the
// same stream properties either way.
class FlacWithoutMetadataStream final : public juce::InputStream
{
public:
    FlacWithoutMetadataStream (const ReadOnlyFile& file, const std::vector<std::uint8_t>& fileHead, std::uint64_t audioStart)
        : input (file, fileHead.data(), fileHead.size()), audioOffset (static_cast<juce::int64> (audioStart))
    {
        ok = input.openedOk() && input.read (head, headLength) == headLength && input.getTotalLength() >= audioOffset;
        head[4] = static_cast<char> (head[4] | 0x80);
        total = ok ? headLength + (input.getTotalLength() - audioOffset) : 0;
    }

    bool openedOk() const { return ok; }

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit<juce::int64> (0, total, newPosition);
        return true;
    }

    void skipNextBytes (juce::int64 count) override
    {
        if (count > 0)
            setPosition (position + count);
    }

    int read (void* destination, int count) override
    {
        auto* out = static_cast<char*> (destination);
        int done = 0;
        if (position < headLength && count > 0)
        {
            const auto fromHead = static_cast<int> (juce::jmin<juce::int64> (count, headLength - position));
            std::memcpy (out, head + position, static_cast<std::size_t> (fromHead));
            done = fromHead;
            position += fromHead;
        }
        if (done < count && position < total)
        {
            if (! input.setPosition (audioOffset + (position - headLength)))
                return done;
            const auto got = input.read (out + done, count - done);
            if (got > 0)
            {
                done += got;
                position += got;
            }
        }
        return done;
    }

private:
    static constexpr int headLength = 4 + 4 + 34;

    DecoderFileStream input;
    juce::int64 audioOffset;
    char head[headLength] {};
    bool ok = false;
    juce::int64 total = 0;
    juce::int64 position = 0;
};

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool isMp4Family (const std::string& extension)
{
    return extension == ".m4a" || extension == ".aac" || extension == ".mp4";
}

bool holdsAnyTag (const std::optional<EmbeddedTags>& tags)
{
    return tags && hasAnyTag (*tags);
}

// Taken by value so that a reader's result is moved, never copied: it holds the picture.
std::optional<EmbeddedTags> withAnyTag (std::optional<EmbeddedTags> tags)
{
    if (holdsAnyTag (tags))
        return tags;
    return std::nullopt;
}

std::optional<EmbeddedTags> readEmbeddedTags (const ReadOnlyFile& file, const std::vector<std::uint8_t>& fileHead,
                                              const std::string& extension)
{
    const auto headLength = std::min (file.size(), tagWindowBytes);
    if (! file.isOpen() || headLength == 0)
        return std::nullopt;

    const FileWindowByteSource head (file.fd(), 0, headLength, fileHead.data(), fileHead.size());
    std::optional<EmbeddedTags> result;
    if (extension == ".flac")
        result = readFlacTags (head);
    else if (extension == ".wav")
        result = readWavTags (head);
    else if (isMp4Family (extension))
        result = readMp4Tags (head);
    else
        result = readId3v2Tags (head);

    if (! holdsAnyTag (result))
    {
        result = withAnyTag (readId3v2Tags (head));
        if (! result)
            result = withAnyTag (readFlacTags (head));
    }

    if (! result && isMp4Family (extension))
    {
        // Files whose sample data comes first keep their item list at the end.
        const FileWindowByteSource tail (file.fd(), file.size() - headLength, headLength, fileHead.data(), fileHead.size());
        result = readMp4Tags (tail);
    }
    return result;
}

std::string lowerCaseExtension (const juce::File& file)
{
    return file.getFileExtension().toLowerCase().toStdString();
}

const juce::String* exactValue (const juce::StringPairArray& metadata, const char* key)
{
    const auto& keys = metadata.getAllKeys();
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return &metadata.getAllValues().getReference (i);
    return nullptr;
}

// Vorbis comments are UTF-8, but the framework's Ogg reader turns each of their bytes into one
// character, so "Ü" arrives as two. Putting the bytes back gives the comment as written; bytes
// that are no UTF-8 (a tagger that ignored the rule) keep the one-character-per-byte reading,
// which is right for the Latin-1 such taggers write.
std::string fromBytePerCharacter (const juce::String& text)
{
    std::string bytes;
    for (auto character = text.getCharPointer(); ! character.isEmpty();)
    {
        const auto codePoint = character.getAndAdvance();
        if (codePoint > 0xFF)
            return text.toStdString();
        bytes.push_back (static_cast<char> (codePoint));
    }
    return toValidUtf8 (bytes) == bytes ? bytes : text.toStdString();
}
} // namespace

MetadataService::MetadataService()
{
    formats.registerBasicFormats();
}

MetadataService::~MetadataService() = default;

const std::vector<std::string>& MetadataService::supportedExtensions()
{
    static const std::vector<std::string> extensions { ".mp3", ".wav", ".flac", ".m4a", ".aac", ".aiff", ".aif", ".ogg", ".wma" };
    return extensions;
}

bool MetadataService::canRead (const juce::File& file)
{
    const auto extension = lowerCaseExtension (file);
    const auto& supported = supportedExtensions();
    return std::find (supported.begin(), supported.end(), extension) != supported.end() && isRegularFile (file);
}

ExtractedMetadata MetadataService::extract (const juce::File& file) const
{
    return read (file, false).metadata;
}

MetadataService::ExtractedFile MetadataService::extractWithHash (const juce::File& file) const
{
    return read (file, true);
}

std::optional<std::string> MetadataService::contentHash (const juce::File& file) const
{
    const ReadOnlyFile opened (file.getFullPathName().toStdString());
    const auto head = readHead (opened);
    return hashOf (opened, head);
}

std::vector<std::uint8_t> MetadataService::readHead (const ReadOnlyFile& opened)
{
    std::vector<std::uint8_t> head;
    if (! opened.isOpen())
        return head;
    head.resize (static_cast<std::size_t> (std::min<std::uint64_t> (opened.size(), hashRangeBytes)));
    head.resize (opened.readAt (0, head.data(), head.size()));
    return head;
}

std::optional<std::string> MetadataService::hashOf (const ReadOnlyFile& opened, const std::vector<std::uint8_t>& head)
{
    if (! opened.isOpen() || opened.size() < 1)
        return std::nullopt;

    Sha256 hash;
    hash.update (head.data(), head.size());
    if (opened.size() > hashRangeBytes)
    {
        const auto tail = std::make_unique_for_overwrite<std::uint8_t[]> (hashRangeBytes);
        hash.update (tail.get(), opened.readAt (opened.size() - hashRangeBytes, tail.get(), hashRangeBytes));
    }

    const auto lengthText = std::to_string (opened.size());
    hash.update (lengthText.data(), lengthText.size());
    return hash.finishHex();
}

MetadataService::ExtractedFile MetadataService::read (const juce::File& file, bool withHash) const
{
    ExtractedFile result;
    auto& record = result.metadata;
    const auto path = file.getFullPathName().toStdString();
    // The file is opened once for its tags, its decoder and its hash, and its first bytes
    // (where the tags, and the picture they hold, begin) are read once for all three.
    const ReadOnlyFile opened (path);
    if (! opened.isOpen() && ! isRegularFile (file))
    {
        record.availability = TrackAvailability::missing;
        return result;
    }
    const auto head = readHead (opened);
    if (withHash)
        result.contentHash = hashOf (opened, head);

    const auto extension = lowerCaseExtension (file);
    if (! extension.empty())
        record.codec = extension.substr (1);

    std::optional<std::uint64_t> flacAudioStart;
    std::optional<MpegFrameHeader> mpegFrame;
    if (auto tags = readEmbeddedTags (opened, head, extension))
        applyTags (std::move (*tags), record);
    if (extension == ".flac")
        flacAudioStart = flacAudioOffset (opened, head);
    else if (extension == ".mp3" && opened.isOpen())
        mpegFrame = findFirstMpegFrame (FileWindowByteSource (opened.fd(), 0, opened.size(), head.data(), head.size()));

    if (auto* format = formats.findFormatForFileExtension (file.getFileExtension()); format == nullptr)
    {
        record.availability = TrackAvailability::unsupported;
    }
    else
    {
        // Declared after the file and its head, which its stream reads: it goes first.
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (flacAudioStart && format->getFormatName() == "FLAC file")
        {
            if (auto stream = std::make_unique<FlacWithoutMetadataStream> (opened, head, *flacAudioStart); stream->openedOk())
                reader.reset (format->createReaderFor (stream.release(), true));
        }
        else if (auto stream = std::make_unique<DecoderFileStream> (opened, head.data(), head.size(),
                                                                   format->getFormatName() == "MP3 file" ? mp3DecoderStart (head, opened.size()) : 0);
                 stream->openedOk())
        {
            reader.reset (format->createReaderFor (stream.release(), true));
        }

        reader = withTrueLength (std::move (reader), mpegFrame);
        if (reader == nullptr)
        {
            record.availability = TrackAvailability::unreadable;
        }
        else
        {
            if (reader->sampleRate > 0)
            {
                record.sampleRate = reader->sampleRate;
                record.durationSeconds = static_cast<double> (reader->lengthInSamples) / reader->sampleRate;
            }
            record.channels = static_cast<int> (reader->numChannels);
            if (reader->bitsPerSample != 0)
                record.bitDepth = static_cast<int> (reader->bitsPerSample);
            if (const auto name = reader->getFormatName(); name.isNotEmpty())
                record.codec = name.toLowerCase().toStdString();
            applyReaderMetadata (reader->metadataValues, record);
        }
    }

    if (record.title.empty() || record.artist.empty())
    {
        const auto guess = guessTagsFromFileName (file.getFileName().toStdString());
        if (record.title.empty())
            record.title = toValidUtf8 (guess.title);
        if (record.artist.empty() && guess.artist)
            record.artist = toValidUtf8 (*guess.artist);
        if (! record.trackNumber && guess.trackNumber)
            record.trackNumber = guess.trackNumber;
    }
    if (record.albumArtist.empty())
        record.albumArtist = record.artist;
    if (record.album.empty())
        record.album = toValidUtf8 (file.getParentDirectory().getFileName().toStdString());

    return result;
}

void applyTags (const EmbeddedTags& tags, ExtractedMetadata& record)
{
    applyTags (EmbeddedTags (tags), record);
}

void applyTags (EmbeddedTags&& tags, ExtractedMetadata& record)
{
    if (tags.title)
        record.title = std::move (*tags.title);
    if (tags.artist)
        record.artist = std::move (*tags.artist);
    if (tags.album)
        record.album = std::move (*tags.album);
    if (tags.albumArtist)
        record.albumArtist = std::move (*tags.albumArtist);
    if (tags.genre)
        record.genre = std::move (*tags.genre);
    if (tags.trackNumber)
        record.trackNumber = tags.trackNumber;
    if (tags.discNumber)
        record.discNumber = tags.discNumber;
    if (tags.year)
        record.year = tags.year;
    if (tags.bpm)
        record.bpm = tags.bpm;
    if (tags.musicalKey)
        record.musicalKey = std::move (tags.musicalKey);
    if (tags.picture)
        record.artwork = std::move (tags.picture);
}

void applyReaderMetadata (const juce::StringPairArray& metadata, ExtractedMetadata& record)
{
    // Each field under its own key first, then under the name the framework's Ogg Vorbis reader
    // gives the file's comment of the same meaning.
    const auto value = [&] (const char* key, const char* oggKey) -> std::string {
        if (const auto* found = exactValue (metadata, key))
            if (auto text = toValidUtf8 (found->trim().toStdString()); ! text.empty())
                return text;
        if (const auto* found = exactValue (metadata, oggKey))
            return toValidUtf8 (trimTagText (fromBytePerCharacter (*found)));
        return {};
    };

    const auto fill = [&] (std::string& field, const char* key, const char* oggKey) {
        if (field.empty())
            if (auto text = value (key, oggKey); ! text.empty())
                field = std::move (text);
    };
    fill (record.title, "title", juce::OggVorbisAudioFormat::id3title);
    fill (record.artist, "artist", juce::OggVorbisAudioFormat::id3artist);
    fill (record.album, "album", juce::OggVorbisAudioFormat::id3album);
    fill (record.genre, "genre", juce::OggVorbisAudioFormat::id3genre);

    if (! record.trackNumber)
        if (const auto text = value ("track", juce::OggVorbisAudioFormat::id3trackNumber); ! text.empty())
            record.trackNumber = parseLeadingInt (text);
    if (! record.year)
        if (const auto text = value ("date", juce::OggVorbisAudioFormat::id3date); ! text.empty())
            record.year = parseLeadingInt (text);
}

} // namespace tavro::app
