#pragma once

#include "core/verse/VerseShare.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavro::app
{
class CatalogueGateway;
class VerseGateway;
}

namespace tavro::app::ui
{

// The Korvane Verse page: a header with the feed's size over a list of shares, one card
// each with a Listen and a Resonate button. It tells the gateway when the listener enters
// and leaves the page, and toggles resonance through it.
//
// The gateways are not owned and must outlive the page. Message thread only.
class VerseFeedView final : public juce::Component, public juce::ListBoxModel
{
public:
    VerseFeedView (VerseGateway& gateway, CatalogueGateway& catalogue);
    ~VerseFeedView() override;

    VerseFeedView (const VerseFeedView&) = delete;
    VerseFeedView& operator= (const VerseFeedView&) = delete;

    // A playable share's Listen; an empty one does nothing.
    std::function<void (const VerseShare&)> onListen;
    // The owner's sign-in notice; the page itself never calls it.
    std::function<void()> onSignIn;

    // Reads the feed again.
    void refresh();

    // Calls onListen for a valid row that can be played (from the catalogue or the
    // listener's own copy); otherwise nothing.
    void listen (int row);

    // Asks the gateway to flip the row's resonance; only when it stored the change does
    // the row change (its flag and count, never below 0).
    void toggleResonate (int row);

    const std::vector<VerseShare>& shares() const { return rows; }
    juce::ListBox& listBox() const { return *list; }

    // ---- geometry, shared by the painting, the clicks and the tests --------------------------
    static constexpr int headerHeight = 72;
    static constexpr int rowHeight = 88;

    // Which part of a row a click at x (in the row's own coordinates) falls on, in a
    // row of that width: the row width is the list's less a visible scroll bar.
    enum class Zone
    {
        none,
        listen,
        resonate
    };
    static Zone zoneAt (int x, int rowWidth);

    struct RowLayout
    {
        juce::Rectangle<int> card, text, title, credit, counts, listenButton, resonateButton;
    };
    static RowLayout layoutRow (int width, int height);

    static bool isPlayable (const VerseShare& share);

    // ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

private:
    bool isValidRow (int row) const { return row >= 0 && (size_t) row < rows.size(); }

    VerseGateway& gateway;
    CatalogueGateway& catalogue;
    std::unique_ptr<juce::ListBox> list;
    std::vector<VerseShare> rows;
};

} // namespace tavro::app::ui
