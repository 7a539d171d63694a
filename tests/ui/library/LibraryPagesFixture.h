#pragma once

// The window's services over a scratch database, with tracks stored straight
// through the store (no audio file behind them) and cover pictures made in
// code, for the library pages' tests.

#include "core/library/EmbeddedTags.h"
#include "support/ScratchFolder.h"
#include "ui/WindowServices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tavro::test
{

// A picture file of one colour, as a tag would embed it.
inline std::vector<std::uint8_t> pictureBytes (juce::Colour colour, int width = 64, int height = 64, bool png = false)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    image.clear (image.getBounds(), colour);

    juce::MemoryOutputStream stream;
    juce::JPEGImageFormat jpeg;
    juce::PNGImageFormat pngFormat;
    jpeg.setQuality (0.95f);
    juce::ImageFileFormat& format = png ? static_cast<juce::ImageFileFormat&> (pngFormat) : jpeg;
    if (! format.writeImageToStream (image, stream))
        return {};

    const auto* data = static_cast<const std::uint8_t*> (stream.getData());
    return { data, data + stream.getDataSize() };
}

struct LibraryPagesTest : ::testing::Test, WindowServices
{
    juce::TemporaryFile scratch { ".db" };

    void SetUp() override
    {
        ASSERT_TRUE (open (scratch.getFile())) << database.lastError();
    }

    void TearDown() override
    {
        close();
    }

    // Stored as a scan would store a file of that name (200 s long, no file behind it), with
    // the picture as its embedded cover; its id, or empty.
    std::string addTrack (const std::string& title, const std::string& artist = "Band", const std::string& album = "Record",
                          const std::string& albumArtist = {}, std::optional<std::vector<std::uint8_t>> picture = {})
    {
        app::ExtractedMetadata tags;
        tags.title = title;
        tags.artist = artist;
        tags.album = album;
        tags.albumArtist = albumArtist;
        tags.durationSeconds = 200.0;
        tags.codec = "mp3";
        tags.sampleRate = 44100.0;
        tags.channels = 2;
        if (picture.has_value())
            tags.artwork = app::EmbeddedArtwork { "image/jpeg", std::move (*picture) };

        const auto file = scratch.getFile().getSiblingFile ("tavro-" + juce::Uuid().toString() + ".mp3");
        return libraryStore->upsertTrack (file, tags, std::nullopt, std::nullopt, std::nullopt).value_or ("");
    }

    // A real, short WAV file stored as one track, for what must play; its id.
    std::string addPlayableTrack (const std::string& title)
    {
        return addSilentTrack (audioFolder.file (juce::String (title) + "-" + juce::Uuid().toString() + ".wav"), title);
    }

    ScratchFolder audioFolder { "tavro-library-pages-" };

    // What the library's listeners hear after an edit, delivered now.
    void deliverLibraryChange()
    {
        library->notifyChanged();
        library->handleUpdateNowIfNeeded();
    }
};

} // namespace tavro::test
