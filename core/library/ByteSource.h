#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavro::app
{

/** Random access to a range of bytes for the tag readers: a buffer in memory, or a window of an
    open file read on demand. Not safe for concurrent use: each reader call gets its own. */
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    /** Number of bytes in the range. */
    virtual std::uint64_t size() const = 0;

    /** Copies `count` bytes starting at `offset` into `destination`; false, with `destination` in
        an unspecified state, unless every one of them could be copied. */
    virtual bool copy (std::uint64_t offset, std::size_t count, std::uint8_t* destination) const = 0;
};

/** A window of at most `length` bytes of an open file, starting at `start`, read with positioned
    reads as the readers ask for bytes. Small reads are served from one read-ahead block, so a
    reader walking frame or box headers costs few system calls. The descriptor stays the caller's
    and must outlive this object. A file that shrinks while it is read makes reads fail, which the
    readers treat like the end of the data. */
class FileWindowByteSource final : public ByteSource
{
public:
    FileWindowByteSource (int fileDescriptor, std::uint64_t start, std::uint64_t length);
    /** The same over a file whose first `fileHeadLength` bytes the caller has read already, into
        `fileHead` (which must outlive this object): what lies in them is taken from there. */
    FileWindowByteSource (int fileDescriptor, std::uint64_t start, std::uint64_t length,
                          const std::uint8_t* fileHead, std::size_t fileHeadLength);

    std::uint64_t size() const override { return length; }
    bool copy (std::uint64_t offset, std::size_t count, std::uint8_t* destination) const override;

private:
    bool readFully (std::uint64_t fileOffset, std::size_t count, std::uint8_t* destination) const;

    static constexpr std::size_t blockSize = 65536;

    int descriptor;
    std::uint64_t start;
    std::uint64_t length;
    const std::uint8_t* head = nullptr;
    std::size_t headLength = 0;
    mutable std::vector<std::uint8_t> block;
    mutable std::uint64_t blockOffset = 0; // window offset of block[0]
};

} // namespace tavro::app
