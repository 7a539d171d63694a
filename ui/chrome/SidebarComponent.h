#pragma once

#include "ui/chrome/NavigationTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace tavro::app::ui
{

// "Now Playing", "Flow", ... "Settings"; empty for any other value.
juce::String navigationLabel (NavigationTarget target);

// The navigation column at the left of the window: nine rows with icons, the
// device section, a scan status line and the listener's profile. It draws
// everything itself and knows no service; its owner sets what it shows and
// hears of clicks through onNavigate. Message thread only.
class SidebarComponent final : public juce::Component
{
public:
    // One row under "Devices".
    struct DeviceRow
    {
        juce::String name;
        juce::String subtitle;
        bool online = false;      // drawn in the text colour with a gold dot
        bool secondFlag = false;  // kept with the row, not drawn
    };

    // A row of the column: its bounds in the component and its entry.
    struct Row
    {
        juce::Rectangle<int> bounds;
        NavigationTarget target;
    };

    // Where everything goes in a sidebar of the size. The nine navigation rows are 40 px
    // high from y = 10; the "Devices" label sits at y = 390, the device rows below it
    // (48 px each) and "Revir Oduv" below them; the profile block takes the bottom 62 px
    // and the status line, when there is one, the 40 px above it.
    //
    // Nothing is drawn over anything else and "Revir Oduv" stays whole above the status
    // line and the profile down to the smallest window's sidebar (544 px high): where
    // the column is too short, device rows give way from the last, then the "Devices"
    // section as a whole (its label too, with "Revir Oduv" moving up into its place).
    struct Layout
    {
        std::vector<Row> rows;   // the navigation rows, "Devices" while it shows, "Revir Oduv"
        std::vector<juce::Rectangle<int>> deviceRows;   // the first device rows that fit
        juce::Rectangle<int> status;                    // the status text's box; empty without one
        juce::Rectangle<int> profile;
    };

    static Layout layoutFor (int width, int height, size_t deviceCount, bool withStatus);

    // The entry a click at the point selects: a navigation row or "Revir
    // Oduv"; nothing over the "Devices" label, a device row or empty space.
    static std::optional<NavigationTarget> targetAt (juce::Point<int> position, const Layout& layout);

    // The layout of what the sidebar shows now, at its size.
    Layout currentLayout() const;

    SidebarComponent();

    // Called with the entry of a clicked row, after it has been selected.
    std::function<void (NavigationTarget)> onNavigate;

    void setSelected (NavigationTarget target);
    void setCompact (bool shouldBeCompact);
    void setStatus (const juce::String& text);
    void setProfile (const juce::String& name, const juce::String& subtitle);
    void setDevices (std::vector<DeviceRow> rows);

    NavigationTarget selectedTarget() const { return selected; }
    std::optional<NavigationTarget> hoveredTarget() const { return hovered; }
    bool isCompact() const { return compact; }
    const juce::String& statusText() const { return status; }
    const juce::String& profileNameText() const { return profileName; }
    const juce::String& profileSubtitleText() const { return profileSubtitle; }
    const std::vector<DeviceRow>& deviceRows() const { return devices; }

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // The entry's icon, 14 px, centred in the box, in the colour.
    static void drawNavigationIcon (juce::Graphics& g, juce::Rectangle<float> box, NavigationTarget target,
                                    juce::Colour colour);

private:
    void paintDevices (juce::Graphics& g, const Layout& layout);
    void paintStatus (juce::Graphics& g, const Layout& layout);
    void paintProfile (juce::Graphics& g, const Layout& layout);

    NavigationTarget selected = NavigationTarget::NowPlaying;
    std::optional<NavigationTarget> hovered;
    bool compact = false;
    juce::String profileName { "Listener" };
    juce::String profileSubtitle;
    juce::String status;
    std::vector<DeviceRow> devices;
};

} // namespace tavro::app::ui
