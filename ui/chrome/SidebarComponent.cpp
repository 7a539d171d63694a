/*
 * Computes the column's geometry as plain data and then paints or hit-tests against it. Both paint
 * and the mouse handlers take a fresh Layout from currentLayout, so a click is judged by the same
 * rectangles that are drawn, and no geometry is cached that a setter would have to refresh. The
 * setters store their values and ask for a repaint. A click goes from mouseUp through targetAt to
 * setSelected and then out through onNavigate. The selected and hovered entries are the state that
 * the mouse handlers share with paint.
 */
#include "ui/chrome/SidebarComponent.h"

#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{
namespace
{
constexpr int rowHeight = 40;
constexpr int firstRowY = 10;
constexpr int devicesLabelY = 390;
// 390 + 40 = 430, directly under the label.
constexpr int firstDeviceY = devicesLabelY + rowHeight;
constexpr int deviceRowHeight = 48;
constexpr int revirOduvFirstY = 440;
constexpr int profileBlockHeight = 62;
constexpr int statusBandHeight = 40;

const std::vector<NavigationTarget>& navigationRows()
{
    // The order here is the order from top to bottom: layoutFor places entry k at y = 10 + 40 * k,
    // so the ninth row covers 330 to 370 and ends 20 px above the "Devices" label. A tenth row
    // would run into that label.
    static const std::vector<NavigationTarget> rows {
        NavigationTarget::NowPlaying, NavigationTarget::Flow,      NavigationTarget::Library,
        NavigationTarget::Albums,     NavigationTarget::Artists,   NavigationTarget::Tracks,
        NavigationTarget::Playlists,  NavigationTarget::RecentlyAdded, NavigationTarget::Resonated
    };
    return rows;
}

bool isNavigationRow (NavigationTarget target)
{
    // Relies on the enumerators from NowPlaying (0) to Resonated (8) being contiguous and holding
    // just the rows with icons. A new entry numbered outside that range would be painted as a
    // section label, even if navigationRows lists it.
    const auto value = (int) target;
    return value >= (int) NavigationTarget::NowPlaying && value <= (int) NavigationTarget::Resonated;
}

juce::Colour hairlineColour()
{
    return TavroPalette::text.withAlpha (0.08f);
}

juce::Colour secondaryTextColour()
{
    return TavroPalette::muted.brighter (0.1f);
}
} // namespace

juce::String navigationLabel (NavigationTarget target)
{
    switch (target)
    {
        case NavigationTarget::NowPlaying:    return "Now Playing";
        case NavigationTarget::Flow:          return "Flow";
        case NavigationTarget::Library:       return "Library";
        case NavigationTarget::Albums:        return "Albums";
        case NavigationTarget::Artists:       return "Artists";
        case NavigationTarget::Tracks:        return "Tracks";
        case NavigationTarget::Playlists:     return "Playlists";
        case NavigationTarget::RecentlyAdded: return "Recently Added";
        case NavigationTarget::Resonated:     return "Resonated";
        case NavigationTarget::Devices:       return "Devices";
        case NavigationTarget::RevirOduv:     return "Revir Oduv";
        case NavigationTarget::Settings:      return "Settings";
        // An enumerator without a case ends here, and its row is then drawn with no text.
        default:                              return {};
    }
}

