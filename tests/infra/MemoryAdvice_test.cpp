#include "core/infra/MemoryAdvice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavro::app
{
namespace
{

// The advice reaches past the buffer's ends to whole pages, which other allocations share:
// what is already written there, inside and out, must stay as it was.
TEST (MemoryAdvice, leavesWhatIsWrittenInAndAroundTheBufferAsItWas)
{
    std::vector<std::uint32_t> block (3 << 20);   // 12 MiB: several large pages and odd ends
    std::iota (block.begin(), block.end(), 7u);

    for (const auto& [offset, count] : { std::pair<size_t, size_t> { 1, 5 }, { 1001, 1 << 20 }, { 13, (3 << 20) - 20 }, { 0, 0 } })
        adviseFillingSoon (block.data() + offset, count * sizeof (std::uint32_t));
    adviseFillingSoon (nullptr, 100);

    for (size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ (block[i], static_cast<std::uint32_t> (i + 7)) << i;
}

struct Mapping
{
    std::uintptr_t begin = 0, end = 0;
    bool largePages = false;
};

// The process's heap, as the system lists it: its parts, and whether each may have large pages.
std::vector<Mapping> heapMappings()
{
    std::vector<Mapping> heap;
    std::ifstream smaps ("/proc/self/smaps");
    auto inHeap = false;
    for (std::string line; std::getline (smaps, line);)
    {
        if (line.find ("THPeligible:") == 0)
        {
            if (inHeap)
                heap.back().largePages = line.find ('1') != std::string::npos;
            continue;
        }
        const auto dash = line.find ('-');
        const auto space = line.find (' ');
        if (dash == std::string::npos || space == std::string::npos || dash > space || line.find (':') < dash)
            continue;
        inHeap = line.size() >= 6 && line.compare (line.size() - 6, 6, "[heap]") == 0;
        if (inHeap)
            heap.push_back ({ std::stoull (line.substr (0, dash), nullptr, 16), std::stoull (line.substr (dash + 1, space - dash - 1), nullptr, 16) });
    }
    return heap;
}

// What the player does at launch, before its first thread: a process that ran threads before
// (the earlier tests of this binary) keeps their heaps, and a new thread takes one of those. So
// the advice and its checks run in a new process of this binary, whatever ran before.
TEST (MemoryAdvice, everyThreadAllocatesFromTheOneHeapWhoseGrowthMayHaveLargePages)
{
    std::ifstream mode ("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline (mode, modes);
    const bool largePagesOffered = ! modes.empty() && modes.find ("[never]") == std::string::npos;

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            shareOneHeapOnLargePages();

            std::uintptr_t fromAThread = 0;
            std::thread ([&fromAThread]
            {
                auto block = std::make_unique<char[]> (1000);
                fromAThread = reinterpret_cast<std::uintptr_t> (block.get());
            }).join();

            const auto heap = heapMappings();
            if (! std::any_of (heap.begin(), heap.end(), [fromAThread] (const Mapping& part)
                               { return part.begin <= fromAThread && fromAThread < part.end; }))
            {
                std::fprintf (stderr, "a thread's block is outside the heap\n");
                std::_Exit (1);
            }

            std::uintptr_t largePaged = 0;
            for (const auto& part : heap)
                if (part.largePages)
                    largePaged += part.end - part.begin;
            if (largePagesOffered && largePaged < (std::uintptr_t { 200 } << 20))
            {
                std::fprintf (stderr, "only %zu MiB of the heap may have large pages\n", (size_t) (largePaged >> 20));
                std::_Exit (2);
            }
            std::_Exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

} // namespace
} // namespace tavro::app
