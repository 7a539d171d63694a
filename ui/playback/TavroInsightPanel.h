#pragma once

#include "core/playback/PlaybackSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tavro::app::ui
{

class StatRow;

// The right column's small card under the queue: the journey's numbers from the
// snapshot's flow summary, a momentum spiral turning with the flow's direction, and
// the link that opens the Zuror Iza page. Fed only by playback snapshots. Message
// thread only.
class TavroInsightPanel final : public juce::Component
{
public:
    static constexpr int headerHeight = 38;
    static constexpr int footerHeight = 32;
    static constexpr int rowHeight = 24;

    // The lab link was clicked (released inside it); empty does nothing.
    std::function<void()> onOpenLab;

    // The five values a snapshot gives. The repeats colour is set only in Tavro
    // playback: outside it the row keeps the colour it had.
    struct Values
    {
        juce::String cycle, tracksPlayed, unique, repeats, averageReturn;
        std::optional<juce::Colour> repeatsColour;
        bool inTavro = false;
        double momentum = 0.0;
        int direction = 1;
    };
    static Values valuesFor (const PlaybackSnapshot& snapshot);

    // The card's regions for its size (never negative).
    struct Layout
    {
        juce::Rectangle<int> header, footer, content, spiral, rowsColumn, labLink;
        std::array<juce::Rectangle<int>, 5> rows;
    };
    static Layout layoutFor (juce::Rectangle<int> bounds);

    // The spiral in the box: 2.6 turns from the centre out, clockwise on screen for a
    // direction of 0 or more, its radius growing as t^(momentum * 0.9 + 0.5).
    static void drawMomentumSpiral (juce::Graphics& g, juce::Rectangle<float> box, double momentum, int direction,
                                    bool inTavro);

    TavroInsightPanel();
    ~TavroInsightPanel() override;

    // Called for every snapshot.
    void setPlaybackState (const PlaybackSnapshot& snapshot);

    juce::Rectangle<int> labLinkBounds() const { return layoutFor (getLocalBounds()).labLink; }
    bool isLinkHovered() const { return linkHovered; }

    // The rows in the order Cycle, Tracks Played, Unique, Repeats This Cycle, Average Return.
    const std::array<std::unique_ptr<StatRow>, 5>& statRows() const { return rows; }

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::array<std::unique_ptr<StatRow>, 5> rows;
    double momentum = 0.0;
    int direction = 1;
    bool inTavro = false;
    bool linkHovered = false;

    JUCE_DECLARE_NON_COPYABLE (TavroInsightPanel)
};

} // namespace tavro::app::ui
