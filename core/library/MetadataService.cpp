#include "core/library/MetadataService.h"

#include "core/library/ByteSource.h"
#include "core/library/FlacTagReader.h"
#include "core/library/Id3v2TagReader.h"
#include "core/library/Mp4TagReader.h"
#include "core/library/Sha256.h"
#include "core/library/WavTagReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro::app
{

namespace
{
constexpr std::uint64_t tagWindowBytes = 12582912; // 12 MiB
constexpr std::size_t hashRangeBytes = 65536;

// A read-only descriptor closed on scope exit. Opened non-blocking so that a FIFO that took a
// regular file's place between stat and open cannot stall a scan worker.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile (const juce::File& file)
        : descriptor (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        struct stat info {};
        if (descriptor >= 0 && ::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode))
            length = static_cast<std::uint64_t> (info.st_size);
        else
            close();
    }
    ~ReadOnlyFile() { close(); }
    ReadOnlyFile (const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator= (const ReadOnlyFile&) = delete;

    bool isOpen() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    std::uint64_t size() const { return length; }

    /** Reads up to `count` bytes at `offset`; returns how many were read. */
    std::size_t readAt (std::uint64_t offset, std::uint8_t* destination, std::size_t count) const
    {
        std::size_t done = 0;
        while (done < count)
        {
            const auto got = ::pread (descriptor, destination + done, count - done, static_cast<off_t> (offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += static_cast<std::size_t> (got);
        }
        return done;
    }

private:
    void close()
    {
        if (descriptor >= 0)
            ::close (descriptor);
        descriptor = -1;
    }

    int descriptor;
    std::uint64_t length = 0;
};

// The framework's streams skip by reading and discarding: the MP3 decoder would read a whole ID3
// tag, pictures and all, to get past it. A file can simply move its position.
class SkippingFileInputStream final : public juce::FileInputStream
{
public:
    using juce::FileInputStream::FileInputStream;

    void skipNextBytes (juce::int64 count) override
    {
        if (count > 0)
            setPosition (juce::jmin (getPosition() + count, getTotalLength()));
    }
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

std::optional<EmbeddedTags> withAnyTag (std::optional<EmbeddedTags> tags)
{
    if (tags && hasAnyTag (*tags))
        return tags;
    return std::nullopt;
}

std::optional<EmbeddedTags> readEmbeddedTags (const ReadOnlyFile& file, const std::string& extension)
{
    const auto headLength = std::min (file.size(), tagWindowBytes);
    if (! file.isOpen() || headLength == 0)
        return std::nullopt;

    const FileWindowByteSource head (file.fd(), 0, headLength);
    std::optional<EmbeddedTags> result;
    if (extension == ".flac")
        result = readFlacTags (head);
    else if (extension == ".wav")
        result = readWavTags (head);
    else if (isMp4Family (extension))
        result = readMp4Tags (head);
    else
        result = readId3v2Tags (head);

    if (! withAnyTag (result))
    {
        result = withAnyTag (readId3v2Tags (head));
        if (! result)
            result = withAnyTag (readFlacTags (head));
    }

    if (! result && isMp4Family (extension))
    {
        // Files whose sample data comes first keep their item list at the end.
        const FileWindowByteSource tail (file.fd(), file.size() - headLength, headLength);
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
    ExtractedMetadata record;
    if (! isRegularFile (file))
    {
        record.availability = TrackAvailability::missing;
        return record;
    }

    const auto extension = lowerCaseExtension (file);
    if (! extension.empty())
        record.codec = extension.substr (1);

    {
        const ReadOnlyFile opened (file);
        if (const auto tags = readEmbeddedTags (opened, extension))
            applyTags (*tags, record);
    }

    if (auto* format = formats.findFormatForFileExtension (file.getFileExtension()); format == nullptr)
    {
        record.availability = TrackAvailability::unsupported;
    }
    else
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        if (auto stream = std::make_unique<SkippingFileInputStream> (file); stream->openedOk())
            reader.reset (format->createReaderFor (stream.release(), true));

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

    return record;
}

std::optional<std::string> MetadataService::contentHash (const juce::File& file) const
{
    const ReadOnlyFile opened (file);
    if (! opened.isOpen() || opened.size() < 1)
        return std::nullopt;

    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]> (hashRangeBytes);
    Sha256 hash;
    hash.update (buffer.get(), opened.readAt (0, buffer.get(), hashRangeBytes));
    if (opened.size() > hashRangeBytes)
        hash.update (buffer.get(), opened.readAt (opened.size() - hashRangeBytes, buffer.get(), hashRangeBytes));

    const auto lengthText = std::to_string (opened.size());
    hash.update (lengthText.data(), lengthText.size());
    return hash.finishHex();
}

void applyTags (const EmbeddedTags& tags, ExtractedMetadata& record)
{
    if (tags.title)
        record.title = *tags.title;
    if (tags.artist)
        record.artist = *tags.artist;
    if (tags.album)
        record.album = *tags.album;
    if (tags.albumArtist)
        record.albumArtist = *tags.albumArtist;
    if (tags.genre)
        record.genre = *tags.genre;
    if (tags.trackNumber)
        record.trackNumber = tags.trackNumber;
    if (tags.discNumber)
        record.discNumber = tags.discNumber;
    if (tags.year)
        record.year = tags.year;
    if (tags.bpm)
        record.bpm = tags.bpm;
    if (tags.musicalKey)
        record.musicalKey = tags.musicalKey;
    if (tags.picture)
        record.artwork = tags.picture;
}

void applyReaderMetadata (const juce::StringPairArray& metadata, ExtractedMetadata& record)
{
    const auto value = [&] (const char* key) -> std::string {
        if (const auto* found = exactValue (metadata, key))
            return toValidUtf8 (found->trim().toStdString());
        return {};
    };

    const auto fill = [&] (std::string& field, const char* key) {
        if (field.empty())
            if (auto text = value (key); ! text.empty())
                field = std::move (text);
    };
    fill (record.title, "title");
    fill (record.artist, "artist");
    fill (record.album, "album");
    fill (record.genre, "genre");

    if (! record.trackNumber)
        if (const auto text = value ("track"); ! text.empty())
            record.trackNumber = parseLeadingInt (text);
    if (! record.year)
        if (const auto text = value ("date"); ! text.empty())
            record.year = parseLeadingInt (text);
}

} // namespace tavro::app
