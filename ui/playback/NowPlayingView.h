#pragma once

#include "core/playback/PlaybackSnapshot.h"
#include "ui/playback/NowPlayingModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tavro::app
{
class LibraryService;
}

namespace tavro::app::ui
{

class ChipRow;
class LivingCurrentRenderer;
class SeekBar;
class TavroButton;
class TransportButton;

// The page that shows the current track around the Ruredo Vizaror: the flow
// row, the visual, title, artist and chips, the seek bar with clock times,
// the transport row and the action row. While the library is empty and
// nothing plays, a welcome card and "Add Music Folder" take the place of the
// texts and the actions.
//
// It holds only what the last snapshot told it and never talks to the
// playback controller: its owner hands it every snapshot and installs the
// callbacks. The library (the artwork source) must outlive the page.
// Message thread only.
class NowPlayingView final : public juce::Component
{
public:
    explicit NowPlayingView (LibraryService& library);
    ~NowPlayingView() override;

    NowPlayingView (const NowPlayingView&) = delete;
    NowPlayingView& operator= (const NowPlayingView&) = delete;

    // Each empty callback makes its control do nothing.
    std::function<void()> onPlayPause;
    std::function<void()> onNext;
    std::function<void()> onPrevious;
    std::function<void()> onEnterTavro;
    std::function<void()> onResonate;
    std::function<void()> onAddToPlaylist;
    std::function<void()> onShareToVerse;
    std::function<void()> onAddMusicFolder;
    std::function<void (double)> onSeek;   // fraction 0..1 of the track
    std::function<void()> onOpenVisual;

    void setPlaybackState (const PlaybackSnapshot& snapshot, bool reducedMotion);
    // What the Ruredo Vizaror draws, 0..5.
    void setVisualLayers (int layers);
    void setLibraryEmpty (bool empty);
    // Whether the window can be seen: the Ruredo Vizaror stops while it cannot.
    void setWindowShown (bool shown);

    const NowPlayingState& getState() const { return state; }
    bool isLibraryEmpty() const { return libraryEmpty; }

    // The layout of the page at its current size.
    NowPlayingLayout currentLayout() const;

    // The Ruredo Vizaror's figures that the lab page shows: the cost of its last drawn
    // frame in milliseconds and its current detail level (0 minimal, 1 reduced, 2 full).
    double visualFrameCostMs() const;
    int visualDetailLevel() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void repaintChangedTexts (const NowPlayingState& previous);
    void paintFlowRow (juce::Graphics& g, const NowPlayingLayout& layout) const;
    void paintWelcomeCard (juce::Graphics& g, const NowPlayingLayout& layout) const;

    LibraryService& library;
    std::unique_ptr<LivingCurrentRenderer> visual;
    std::unique_ptr<ChipRow> chipRow;
    std::unique_ptr<SeekBar> seekBar;
    std::unique_ptr<TransportButton> enterButton;
    std::unique_ptr<TransportButton> previousButton;
    std::unique_ptr<TransportButton> playPauseButton;
    std::unique_ptr<TransportButton> nextButton;
    std::unique_ptr<TransportButton> cycleBadge;
    std::unique_ptr<TavroButton> resonateButton;
    std::unique_ptr<TavroButton> addToPlaylistButton;
    std::unique_ptr<TavroButton> shareButton;
    std::unique_ptr<TavroButton> addFolderButton;

    NowPlayingState state;
    bool libraryEmpty = false;
};

} // namespace tavro::app::ui
