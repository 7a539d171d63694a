/*
 * Shows a feed of shares as cards and turns clicks on them into playback or resonance changes.
 * Becoming visible enters the Verse at the gateway and then copies its feed into rows, which the
 * list model, the header count and the empty message all read. A click is resolved by its x
 * position into a zone, then passed to listen or toggleResonate. The distances in zoneAt and
 * layoutRow must be changed together, since one decides clicks and the other painting.
 */
#include "ui/verse/VerseFeedView.h"

#include "core/verse/CatalogueGateway.h"
#include "core/verse/VerseGateway.h"
#include "ui/library/TrackListLoads.h"
#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{
namespace
{
const juce::Colour secondaryText = TavroPalette::muted.brighter (0.1f);

void drawOutlinedButton (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption, juce::Colour colour)
{
    // The half-pixel inset keeps the 1 px stroke, which is centred on its path, inside the area.
    g.setColour (colour);
    g.drawRoundedRectangle (area.toFloat().reduced (0.5f), 4.0f, 1.0f);
    g.setFont (makeFont (FontRole::ui, 13.0f));
    g.drawText (caption, area, juce::Justification::centred, true);
}
} // namespace

VerseFeedView::VerseFeedView (VerseGateway& gatewayToUse, CatalogueGateway& catalogueToUse)
    : gateway (gatewayToUse), catalogue (catalogueToUse)
{
    list = std::make_unique<juce::ListBox> ("verse", this);
    list->setRowHeight (rowHeight);
    list->setOutlineThickness (0);
    // With no background of its own, the list lets the page colour and the empty-feed message show
    // through from behind.
    list->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (*list);
}

// The list goes first: it must not outlive its model.
VerseFeedView::~VerseFeedView()
{
    list.reset();
}

void VerseFeedView::refresh()
{
    rows = gateway.feed();
    list->updateContent();
    // The header count and the empty message belong to the page, not the list, so the whole page
    // is repainted.
    repaint();
}

bool VerseFeedView::isPlayable (const VerseShare& share)
{
    return share.rightsBasis == VerseRightsBasis::korvaneCatalogue || share.rightsBasis == VerseRightsBasis::listenersOwnCopy;
}

void VerseFeedView::listen (int row)
{
    // The handler gets a reference into rows, which holds only until the next refresh replaces
    // them.
    if (isValidRow (row) && isPlayable (rows[(size_t) row]) && onListen)
        onListen (rows[(size_t) row]);
}

void VerseFeedView::toggleResonate (int row)
{
    if (! isValidRow (row))
        return;

    auto& share = rows[(size_t) row];
    if (! gateway.setResonated (share.shareId, ! share.userResonated))
        return;

    // The flag flips first because the count's direction is read from its new value: an
    // unresonated share with 4 becomes resonated with 5. If the flag was set but the count was 0,
    // it stays at 0.
    share.userResonated = ! share.userResonated;
    share.resonateCount = juce::jmax (0, share.resonateCount + (share.userResonated ? 1 : -1));
    list->repaintRow (row);
}

void VerseFeedView::visibilityChanged()
{
    if (isVisible())
    {
        (void) gateway.enterVerse();
        // The feed is read after entering, so each return to the page shows a fresh one.
        refresh();
    }
    else
    {
        gateway.leaveVerse();
    }
}

// ---- geometry ----------------------------------------------------------------------------

// The zones are measured from the row's own width, in which the buttons are painted: a
// list with a scroll bar has narrower rows than itself.
VerseFeedView::Zone VerseFeedView::zoneAt (int x, int rowWidth)
{
    // In a row 800 wide, x from 696 up is resonate, 596 to 695 is listen and anything less is
    // none. The 12 px margin right of the card counts as resonate too.
    if (x >= rowWidth - 104)
        return Zone::resonate;
    if (x >= rowWidth - 204)
        return Zone::listen;
    return Zone::none;
}

