/*
 * Shows one card of text about a feature, with an optional button at its foot. The three makers
 * fill a ForthcomingCard from fixed wording plus a line read from the given service, and the view
 * takes that card over as its content. Both paint and resized start from geometryFor, which keeps
 * the drawn card and the real child button in step. The text is laid out from the top down, while
 * the button is placed from the card's bottom edge.
 */
#include "ui/verse/ForthcomingView.h"

#include "core/infra/BuildInfo.h"
#include "core/link/TavroLinkService.h"
#include "core/verse/CatalogueGateway.h"
#include "core/verse/VerseGateway.h"
#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{

// The status is read once, while the card is built. A later change in the gateway does not reach a
// card that already exists; a new card has to be made.
ForthcomingCard ForthcomingView::makeCatalogueCard (CatalogueGateway& catalogue)
{
    return { "Korvane Didir",
             juce::String (catalogue.statusText()),
             { "Browse published releases with their full metadata: story, lyrics, BPM, key, mood and instrument tags",
               "Resonate with catalogue tracks in step with " + juce::URL (BuildInfo::websiteUrl()).getDomain(),
               "Download releases for offline listening where the rights allow it",
               "Let a Tavro flow across your own music and the catalogue together" },
             "My Tavro never requires an account, and never will. When Korvane Didir is unreachable, your own library "
             "is completely unaffected.",
             "Milestone: Korvane Didir catalogue" };
}

ForthcomingCard ForthcomingView::makeVerseCard (VerseGateway& verse)
{
    return { "Korvane Verse",
             juce::String (verse.statusText()),
             { "See what other listeners are sharing into the communal current right now",
               "Share the track you are playing, as a reference to the recording",
               "Join a shared track when Tavro can lawfully play it for you",
               "Resonate with what moves you, and let momentum keep it in the current" },
             "Sharing sends a reference to a recording, never your audio file. There is no code path in Tavro that "
             "uploads music from your library, and the Verse never interrupts your own listening.",
             "Milestone: Korvane Verse foundation" };
}

ForthcomingCard ForthcomingView::makeLinkCard (TavroLinkService& link)
{
    // This card's status line is the service's reason for being unavailable, where the other two
    // use a status text.
    return { "Revir Oduv",
             juce::String (link.unavailableReason()),
             { "Find your phone on your own network, with no account and no internet connection",
               "Pair once, confirming the same six digits on both screens",
               "Send tracks with their artwork and metadata, not just a filename",
               "Resume an interrupted transfer, and verify every file before it is imported",
               "Leave a timestamped note on a mix and find it waiting back in the studio" },
             "Nothing is ever transmitted without you asking for it. Pairing grants a session, not access to your "
             "filesystem, and you can revoke a device at any time.",
             "Milestone: Revir Oduv" };
}

ForthcomingView::ForthcomingView (ForthcomingCard card)
    : content (std::move (card))
{
}

ForthcomingView::~ForthcomingView() = default;

// Calling this again replaces the earlier button: the old one is destroyed, and a juce::Component
// leaves its parent when it is destroyed. The explicit resized call is needed because adding a
// child gives it no bounds, and the view may already have its final size.
void ForthcomingView::setAction (const juce::String& text, std::function<void()> onClick)
{
    action = std::make_unique<TavroButton> (text, TavroButton::Style::secondary);
    action->onClick = std::move (onClick);
    addAndMakeVisible (*action);
    resized();
}

// The card is centred horizontally but stays at the top, and shrinks below 640 x 420 when the view
// is small. A 1000 x 700 view has an inner area of 904 x 620 at (48, 40), so the card starts at
// (180, 40) and its text area is 576 x 364 at (212, 68). Negative sizes count as zero.
ForthcomingView::Geometry ForthcomingView::geometryFor (int width, int height)
{
    const auto inner = juce::Rectangle<int> (0, 0, juce::jmax (0, width), juce::jmax (0, height)).reduced (48, 40);
    const int cardWidth = juce::jmin (inner.getWidth(), 640);
    const int cardHeight = juce::jmin (inner.getHeight(), 420);

    Geometry geometry;
    geometry.card = { inner.getX() + (inner.getWidth() - cardWidth) / 2, inner.getY(), cardWidth, cardHeight };
    geometry.text = geometry.card.reduced (32, 28);
    return geometry;
}

