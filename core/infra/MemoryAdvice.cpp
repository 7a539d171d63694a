#include "core/infra/MemoryAdvice.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#if defined(__linux__)
 #include <malloc.h>
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace tavro::app
{
namespace
{
    std::atomic<bool> ending { false };
    std::mutex keptMutex;
    // Never destroyed, so that what it holds outlives every static destructor; a
    // global pointer to it keeps leak checkers from counting its contents as lost.
    std::vector<std::shared_ptr<void>>* kept = nullptr;

#if defined(__linux__)
    // Large pages for the whole 2 MiB blocks between begin and end only: the advice
    // covers whole blocks, and the memory on either side may belong to others.
    void adviseLargePagesWithin (std::uintptr_t begin, std::uintptr_t end) noexcept
    {
        constexpr std::uintptr_t largePage = std::uintptr_t { 2 } << 20;
        const auto largeBegin = (begin + largePage - 1) & ~(largePage - 1);
        const auto largeEnd = end & ~(largePage - 1);
        if (largeEnd > largeBegin)
            (void) madvise (reinterpret_cast<void*> (largeBegin), largeEnd - largeBegin, MADV_HUGEPAGE);
    }
#endif
} // namespace

void processEnds() noexcept
{
    ending = true;
}

bool processIsEnding() noexcept
{
    return ending;
}

void keepUntilExit (std::shared_ptr<void> values)
{
    const std::lock_guard<std::mutex> lock (keptMutex);
    if (kept == nullptr)
        kept = new std::vector<std::shared_ptr<void>>();
    kept->push_back (std::move (values));
}

void adviseFillingSoon (void* data, std::size_t bytes) noexcept
{
#if defined(__linux__)
    constexpr std::size_t smallestWorthAdvice = 256 * 1024;
    if (data == nullptr || bytes < smallestWorthAdvice)
        return;

    const auto begin = reinterpret_cast<std::uintptr_t> (data);
    const auto end = begin + bytes;

    adviseLargePagesWithin (begin, end);

    // Mapping the pages in one call (Linux 5.14 and later; older kernels refuse the
    // unknown advice, and the pages are then mapped on first touch as before).
   #ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
   #endif
    const auto pageSize = sysconf (_SC_PAGESIZE);
    const auto page = static_cast<std::uintptr_t> (pageSize > 0 ? pageSize : 4096);
    const auto pagesBegin = begin & ~(page - 1);
    (void) madvise (reinterpret_cast<void*> (pagesBegin), end - pagesBegin, MADV_POPULATE_WRITE);
#else
    (void) data;
    (void) bytes;
#endif
}

void returnFreedMemory() noexcept
{
    // Under a sanitizer the allocator is the sanitizer's: glibc's heaps hold next to nothing,
    // and a trim of them raced the sanitizer's own use of glibc and crashed.
#if defined(__GLIBC__) && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
    // The system takes back the whole heap a moment later: walking it now only holds up the quit.
    if (processIsEnding())
        return;
    (void) malloc_trim (0);
#endif
}

} // namespace tavro::app
