#pragma once

#include "ui/chrome/ProductArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace tavro::app::ui
{

// "MY TAVRO", "KORVANE DIDIR", "KORVANE VERSE"; empty for any other value.
juce::String productAreaLabel (ProductArea area);

// The 56 px band across the top of the window: the brand, three tabs, the
// search box, a status dot with a short text and the settings gear. It knows
// no service: its owner installs the callbacks and sets the tab and status.
// Message thread only.
class TitleBarComponent final : public juce::Component
{
public:
    // Where the search box, the status and the gear go in a bar of the size. The gear
    // sits at the right end, so the status text (this device's name) has all the room
    // between its dot and the gear.
    struct Layout
    {
        juce::Rectangle<int> searchBox;
        juce::Rectangle<int> settingsButton;
        juce::Point<float> statusDot;      // the dot's centre
        juce::Rectangle<int> statusText;
    };

    static Layout layoutFor (int width, int height);

    // A tab's bounds in a bar of the height, from the tab texts' measured
    // widths; empty for a value outside the three tabs.
    static juce::Rectangle<int> tabBounds (ProductArea area, int height);

    // The tab under the point, if any (the gaps between tabs belong to none).
    static std::optional<ProductArea> tabAt (juce::Point<int> position, int height);

    TitleBarComponent();
    ~TitleBarComponent() override;

    TitleBarComponent (const TitleBarComponent&) = delete;
    TitleBarComponent& operator= (const TitleBarComponent&) = delete;

    // A tab was clicked (also the one already highlighted).
    std::function<void (ProductArea)> onAreaSelected;

    // The search text changed: the box's whole text, untrimmed, once for
    // each edit, delivered from the message loop after the edit.
    std::function<void (juce::String)> onSearchChanged;

    // The gear was clicked.
    std::function<void()> onSettingsClicked;

    void setArea (ProductArea newArea);
    ProductArea currentArea() const { return area; }
    std::optional<ProductArea> hoveredTab() const { return hoveredArea; }

    // The text beside the dot; a non-zero state draws the dot gold, zero muted.
    void setStatus (const juce::String& text, int state);
    const juce::String& statusLabel() const { return statusText; }
    int statusDotState() const { return statusState; }

    // Gives the search box the keyboard focus.
    void focusSearch();

    juce::TextEditor& searchField() { return searchBox; }
    juce::Button& settingsGear() { return *settingsButton; }

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Whether the brand's icon has arrived (it is made off the message thread
    // so the window's first paint need not wait for it).
    bool hasLogo();

private:
    void drawBrand (juce::Graphics& g, juce::Rectangle<float> brandArea) const;

    ProductArea area = ProductArea::MyTavro;
    std::optional<ProductArea> hoveredArea;
    std::future<juce::Image> logoJob;
    juce::Image logo;
    juce::TextEditor searchBox;
    std::unique_ptr<juce::Button> settingsButton;
    juce::String statusText { "This PC" };
    int statusState = 1;
};

} // namespace tavro::app::ui
