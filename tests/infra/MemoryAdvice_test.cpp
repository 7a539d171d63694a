#include "core/infra/MemoryAdvice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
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

} // namespace
} // namespace tavro::app
