// The real-input tests' screen captures as they are read back: one that cannot be read fails
// the test that took it with the file's name, and ends nothing (the framework's PNG reader
// ended the test process on a capture damaged in its pixel data).

#include "support/ScratchFolder.h"
#include "support/XDisplay.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace tavro::test;

namespace
{
// A capture's bytes: a screen-sized picture with some detail, as import writes it.
juce::MemoryBlock capturedScreen()
{
    juce::Image screen (juce::Image::RGB, 800, 600, true);
    juce::Graphics g (screen);
    g.setGradientFill (juce::ColourGradient (juce::Colours::darkblue, 0, 0, juce::Colours::orange, 800, 600, false));
    g.fillAll();
    g.setColour (juce::Colours::white);
    for (int line = 0; line < 40; ++line)
        g.drawText ("Track " + juce::String (line + 1), 20, line * 15, 300, 15, juce::Justification::left);

    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (screen, png);
    return png.getMemoryBlock();
}

// Reads the capture as the tests do; the failures it reported, apart from the test's own.
juce::Image readCollectingFailures (const juce::File& file, ::testing::TestPartResultArray& failures)
{
    const ::testing::ScopedFakeTestPartResultReporter reporter (::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                                &failures);
    return XDisplay::readCapture (file);
}
} // namespace

TEST (ScreenCaptures, oneThatCannotBeReadFailsItsTestNamingTheFile)
{
    ScratchFolder folder;
    const auto whole = capturedScreen();
    const auto* bytes = static_cast<const char*> (whole.getData());
    size_t pixelData = 0;
    for (size_t at = 8; at + 4 < whole.getSize(); ++at)
        if (std::memcmp (bytes + at, "IDAT", 4) == 0)
        {
            pixelData = at + 4;
            break;
        }
    ASSERT_GT (pixelData, 0u);

    // Written halfway, as a capture read while another run wrote it; and one whose pixel data
    // changed under its checksum.
    juce::MemoryBlock half (bytes, whole.getSize() / 2);
    juce::MemoryBlock changed (whole);
    for (size_t at = pixelData + 100; at < pixelData + 200; ++at)
        static_cast<char*> (changed.getData())[at] ^= 0x5a;
    const std::pair<const char*, const juce::MemoryBlock*> damaged[] = { { "half.png", &half }, { "changed.png", &changed } };

    for (const auto& [name, content] : damaged)
    {
        const auto file = folder.file (name);
        ASSERT_TRUE (file.replaceWithData (content->getData(), content->getSize()));
        ::testing::TestPartResultArray failures;
        EXPECT_FALSE (readCollectingFailures (file, failures).isValid()) << name;
        ASSERT_EQ (failures.size(), 1) << name;
        EXPECT_THAT (failures.GetTestPartResult (0).message(), ::testing::HasSubstr (file.getFullPathName().toStdString()));
    }

    const auto file = folder.file ("whole.png");
    ASSERT_TRUE (file.replaceWithData (whole.getData(), whole.getSize()));
    ::testing::TestPartResultArray failures;
    const auto image = readCollectingFailures (file, failures);
    EXPECT_EQ (failures.size(), 0);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 800);
    EXPECT_EQ (image.getPixelAt (799, 599), juce::ImageFileFormat::loadFrom (file).getPixelAt (799, 599));
}
