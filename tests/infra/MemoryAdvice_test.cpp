#include "core/infra/MemoryAdvice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

TEST (MemoryAdvice, everyThreadAllocatesFromTheOneHeapWhoseGrowthMayHaveLargePages)
{
    shareOneHeapOnLargePages();

    std::uintptr_t fromAThread = 0;
    std::thread ([&fromAThread]
    {
        auto block = std::make_unique<char[]> (1000);
        fromAThread = reinterpret_cast<std::uintptr_t> (block.get());
    }).join();

    const auto heap = heapMappings();
    ASSERT_FALSE (heap.empty());
    EXPECT_TRUE (std::any_of (heap.begin(), heap.end(), [fromAThread] (const Mapping& part)
                              { return part.begin <= fromAThread && fromAThread < part.end; }));

    std::ifstream mode ("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline (mode, modes);
    if (modes.empty() || modes.find ("[never]") != std::string::npos)
        GTEST_SKIP() << "this system gives no large pages";

    std::uintptr_t largePaged = 0;
    for (const auto& part : heap)
        if (part.largePages)
            largePaged += part.end - part.begin;
    EXPECT_GE (largePaged, std::uintptr_t { 200 } << 20);
}

} // namespace
} // namespace tavro::app
