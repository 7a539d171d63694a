#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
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

    /** Writes the bytes as the whole file at the path, made or emptied first; false when any
        of it could not be written. */
    inline bool writeFile (const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        const bool ok = ::write (fd, bytes.data(), bytes.size()) == ssize_t (bytes.size());
        return ::close (fd) == 0 && ok;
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