VerseFeedView::RowLayout VerseFeedView::layoutRow (int width, int height)
{
    RowLayout layout;
    layout.card = juce::Rectangle<int> (0, 0, juce::jmax (0, width), juce::jmax (0, height)).reduced (12, 8);

    auto text = layout.card.withTrimmedRight (204);
    layout.title = text.removeFromTop (24);
    layout.credit = text.removeFromTop (18);
    layout.counts = text.removeFromTop (18);
    // The earlier text box was used up line by line, so the full-height one is derived again.
    layout.text = layout.card.withTrimmedRight (204);

    // At width 800 the card spans 12 to 788, so resonate takes 696 to 788 and listen 604 to 696,
    // matching zoneAt apart from 8 px of slack left of listen.
    auto buttons = layout.card.withTrimmedLeft (juce::jmax (0, layout.card.getWidth() - 192));
    layout.resonateButton = buttons.removeFromRight (92);
    layout.listenButton = buttons.removeFromRight (92);
    return layout;
}

// ---- the list ----------------------------------------------------------------------------

int VerseFeedView::getNumRows()
{
    return (int) rows.size();
}

void VerseFeedView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask for rows past the end of the model to fill its visible area.
    if (! isValidRow (row))
        return;

    const auto& share = rows[(size_t) row];
    const auto layout = layoutRow (width, height);

    if (selected)
    {
        g.setColour (TavroPalette::raised.withAlpha (0.55f));
        g.fillRoundedRectangle (layout.card.toFloat(), 4.0f);
    }

    g.setFont (makeFont (FontRole::display, 19.0f));
    g.setColour (TavroPalette::text);
    g.drawText (juce::String (share.track.title), layout.title, juce::Justification::centredLeft, true);

    const auto separator = subtitleSeparator();
    g.setFont (makeFont (FontRole::ui, 15.0f));
    g.setColour (secondaryText);
    g.drawText (juce::String (share.track.artist) + separator + "shared by " + juce::String (share.sharerDisplayName),
                layout.credit, juce::Justification::centredLeft, true);
    g.drawText (juce::String (share.listenerCount) + " listening" + separator + juce::String (share.resonateCount) + " resonated",
                layout.counts, juce::Justification::centredLeft, true);

    // The dimmed caption is only a hint: clicks still reach listen, which checks playability
    // itself.
    drawOutlinedButton (g, layout.listenButton, "Listen",
                        isPlayable (share) ? TavroPalette::gold : secondaryText.withAlpha (0.5f));
    drawOutlinedButton (g, layout.resonateButton, share.userResonated ? "Resonated" : "Resonate",
                        share.userResonated ? TavroPalette::red : TavroPalette::gold);
}

void VerseFeedView::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    if (! isValidRow (row))
        return;

    // The visible row width leaves out the scroll bar, and event.x is relative to the row, so both
    // match what layoutRow painted.
    switch (zoneAt (event.x, list->getVisibleRowWidth()))
    {
        case Zone::resonate: toggleResonate (row); break;
        case Zone::listen:   listen (row); break;
        case Zone::none:     break;
    }
}

// ---- the page ----------------------------------------------------------------------------

void VerseFeedView::paint (juce::Graphics& g)
{
    g.fillAll (TavroPalette::background);

    const auto header = getLocalBounds().removeFromTop (headerHeight);
    auto inner = header.reduced (28, 18);

    g.setFont (makeFont (FontRole::display, 30.0f));
    g.setColour (TavroPalette::text);
    g.drawText ("Korvane Verse", inner.removeFromTop (30), juce::Justification::topLeft, true);

    g.setFont (makeFont (FontRole::ui, 16.0f));
    g.setColour (secondaryText);
    g.drawText (juce::String ((int) rows.size()) + " flowing now", inner, juce::Justification::topLeft, true);

    if (rows.empty())
    {
        const juce::Rectangle<int> empty (28, 120, juce::jmax (0, getWidth() - 56), juce::jmax (0, getHeight() - 120));
        g.drawFittedText ("Nothing is flowing into the Verse yet. Share a Korvane Didir track you are playing.", empty,
                          juce::Justification::centred, 3, 1.0f);
    }
}

void VerseFeedView::resized()
{
    // On a page shorter than the header the list gets zero height rather than a negative one.
    list->setBounds (getLocalBounds().withTrimmedTop (juce::jmin (headerHeight, getHeight())));
}

} // namespace tavro::app::ui
