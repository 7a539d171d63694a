#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavro::app
{

// A regular file opened read-only, closed with the object. Opened without
// blocking, so a named pipe that took a regular file's place cannot stall the
// caller waiting for a writer; anything but a regular file counts as not open.
// The size is the one the file had when it was opened.
//
// Any thread; one object is read by one thread at a time.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile (const std::string& path);
    ~ReadOnlyFile();

    ReadOnlyFile (const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator= (const ReadOnlyFile&) = delete;

    bool isOpen() const { return descriptor >= 0; }
    int fd() const { return descriptor; }
    std::uint64_t size() const { return length; }

    // Reads up to count bytes at offset, retrying short reads: how many were
    // read, fewer than count only at the end of the file or when a read
    // failed (readFailed then tells).
    std::size_t readAt (std::uint64_t offset, std::uint8_t* destination, std::size_t count) const;

    // True once a read has failed (not merely met the end of the file).
    bool readFailed() const { return failed; }

private:
    void close();

    int descriptor = -1;
    std::uint64_t length = 0;
    mutable bool failed = false;
};

} // namespace tavro::app
