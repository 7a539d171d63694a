#pragma once

// The committed files under tests/fixtures (and the rest of the source tree), found from TAVRO_SOURCE_DIR (CTest sets it) or, for a
// test binary run by hand, from this header's own place in the tree.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tavro::test
{

// A file of the source tree, as "scripts/window-manager.sh".
inline juce::File sourceFile (const juce::String& relativePath)
{
    const char* source = std::getenv ("TAVRO_SOURCE_DIR");
    const auto root = source != nullptr ? juce::File (source)
                                        : juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory();
    return root.getChildFile (relativePath);
}

inline juce::File fixture (const juce::String& relativePath)
{
    return sourceFile ("tests/fixtures").getChildFile (relativePath);
}

inline std::vector<std::uint8_t> fixtureBytes (const juce::String& relativePath)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (fixture (relativePath).loadFileAsData (block)) << relativePath;
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

} // namespace tavro::test
