#pragma once

// Checks every fuzz target makes on a reader's result, beyond the sanitizers' own:
// - reading the same bytes from a file, with positioned reads, gives the same result as from memory;
// - every text that comes out is valid UTF-8;
// - and, for the device link, that reading what a stranger sends adds little to the heap.

#include "core/library/ByteSource.h"
#include "core/library/EmbeddedTags.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sanitizer/allocator_interface.h>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace tavro::fuzz
{

/** A descriptor holding exactly the current input, reused across inputs. */
inline int inputFile (const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create ("tavro-fuzz-input", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate (fd, 0) != 0 || (size > 0 && ::pwrite (fd, data, size, 0) != static_cast<ssize_t> (size)))
    {
        std::perror ("fuzz input file");
        std::abort();
    }
    return fd;
}

inline bool isValidUtf8 (const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto c = static_cast<unsigned char> (text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return false;
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const auto d = static_cast<unsigned char> (text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        const std::uint32_t minimum[] = { 0, 0x80, 0x800, 0x10000 };
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

inline void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

inline void checkTexts (const std::optional<app::EmbeddedTags>& tags)
{
    if (! tags)
        return;
    for (const auto* field : { &tags->title, &tags->artist, &tags->album, &tags->albumArtist, &tags->genre, &tags->musicalKey })
        if (*field)
            check (isValidUtf8 (**field), "a text is not valid UTF-8");
    if (tags->picture)
    {
        check (isValidUtf8 (tags->picture->mimeType), "a MIME type is not valid UTF-8");
        check (! tags->picture->bytes.empty() && tags->picture->bytes.size() <= app::maxEmbeddedPictureBytes, "picture size out of range");
    }
}

/** The peak of the heap in use, above where it stood, while one of these is
    alive. Every thread's allocations count, so a target measures only while
    nothing else of its own allocates much; install() once, from
    LLVMFuzzerInitialize. */
class HeapPeak
{
public:
    // What reading one link message (or answering one connection, the file's
    // pieces aside) may add to the heap.
    static constexpr std::int64_t linkLimitBytes = 16'000'000;

    static void install() { __sanitizer_install_malloc_and_free_hooks (onAllocate, onRelease); }

    HeapPeak()
    {
        inUse = 0;
        peak = 0;
        counting = true;
    }

    ~HeapPeak() { counting = false; }

    std::int64_t peakAddedBytes() const { return peak.load(); }

private:
    static inline std::atomic<bool> counting { false };
    static inline std::atomic<std::int64_t> inUse { 0 };
    static inline std::atomic<std::int64_t> peak { 0 };

    static void onAllocate (const volatile void*, std::size_t size)
    {
        if (! counting.load (std::memory_order_relaxed))
            return;
        const auto now = inUse.fetch_add ((std::int64_t) size, std::memory_order_relaxed) + (std::int64_t) size;
        auto seen = peak.load (std::memory_order_relaxed);
        while (now > seen && ! peak.compare_exchange_weak (seen, now, std::memory_order_relaxed))
        {
        }
    }

    static void onRelease (const volatile void* pointer)
    {
        if (counting.load (std::memory_order_relaxed) && pointer != nullptr)
            inUse.fetch_sub ((std::int64_t) __sanitizer_get_allocated_size (const_cast<const void*> (pointer)),
                             std::memory_order_relaxed);
    }
};

/** Runs `fromMemory` and `fromSource` over the input and checks that they agree. */
template <typename MemoryReader, typename SourceReader>
void checkReader (const std::uint8_t* data, std::size_t size, MemoryReader fromMemory, SourceReader fromSource)
{
    const auto expected = fromMemory (data, size);
    checkTexts (expected);
    const app::FileWindowByteSource file (inputFile (data, size), 0, size);
    check (fromSource (file) == expected, "file and memory reads differ");
}

} // namespace tavro::fuzz
