/*
 * Holds a descriptor only for a regular file and reads it with pread, which takes its offset from
 * the caller and leaves the descriptor's own position alone.
 */
#include "core/library/ReadOnlyFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro::app
{

ReadOnlyFile::ReadOnlyFile (const std::string& path)
    : descriptor (::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
{
    struct stat info {};

    // Asked of the open descriptor, not the path, so the file checked is the one later read.
    if (descriptor >= 0 && ::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode))
        length = static_cast<std::uint64_t> (info.st_size);
    else
        close();
}

ReadOnlyFile::~ReadOnlyFile()
{
    close();
}

std::size_t ReadOnlyFile::readAt (std::uint64_t offset, std::uint8_t* destination, std::size_t count) const
{
    std::size_t done = 0;

    while (done < count)
    {
        const auto got = ::pread (descriptor, destination + done, count - done, static_cast<off_t> (offset + done));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            failed = true;

        if (got <= 0)
            break;

        done += static_cast<std::size_t> (got);
    }

    return done;
}

void ReadOnlyFile::close()
{
    if (descriptor >= 0)
        ::close (descriptor);

    // After a rejected open the destructor calls this again; -1 keeps it from closing a number
    // since reused.
    descriptor = -1;
}

} // namespace tavro::app
