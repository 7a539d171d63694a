#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// The picture the Ruredo Vizaror is drawn over, and where it lands in a
// component. Message thread only, except skeletonImage(), whose first call is
// a thread-safe one-time initialisation.
namespace tavro::app::ui
{

// The asset's fixed size and the landmarks the scene is drawn around, in the
// image's own pixels.
inline constexpr int skeletonImageWidth = 2007;
inline constexpr int skeletonImageHeight = 783;
inline constexpr float skeletonCentreX = 1003.5f;
inline constexpr float skeletonCentreY = 391.5f;
inline constexpr float skeletonArtworkRadius = 222.0f;

// Where the skeleton image lands in a component: the whole coordinate system
// of the page-mode scene.
struct SkeletonPlacement
{
    juce::AffineTransform transform;  // image pixels to component pixels: a uniform scale, then a translation
    juce::Rectangle<float> dest;      // where the whole image lands
    juce::Point<float> centre;        // the image centre, mapped
    float artworkRadius = 0.0f;       // 222 image pixels, mapped
    float strokeScale = 0.8f;         // line-width unit of the scene
    float scale = 1.0f;
};

// Decodes PNG bytes and checks them against the skeleton's contract: 2007 x
// 783, an alpha channel, a fully transparent pixel at (1003, 391). Logs what it
// found in category "visual"; returns a null image when the bytes do not decode
// or break the contract. Bytes that are not a complete, intact PNG are refused
// before the decoder sees them: the system's PNG library ends the process on a
// truncated stream.
juce::Image loadSkeletonImage (const void* data, size_t size);

// The embedded asset, decoded and checked on the first call; every later call
// returns the same image. Null for the rest of the run when the asset failed.
const juce::Image& skeletonImage();

// The embedded PNG bytes themselves.
const void* skeletonImagePngData();
size_t skeletonImagePngSize();

// Fits the image into the bounds, proportions kept: at most 92 % of the width
// and 88 % of the height, centred horizontally with its centre at 48 % of the
// height. Bounds of 1 px or less, or a null image, give the defaults
// (identity, empty destination, radius 0) with the stroke scale of the bounds.
SkeletonPlacement placeSkeleton (juce::Rectangle<float> bounds, const juce::Image& image);

// The same for the embedded skeleton image.
SkeletonPlacement placeSkeleton (juce::Rectangle<float> bounds);

} // namespace tavro::app::ui
