#include "ui/library/CoverPictureCache.h"

#include <gtest/gtest.h>

#include <map>

using tavro::app::ui::CoverPictureCache;

namespace
{
// Decodes "wide" as a 300 x 100 picture, "missing" as nothing, anything else as 64 x 64.
struct CountingDecoder
{
    std::map<std::string, int> calls;

    CoverPictureCache::Decoder decoder()
    {
        return [this] (const std::string& id)
        {
            ++calls[id];
            if (id == "missing")
                return juce::Image();
            juce::Image image (juce::Image::RGB, id == "wide" ? 300 : 64, id == "wide" ? 100 : 64, true);
            // The wide picture's centre third is white, its sides black.
            if (id == "wide")
                image.clear ({ 100, 0, 100, 100 }, juce::Colours::white);
            return image;
        };
    }
};
} // namespace

TEST (CoverPictureCache, KeepsTheCentredSquareAtItsSideAndDecodesEachPictureOnce)
{
    CountingDecoder counting;
    CoverPictureCache cache (counting.decoder(), 50, 8);

    const auto wide = cache.pictureFor ("wide");
    ASSERT_TRUE (wide.isValid());
    EXPECT_EQ (wide.getBounds(), juce::Rectangle<int> (50, 50));
    EXPECT_EQ (wide.getPixelAt (2, 25).getBrightness(), 1.0f);   // only the white middle is kept
    EXPECT_EQ (cache.pictureFor ("small").getWidth(), 50);         // a smaller picture is enlarged

    // A missing picture is remembered as the placeholder, not asked for again.
    EXPECT_FALSE (cache.pictureFor ("missing").isValid());
    EXPECT_FALSE (cache.pictureFor ("missing").isValid());
    (void) cache.pictureFor ("wide");
    EXPECT_EQ (counting.calls, (std::map<std::string, int> { { "missing", 1 }, { "small", 1 }, { "wide", 1 } }));
    EXPECT_EQ (cache.decodeCount(), 3);

    cache.clear();
    EXPECT_EQ (cache.size(), 0u);
    (void) cache.pictureFor ("wide");
    EXPECT_EQ (counting.calls["wide"], 2);
}

TEST (CoverPictureCache, DropsThePictureDrawnLongestAgoBeyondItsLimit)
{
    CountingDecoder counting;
    CoverPictureCache cache (counting.decoder(), 16, 3);

    for (const auto* id : { "a", "b", "c" })
        (void) cache.pictureFor (id);
    (void) cache.pictureFor ("a");   // drawn again: now "b" is the oldest
    (void) cache.pictureFor ("d");

    EXPECT_EQ (cache.size(), 3u);
    (void) cache.pictureFor ("a");
    (void) cache.pictureFor ("c");
    (void) cache.pictureFor ("d");
    EXPECT_EQ (counting.calls["a"] + counting.calls["c"] + counting.calls["d"], 3);
    (void) cache.pictureFor ("b");
    EXPECT_EQ (counting.calls["b"], 2);
    EXPECT_EQ (cache.size(), 3u);
}
