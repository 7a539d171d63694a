/*
 * Picks fonts and draws the shared pieces of the interface: letter-spaced text, cards, artwork,
 * state dots and time strings. A font request goes from a role to an installed family, then to a
 * style that family has, and both answers are cached for the rest of the run. Letter-spaced text
 * is measured by trackedTextWidth, shortened by fitTrackedText and drawn one character at a time
 * by drawTrackedText. Those drawing functions use the font and colour already set on the graphics
 * context, so callers must set them first.
 */
#include "ui/theme/TavroTheme.h"

#include <cmath>
#include <map>
#include <utility>

namespace tavro::app::ui
{
namespace
{
int normalisedRole (int role)
{
    // The result serves as an array index and as a cache key, so an unknown role has to become the
    // ui role before either use.
    return role == FontRole::display || role == FontRole::mono ? role : FontRole::ui;
}

const std::array<juce::StringArray, 3>& familyLists()
{
    // The order of the three lists must match the values of the role constants, which index them.
    // Within a list the earlier family is preferred.
    static const std::array<juce::StringArray, 3> lists {
        juce::StringArray { "Cormorant Garamond", "Cormorant", "EB Garamond", "Georgia", "Times New Roman" },
        juce::StringArray { "Inter", "Segoe UI Variable Text", "Segoe UI", "Helvetica Neue", "DejaVu Sans", "Arial" },
        juce::StringArray { "Cascadia Mono", "Consolas", "JetBrains Mono", "DejaVu Sans Mono", "Courier New" }
    };
    return lists;
}

// Exact names first; then faces named with a prefix such as an optical size
// ("12 Regular"), preferring the largest prefix, which is the text size.
juce::String pickStyle (const juce::StringArray& available, std::initializer_list<const char*> wanted)
{
    // The order of wanted decides, not that of available: with "Medium" and "Book" installed and
    // "Regular", "Book", "Medium" wanted, "Book" is returned. An exact match for a later name
    // still beats a prefixed match for an earlier one.
    for (auto* name : wanted)
        for (const auto& style : available)
            if (style.equalsIgnoreCase (name))
                return style;

    // Natural comparison reads digits as numbers, so "12 Regular" ranks above "9 Regular", where
    // plain text order would do the opposite.
    for (auto* name : wanted)
    {
        juce::String best;

        for (const auto& style : available)
            if (style.endsWithIgnoreCase (juce::String (" ") + name) && (best.isEmpty() || style.compareNatural (best) > 0))
                best = style;

        if (best.isNotEmpty())
            return best;
    }

    return {};
}

juce::Rectangle<float> shrunkForStroke (juce::Rectangle<float> area, float inset)
{
    // An inset of half the stroke width keeps the stroke inside the area: 40 by 40 with a 2 px
    // stroke gives 38 by 38, moved in by 1. A tiny area ends at size zero, not below.
    return { area.getX() + inset, area.getY() + inset,
             juce::jmax (0.0f, area.getWidth() - 2.0f * inset),
             juce::jmax (0.0f, area.getHeight() - 2.0f * inset) };
}
} // namespace

const juce::StringArray& fontFallbackList (int role)
{
    return familyLists()[(size_t) normalisedRole (role)];
}

juce::String fontFamilyForRole (int role)
{
    // The choice is made once per role, so a font installed while the program runs is not noticed.
    // The map has no lock, which means calls must stay on one thread.
    static std::map<int, juce::String> chosen;
    const int key = normalisedRole (role);

    if (const auto found = chosen.find (key); found != chosen.end())
        return found->second;

    const auto installed = juce::Font::findAllTypefaceNames();
    juce::String family;

    for (const auto& candidate : fontFallbackList (key))
    {
        // The false makes the comparison case-sensitive.
        if (installed.contains (candidate, false))
        {
            family = candidate;
            break;
        }
    }

    // With none of the candidates installed, the framework's own default family is used,
    // monospaced for the mono role and sans serif for the other two.
    if (family.isEmpty())
        family = key == FontRole::mono ? juce::Font::getDefaultMonospacedFontName()
                                       : juce::Font::getDefaultSansSerifFontName();

    chosen.emplace (key, family);
    return family;
}

juce::String fontStyleForFlags (const juce::String& family, int styleFlags)
{
    static std::map<std::pair<juce::String, int>, juce::String> chosen;
    // Other flags, such as underline, are dropped here. They neither create cache entries nor
    // reach the finished font.
    const int flags = styleFlags & (juce::Font::bold | juce::Font::italic);
    const auto key = std::make_pair (family, flags);

    if (const auto found = chosen.find (key); found != chosen.end())
        return found->second;

    const auto available = juce::Font::findAllTypefaceStyles (family);
    const bool bold = (flags & juce::Font::bold) != 0;
    const bool italic = (flags & juce::Font::italic) != 0;
    juce::String style;

    if (bold && italic)
        style = pickStyle (available, { "Bold Italic", "Bold Oblique", "Semi Bold Italic", "SemiBold Italic" });
    else if (bold)
        style = pickStyle (available, { "Bold", "Semi Bold", "SemiBold", "Semibold", "Extra Bold", "Black" });
    else if (italic)
        style = pickStyle (available, { "Italic", "Regular Italic", "Oblique", "Book Italic" });

    // A family without the requested bold or italic falls back to an upright face: with just
    // "Regular" and "Light" installed, a bold request gives "Regular".
    if (style.isEmpty())
        style = pickStyle (available, { "Regular", "Book", "Normal", "Roman", "Medium" });

    if (style.isEmpty())
    {
        // A family that is not installed (or one of the framework's default
        // placeholders): the framework resolves these names itself.
        style = bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular";

        // The family is installed but has none of the known names, so its first style is taken:
        // one that offers only "Light" gives "Light".
        if (! available.isEmpty() && ! available.contains (style, true))
            style = available[0];
    }

    chosen.emplace (key, style);
    return style;
}

juce::Font makeFont (int role, float height, int styleFlags)
{
    const auto family = fontFamilyForRole (role);
    return juce::Font (family, fontStyleForFlags (family, styleFlags), height);
}

juce::Font makeBoldFont (float height)
{
    return makeFont (FontRole::ui, height, juce::Font::bold);
}

float trackedTextWidth (const juce::Font& font, const juce::String& text, float tracking)
{
    const auto characters = text.length();
    // Spacing goes between characters and not after the last: four characters at 1.3 add 3.9 px.
    // The jmax keeps an empty text at zero.
    return font.getStringWidthFloat (text) + (float) juce::jmax (0, characters - 1) * tracking;
}

void drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Justification justification, float tracking)
{
    if (text.isEmpty())
        return;

    const auto font = g.getCurrentFont();
    const float totalWidth = trackedTextWidth (font, text, tracking);
    float x = (float) area.getX();

    // Only the horizontal part of the justification is used; the text is always centred
    // vertically, and anything that is neither centred nor right starts at the left edge.
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = (float) (area.getX() + area.getWidth() / 2) - totalWidth * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        x = (float) (area.getX() + area.getWidth()) - totalWidth;

    // With an ascent of 12, a descent of 4 and an area from y 0 with a height of 30, the baseline
    // is 6 + 15 - 1 = 20.
    const int baseline = juce::roundToInt (font.getAscent() * 0.5f + (float) (area.getY() + area.getHeight() / 2)
                                           - font.getDescent() * 0.25f);

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // The character is drawn at a rounded position, but x itself stays fractional so that
        // rounding errors do not add up along the line.
        const auto character = juce::String::charToString (*p);
        g.drawSingleLineText (character, juce::roundToInt (x), baseline, juce::Justification::left);

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, character, 0.0f, 0.0f);
        // Passing true includes white space in the box; without it a space would have no width and
        // the words would run together.
        x += glyphs.getBoundingBox (0, -1, true).getWidth() + tracking;
    }
}

