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

    // The rows for a sidebar of the width with that many device rows: the
    // nine navigation rows 40 px high from y = 10, the "Devices" label at
    // y = 390 and "Revir Oduv" at y = 440 + 48 per device row.
    static std::vector<Row> layoutRows (int width, size_t deviceCount);

    // The entry a click at the point selects: a navigation row or "Revir
    // Oduv"; nothing over the "Devices" label, a device row or empty space.
    static std::optional<NavigationTarget> targetAt (juce::Point<int> position, int width, size_t deviceCount);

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
    void paintDevices (juce::Graphics& g);
    void paintStatus (juce::Graphics& g);
    void paintProfile (juce::Graphics& g);

    NavigationTarget selected = NavigationTarget::NowPlaying;
    std::optional<NavigationTarget> hovered;
    bool compact = false;
    juce::String profileName { "Listener" };
    juce::String profileSubtitle;
    juce::String status;
    std::vector<DeviceRow> devices;
};

} // namespace tavro::app::ui