juce::Rectangle<int> ForthcomingView::actionBounds (const Geometry& geometry)
{
    // The button sits in the card's lowest 56 pixels, or in the whole card when that is shorter.
    // With the card ending at 460 the band starts at 404, and the button is 200 x 32 at (212,
    // 416).
    const auto band = geometry.card.withTop (juce::jmax (geometry.card.getY(), geometry.card.getBottom() - 56));
    return { geometry.text.getX(), band.getY() + 12, juce::jmin (geometry.text.getWidth(), 200),
             juce::jmax (0, band.getHeight() - 24) };
}

void ForthcomingView::paint (juce::Graphics& g)
{
    g.fillAll (TavroPalette::background);
    const auto geometry = geometryFor (getWidth(), getHeight());
    drawCardBackground (g, geometry.card.toFloat(), false);

    const auto secondaryText = TavroPalette::muted.brighter (0.1f);
    auto box = geometry.text;
    // Each call consumes space from box, so the order of the calls is the order on screen. The
    // height is limited to what remains: with 40 left, a gap of 10 and a height of 56 yield a band
    // 30 high, and later bands are empty. At full card size, five bullets bring the total to 326
    // of the 364 available.
    const auto band = [&box] (int gap, int height)
    {
        box.removeFromTop (gap);
        return box.removeFromTop (height);
    };

    g.setFont (makeFont (FontRole::display, 30.0f));
    g.setColour (TavroPalette::text);
    g.drawText (content.title, band (0, 34), juce::Justification::topLeft, true);

    g.setFont (makeFont (FontRole::ui, 16.0f));
    g.setColour (secondaryText);
    // The last argument, 1.0, rules out squeezing the letters horizontally to fit.
    g.drawFittedText (content.status, band (6, 46), juce::Justification::topLeft, 2, 1.0f);

    box.removeFromTop (14);
    for (const auto& bullet : content.bullets)
    {
        const auto row = band (0, 26);
        // An empty row means the space is used up, so no later bullet could fit either.
        if (row.isEmpty())
            break;
        g.setColour (TavroPalette::gold.withAlpha (0.8f));
        // The intersection trims the 4 x 4 marker when the last row has been cut to less than its
        // height.
        g.fillRect (juce::Rectangle<float> ((float) row.getX() + 1.0f, (float) row.getCentreY() - 2.0f, 4.0f, 4.0f)
                        .getIntersection (row.toFloat()));
        g.setColour (TavroPalette::text.withAlpha (0.85f));
        g.drawText (bullet, row.withTrimmedLeft (16), juce::Justification::centredLeft, true);
    }

    const auto noteBox = band (10, 56);
    if (! noteBox.isEmpty())
    {
        g.setColour (TavroPalette::raised.withAlpha (0.7f));
        g.fillRoundedRectangle (noteBox.toFloat(), 4.0f);
        g.setColour (TavroPalette::red.withAlpha (0.45f));
        // A strip 2 wide over the note's left edge; the 14 pixel inset below keeps the text clear
        // of it.
        g.fillRoundedRectangle (noteBox.withWidth (2).toFloat(), 1.0f);
        g.setColour (secondaryText);
        g.setFont (makeFont (FontRole::ui, 15.0f));
        g.drawFittedText (content.note, noteBox.reduced (14, 8), juce::Justification::centredLeft, 3, 1.0f);
    }

    const auto milestone = band (10, 20);
    g.setFont (makeBoldFont (13.0f));
    g.setColour (TavroPalette::gold.withAlpha (0.7f));
    drawTrackedTextWithin (g, content.milestone.toUpperCase(), milestone, juce::Justification::centredLeft, 1.5f);
}

void ForthcomingView::resized()
{
    // The view can be sized before setAction has been called, or without it ever being called, so
    // the button may not exist.
    if (action != nullptr)
        action->setBounds (actionBounds (geometryFor (getWidth(), getHeight())));
}

} // namespace tavro::app::ui