juce::String fitTrackedText (const juce::Font& font, const juce::String& text, float width, float tracking)
{
    if (trackedTextWidth (font, text, tracking) <= width)
        return text;

    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    // Trimming avoids a gap before the ellipsis: "Dark Side" cut at 5 becomes "Dark" followed
    // directly by the ellipsis.
    const auto shortened = [&] (int length) { return text.substring (0, length).trimEnd() + ellipsis; };

    // The widths of the prefixes grow with their length: the longest that fits is found by halving.
    int fits = -1;
    // The full length starts as too long because the text failed even without an ellipsis. Below,
    // fits is either -1 or a length known to fit, and tooLong is one known not to. With 8
    // characters of which 5 fit, the middles tried are 3, 5 and 6, and the loop ends with fits at
    // 5.
    int tooLong = text.length();
    while (tooLong - fits > 1)
    {
        const int middle = fits + (tooLong - fits) / 2;
        if (trackedTextWidth (font, shortened (middle), tracking) <= width)
            fits = middle;
        else
            tooLong = middle;
    }
    // Zero means that the ellipsis alone fits; -1 means that not even this does, and the empty
    // result makes drawTrackedTextWithin draw nothing.
    return fits < 0 ? juce::String() : shortened (fits);
}

void drawTrackedTextWithin (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                            juce::Justification justification, float tracking)
{
    const auto fitted = fitTrackedText (g.getCurrentFont(), text, (float) area.getWidth(), tracking);
    if (fitted.isEmpty())
        return;

    juce::Graphics::ScopedSaveState saved (g);
    // Characters land on rounded positions and may reach slightly past the measured width, so the
    // area clips them. The saved state lifts the clip again on return.
    g.reduceClipRegion (area);
    drawTrackedText (g, fitted, area, justification, tracking);
}

