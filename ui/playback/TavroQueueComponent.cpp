/*
 * Shows the play queue as a card: a header with a track count above a scrolling list of the
 * current track, the upcoming ones and, under a section label, the recent ones. A snapshot enters
 * through the card's setPlaybackState, which hands it to the inner Rows component and then fits
 * the list's width to the viewport. Rows keeps its own copies of the lists, and its painting,
 * hovering and double clicks share one numbering of rows. Double clicks travel back out through
 * callbacks as an index into the upcoming or recent list.
 */
#include "ui/playback/TavroQueueComponent.h"

#include "core/library/LibraryService.h"
#include "ui/playback/PlaybackTexts.h"
#include "ui/theme/TavroTheme.h"

#include <algorithm>

namespace tavro::app::ui
{

// ---- the list -------------------------------------------------------------------------------

TavroQueueComponent::Rows::Rows (LibraryService& libraryToUse)
    : library (libraryToUse)
{
}

TavroQueueComponent::Rows::~Rows() = default;

namespace
{
// What a row shows of its track: the artwork is the library's for the id.
bool sameRow (const LibraryTrack& a, const LibraryTrack& b)
{
    // These are the fields paintRow draws from. If it comes to draw another one, that field must
    // be compared here too, or a change in it alone would not be repainted.
    return a.id == b.id && a.title == b.title && a.artist == b.artist && a.durationSeconds == b.durationSeconds
           && a.availability == b.availability && a.origin == b.origin && a.artworkId == b.artworkId;
}

bool sameRows (const std::optional<LibraryTrack>& a, const std::optional<LibraryTrack>& b)
{
    // Two empty values are equal and an empty one differs from a filled one; the order of the
    // tests keeps an empty optional from being dereferenced.
    return a.has_value() == b.has_value() && (! a.has_value() || sameRow (*a, *b));
}

bool sameRows (const std::vector<LibraryTrack>& a, const std::vector<LibraryTrack>& b)
{
    // With both end iterators given, lists of different length are unequal and neither is read
    // past its end. Order counts, so the same tracks rearranged cause a repaint.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), sameRow);
}
} // namespace

// The comparison has to run before the members are overwritten, as they hold what is on screen.
// Direction and mode take part because they change the current row's accent and the section label.
void TavroQueueComponent::Rows::setPlaybackState (const PlaybackSnapshot& snapshot)
{
    // Without a Tavro state the direction is taken as 1, which gives the red accent.
    const int newDirection = snapshot.tavroState != nullptr ? snapshot.tavroState->direction : 1;
    const bool newTavroMode = snapshot.mode == tavro::PlaybackMode::tavro;

    // Every snapshot, 30 a second, brings the lists again, mostly as they were.
    const bool shownAsBefore = sameRows (current, snapshot.current) && sameRows (upcoming, snapshot.upcoming)
                               && sameRows (recent, snapshot.recent) && direction == newDirection
                               && tavroMode == newTavroMode;

    current = snapshot.current;
    upcoming = snapshot.upcoming;
    recent = snapshot.recent;
    direction = newDirection;
    tavroMode = newTavroMode;

    // Only the height is decided here; the card sets the width afterwards, once the viewport has
    // reacted to the new height.
    setSize (getWidth(), heightFor (current.has_value(), upcoming.size(), recent.size()));
    if (! shownAsBefore)
        repaint();
}

// Must count the same bands as entries() and rowIndexAt. The label's height is added only when
// there are recent tracks, and an empty list is still one row high.
int TavroQueueComponent::Rows::heightFor (bool hasCurrent, std::size_t upcomingCount, std::size_t recentCount)
{
    const auto rowCount = (int) (upcomingCount + recentCount) + (hasCurrent ? 1 : 0);
    const int height = rowHeight * rowCount + (recentCount > 0 ? sectionLabelHeight : 0);
    return std::max (rowHeight, height);
}

// Maps a y position to a row index, or to -1 over the section label and below the last row. The
// label uses up an index without ever being returned: with a current track, 3 upcoming and 2
// recent, the current row is 0, the upcoming ones 1 to 3, the label 4 and the recent ones 5 and 6.
// entries() and mouseDoubleClick count the same way, so the three must change together.
int TavroQueueComponent::Rows::rowIndexAt (int y, bool hasCurrent, std::size_t upcomingCount, std::size_t recentCount)
{
    // Integer division rounds towards zero, so a point just above the list would otherwise count
    // as the first row.
    if (y < 0)
        return -1;

    int base = 0;

    if (hasCurrent)
    {
        if (y < rowHeight)
            return 0;

        // From here on y is measured from the top of the upcoming rows, and base makes up for the
        // row taken off.
        y -= rowHeight;
        base = 1;
    }

    const int upcomingRows = (int) upcomingCount;

    if (y < rowHeight * upcomingRows)
        return base + y / rowHeight;

    const int belowUpcoming = y - rowHeight * upcomingRows;

    if (recentCount > 0 && belowUpcoming >= sectionLabelHeight)
    {
        const int y2 = belowUpcoming - sectionLabelHeight;

        // The extra 1 is the section label's index. In the example above the first recent row
        // gives 1 + 3 + 1 + 0 = 5.
        if (y2 < rowHeight * (int) recentCount)
            return base + upcomingRows + 1 + y2 / rowHeight;
    }

    return -1;
}

int TavroQueueComponent::Rows::rowAt (juce::Point<int> point) const
{
    return rowIndexAt (point.y, current.has_value(), upcoming.size(), recent.size());
}

// Lists the bands from top to bottom with two indices: rowIndex is the number rowIndexAt returns,
// for matching the hovered row, and listIndex is the position within the upcoming or recent list.
// The label has rowIndex -1.
std::vector<TavroQueueComponent::Rows::Entry> TavroQueueComponent::Rows::entries() const
{
    std::vector<Entry> list;
    const int width = getWidth();
    const int height = getHeight();
    int y = 0;

    // Each band takes its height or what remains of the list.
    const auto band = [&] (int bandHeight)
    {
        const int top = std::min (y, height);
        const juce::Rectangle<int> bounds (0, top, width, std::clamp (height - top, 0, bandHeight));
        // Advances by the full height even when the band was cut, so later bands end up empty at
        // the bottom edge and paint skips them.
        y += bandHeight;
        return bounds;
    };

    int index = 0;

    if (current.has_value())
        list.push_back ({ Entry::Kind::current, band (rowHeight), "1", index++, 0 });

    // The current track counts as number 1, though paintRow draws a triangle in its place, so the
    // upcoming ones start at 2 behind it.
    const int firstNumber = current.has_value() ? 2 : 1;

    for (std::size_t i = 0; i < upcoming.size(); ++i)
        list.push_back ({ Entry::Kind::upcoming, band (rowHeight), juce::String (firstNumber + (int) i), index++, i });

    if (! recent.empty())
    {
        list.push_back ({ Entry::Kind::sectionLabel, band (sectionLabelHeight),
                          tavroMode ? "Already flowed" : "Already played", -1, 0 });
        // Skips the label's index, which keeps the recent rows in step with rowIndexAt.
        ++index;

        for (std::size_t i = 0; i < recent.size(); ++i)
            list.push_back ({ Entry::Kind::recent, band (rowHeight), "-", index++, i });
    }

    return list;
}

void TavroQueueComponent::Rows::mouseMove (const juce::MouseEvent& event)
{
    const int row = rowAt (event.getPosition());

    // The mouse moves many times within one row; only a change of row is worth a new cursor and a
    // repaint.
    if (row == hoveredRow)
        return;

    hoveredRow = row;
    setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void TavroQueueComponent::Rows::mouseExit (const juce::MouseEvent&)
{
    if (hoveredRow < 0)
        return;

    hoveredRow = -1;
    repaint();
}

void TavroQueueComponent::Rows::mouseDoubleClick (const juce::MouseEvent& event)
{
    const int row = rowAt (event.getPosition());
    const int firstUpcoming = current.has_value() ? 1 : 0;
    // The 1 again stands for the section label. With a current track and 3 upcoming, row 2 is
    // upcoming index 1 and row 5 is recent index 0.
    const int firstRecent = firstUpcoming + (int) upcoming.size() + 1;

    // Covers both -1, where there is no row, and the current track, whose double click does
    // nothing.
    if (row < firstUpcoming)
        return;

    if (row < firstUpcoming + (int) upcoming.size())
    {
        if (onUpcomingDoubleClick)
            onUpcomingDoubleClick ((std::size_t) (row - firstUpcoming));
    }
    else if (row >= firstRecent && onRecentDoubleClick)
    {
        onRecentDoubleClick ((std::size_t) (row - firstRecent));
    }
}

void TavroQueueComponent::Rows::paint (juce::Graphics& g)
{
    // Only the bands touching this area are drawn, which also spares the artwork lookup for rows
    // scrolled out of view.
    const auto clip = g.getClipBounds();

    for (const auto& entry : entries())
    {
        // A long list is mostly outside the viewport's visible part.
        if (entry.bounds.isEmpty() || ! entry.bounds.intersects (clip))
            continue;

        switch (entry.kind)
        {
            case Entry::Kind::current:
                paintRow (g, entry.bounds, *current, entry.label, true, hoveredRow == entry.rowIndex, false);
                break;
            case Entry::Kind::upcoming:
                paintRow (g, entry.bounds, upcoming[entry.listIndex], entry.label, false, hoveredRow == entry.rowIndex, false);
                break;
            case Entry::Kind::sectionLabel:
                drawEyebrowLabel (g, entry.bounds.reduced (14, 0), entry.label);
                break;
            case Entry::Kind::recent:
                paintRow (g, entry.bounds, recent[entry.listIndex], entry.label, false, hoveredRow == entry.rowIndex, true);
                break;
        }
    }
}

// Draws the plate first and then cuts the row into columns from both ends: number, artwork and
// text from the left, duration, state dot and hover dots from the right. The text column gets what
// remains, so it alone shrinks in a narrow list.
void TavroQueueComponent::Rows::paintRow (juce::Graphics& g, juce::Rectangle<int> r, const LibraryTrack& track,
                                          const juce::String& label, bool isCurrent, bool isHovered, bool isRecent)
{
    const auto secondary = secondaryTextColour();
    const auto plate = r.toFloat().reduced (4.0f, 2.0f);

    // The current row keeps its red plate under the mouse, as the hover plate is the else branch;
    // the hover dots further down are drawn for it all the same.
    if (isCurrent)
    {
        g.setColour (TavroPalette::red.withAlpha (0.14f));
        g.fillRoundedRectangle (plate, 4.0f);

        const auto accent = direction >= 0 ? TavroPalette::red : TavroPalette::teal;
        g.setColour (accent);
        // A row cut at the list's bottom may be lower than 12 px, and the max keeps the bar's
        // height from going negative.
        g.fillRoundedRectangle (juce::Rectangle<float> ((float) r.getX() + 4.0f, (float) r.getY() + 6.0f, 2.0f,
                                                        std::max (0.0f, (float) r.getHeight() - 12.0f)),
                                1.0f);

        g.setColour (TavroPalette::red.withAlpha (0.5f));
        g.drawRoundedRectangle (plate, 4.0f, 1.0f);
    }
    else if (isHovered)
    {
        g.setColour (TavroPalette::raised.brighter (0.12f).withAlpha (0.45f));
        g.fillRoundedRectangle (plate, 4.0f);
    }

    auto inner = r.reduced (14, 8);
    // The 82 px hold 54 for the duration, 10 for the state dot and 18 for the hover dots.
    // removeFromRight and removeFromLeft shrink inner itself, so the order of these lines fixes
    // the columns.
    auto rightColumn = inner.removeFromRight (82);
    const auto numberColumn = inner.removeFromLeft (22);
    inner.removeFromLeft (8);
    const auto artworkColumn = inner.removeFromLeft (42);
    inner.removeFromLeft (10);
    // A copy, because the title's height is later cut off its top while inner must keep its full
    // height for centring the hover dots.
    auto textColumn = inner;

    if (isCurrent)
    {
        juce::Path triangle;
        triangle.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 0.9f, 0.5f);
        const auto box = numberColumn.toFloat().withSizeKeepingCentre (8.0f, 9.0f);
        // The path is drawn in unit coordinates and scaled into the 8 by 9 box; the true keeps its
        // proportions.
        triangle.applyTransform (triangle.getTransformToScaleToFit (box, true));
        g.setColour (TavroPalette::red);
        g.fillPath (triangle);
    }
    else
    {
        g.setFont (makeFont (FontRole::mono, 15.0f));
        g.setColour (isRecent ? secondary.withAlpha (0.72f) : secondary);
        g.drawText (label, numberColumn, juce::Justification::centredLeft, false);
    }

    drawArtwork (g, library.artworkFor (track.id, 96), artworkColumn.toFloat().withSizeKeepingCentre (40.0f, 40.0f),
                 false, 0.8f);

    const auto durationBox = rightColumn.removeFromLeft (54);
    g.setFont (makeFont (FontRole::mono, 15.0f));
    g.setColour (secondary);
    g.drawText (formatClockTime (track.durationSeconds), durationBox, juce::Justification::centredRight, false);

    const auto dotBox = rightColumn.removeFromLeft (10);
    drawTrackStateDot (g, dotBox.toFloat(), track.origin, track.availability == TrackAvailability::available);

    if (isHovered)
    {
        g.setColour (TavroPalette::muted);
        const float centreY = (float) inner.getCentreY();

        // The offsets count from the 18 px left in the right column. Dots 2.4 px wide at 3, 9 and
        // 15 cover 1.8 to 16.2, so they stay inside it.
        for (const float offset : { 3.0f, 9.0f, 15.0f })
            g.fillEllipse (juce::Rectangle<float> (2.4f, 2.4f).withCentre ({ (float) rightColumn.getX() + offset, centreY }));
    }

    const bool available = track.availability == TrackAvailability::available;
    // Being unavailable outranks being recent, so a played track that is no longer available gets
    // the muted colour.
    const auto titleColour = ! available ? TavroPalette::muted.withAlpha (0.55f)
                           : isRecent    ? TavroPalette::text.withAlpha (0.78f)
                                         : TavroPalette::text;

    const auto titleBox = textColumn.removeFromTop (24);
    g.setFont (makeFont (FontRole::ui, 17.5f, isCurrent ? juce::Font::bold : juce::Font::plain));
    g.setColour (titleColour);
    // The title is stored as UTF-8 and has to be decoded explicitly, since juce::String's plain
    // char constructor is meant for ASCII only.
    g.drawText (oneLineText (juce::String::fromUTF8 (track.title.c_str()), titleBox.getWidth()), titleBox,
                juce::Justification::centredLeft, true);

    g.setFont (makeFont (FontRole::ui, 15.0f));
    g.setColour (secondary);
    g.drawText (oneLineText (artistText (track), textColumn.getWidth()), textColumn, juce::Justification::centredLeft, true);
}

// ---- the card -------------------------------------------------------------------------------

TavroQueueComponent::TavroQueueComponent (LibraryService& libraryToUse)
    : library (libraryToUse)
{
    rows = std::make_unique<Rows> (library);
    // The forwarding lambda looks at onPlayUpcoming when the click comes, so the callback may be
    // set or replaced after construction.
    rows->onUpcomingDoubleClick = [this] (std::size_t index)
    {
        if (onPlayUpcoming)
            onPlayUpcoming (index);
    };
    rows->onRecentDoubleClick = [this] (std::size_t index)
    {
        if (onPlayRecent)
            onPlayRecent (index);
    };
    rows->setSize (0, Rows::heightFor (false, 0, 0));

    viewport = std::make_unique<juce::Viewport>();
    // The false keeps ownership with the card's rows pointer instead of the viewport.
    viewport->setViewedComponent (rows.get(), false);
    viewport->setScrollBarsShown (true, false, false, false);
    viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, TavroPalette::text.withAlpha (0.18f));
    addAndMakeVisible (*viewport);
}

