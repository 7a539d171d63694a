/*
 * Serves byte ranges from a window of an open file. A request is met from the head the caller
 * supplied, then from the read-ahead block, and otherwise from the file, directly when large or by
 * refilling the block when small. Reads are positioned, so the descriptor's own file offset does
 * not move. The const copy() changes the block, so calls on one object must not overlap.
 */
#include "core/library/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tavro::app
{

FileWindowByteSource::FileWindowByteSource (int fileDescriptor, std::uint64_t windowStart, std::uint64_t windowLength)
    : descriptor (fileDescriptor), start (windowStart), length (windowLength)
{
}

FileWindowByteSource::FileWindowByteSource (int fileDescriptor, std::uint64_t windowStart, std::uint64_t windowLength,
                                            const std::uint8_t* fileHead, std::size_t fileHeadLength)
    : descriptor (fileDescriptor), start (windowStart), length (windowLength), head (fileHead), headLength (fileHeadLength)
{
}

bool FileWindowByteSource::copy (std::uint64_t offset, std::size_t count, std::uint8_t* destination) const
{
    // Written as a subtraction so that offset + count cannot overflow.
    if (offset > length || count > length - offset)
        return false;
    if (count == 0)
        return true;

    // What the caller read already is not read again: a picture that begins in it is read
    // from where it ends.
    if (start + offset < headLength)
    {
        // The head is measured from the file's start, not the window's. With start 100, headLength
        // 4096, offset 3900 and count 200, 96 bytes come from the head and the call below fetches
        // 104 from offset 3996, past the head.
        const auto fromHead = static_cast<std::size_t> (std::min<std::uint64_t> (count, headLength - (start + offset)));
        std::memcpy (destination, head + start + offset, fromHead);
        if (fromHead == count)
            return true;
        return copy (offset + fromHead, count - fromHead, destination + fromHead);
    }

    // The block must hold the whole request; a partial overlap is read anew.
    if (offset >= blockOffset && offset - blockOffset <= block.size() && count <= block.size() - (offset - blockOffset))
    {
        std::memcpy (destination, block.data() + (offset - blockOffset), count);
        return true;
    }

    if (count >= blockSize / 2)
        return readFully (start + offset, count, destination);

    const auto blockLength = static_cast<std::size_t> (std::min<std::uint64_t> (blockSize, length - offset));
    // From here until blockOffset is set, the contents and their recorded offset disagree, which
    // is why a failed refill empties the block.
    block.resize (blockLength);
    if (! readFully (start + offset, blockLength, block.data()))
    {
        // The file may have shrunk under us: the bytes asked for can still be there.
        block.clear();
        return readFully (start + offset, count, destination);
    }
    blockOffset = offset;
    std::memcpy (destination, block.data(), count);
    return true;
}

bool FileWindowByteSource::readFully (std::uint64_t fileOffset, std::size_t count, std::uint8_t* destination) const
{
    while (count > 0)
    {
        const auto got = ::pread (descriptor, destination, count, static_cast<off_t> (fileOffset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before count bytes arrived; a short read just goes round again
        // for the rest.
        if (got <= 0)
            return false;
        destination += got;
        count -= static_cast<std::size_t> (got);
        fileOffset += static_cast<std::uint64_t> (got);
    }
    return true;
}

} // namespace tavro::app
