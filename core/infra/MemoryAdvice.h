#pragma once

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tavro::app
{

/** Tells the system that a freshly allocated buffer of several megabytes is about to be
    written from end to end, so that it backs it with large pages where it can and maps it
    in one call rather than one page fault per 4 KiB on first touch. The buffers of a
    whole-library read (100,000 track records alone take about 50 MB) faulted more than
    10,000 pages while memory was new to the process, at some 20 microseconds each on a
    loaded virtual machine: more time than reading the tracks from the database.

    A hint only: the contents are unchanged, and where the system knows no such hint, or
    refuses it, nothing happens. Buffers under 256 KiB are left alone: their few faults cost
    less than the calls. */
void adviseFillingSoon (void* data, std::size_t bytes) noexcept;

/** Hands the memory that the heap holds free back to the system. After a large
    passing structure is gone (the 17 MB text of a long journey and the values read
    from it), the heap keeps its pages resident, scattered among the ones still in
    use, for as long as the process runs. Nothing changes where the allocator is not
    glibc's, nor once the process is ending.

    glibc walks each thread's heap in turn and holds that heap's lock for the walk:
    after a scan of 100,000 files into one heap shared by every thread, long enough
    for two seconds of silence. The sound system's own threads allocate as they play (the
    sound server's client frees on every turn of its loop, and the output thread waits
    for that loop), so they must never share a heap with the library's work: the
    process keeps the allocator's own heap per thread. */
void returnFreedMemory() noexcept;

/** Says that the process is about to end: from now on releaseUnlessProcessEnds
    keeps what it is given and returnFreedMemory does nothing. The shell calls it as it starts shutting down, after
    the message loop has stopped; it is never undone. */
void processEnds() noexcept;

/** Whether processEnds was called. */
[[nodiscard]] bool processIsEnding() noexcept;

/** Holds the values, reachably, until the process is gone. */
void keepUntilExit (std::shared_ptr<void> values);

/** Destroys the values now or, once the process is ending, leaves them for the
    system to take back with the rest of the process. A journey of 100,000 tracks
    is some 750,000 heap blocks (its lists of ids, its published copy, the counts
    kept over it): handing them back one by one took about 50 ms of a quit, half
    of it, only for the system to take the whole heap back a moment later. */
template <typename... Values>
void releaseUnlessProcessEnds (Values&&... values)
{
    auto held = std::make_unique<std::tuple<std::decay_t<Values>...>> (std::forward<Values> (values)...);
    if (processIsEnding())
        keepUntilExit (std::shared_ptr<void> (std::move (held)));
}

/** Reserves room for count items and gives the room the advice above. */
template <typename Vector>
void reserveToFill (Vector& items, std::size_t count)
{
    items.reserve (count);
    adviseFillingSoon (items.data(), items.capacity() * sizeof (typename Vector::value_type));
}

} // namespace tavro::app
