/*
 * Joins the playback widgets into one page: snapshots flow in through setPlaybackState, and user
 * actions flow out through the callbacks. Each snapshot replaces the stored state, is passed on to
 * the child components, and then causes either a new layout or a repaint of a few text boxes.
 * Painting, placing and partial repainting all derive their rectangles from currentLayout, so they
 * agree as long as the state it reads is updated first. The title, artist, clock times and flow
 * row are painted by the page itself, while the chips, the bar, the buttons and the visual are
 * children.
 */
#include "ui/playback/NowPlayingView.h"

#include "core/library/LibraryService.h"
#include "ui/playback/LivingCurrentRenderer.h"
#include "ui/playback/PlaybackTexts.h"
#include "ui/theme/ChipRow.h"
#include "ui/theme/SeekBar.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroTheme.h"
#include "ui/theme/TransportButton.h"
#include "ui/theme/WidgetIcons.h"

#include <cmath>

namespace tavro::app::ui
{

// Each forwarding lambda holds only the page and calls its callback when set.
NowPlayingView::NowPlayingView (LibraryService& libraryToUse)
    : library (libraryToUse)
{
    // The children are created here and kept for the page's lifetime, so the other methods use
    // them without a null test. resized touches nearly all of them, so they must exist before the
    // page gets its size.
    visual = std::make_unique<LivingCurrentRenderer> (LivingCurrentRenderer::page);
    visual->onClick = [this] { if (onOpenVisual) onOpenVisual(); };
    addAndMakeVisible (*visual);

    chipRow = std::make_unique<ChipRow>();
    addAndMakeVisible (*chipRow);

    seekBar = std::make_unique<SeekBar>();
    // The lambda looks the callback up at the time of the click or drag, so the owner may install
    // or replace it after construction.
    seekBar->onSeek = [this] (double fraction) { if (onSeek) onSeek (fraction); };
    addAndMakeVisible (*seekBar);

    enterButton = std::make_unique<TransportButton> (TransportIcon::enterFlow, false);
    enterButton->onClick = [this] { if (onEnterTavro) onEnterTavro(); };
    enterButton->setTooltip ("Enter the Tavro");
    addAndMakeVisible (*enterButton);

    previousButton = std::make_unique<TransportButton> (TransportIcon::previous, false);
    previousButton->onClick = [this] { if (onPrevious) onPrevious(); };
    addAndMakeVisible (*previousButton);

    playPauseButton = std::make_unique<TransportButton> (TransportIcon::play, true);
    playPauseButton->onClick = [this] { if (onPlayPause) onPlayPause(); };
    addAndMakeVisible (*playPauseButton);

    nextButton = std::make_unique<TransportButton> (TransportIcon::next, false);
    nextButton->onClick = [this] { if (onNext) onNext(); };
    addAndMakeVisible (*nextButton);

    cycleBadge = std::make_unique<TransportButton> (TransportIcon::badge, false);
    cycleBadge->setTooltip ("The Tavro never repeats inside a cycle");
    addAndMakeVisible (*cycleBadge);

    resonateButton = std::make_unique<TavroButton> ("Resonate", TavroButton::Style::primary);
    resonateButton->onClick = [this] { if (onResonate) onResonate(); };
    addAndMakeVisible (*resonateButton);

    addToPlaylistButton = std::make_unique<TavroButton> ("Add to Playlist", TavroButton::Style::secondary);
    addToPlaylistButton->onClick = [this] { if (onAddToPlaylist) onAddToPlaylist(); };
    addAndMakeVisible (*addToPlaylistButton);

    shareButton = std::make_unique<TavroButton> ("Share to Verse", TavroButton::Style::secondary);
    shareButton->onClick = [this] { if (onShareToVerse) onShareToVerse(); };
    addAndMakeVisible (*shareButton);

    addFolderButton = std::make_unique<TavroButton> ("Add Music Folder", TavroButton::Style::secondary);
    addFolderButton->onClick = [this] { if (onAddMusicFolder) onAddMusicFolder(); };
    // Added without being made visible, unlike the others: resized decides when this button shows.
    addChildComponent (*addFolderButton);

    // The ids let a child be found by name through the parent, so a changed id breaks any lookup
    // that uses it.
    visual->setComponentID ("visual");
    chipRow->setComponentID ("chips");
    seekBar->setComponentID ("seek");
    enterButton->setComponentID ("enter");
    previousButton->setComponentID ("previous");
    playPauseButton->setComponentID ("playPause");
    nextButton->setComponentID ("next");
    cycleBadge->setComponentID ("cycleBadge");
    resonateButton->setComponentID ("resonate");
    addToPlaylistButton->setComponentID ("addToPlaylist");
    shareButton->setComponentID ("share");
    addFolderButton->setComponentID ("addFolder");
}

// Defined here because the header only forward declares the widget classes, and destroying their
// unique_ptrs needs the complete types.
NowPlayingView::~NowPlayingView() = default;

// Takes over a whole snapshot. The old state is kept for comparison, so costly updates run only on
// a change, while the simple setters run for each snapshot.
void NowPlayingView::setPlaybackState (const PlaybackSnapshot& snapshot, bool reducedMotion)
{
    // A copy, not a reference: the next line overwrites the state that the comparisons below need.
    const auto previous = state;
    state = nowPlayingStateFor (snapshot);

    // Rebuilding the chips means new child components: only when they changed.
    if (state.chips != previous.chips || state.highlightedChip != previous.highlightedChip)
        chipRow->setChips (state.chips, state.highlightedChip);

    // An empty image replaces the artwork when no track is current, so the last cover does not
    // linger.
    if (state.hasTrack)
        visual->setArtwork (library.artworkFor (state.trackId, 512));
    else
        visual->setArtwork (juce::Image());

    visual->setTrackText (state.title, state.artist);
    resonateButton->setActive (state.resonated);

    // The icon names what a click would do, not what is happening: pause while playing, play while
    // paused.
    playPauseButton->setIcon (state.isPlaying ? TransportIcon::pause : TransportIcon::play);
    enterButton->setActive (state.inFlow);
    seekBar->setPosition (state.position, state.length);

    // The visual gets the snapshot's raw flow values, which NowPlayingState does not carry in
    // full.
    visual->setFlowState (snapshot.presentation, snapshot.features, snapshot.lastStep,
                          snapshot.mode, reducedMotion);

    // The action row depends on whether a track is current as much as on the
    // library: a track that starts or ends while the library is empty swaps
    // the welcome's one button and the three actions.
    if (state.hasTrack != previous.hasTrack)
    {
        // Works only because state already holds the new hasTrack, from which resized derives
        // which children to show. The full repaint covers the page's own texts, so the box by box
        // comparison is skipped.
        resized();
        repaint();
        return;
    }

    repaintChangedTexts (previous);
}

// A snapshot comes 30 times a second, paused or not: the page repaints only the texts it
// changed, never the picture beneath, which animates on its own timer.
void NowPlayingView::repaintChangedTexts (const NowPlayingState& previous)
{
    // hasTrack is the same in both states here, so these boxes are also where the previous texts
    // were drawn.
    const auto layout = currentLayout();
    // One extra pixel on each side takes in glyph edges that reach just past the box.
    const auto repaintText = [this] (juce::Rectangle<int> box) { repaint (box.expanded (1)); };

    // The direction counts even out of flow: the word is then the same for both directions, but
    // the little arrow beside it still depends on the direction.
    if (state.inFlow != previous.inFlow || state.direction != previous.direction)
        repaintText (layout.flowLeft);
    // Compares the text as drawn, not the number: 0.421 and 0.424 both read 42%, so a step between
    // them repaints nothing.
    if (percentText (state.momentum) != percentText (previous.momentum))
        repaintText (layout.momentumValue);

    // The texts below are not painted while the welcome card shows, so their changes need no
    // repaint.
    if (layout.showWelcome)
        return;

    if (state.title != previous.title)
        repaintText (layout.titleRow);
    if (state.artist != previous.artist)
        repaintText (layout.artistRow);
    // The position moves with nearly every snapshot during playback, but the box is repainted only
    // when its formatted time differs.
    if (formatClockTime (state.position) != formatClockTime (previous.position))
        repaintText (layout.positionTime);
    if (formatClockTime (state.length) != formatClockTime (previous.length))
        repaintText (layout.lengthTime);
}

void NowPlayingView::setVisualLayers (int layers)
{
    visual->setVisualLayers (layers);
}

void NowPlayingView::setLibraryEmpty (bool empty)
{
    // An unchanged value costs no layout or repaint, so callers may repeat it freely.
    if (empty == libraryEmpty)
        return;

    // Must be stored before resized, which reads it through currentLayout.
    libraryEmpty = empty;
    resized();
    repaint();
}

void NowPlayingView::setWindowShown (bool shown)
{
    visual->setWindowShown (shown);
}

double NowPlayingView::visualFrameCostMs() const
{
    return visual->lastFrameCostMs();
}

int NowPlayingView::visualDetailLevel() const
{
    return visual->detailLevel();
}

NowPlayingLayout NowPlayingView::currentLayout() const
{
    // Computed afresh on each call from the size and two flags, so there is no cached layout to go
    // stale.
    return layoutNowPlaying (getLocalBounds(), libraryEmpty, state.hasTrack);
}

void NowPlayingView::resized()
{
    // Also called directly when hasTrack or libraryEmpty changes, since the visibility set below
    // depends on them and not only on the size.
    const auto layout = currentLayout();

    visual->setBounds (layout.visual);
    chipRow->setBounds (layout.chipRow);
    seekBar->setBounds (layout.seekBar);
    playPauseButton->setBounds (layout.playPause);
    previousButton->setBounds (layout.previous);
    nextButton->setBounds (layout.next);
    enterButton->setBounds (layout.enter);
    cycleBadge->setBounds (layout.cycleBadge);

    resonateButton->setBounds (layout.resonate);
    addToPlaylistButton->setBounds (layout.addToPlaylist);
    shareButton->setBounds (layout.share);
    addFolderButton->setBounds (layout.addFolder);

    // The welcome card takes the text block's place: in a window of the
    // smallest height its text lies where the seek and transport rows are,
    // which would be drawn over it. "Add Music Folder" shows exactly while the
    // card does, and never on top of the three actions.
    for (auto* textBlockChild : std::initializer_list<juce::Component*> { chipRow.get(), seekBar.get(), enterButton.get(),
                                                                          previousButton.get(), playPauseButton.get(),
                                                                          nextButton.get(), cycleBadge.get() })
        textBlockChild->setVisible (! layout.showWelcome);

    // The three actions and the folder button get opposite values, so exactly one of the two
    // groups is visible.
    resonateButton->setVisible (! layout.showWelcome);
    addToPlaylistButton->setVisible (! layout.showWelcome);
    shareButton->setVisible (! layout.showWelcome);
    addFolderButton->setVisible (layout.showWelcome);
}

void NowPlayingView::paint (juce::Graphics& g)
{
    g.fillAll (TavroPalette::background);
    const auto layout = currentLayout();
    paintFlowRow (g, layout);

    if (layout.showWelcome)
    {
        paintWelcomeCard (g, layout);
        return;
    }

    const auto secondary = secondaryTextColour();

    g.setFont (makeFont (FontRole::display, 36.0f));
    g.setColour (TavroPalette::text);
    // The text is cut before drawing so that a very long title is not laid out in full; drawText
    // then adds the ellipsis if the rest still does not fit.
    g.drawText (textCutForRow (nowPlayingTitleText (state.title), layout.titleRow.getWidth()), layout.titleRow,
                juce::Justification::centred, true);

    g.setFont (makeFont (FontRole::ui, 16.0f));
    g.setColour (secondary);
    g.drawText (textCutForRow (state.artist, layout.artistRow.getWidth()), layout.artistRow, juce::Justification::centred, true);

    if (state.hasTrack)
    {
        // Only the font changes here: the times keep the secondary colour set for the artist
        // above.
        g.setFont (makeFont (FontRole::mono, 14.5f));
        g.drawText (formatClockTime (state.position), layout.positionTime, juce::Justification::centredLeft, false);
        g.drawText (formatClockTime (state.length), layout.lengthTime, juce::Justification::centredRight, false);
    }
}

void NowPlayingView::paintFlowRow (juce::Graphics& g, const NowPlayingLayout& layout) const
{
    drawEyebrowLabel (g, layout.flowLabel, "Current Flow");

    const auto colour = flowColour (state.inFlow, state.direction);
    const auto word = flowWord (state.inFlow, state.direction);
    // The same font object draws the word and measures it below, which keeps the arc at the right
    // distance from the word's end.
    const auto wordFont = makeBoldFont (17.5f);
    g.setFont (wordFont);
    g.setColour (colour);
    g.drawText (word, layout.flowWord, juce::Justification::centredLeft, false);

    // The centre lies 12 pixels past the word. With a radius of 5.5 and half the stroke, 0.6,
    // about 5.9 pixels stay free between them.
    const float centreX = (float) layout.flowRow.getX() + wordFont.getStringWidthFloat (word) + 12.0f;
    const float centreY = (float) layout.flowWord.getY() + (float) layout.flowWord.getHeight() * 0.5f;
    juce::Path arc;
    // JUCE measures these angles clockwise from the top, so running from 0.6 to 5.4 radians leaves
    // the ring open there by about 1.5 radians.
    arc.addCentredArc (centreX, centreY, 5.5f, 5.5f, 0.0f, 0.6f, 5.4f, true);
    g.strokePath (arc, juce::PathStrokeType (1.2f));

    const float angle = state.direction > 0 ? 0.5f : 5.5f;
    const juce::Point<float> tip { centreX + 6.6f * std::cos (angle), centreY + 6.6f * std::sin (angle) };
    juce::Path head;
    head.addTriangle (tip, tip + juce::Point<float> (-3.4f, -1.6f), tip + juce::Point<float> (-1.2f, 3.2f));
    g.fillPath (head);

    const auto secondary = secondaryTextColour();
    g.setFont (makeBoldFont (14.5f));
    g.setColour (secondary);
    drawTrackedText (g, "MOMENTUM", layout.momentumLabel, juce::Justification::centredRight, 1.6f);

    g.setFont (makeFont (FontRole::mono, 17.5f, juce::Font::bold));
    g.setColour (TavroPalette::gold);
    // Uses the same percentText as repaintChangedTexts; if the two differed, a visible change
    // could be missed.
    g.drawText (percentText (state.momentum), layout.momentumValue, juce::Justification::centredRight, false);
}

void NowPlayingView::paintWelcomeCard (juce::Graphics& g, const NowPlayingLayout& layout) const
{
    g.setFont (makeFont (FontRole::display, 34.0f));
    g.setColour (TavroPalette::text);
    g.drawText ("Welcome to Tavro", layout.welcomeTitle, juce::Justification::centred, true);

    g.setFont (makeFont (FontRole::ui, 16.0f));
    g.setColour (secondaryTextColour());
    // At most three lines, and a minimum scale of 1.0 keeps the glyphs from being squeezed to fit.
    g.drawFittedText ("Point Tavro at a folder of music and it will index it in the background. "
                      "Your files stay exactly where they are, and nothing is uploaded.",
                      layout.welcomeBody, juce::Justification::centredTop, 3, 1.0f);
}

} // namespace tavro::app::ui