void drawEyebrowLabel (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    g.setFont (makeBoldFont (14.5f));
    g.setColour (TavroPalette::muted.brighter (0.1f));
    // The label is neither shortened nor clipped, so the caller has to give an area wide enough
    // for it.
    drawTrackedText (g, text.toUpperCase(), area, juce::Justification (33), 1.6f);
}

void drawCardBackground (juce::Graphics& g, juce::Rectangle<float> area, bool raised)
{
    g.setColour (raised ? TavroPalette::raised : TavroPalette::surface);
    g.fillRoundedRectangle (area, 6.0f);

    g.setColour (TavroPalette::text.withAlpha (0.08f));
    const juce::Rectangle<float> edge { area.getX() + 0.5f, area.getY() + 0.5f,
                                        juce::jmax (0.0f, area.getWidth() - 1.0f),
                                        juce::jmax (0.0f, area.getHeight() - 1.0f) };
    g.drawRoundedRectangle (edge, 6.0f, 1.0f);
}

void drawArtwork (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area,
                  bool circular, float outlineWidth)
{
    if (image.isValid())
    {
        // The saved state ends with this block, so the clip and the opacity do not affect the
        // outline drawn later.
        juce::Graphics::ScopedSaveState saved (g);
        // An image is drawn at the current colour's opacity: a row's translucent stripe
        // painted before must not fade the picture.
        g.setOpacity (1.0f);
        juce::Path shape;

        if (circular)
            shape.addEllipse (area);
        else
            shape.addRoundedRectangle (area, 6.0f);

        g.reduceClipRegion (shape);
        // The image keeps its proportions and covers the whole area, and the clip cuts off the
        // excess: 200 by 100 drawn into 50 by 50 is scaled to 100 by 50 and loses 25 px on either
        // side.
        g.drawImage (image, area, juce::RectanglePlacement::fillDestination);
    }
    else
    {
        drawArtworkPlaceholder (g, area, circular);
    }

    if (outlineWidth > 0.0f)
    {
        g.setColour (TavroPalette::gold.withAlpha (0.35f));
        const auto ring = shrunkForStroke (area, outlineWidth * 0.5f);

        if (circular)
            g.drawEllipse (ring, outlineWidth);
        else
            g.drawRoundedRectangle (ring, 6.0f, outlineWidth);
    }
}

