/*
 * Each playback snapshot is reduced to a plain state, pushed into the child widgets, and compared
 * with the state before it so that only the changed parts of the bar are painted again. User input
 * goes the other way, out through the owner's callbacks: mute, volume, seek and resonate change
 * nothing here, and the bar shows their effect once a later snapshot carries it. The compact
 * visual is the exception, as its toggle is handled inside the bar. Painting, child placement and
 * hit tests all take their rectangles from the same layout call, so they agree at any size.
 */
#include "ui/playback/TransportBar.h"

#include "core/library/LibraryService.h"
#include "ui/playback/LivingCurrentRenderer.h"
#include "ui/playback/PlaybackTexts.h"
#include "ui/playback/WaveformComponent.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroTheme.h"
#include "ui/theme/TransportButton.h"
#include "ui/theme/VolumeSlider.h"
#include "ui/theme/WidgetIcons.h"

namespace tavro::app::ui
{
namespace
{
// The bar's resonate mark around its centre: a disc inside two open rings.
juce::Path resonateMarkPath (juce::Point<float> centre)
{
    // The final true starts each arc as a new sub-path; without it a straight line would join the
    // disc to the rings. JUCE measures arc angles clockwise from the top, so 0.6 to 5.7 and 1.0 to
    // 5.3 radians leave both rings open at the top, the outer one wider.
    juce::Path path;
    path.addEllipse (centre.x - 2.56f, centre.y - 2.56f, 5.12f, 5.12f);
    path.addCentredArc (centre.x, centre.y, 5.44f, 5.44f, 0.0f, 0.6f, 5.7f, true);
    path.addCentredArc (centre.x, centre.y, 8.0f, 8.0f, 0.0f, 1.0f, 5.3f, true);
    return path;
}
} // namespace

// Each forwarding lambda holds only the bar and calls its callback when set.
TransportBar::TransportBar (LibraryService& libraryToUse)
    : library (libraryToUse)
{
    // An opaque component promises to cover its whole area, so JUCE does not paint what lies
    // behind it. The fillAll in paint keeps that promise and has to stay.
    setOpaque (true);

    // Added without being made visible, so the bar starts with the compact visual off.
    visual = std::make_unique<LivingCurrentRenderer> (LivingCurrentRenderer::compact);
    addChildComponent (*visual);

    waveform = std::make_unique<WaveformComponent>();
    waveform->onSeek = [this] (double fraction) { if (onSeek) onSeek (fraction); };
    addAndMakeVisible (*waveform);

    volumeSlider = std::make_unique<VolumeSlider>();
    volumeSlider->onChange = [this] (float value) { if (onVolumeChanged) onVolumeChanged (value); };
    addAndMakeVisible (*volumeSlider);

    muteButton = std::make_unique<TransportButton> (TransportIcon::volume, false);
    muteButton->onClick = [this] { if (onToggleMute) onToggleMute(); };
    addAndMakeVisible (*muteButton);

    expandButton = std::make_unique<TransportButton> (TransportIcon::expand, false);
    expandButton->onClick = [this] { if (onExpandVisual) onExpandVisual(); };
    expandButton->setTooltip ("Expand the Ruredo Vizaror");
    addAndMakeVisible (*expandButton);

    livingCurrentButton = std::make_unique<TavroButton> ("Ruredo Vizaror", TavroButton::Style::secondary);
    livingCurrentButton->onClick = [this] { toggleCompactVisual(); };
    addAndMakeVisible (*livingCurrentButton);

    visual->setComponentID ("visual");
    waveform->setComponentID ("waveform");
    volumeSlider->setComponentID ("volume");
    muteButton->setComponentID ("mute");
    expandButton->setComponentID ("expand");
    livingCurrentButton->setComponentID ("livingCurrent");
}

// Defined here because the header only forward-declares the widget classes, and unique_ptr needs
// the complete types to delete them.
TransportBar::~TransportBar() = default;

bool TransportBar::isCompactVisualShown() const
{
    // The child's own visibility is the only record of this setting; the layout and the toggle
    // button follow it too.
    return visual->isVisible();
}

void TransportBar::toggleCompactVisual()
{
    // Visibility changes first because the button state and the layout both read it. The bar's
    // size stays the same, so JUCE would not call resized by itself, and the waveform has to give
    // up or take back the visual's room. The callback comes last and finds the new arrangement in
    // place.
    visual->setVisible (! visual->isVisible());
    livingCurrentButton->setActive (visual->isVisible());
    resized();
    if (onLivingCurrentToggled)
        onLivingCurrentToggled();
}

void TransportBar::setPlaybackState (const PlaybackSnapshot& snapshot, bool reducedMotion)
{
    // The old values are kept before they are overwritten, for the comparison at the end. Copying
    // a juce::Image shares its pixels, so this is cheap at snapshot rate.
    const auto previous = state;
    const auto previousArtwork = artwork;
    state = transportBarStateFor (snapshot);
    artwork = state.hasTrack ? library.artworkFor (state.trackId, 128) : juce::Image();

    volumeSlider->setValue (state.volume);
    muteButton->setIcon (state.muted ? TransportIcon::muted : TransportIcon::volume);
    (void) waveform->setPosition (state.position, state.length);
    // The visual is fed while hidden as well, so the toggle only has to show it.
    visual->setArtwork (artwork);
    visual->setFlowState (snapshot.presentation, snapshot.features, snapshot.lastStep,
                          snapshot.mode, reducedMotion);
    repaintChangedParts (previous, previousArtwork);
}

// A snapshot comes 30 times a second, paused or not: only what it changed is painted again.
void TransportBar::repaintChangedParts (const TransportBarState& previous, const juce::Image& previousArtwork)
{
    const auto layout = currentLayout();

    // This condition must name everything the track column paints; a newly painted field left out
    // here would stay stale on screen. hasTrack counts because it picks the title's colour. Images
    // compare by shared pixel data, not pixel by pixel.
    if (state.hasTrack != previous.hasTrack || state.title != previous.title || state.artist != previous.artist
        || state.resonated != previous.resonated || artwork != previousArtwork)
        repaint (layout.trackColumn);
    // The printed texts are compared, not the numbers: the position moves with nearly every
    // snapshot during playback, but the clock is painted again only when its text differs.
    if (formatClockTime (state.position) != formatClockTime (previous.position))
        repaint (layout.positionTime);
    if (formatClockTime (state.length) != formatClockTime (previous.length))
        repaint (layout.lengthTime);
    if (percentText (state.volume) != percentText (previous.volume))
        repaint (layout.volumeText);
}

void TransportBar::setWaveformPeaks (std::vector<float> peaks)
{
    (void) waveform->setPeaks (std::move (peaks));
}

void TransportBar::setWindowShown (bool shown)
{
    visual->setWindowShown (shown);
}

TransportBarLayout TransportBar::currentLayout() const
{
    // Computed afresh on each call, so there is no stored layout to go stale after a resize or a
    // toggle.
    return layoutTransportBar (getLocalBounds(), visual->isVisible());
}

void TransportBar::resized()
{
    const auto layout = currentLayout();
    waveform->setBounds (layout.waveform);
    volumeSlider->setBounds (layout.volumeSlider);
    muteButton->setBounds (layout.mute);
    expandButton->setBounds (layout.expandButton);
    livingCurrentButton->setBounds (layout.livingCurrentButton);

    // While hidden the visual's rectangle is empty and its old bounds are left alone;
    // toggleCompactVisual shows it before calling resized, so it gets proper bounds then.
    if (visual->isVisible())
        visual->setBounds (layout.visual);
}

void TransportBar::mouseMove (const juce::MouseEvent& event)
{
    // The whole 16 x 16 square reacts, including the gaps in and between the rings.
    setMarkHovered (currentLayout().resonateMark.toFloat().contains (event.position));
}

void TransportBar::mouseExit (const juce::MouseEvent&)
{
    setMarkHovered (false);
}

void TransportBar::mouseUp (const juce::MouseEvent& event)
{
    const auto mark = currentLayout().resonateMark.toFloat();

    // Press and release must both fall on the mark, without a drag between them, so a press that
    // began elsewhere and ends here does not count.
    if (onResonate && event.mouseWasClicked() && mark.contains (event.position) && mark.contains (event.mouseDownPosition))
        onResonate();
}

void TransportBar::setMarkHovered (bool hovered)
{
    // Mouse moves arrive in a stream; only entering or leaving the mark needs a new cursor and a
    // repaint.
    if (hovered == markHovered)
        return;

    markHovered = hovered;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // The outer ring's radius of 8 already fills the 16 px box, and its 1.2 px stroke reaches 0.6
    // px beyond. The extra 2 px keep traces of the old colour from staying behind.
    repaint (currentLayout().resonateMark.expanded (2));
}

void TransportBar::paint (juce::Graphics& g)
{
    const auto layout = currentLayout();
    const auto secondary = secondaryTextColour();

    g.fillAll (TavroPalette::surface);
    g.setColour (TavroPalette::text.withAlpha (0.08f));
    g.fillRect (0, 0, getWidth(), 1);

    drawArtwork (g, artwork, layout.artworkTile.toFloat(), false, 1.0f);

    g.setFont (makeFont (FontRole::display, 19.0f));
    g.setColour (state.hasTrack ? TavroPalette::text : TavroPalette::muted);
    // The title sits at the bottom of its box and the artist at the top of the next, so the two
    // lines meet at the bar's middle. The last argument lets JUCE add an ellipsis if the cut text
    // is still too wide.
    g.drawText (textCutForRow (state.title, layout.titleBox.getWidth()), layout.titleBox, juce::Justification::bottomLeft, true);

    g.setFont (makeFont (FontRole::ui, 15.0f));
    g.setColour (secondary);
    g.drawText (textCutForRow (state.artist, layout.artistBox.getWidth()), layout.artistBox, juce::Justification::topLeft, true);

    paintResonateMark (g, layout.resonateMark);

    g.setFont (makeFont (FontRole::mono, 14.5f));
    g.setColour (secondary);
    // Each of these texts must stay inside its own rectangle, as that is all repaintChangedParts
    // invalidates when the text changes.
    g.drawText (formatClockTime (state.position), layout.positionTime, juce::Justification::centredLeft, false);
    g.drawText (formatClockTime (state.length), layout.lengthTime, juce::Justification::centredRight, false);
    g.drawText (percentText (state.volume), layout.volumeText, juce::Justification::centredLeft, false);
}

void TransportBar::paintResonateMark (juce::Graphics& g, juce::Rectangle<int> box) const
{
    const auto path = resonateMarkPath (box.toFloat().getCentre());

    // Hovering replaces the colour in both states, so the filled or outlined shape is what still
    // tells them apart.
    if (state.resonated)
    {
        g.setColour (markHovered ? TavroPalette::text : TavroPalette::red);
        g.fillPath (path);
    }
    else
    {
        g.setColour (markHovered ? TavroPalette::text : TavroPalette::muted);
        g.strokePath (path, juce::PathStrokeType (1.2f));
    }
}

} // namespace tavro::app::ui
