#pragma once

#include "core/playback/PlaybackSnapshot.h"
#include "ui/playback/TransportBarModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavro::app
{
class LibraryService;
}

namespace tavro::app::ui
{

class LivingCurrentRenderer;
class TavroButton;
class TransportButton;
class VolumeSlider;
class WaveformComponent;

// The strip along the bottom of the window: the current track's artwork,
// title and artist with its resonate mark, the waveform strip with the clock
// times, an optional small Ruredo Vizaror, mute and volume, the "Ruredo
// Vizaror" toggle and the expand button. Play, pause and skipping live on the
// Now Playing page and the keyboard.
//
// Its owner hands it every snapshot and the current track's peaks and
// installs the callbacks. The library (the artwork source) must outlive the
// bar. Message thread only.
class TransportBar final : public juce::Component
{
public:
    explicit TransportBar (LibraryService& library);
    ~TransportBar() override;

    TransportBar (const TransportBar&) = delete;
    TransportBar& operator= (const TransportBar&) = delete;

    // Each empty callback does nothing.
    std::function<void()> onResonate;              // a click on the resonate mark
    std::function<void()> onToggleMute;
    std::function<void (float)> onVolumeChanged;   // 0..1
    std::function<void (double)> onSeek;           // fraction 0..1 of the track
    std::function<void()> onLivingCurrentToggled;  // after the toggle changed the compact visual
    std::function<void()> onExpandVisual;

    void setPlaybackState (const PlaybackSnapshot& snapshot, bool reducedMotion);
    void setWaveformPeaks (std::vector<float> peaks);
    // Whether the window can be seen: the compact Ruredo Vizaror stops while it cannot.
    void setWindowShown (bool shown);

    const TransportBarState& getState() const { return state; }
    bool isCompactVisualShown() const;
    bool isResonateMarkHovered() const { return markHovered; }

    // The layout of the bar at its current size.
    TransportBarLayout currentLayout() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    void toggleCompactVisual();
    void repaintChangedParts (const TransportBarState& previous, const juce::Image& previousArtwork);
    void setMarkHovered (bool hovered);
    void paintResonateMark (juce::Graphics& g, juce::Rectangle<int> box) const;

    LibraryService& library;
    std::unique_ptr<LivingCurrentRenderer> visual;
    std::unique_ptr<WaveformComponent> waveform;
    std::unique_ptr<VolumeSlider> volumeSlider;
    std::unique_ptr<TransportButton> muteButton;
    std::unique_ptr<TransportButton> expandButton;
    std::unique_ptr<TavroButton> livingCurrentButton;

    TransportBarState state;
    juce::Image artwork;
    bool markHovered = false;
};

} // namespace tavro::app::ui
