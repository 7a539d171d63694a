#pragma once

#include "core/library/TrackSource.h"

#include <juce_graphics/juce_graphics.h>

// The palette, font roles and drawing helpers that every view shares.
// Message thread only: the font caches are unlocked.
namespace tavro::app::ui
{

// The eight shared colours, fixed for the whole run.
struct TavroPalette
{
    static inline const juce::Colour background { 0xff11100f };
    static inline const juce::Colour surface    { 0xff191715 };
    static inline const juce::Colour raised     { 0xff24201c };
    static inline const juce::Colour red        { 0xffb50925 };
    static inline const juce::Colour gold       { 0xffd8a51c };
    static inline const juce::Colour teal       { 0xff2594ad };
    static inline const juce::Colour text       { 0xfff1ece3 };
    static inline const juce::Colour muted      { 0xffa79f94 };
};

// Font roles; any other value is treated as ui.
struct FontRole
{
    static constexpr int display = 0;
    static constexpr int ui = 1;
    static constexpr int mono = 2;
};

// The families tried for a role, in order of preference.
const juce::StringArray& fontFallbackList (int role);

// The first installed family of the role's list, or the framework's default
// monospaced (mono) or sans-serif (every other role) family. Chosen once per
// role and process.
juce::String fontFamilyForRole (int role);

// The installed style of the family that best matches the style flags
// (juce::Font plain, bold, italic). Asked by name because a plain request can
// otherwise land on any face of the family.
juce::String fontStyleForFlags (const juce::String& family, int styleFlags);

// A font of the role's family at the height, in the style the flags ask for.
juce::Font makeFont (int role, float height, int styleFlags = juce::Font::plain);
juce::Font makeBoldFont (float height);

// Width of the text drawn with the extra letter spacing (pixels) between characters.
float trackedTextWidth (const juce::Font& font, const juce::String& text, float tracking);

// Draws the text character by character in the Graphics' current font and
// colour; only the horizontal justification flags are used, nothing is clipped.
void drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Justification justification, float tracking);

// The text as drawTrackedText would draw it within the width: whole when it fits, else cut short
// with a trailing ellipsis, or empty when not even the ellipsis fits.
juce::String fitTrackedText (const juce::Font& font, const juce::String& text, float width, float tracking);

// drawTrackedText for a text that must stay inside its area (titles, names, labels of any
// length): cut short with an ellipsis by fitTrackedText and clipped to the area.
void drawTrackedTextWithin (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                            juce::Justification justification, float tracking);

// A small upper-case section label.
void drawEyebrowLabel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text);

void drawCardBackground (juce::Graphics& g, juce::Rectangle<float> area, bool raised);

// The artwork cropped to fill the area (ellipse or rounded rectangle), its
// placeholder when the image is invalid, and a gold outline when outlineWidth > 0.
void drawArtwork (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area,
                  bool circular, float outlineWidth);
void drawArtworkPlaceholder (juce::Graphics& g, juce::Rectangle<float> area, bool circular);

// Gold for catalogue tracks, teal for tracks imported from a device, red for
// every other origin.
juce::Colour trackSourceColour (TrackSource source);

// A track row's 6 x 6 origin dot centred in the area: filled in the origin's
// colour for an available file, a muted ring (whatever the origin) otherwise.
void drawTrackStateDot (juce::Graphics& g, juce::Rectangle<float> area, TrackSource source, bool available);

// "m:ss", or "h:mm:ss" from an hour on; "0:00" for negative or non-finite seconds.
juce::String formatClockTime (double seconds);

// "2 days 3 hours", "1 hour 5 minutes", "under a minute"; "no music yet" for
// no time at all.
juce::String formatTotalDuration (double seconds);

} // namespace tavro::app::ui