void drawArtworkPlaceholder (juce::Graphics& g, juce::Rectangle<float> area, bool circular)
{
    g.setColour (TavroPalette::raised);

    if (circular)
        g.fillEllipse (area);
    else
        g.fillRoundedRectangle (area, 6.0f);

    const float radius = 0.5f * juce::jmin (area.getWidth(), area.getHeight());
    // The line stays 1 px thick until the radius passes 50, that is, until the shorter side passes
    // 100 px.
    const float thickness = juce::jmax (0.02f * radius, 1.0f);
    const auto centre = area.getCentre();

    for (int i = 0; i < 3; ++i)
    {
        // The arcs have radii of 0.32, 0.5 and 0.68 of the radius, so 7.68, 12 and 16.32 px in a
        // 48 px square. Each starts further round but ends at the same angle, so the outer ones
        // are shorter in sweep, and their opacity falls from 0.34 to 0.22.
        const float arcRadius = (0.32f + 0.18f * (float) i) * radius;
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f,
                           (0.15f + 0.1f * (float) i) * juce::MathConstants<float>::pi, 4.8694687f, true);
        g.setColour (TavroPalette::gold.withAlpha (0.16f + 0.06f * (float) (3 - i)));
        g.strokePath (arc, juce::PathStrokeType (thickness));
    }

    const float dot = 0.12f * radius;
    g.setColour (TavroPalette::red.withAlpha (0.5f));
    g.fillEllipse (centre.x - dot * 0.5f, centre.y - dot * 0.5f, dot, dot);
}

juce::Colour trackSourceColour (TrackSource source)
{
    switch (source)
    {
        case TrackSource::catalogue:      return TavroPalette::gold;
        case TrackSource::importedDevice: return TavroPalette::teal;
        default:                          return TavroPalette::red;
    }
}

void drawTrackStateDot (juce::Graphics& g, juce::Rectangle<float> area, TrackSource source, bool available)
{
    const float left = area.getX() + (area.getWidth() - 6.0f) / 2.0f;
    const float top = area.getY() + (area.getHeight() - 6.0f) / 2.0f;

    if (available)
    {
        g.setColour (trackSourceColour (source).withAlpha (0.85f));
        g.fillEllipse (left, top, 6.0f, 6.0f);
    }
    else
    {
        g.setColour (TavroPalette::muted.withAlpha (0.5f));
        // A 5 px ellipse with a 1 px stroke covers the same 6 px as the filled dot, so the mark
        // keeps its size when availability changes.
        g.drawEllipse (left + 0.5f, top + 0.5f, 5.0f, 5.0f, 1.0f);
    }
}

juce::String formatClockTime (double seconds)
{
    // This test has to come before the conversion below, because turning NaN or infinity into an
    // integer is undefined.
    if (! std::isfinite (seconds) || seconds < 0.0)
        return "0:00";

    // Beyond the 64-bit range the count is capped; such lengths never come from audio.
    const auto s = seconds >= 9.0e18 ? (long long) 9'000'000'000'000'000'000LL : (long long) seconds;

    // Fractions were cut off, not rounded: 3725.9 becomes 3725 and gives "1:02:05", while 65 gives
    // "1:05".
    if (s >= 3600)
        return juce::String (s / 3600) + ":" + juce::String ((s % 3600) / 60).paddedLeft ('0', 2)
               + ":" + juce::String (s % 60).paddedLeft ('0', 2);

    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String formatTotalDuration (double seconds)
{
    // Zero counts as no music here, whereas formatClockTime shows it as "0:00".
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return "no music yet";

    const auto s = seconds >= 9.0e18 ? (long long) 9'000'000'000'000'000'000LL : (long long) seconds;
    const auto days = s / 86400;
    const auto hours = (s % 86400) / 3600;
    const auto minutes = (s % 3600) / 60;

    juce::StringArray parts;

    if (days > 0)
        parts.add (juce::String (days) + (days == 1 ? " day" : " days"));

    if (hours > 0)
        parts.add (juce::String (hours) + (hours == 1 ? " hour" : " hours"));

    // Minutes are left out once there is a full day: 93780 seconds give "1 day 2 hours" although 3
    // minutes remain, while 3660 give "1 hour 1 minute".
    if (minutes > 0 && days == 0)
        parts.add (juce::String (minutes) + (minutes == 1 ? " minute" : " minutes"));

    // The list is empty only for lengths above zero and below 60 seconds.
    return parts.isEmpty() ? juce::String ("under a minute") : parts.joinIntoString (" ");
}

} // namespace tavro::app::ui
