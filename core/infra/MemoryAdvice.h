#pragma once

#include <cstddef>

namespace tavro::app
{

/** Tells the system that a freshly allocated buffer of several megabytes is about to be
    written from end to end, so that it backs it with large pages where it can and maps it
    in one call rather than one page fault per 4 KiB on first touch. On a virtual machine a
    fault costs microseconds: filling 100,000 track records (about 50 MB) spent more time in
    faults than in reading them from the database.

    A hint only: the contents are unchanged, and where the system knows no such hint, or
    refuses it, nothing happens. Worth calling only for large buffers that are filled at once. */
void adviseFillingSoon (void* data, std::size_t bytes) noexcept;

} // namespace tavro::app