TavroQueueComponent::~TavroQueueComponent()
{
    // Lets go of the list before the members are destroyed, so the viewport is not left pointing
    // at it.
    viewport->setViewedComponent (nullptr, false);
}

void TavroQueueComponent::setPlaybackState (const PlaybackSnapshot& snapshot)
{
    const int previousCount = trackCount;
    // Recent tracks are not counted: a current track with 3 upcoming and 2 recent reads "4
    // tracks". The old count is kept above to tell whether the header has to be redrawn.
    trackCount = (int) snapshot.upcoming.size() + (snapshot.current.has_value() ? 1 : 0);
    rows->setPlaybackState (snapshot);
    // Once the list's new height has shown or hidden the scroll bar: no row lies under it.
    rows->setSize (viewport->getMaximumVisibleWidth(), rows->getHeight());

    // The card's own paint is its background and header; the rows repaint themselves.
    if (trackCount != previousCount)
        repaint (getLocalBounds().removeFromTop (headerHeight));
}

juce::String TavroQueueComponent::trackCountText (int count)
{
    // Only exactly 1 takes the singular, so an empty queue reads "0 tracks".
    return count == 1 ? juce::String ("1 track") : juce::String (count) + " tracks";
}

void TavroQueueComponent::paint (juce::Graphics& g)
{
    drawCardBackground (g, getLocalBounds().toFloat(), false);

    // The header's height must match what resized() leaves free above the viewport. The count
    // takes its 80 px first and the heading gets the rest.
    auto header = getLocalBounds().removeFromTop (headerHeight).reduced (14, 0);
    const auto countBox = header.removeFromRight (80);
    drawEyebrowLabel (g, header, "The Zezaz Avada");

    g.setFont (makeFont (FontRole::mono, 13.0f));
    g.setColour (secondaryTextColour());
    g.drawText (trackCountText (trackCount), countBox, juce::Justification::centredRight, false);
}

void TavroQueueComponent::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop (headerHeight);
    viewport->setBounds (area.reduced (2, 0));
    // Follows the viewport's new bounds, because the width free beside the scroll bar is known
    // only then. The list's height depends on its tracks alone and is passed on as it is.
    rows->setSize (viewport->getMaximumVisibleWidth(), rows->getHeight());
}

} // namespace tavro::app::ui