SidebarComponent::Layout SidebarComponent::layoutFor (int width, int height, size_t deviceCount, bool withStatus)
{
    // Negative sizes count as zero, so the subtractions below start from a valid range.
    width = juce::jmax (0, width);
    height = juce::jmax (0, height);

    Layout layout;
    const auto& entries = navigationRows();
    // Two more than the navigation rows: the "Devices" label and "Revir Oduv".
    layout.rows.reserve (entries.size() + 2);

    for (size_t k = 0; k < entries.size(); ++k)
        layout.rows.push_back ({ { 0, firstRowY + rowHeight * (int) k, width, rowHeight }, entries[k] });

    // In a column shorter than 62 px the block takes the whole height and starts at 0, never above
    // it.
    const int profileTop = height - juce::jmin (height, profileBlockHeight);
    layout.profile = { 0, profileTop, width, height - profileTop };

    // The status line's band lies just above the profile block.
    const int statusBand = juce::jmin (profileTop, statusBandHeight);
    const int statusTop = profileTop - statusBand;

    // "Revir Oduv" has to end above this.
    const auto floorFor = [&] (bool statusShown) { return statusShown ? statusTop : profileTop; };
    // "Revir Oduv" starts 10 px below the last device row: with two rows, they end at 430 + 96 =
    // 526, it starts at 440 + 96 = 536 and ends at 576.
    const auto revirOduvBottom = [] (int rowsShown) { return revirOduvFirstY + deviceRowHeight * rowsShown + rowHeight; };

    bool statusShown = withStatus;
    // The cap is applied while the count is still a size_t, so neither the cast nor the
    // multiplication by the row height can overflow an int.
    int rowsShown = (int) juce::jmin (deviceCount, (size_t) 1000);
    // Drops rows from the end until "Revir Oduv" fits. At a height of 700 the profile starts at
    // 638 and the status band at 598: three devices need 624, so all three stay without a status
    // line, but with one only two do (576).
    while (rowsShown > 0 && revirOduvBottom (rowsShown) > floorFor (statusShown))
        --rowsShown;

    // Device rows all gone, or no room for "Revir Oduv" below the label: the section goes,
    // and "Revir Oduv" takes the label's place.
    const bool sectionShown = (rowsShown > 0 || deviceCount == 0) && revirOduvBottom (rowsShown) <= floorFor (statusShown);
    // At a height of 544 with a status line the floor is 442, less than the 480 needed even
    // without device rows, so "Revir Oduv" moves up to 390 and ends at 430.
    const int revirOduvY = sectionShown ? revirOduvFirstY + deviceRowHeight * rowsShown : devicesLabelY;

    // Shorter than any window makes it: the status line gives way before "Revir Oduv" does.
    if (statusShown && revirOduvY + rowHeight > statusTop)
        statusShown = false;

    if (sectionShown)
    {
        // Pushed after the navigation rows and before "Revir Oduv", so the list stays in order
        // from top to bottom.
        layout.rows.push_back ({ { 0, devicesLabelY, width, rowHeight }, NavigationTarget::Devices });
        for (int i = 0; i < rowsShown; ++i)
            layout.deviceRows.push_back ({ 0, firstDeviceY + deviceRowHeight * i, width, deviceRowHeight });
    }

    layout.rows.push_back ({ { 0, revirOduvY, width, rowHeight }, NavigationTarget::RevirOduv });

    // The text box is inset 18 px at the sides and 4 px above and below, which leaves 32 px of the
    // full band for the text. Otherwise the rectangle stays empty, and paintStatus takes that as
    // nothing to draw.
    if (statusShown)
        layout.status = { 18, statusTop + 4, juce::jmax (0, width - 36), juce::jmax (0, statusBand - 8) };

    return layout;
}

std::optional<NavigationTarget> SidebarComponent::targetAt (juce::Point<int> position, const Layout& layout)
{
    // The label is skipped, not treated as a hit, so a point on it falls through to the empty
    // result like any other gap.
    for (const auto& row : layout.rows)
        if (row.target != NavigationTarget::Devices && row.bounds.contains (position))
            return row.target;

    return std::nullopt;
}

SidebarComponent::Layout SidebarComponent::currentLayout() const
{
    // The status band is reserved only when its text will be painted, so a compact sidebar or an
    // empty text leaves that space to the device rows. Device rows are still counted when compact,
    // although paint leaves them blank, so "Revir Oduv" does not move up for them.
    return layoutFor (getWidth(), getHeight(), devices.size(), ! compact && status.isNotEmpty());
}

SidebarComponent::SidebarComponent()
{
    // An opaque component promises to cover its whole bounds, because what lies behind it is not
    // drawn first. The fillAll at the start of paint keeps that promise and has to stay.
    setOpaque (true);
}

void SidebarComponent::setSelected (NavigationTarget target)
{
    // Does not call onNavigate, so the owner can set the entry from inside that callback without a
    // loop. An entry without an icon row, such as Settings, leaves no row highlighted.
    if (selected == target)
        return;

    selected = target;
    repaint();
}

void SidebarComponent::setCompact (bool shouldBeCompact)
{
    if (compact == shouldBeCompact)
        return;

    compact = shouldBeCompact;
    repaint();
}

void SidebarComponent::setStatus (const juce::String& text)
{
    if (status == text)
        return;

    status = text;
    repaint();
}

void SidebarComponent::setProfile (const juce::String& name, const juce::String& subtitle)
{
    profileName = name;
    profileSubtitle = subtitle;
    repaint();
}

