#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace tavro::app::ui
{

// The transport bar's strip: the current track's peak envelope as thin bars,
// the played part in red, a gold playhead, and a click or drag turned into a
// seek request. Until the analysis has run there are no peaks and the strip
// shows a flat line. Message thread only.
class WaveformComponent final : public juce::Component
{
public:
    WaveformComponent();
    ~WaveformComponent() override;

    WaveformComponent (const WaveformComponent&) = delete;
    WaveformComponent& operator= (const WaveformComponent&) = delete;

    // A seek request, as a fraction 0..1 of the track; empty does nothing.
    std::function<void (double)> onSeek;

    // Replaces the envelope unless it holds the same values (a NaN never
    // equals anything); true when it did and asked for a repaint.
    bool setPeaks (std::vector<float> newPeaks);

    // Stores the position and length in seconds; true when the played pixel
    // column moved and it asked for a repaint.
    bool setPosition (double newPositionSeconds, double newLengthSeconds);

    // The event's x as a fraction of the width, clamped to 0..1, as on the
    // page's seek bar.
    double fractionAt (const juce::MouseEvent& event) const;

    const std::vector<float>& getPeaks() const { return peaks; }
    bool isHovered() const { return hovered; }

    // The geometry, shared by paint and the tests.
    // The played part 0..1; 0 without a length. A position or length that is
    // not finite counts as 0.
    static double playedFraction (double positionSeconds, double lengthSeconds);
    // The played pixel column, or -1 without a length.
    static int playedColumn (double positionSeconds, double lengthSeconds, int width);
    // One bar per 2 px, at least one.
    static int barCount (float width);
    // The envelope value bar i of bars samples.
    static std::size_t peakIndexForBar (int bar, int bars, std::size_t peakCount);
    // The drawn height of a peak as a fraction of the largest bar: 0.02..1,
    // 0.02 for a value that is not a number.
    static float barLevel (float peak);

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    std::vector<float> peaks;
    double position = 0.0;
    double length = 0.0;
    bool hovered = false;
};

} // namespace tavro::app::ui
