#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tavro::bench
{
    /** The real-writer audio files under tests/fixtures, found from the source
        folder when the test run names it, else from the binary's place in
        build/<tree>/. */
    inline juce::File fixturesFolder()
    {
        if (const char* source = std::getenv ("TAVRO_SOURCE_DIR"))
            return juce::File (source).getChildFile ("tests/fixtures");
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
            .getParentDirectory().getParentDirectory().getParentDirectory().getChildFile ("tests/fixtures");
    }

    /** One fixture's bytes; empty when it cannot be read. */
    inline std::vector<std::uint8_t> loadFixture (const char* name)
    {
        juce::MemoryBlock block;
        if (! fixturesFolder().getChildFile (name).loadFileAsData (block))
            return {};
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        return { data, data + block.getSize() };
    }
}