void SidebarComponent::setDevices (std::vector<DeviceRow> rows)
{
    // Takes over the whole list; row i here is drawn in the layout's device rectangle i, so the
    // order given is the order shown, and the last ones are the first to be dropped.
    devices = std::move (rows);
    repaint();
}

void SidebarComponent::mouseMove (const juce::MouseEvent& event)
{
    const auto target = targetAt (event.getPosition(), currentLayout());

    // The mouse moves far more often than it changes rows; without this test each move would
    // repaint the column.
    if (target == hovered)
        return;

    hovered = target;
    setMouseCursor (target.has_value() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void SidebarComponent::mouseExit (const juce::MouseEvent&)
{
    if (! hovered.has_value())
        return;

    hovered.reset();
    repaint();
}

void SidebarComponent::mouseUp (const juce::MouseEvent& event)
{
    // The place of the release decides, not that of the press: dragging off a row before letting
    // go selects nothing there, and a release outside the component hits no row.
    const auto target = targetAt (event.getPosition(), currentLayout());

    if (! target.has_value())
        return;

    // Selected before the callback, so selectedTarget() already gives the new entry inside it. A
    // click on the entry already selected still reaches onNavigate.
    setSelected (*target);

    if (onNavigate)
        onNavigate (*target);
}

void SidebarComponent::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    g.fillAll (TavroPalette::background);
    g.setColour (hairlineColour());
    g.fillRect (width - 1, 0, 1, height);

    const auto layout = currentLayout();
    for (const auto& row : layout.rows)
    {
        const int x = row.bounds.getX(), y = row.bounds.getY();
        const int w = row.bounds.getWidth(), h = row.bounds.getHeight();

        // "Devices" and "Revir Oduv" are drawn as plain labels, with no icon, highlight or hover
        // effect, also when "Revir Oduv" is the selected entry.
        if (! isNavigationRow (row.target))
        {
            drawEyebrowLabel (g, { x + 16, y, juce::jmax (0, w - 32), h }, navigationLabel (row.target));
            continue;
        }

        const bool isSelected = row.target == selected;
        // An empty optional equals no entry, so nothing is highlighted when the mouse is over no
        // row.
        const bool isHovered = hovered == row.target;
        const juce::Rectangle<float> highlight ((float) x + 8.0f, (float) y + 2.0f,
                                                (float) juce::jmax (0, w - 16), (float) juce::jmax (0, h - 4));

        // Selection wins over hover. The red bar at the left edge is drawn after the tint so that
        // it lies on top.
        if (isSelected)
        {
            g.setColour (TavroPalette::red.withAlpha (0.14f));
            g.fillRoundedRectangle (highlight, 4.0f);
            g.setColour (TavroPalette::red);
            g.fillRoundedRectangle ((float) x + 8.0f, (float) y + 6.0f, 2.0f, (float) juce::jmax (0, h - 12), 1.0f);
        }
        else if (isHovered)
        {
            g.setColour (TavroPalette::raised.brighter (0.12f).withAlpha (0.5f));
            g.fillRoundedRectangle (highlight, 4.0f);
        }

        const auto colour = isSelected ? TavroPalette::text
                          : isHovered  ? TavroPalette::text.withAlpha (0.85f)
                                       : TavroPalette::muted;
        const int inner = juce::jmax (0, w - 36);
        // The icon is centred in a slot of at most 18 px that starts at 18: in a wide row it
        // begins at x = 18 + (18 - 14) / 2 = 20. The slot shrinks with the row.
        const int box = juce::jmin (inner, 18);
        drawNavigationIcon (g, { (float) x + 18.0f + (float) (box - 14) / 2.0f, (float) y + (float) (h - 14) / 2.0f,
                                 14.0f, 14.0f },
                            row.target, colour);

        if (! compact)
        {
            // Limiting the gap to what is left keeps the text width from going negative. In a row
            // 240 px wide, inner is 204, the text starts at 46 and is 176 px wide.
            const int gap = juce::jmin (inner - box, 10);
            g.setFont (makeFont (FontRole::ui, 16.0f, isSelected ? juce::Font::bold : juce::Font::plain));
            g.setColour (colour);
            g.drawText (navigationLabel (row.target), x + 18 + box + gap, y, inner - box - gap, h,
                        juce::Justification::centredLeft, true);
        }
    }

    if (! compact)
    {
        paintDevices (g, layout);
        paintStatus (g, layout);
    }

    paintProfile (g, layout);
}

void SidebarComponent::paintDevices (juce::Graphics& g, const Layout& layout)
{
    const int width = getWidth();
    // The text starts at 18 and so ends at width - 32, clear of the online dot, whose left edge is
    // at width - 26.5.
    const int textWidth = juce::jmax (0, width - 50);

    // The layout may hold fewer rows than there are devices, so both sizes bound the loop.
    for (size_t i = 0; i < layout.deviceRows.size() && i < devices.size(); ++i)
    {
        const auto& device = devices[i];
        const int y = layout.deviceRows[i].getY();

        g.setFont (makeFont (FontRole::ui, 15.0f));
        g.setColour (device.online ? TavroPalette::text : secondaryTextColour());
        g.drawText (device.name, 18, y, textWidth, 20, juce::Justification::centredLeft, true);

        g.setFont (makeFont (FontRole::ui, 14.5f));
        g.setColour (secondaryTextColour());
        g.drawText (device.subtitle, 18, y + 20, textWidth, 28, juce::Justification::topLeft, true);

        if (device.online)
        {
            // Keeps the dot inside a very narrow column: at 37 px it is centred at 13, and below
            // that it stays at 12.
            const float centreX = width < 37 ? 12.0f : (float) (width - 24);
            g.setColour (TavroPalette::gold);
            g.fillEllipse (centreX - 2.5f, (float) (y + 24) - 2.5f, 5.0f, 5.0f);
        }
    }
}

void SidebarComponent::paintStatus (juce::Graphics& g, const Layout& layout)
{
    // The box is also empty when the column is too short for a status line, although there is a
    // text.
    if (status.isEmpty() || layout.status.isEmpty())
        return;

    g.setFont (makeFont (FontRole::ui, 14.5f));
    g.setColour (TavroPalette::gold.withAlpha (0.9f));
    g.drawFittedText (status, layout.status, juce::Justification::bottomLeft, 2);
}

void SidebarComponent::paintProfile (juce::Graphics& g, const Layout& layout)
{
    const int width = getWidth();
    const int blockHeight = layout.profile.getHeight();
    const int top = layout.profile.getY();

    g.setColour (hairlineColour());
    g.fillRect (0, top, width, 1);

    // 14 px of margin on each side; d, box and l are clamped so that a tiny sidebar gives empty
    // text boxes rather than negative ones.
    const int d = juce::jmax (0, width - 28);
    const int box = juce::jmin (d, 30);
    const int l = juce::jmax (0, blockHeight - 16);
    const juce::Rectangle<float> avatar (14.0f + (float) (box - 26) / 2.0f, (float) (top + 8) + (float) (l - 26) / 2.0f,
                                         26.0f, 26.0f);

    g.setColour (TavroPalette::raised);
    g.fillEllipse (avatar);
    g.setColour (TavroPalette::red.withAlpha (0.7f));
    // Inset by half a pixel, with a diameter of 25 instead of 26, so the outline follows the rim
    // of the filled disc.
    g.drawEllipse (avatar.getX() + 0.5f, avatar.getY() + 0.5f, 25.0f, 25.0f, 1.2f);

    g.setFont (makeFont (FontRole::display, 16.0f));
    g.setColour (TavroPalette::text);
    // An empty name has an empty first letter, so the disc is then drawn blank.
    g.drawText (profileName.substring (0, 1).toUpperCase(), avatar.toNearestInt(), juce::Justification::centred, false);

    if (compact)
        return;

    // Same scheme as the navigation rows: at a width of 240, d is 212, the text starts at 30 + 10
    // + 14 = 54 and is 172 px wide, ending 14 px from the edge.
    const int gap = juce::jmin (d - box, 10);
    const int left = box + gap + 14;
    const int textWidth = d - box - gap;
    const int nameHeight = juce::jmin (l, 22);

    // The name uses the text colour still set from the initial; a colour change in between would
    // alter it too.
    g.setFont (makeFont (FontRole::ui, 16.0f, juce::Font::bold));
    g.drawText (profileName, left, top + 8, textWidth, nameHeight, juce::Justification::centredLeft, true);

    g.setFont (makeFont (FontRole::mono, 13.0f));
    g.setColour (secondaryTextColour());
    g.drawText (profileSubtitle, left, top + 8 + nameHeight, textWidth, l - nameHeight,
                juce::Justification::topLeft, true);
}

void SidebarComponent::drawNavigationIcon (juce::Graphics& g, juce::Rectangle<float> box, NavigationTarget target,
                                           juce::Colour colour)
{
    // Offsets and most sizes below are shares of s, measured from the centre, while most stroke
    // widths are fixed in pixels and do not grow with the box.
    const float s = juce::jmin (box.getWidth(), box.getHeight());
    const float cx = box.getCentreX();
    const float cy = box.getCentreY();
    g.setColour (colour);

    const auto ring = [&] (float diameter, float thickness)
    {
        g.drawEllipse (cx - diameter / 2.0f, cy - diameter / 2.0f, diameter, diameter, thickness);
    };
    const auto centreDot = [&]
    {
        const float diameter = 0.14f * s;
        g.fillEllipse (cx - diameter / 2.0f, cy - diameter / 2.0f, diameter, diameter);
    };
    const auto line = [&] (float x2, float y2)
    {
        g.drawLine (cx, cy, x2, y2, 1.3f);
    };
    const auto listBars = [&] (float left, float barWidth, bool bullets)
    {
        for (const float barY : { cy - 0.22f * s, cy, cy + 0.22f * s })
        {
            g.fillRect (left, barY - 0.7f, barWidth, 1.4f);

            if (bullets)
                g.fillEllipse (cx - 0.28f * s - 1.3f, barY - 1.3f, 2.6f, 2.6f);
        }
    };

    switch (target)
    {
        case NavigationTarget::NowPlaying:
        {
            const float offsets[] = { -0.28f, 0.0f, 0.28f };
            const float heights[] = { 0.65f, 0.9f, 0.4f };

            for (int i = 0; i < 3; ++i)
                g.fillRect (cx + offsets[i] * s - 0.8f, cy - heights[i] * s / 2.0f, 1.6f, heights[i] * s);
            break;
        }
        case NavigationTarget::Flow:
        {
            juce::Path curve;
            curve.startNewSubPath (box.getX(), cy);
            // The two control points lie on opposite sides of the middle line, which bends the
            // curve into one wave across the full width of the box.
            curve.cubicTo (cx - 0.2f * s, cy - 0.3f * s, cx + 0.2f * s, cy + 0.3f * s, box.getRight(), cy);
            g.strokePath (curve, juce::PathStrokeType (1.3f));
            break;
        }
        case NavigationTarget::Library:
        case NavigationTarget::Tracks:
            listBars (cx - 0.36f * s, 0.72f * s, false);
            break;
        case NavigationTarget::Albums:
            ring (0.66f * s, 1.3f);
            centreDot();
            break;
        case NavigationTarget::Artists:
        {
            const float head = 0.34f * s;
            g.drawEllipse (cx - head / 2.0f, cy - 0.16f * s - head / 2.0f, head, head, 1.3f);
            juce::Path shoulders;
            // Angles run clockwise from the top, so 2.51 radians to each side (144 degrees) leaves
            // the ellipse open at the bottom. Its top, at 0.08 s below the centre, lies just under
            // the head, which ends at 0.01 s.
            shoulders.addCentredArc (cx, cy + 0.36f * s, 0.34f * s, 0.28f * s, 0.0f, -2.5132741f, 2.5132741f, true);
            g.strokePath (shoulders, juce::PathStrokeType (1.3f));
            break;
        }
        case NavigationTarget::Playlists:
            listBars (cx - 0.15f * s, 0.5f * s, true);
            break;
        case NavigationTarget::RecentlyAdded:
            ring (0.66f * s, 1.3f);
            // The two hands of a clock, one to twelve and one to three.
            line (cx, cy - 0.22f * s);
            line (cx + 0.18f * s, cy);
            break;
        case NavigationTarget::Resonated:
        {
            for (const float radius : { 0.2f * s, 0.4f * s })
            {
                juce::Path arc;
                // From 0.6 to 5.7 radians clockwise from the top, which leaves a gap of about 68
                // degrees, nearly centred at the top.
                arc.addCentredArc (cx, cy, radius, radius, 0.0f, 0.6f, 5.7f, true);
                g.strokePath (arc, juce::PathStrokeType (1.1f));
            }
            centreDot();
            break;
        }
        // Devices, Revir Oduv and Settings have no icon.
        default:
            break;
    }
}

} // namespace tavro::app::ui
