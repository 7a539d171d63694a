#pragma once

#include "core/playback/PlaybackSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace tavro::app
{
class AudioEngine;
class LibraryService;
class PlaybackController;
}

namespace tavro::app::ui
{

class StatRow;
class TavroButton;

// The Zuror Iza page: what the ordering engine decided, how this session behaved,
// what the audio side and the visualiser are doing, and on request the Tavro's order
// against shuffle over the whole library. It reads and never steers playback.
//
// The content scrolls vertically inside the page: at the window's smallest size the
// rows and the comparison button need more height than the page has. Where they fit,
// the content fills the page and nothing scrolls.
//
// The comparison runs on the message thread and blocks it while it runs (about a
// fifth of a second over 100,000 tracks). The services must outlive the page.
// Message thread only.
class TavroLabView final : public juce::Component, private juce::Timer
{
public:
    static constexpr int rowHeight = 24;
    static constexpr int algorithmRowCount = 14;
    static constexpr int sessionRowCount = 9;
    static constexpr int audioRowCount = 13;
    static constexpr int comparisonRowCount = 7;
    static constexpr int comparisonPasses = 8;
    static constexpr uint32_t comparisonSeed = 20260816;
    static constexpr int minimumComparisonTracks = 8;

    // The page's content for a content component of this size (its own origin).
    struct Layout
    {
        juce::Rectangle<int> title, introduction;
        juce::Rectangle<int> algorithmTitle, sessionTitle, audioTitle, comparisonTitle;
        std::vector<juce::Rectangle<int>> rows;   // all 43, in table order
        juce::Rectangle<int> button, hint;
    };
    static Layout layoutFor (int width, int height, bool comparisonShown);

    // The content height the layout needs down to the comparison button and the bottom
    // margin; the hint takes what remains below the button, up to its 40 px.
    static int requiredHeight();

    // The content's height in a page of this height: the page's own where the rows and
    // the button fit; otherwise, as the content scrolls anyway, tall enough for the hint's
    // 40 px too (kept after the comparison, so that nothing moves under the pointer).
    static int contentHeightFor (int pageHeight);

    TavroLabView (PlaybackController& controller, AudioEngine& audioEngine, LibraryService& library);
    ~TavroLabView() override;

    // Fills rows 1 to 36 from the controller's lab report, the engine's device, the
    // snapshot's analyser flag and features and the stored visualiser figures.
    void setPlaybackState (const PlaybackSnapshot& snapshot);

    // Stored for the next setPlaybackState; no repaint.
    void setVisualiserStats (double frameMs, int detail);

    // The library's ids against shuffle, 8 passes from the seed 20260816; with fewer
    // than 8 tracks nothing happens.
    void runComparison();

    bool isComparisonShown() const { return comparisonShown; }
    const std::vector<std::unique_ptr<StatRow>>& statRows() const { return rows; }
    TavroButton& getCompareButton() const { return *compareButton; }
    juce::Viewport& getViewport() const { return *viewport; }
    juce::Component& getContent() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class Content;

    void timerCallback() override;
    void visibilityChanged() override;
    void layoutContent();

    PlaybackController& controller;
    AudioEngine& audioEngine;
    LibraryService& library;
    std::unique_ptr<Content> content;
    std::unique_ptr<juce::Viewport> viewport;
    // Algorithm (14), this session (9), audio and visual (13), comparison (7).
    std::vector<std::unique_ptr<StatRow>> rows;
    std::unique_ptr<TavroButton> compareButton;
    double visualiserFrameMs = 0.0;
    int visualiserDetail = 2;
    bool comparisonShown = false;

    JUCE_DECLARE_NON_COPYABLE (TavroLabView)
};

} // namespace tavro::app::ui
