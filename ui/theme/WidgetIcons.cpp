/*
 * Builds icon shapes as paths in unit coordinates and draws them at any size. A caller picks a
 * shape with transportIconPath or resonateIconPath, and drawIconPath scales it into the target and
 * fills or strokes it. Whether a transport kind is filled comes separately from
 * isFilledTransportIcon, so a shape and its entry there must agree.
 */
#include "ui/theme/WidgetIcons.h"

namespace tavro::app::ui
{
namespace
{
// The first point opens a new sub-path, so successive polylines in one path are not joined to each
// other. The line is left open; an empty list adds nothing.
void addPolyline (juce::Path& path, std::initializer_list<juce::Point<float>> points)
{
    bool first = true;
    for (const auto& p : points)
    {
        if (first)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        first = false;
    }
}

// The part shared by the volume and muted icons. Both are stroked kinds, so the triangle and
// rectangle appear as outlines.
void addSpeaker (juce::Path& path)
{
    path.addTriangle (0.0f, 0.35f, 0.0f, 0.65f, 0.36f, 0.5f);
    path.addRectangle (0.0f, 0.35f, 0.2f, 0.3f);
    addPolyline (path, { { 0.42f, 0.2f }, { 0.42f, 0.8f } });
}
} // namespace

juce::Path transportIconPath (int kind)
{
    juce::Path path;
    switch (kind)
    {
        case TransportIcon::play:
            path.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 0.92f, 0.5f);
            break;
        case TransportIcon::pause:
            path.addRectangle (0.06f, 0.0f, 0.28f, 1.0f);
            path.addRectangle (0.58f, 0.0f, 0.28f, 1.0f);
            break;
        case TransportIcon::next:
            path.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 0.62f, 0.5f);
            path.addRectangle (0.72f, 0.0f, 0.16f, 1.0f);
            break;
        case TransportIcon::previous:
            path.addTriangle (0.88f, 0.0f, 0.88f, 1.0f, 0.26f, 0.5f);
            path.addRectangle (0.0f, 0.0f, 0.16f, 1.0f);
            break;
        case TransportIcon::enterFlow:
            addPolyline (path, { { 0.0f, 0.18f }, { 0.34f, 0.18f }, { 0.72f, 0.82f }, { 1.0f, 0.82f } });
            addPolyline (path, { { 0.0f, 0.82f }, { 0.34f, 0.82f }, { 0.52f, 0.52f } });
            addPolyline (path, { { 0.68f, 0.18f }, { 1.0f, 0.18f } });
            break;
        case TransportIcon::badge:
            // Angles are radians clockwise from the top. Running from 0.35 to 5.9 leaves a gap of
            // about 0.73 radians, centred at the top.
            path.addCentredArc (0.5f, 0.5f, 0.44f, 0.36f, 0.0f, 0.35f, 5.9f, true);
            break;
        case TransportIcon::expand:
            addPolyline (path, { { 0.0f, 0.32f }, { 0.0f, 0.0f }, { 0.32f, 0.0f } });
            addPolyline (path, { { 0.68f, 0.0f }, { 1.0f, 0.0f }, { 1.0f, 0.32f } });
            addPolyline (path, { { 1.0f, 0.68f }, { 1.0f, 1.0f }, { 0.68f, 1.0f } });
            addPolyline (path, { { 0.32f, 1.0f }, { 0.0f, 1.0f }, { 0.0f, 0.68f } });
            break;
        case TransportIcon::volume:
            addSpeaker (path);
            path.addCentredArc (0.36f, 0.5f, 0.3f, 0.34f, 0.0f, -0.9f, 0.9f, true);
            path.addCentredArc (0.36f, 0.5f, 0.46f, 0.5f, 0.0f, -0.9f, 0.9f, true);
            break;
        case TransportIcon::muted:
            addSpeaker (path);
            addPolyline (path, { { 0.56f, 0.28f }, { 0.94f, 0.72f } });
            addPolyline (path, { { 0.94f, 0.28f }, { 0.56f, 0.72f } });
            break;
        // The path stays empty for an unknown kind, which drawIconPath accepts and skips.
        default:
            break;
    }
    return path;
}

bool isFilledTransportIcon (int kind)
{
    // Relies on the solid kinds holding the consecutive values 0 to 3; renumbering them, or adding
    // a solid kind elsewhere, requires changing this test.
    return kind >= TransportIcon::play && kind <= TransportIcon::previous;
}

juce::Path resonateIconPath()
{
    juce::Path path;
    path.addEllipse (0.38f, 0.38f, 0.24f, 0.24f);
    // Both rings open at the top, the outer one wider: the gaps are about 1.18 and 1.98 radians.
    path.addCentredArc (0.5f, 0.5f, 0.34f, 0.34f, 0.0f, 0.6f, 5.7f, true);
    path.addCentredArc (0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 1.0f, 5.3f, true);
    return path;
}

void drawIconPath (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> area, juce::Colour colour,
                   bool filled, float strokeThickness)
{
    // Returning here also leaves the Graphics' current colour untouched.
    if (path.isEmpty())
        return;

    // The scale comes from the path's own bounds, not the unit square, so margins inside the
    // square vanish. The pause shape, 0.8 x 1, becomes 16.32 x 20.4 in an 18 x 20.4 area. Scaling
    // a copy before stroking keeps strokeThickness in target units whatever the icon's size.
    auto fitted = path;
    fitted.applyTransform (path.getTransformToScaleToFit (area, true, juce::Justification::centred));
    g.setColour (colour);
    if (filled)
        g.fillPath (fitted);
    else
        g.strokePath (fitted, juce::PathStrokeType (strokeThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace tavro::app::ui
