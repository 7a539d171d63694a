/*
 * Shows one list of tracks as a table under a title and buttons, and turns clicks into callbacks
 * that its owner sets. setTracks brings in rows and header together, and the header's source key
 * decides whether the playlist buttons appear. rows and positions run in parallel: positions[i] is
 * the place row i was loaded at, and sorting rearranges both. Playlist edits therefore report
 * loaded places, while plays send ids in the order shown. An edit does not change the rows here;
 * the result arrives through setTracks. Covers are requested for the rows in sight and repainted
 * as they arrive.
 */
#include "ui/library/TrackListView.h"

#include "core/library/LibraryService.h"
#include "core/library/LibraryStore.h"
#include "core/library/PictureImage.h"
#include "core/library/SortKeys.h"
#include "ui/library/TrackListModel.h"
#include "ui/playback/PlaybackTexts.h"
#include "ui/theme/MenuKeys.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroTheme.h"

#include <unordered_set>

namespace tavro::app::ui
{
namespace
{

// The row's picture size as the library hands thumbnails out; drawn at 28 px.
constexpr int thumbnailSize = 96;

bool isAvailable (const TrackListRow& track)
{
    return track.availability == TrackAvailability::available;
}

// A row as a whole record, for a track the library no longer holds: what the row knows.
LibraryTrack trackOfRow (const TrackListRow& row)
{
    // What a row does not carry, such as the path, keeps the record's default.
    LibraryTrack track;
    track.id = row.id;
    track.title = row.title;
    track.artist = row.artist;
    track.album = row.album;
    track.artworkId = row.artworkId;
    track.durationSeconds = row.durationSeconds;
    track.origin = row.origin;
    track.availability = row.availability;
    track.resonated = row.resonated;
    return track;
}

// A cover decoded and shrunk for a row, on the loader's thread. The bytes come straight
// from the store, whose reads may run on any thread.
juce::Image loadThumbnail (LibraryService& library, const std::string& artworkId)
{
    const auto bytes = library.libraryStore().artworkData (artworkId);
    // Without bytes the result is a null image, and nothing is handed to the decoder.
    if (bytes.empty())
        return {};
    return shrinkPicture (loadPictureImage (bytes.data(), bytes.size()), thumbnailSize);
}

} // namespace

// The table takes this view as its model, and the loader's second callback captures it too, so
// both hold a plain pointer that the destructor has to deal with. The loader is made last, after
// the table and buttons that its callback and the cover requests depend on.
TrackListView::TrackListView (LibraryService& libraryToUse)
    : library (libraryToUse)
{
    table = std::make_unique<juce::TableListBox> ("tracks", this);
    table->setRowHeight (TrackListLayout::rowHeight);
    table->setHeaderHeight (TrackListLayout::tableHeaderHeight);
    table->setMultipleSelectionEnabled (true);
    // Transparent, so the background filled in paint shows behind the rows and their translucent
    // tints.
    table->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table->setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    table->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, TavroPalette::text.withAlpha (0.18f));

    auto& columns = table->getHeader();
    columns.setColour (juce::TableHeaderComponent::backgroundColourId, TavroPalette::background);
    columns.setColour (juce::TableHeaderComponent::outlineColourId, TavroPalette::text.withAlpha (0.08f));
    columns.setColour (juce::TableHeaderComponent::textColourId, TavroPalette::muted);
    columns.setColour (juce::TableHeaderComponent::highlightColourId, TavroPalette::raised.brighter (0.12f));
    for (const auto& column : trackListColumns())
        columns.addColumn (column.headerText, column.id, column.width, column.minimumWidth, column.maximumWidth,
                           column.propertyFlags);
    // The text columns share the page's width rather than leave an empty band at the right.
    columns.setStretchToFitActive (true);

    enterButton = std::make_unique<TavroButton> (TrackListCaption::enterTavro, TavroButton::Style::primary);
    playInOrderButton = std::make_unique<TavroButton> (TrackListCaption::playInOrder, TavroButton::Style::secondary);
    moveUpButton = std::make_unique<TavroButton> (TrackListCaption::moveUp, TavroButton::Style::quiet);
    moveDownButton = std::make_unique<TavroButton> (TrackListCaption::moveDown, TavroButton::Style::quiet);
    removeButton = std::make_unique<TavroButton> (TrackListCaption::remove, TavroButton::Style::quiet);

    enterButton->onClick = [this]
    {
        // The same minimum of two tracks stands in setTracks, which disables the button, and in
        // menuItemChosen; the three have to change together.
        if (onEnterTavro && rows.size() >= 2)
            onEnterTavro (allIds(), header.sourceKey);
    };
    playInOrderButton->onClick = [this]
    {
        // No starting track is named here, unlike a double click or the menu's Play, which pass
        // the id of the row.
        if (onPlayOrdered && ! rows.empty())
            onPlayOrdered (allIds(), std::nullopt, header.sourceKey);
    };
    moveUpButton->onClick = [this] { moveSelected (-1); };
    moveDownButton->onClick = [this] { moveSelected (1); };
    removeButton->onClick = [this] { removeSelected(); };

    addAndMakeVisible (*table);
    addAndMakeVisible (*enterButton);
    addAndMakeVisible (*playInOrderButton);
    // Added hidden; setTracks shows these three when the list's source key is a playlist's.
    addChildComponent (*moveUpButton);
    addChildComponent (*moveDownButton);
    addChildComponent (*removeButton);

    // The loading callback captures the library and not the view, since it runs on the loader's
    // thread and must not touch rows or components. The arrival callback does use the view, to
    // find and repaint rows.
    thumbnails = std::make_unique<ThumbnailLoader> (
        [&libraryToUse] (const std::string& artworkId) { return loadThumbnail (libraryToUse, artworkId); },
        [this] (const std::string& artworkId) { thumbnailArrived (artworkId); });
}

// The loader goes first, because its callback reaches into the rows and the table. The table then
// lets go of its model, as it is a member and is destroyed after this body has run, when the view
// must no longer be called.
TrackListView::~TrackListView()
{
    thumbnails.reset();
    table->setModel (nullptr);
}

void TrackListView::setTracks (std::vector<TrackListRow> newRows, TrackListHeader newHeader)
{
    // Compared before the new header replaces the old one; afterwards the keys would be equal
    // every time.
    const bool sameList = newHeader.sourceKey == header.sourceKey;
    rows = std::move (newRows);
    header = std::move (newHeader);
    // Rows arrive in their loaded order, so each starts at its own index. For a playlist these are
    // the places that move and remove report.
    positions.resize (rows.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = static_cast<int> (i);

    // A reload of the same list keeps the selected rows; a moved track takes the selection to
    // its new place, so the next press moves it on. Another list starts with none selected.
    if (! sameList)
    {
        // A move still being followed belongs to the list that is being left, and its position
        // means nothing in the new one.
        followedMove.reset();
        table->deselectAllRows();
    }
    else if (followedMove.has_value() && holdsRow (followedMove->position)
             && rows[(size_t) followedMove->position].id == followedMove->trackId)
    {
        // Place and id must both match. Moving a track up from 4 leaves 3 and its id waiting here;
        // a reload that does not yet have it at 3 selects nothing and keeps waiting for a later
        // one.
        table->selectRow (followedMove->position);
        followedMove.reset();
    }

    // Read after the new header is in place, since the answer comes from its source key.
    const bool playlist = isPlaylist();
    moveUpButton->setVisible (playlist);
    moveDownButton->setVisible (playlist);
    removeButton->setVisible (playlist);
    enterButton->setEnabled (rows.size() >= 2);
    playInOrderButton->setEnabled (! rows.empty());

    // Called by hand because the playlist buttons change the layout even when the page keeps its
    // size.
    resized();
    table->updateContent();
    table->repaint();
    repaint();
    // Asked again although resized has just done so: a shorter list can pull the scroll position
    // back during updateContent, and other rows are then in sight.
    requestCoversInSight();
}

void TrackListView::setPlayingTrackId (std::optional<std::string> trackId)
{
    if (trackId == playingTrackId)
        return;
    playingTrackId = std::move (trackId);
    // The whole table, because the row that stops playing changes as well as the one that starts.
    table->repaint();
}

void TrackListView::refreshTrack (const std::string& trackId)
{
    const auto found = std::find_if (rows.begin(), rows.end(), [&trackId] (const TrackListRow& row) { return row.id == trackId; });
    if (found == rows.end())
        return;

    // The fresh row takes the old one's place, so the list is not sorted again even if the text it
    // is sorted by has changed. A track the library no longer holds keeps the row it had.
    if (auto fresh = library.trackById (trackId))
        *found = listRowOf (*fresh);
    table->repaintRow (static_cast<int> (found - rows.begin()));
}

bool TrackListView::isPlaylist() const
{
    return isPlaylistSourceKey (header.sourceKey);
}

std::vector<std::string> TrackListView::allIds() const
{
    std::vector<std::string> ids;
    ids.reserve (rows.size());
    for (const auto& row : rows)
        ids.push_back (row.id);
    return ids;
}

// The table allows several selected rows, but move and remove act on the topmost, which comes
// first in the sorted selection. With none selected the -1 is turned away by the callers' holdsRow
// check.
int TrackListView::firstSelectedRow() const
{
    const auto selected = table->getSelectedRows();
    return selected.isEmpty() ? -1 : selected[0];
}

// Matched by id, so a track that stands twice in a playlist is marked on both rows.
bool TrackListView::isPlaying (int row) const
{
    return playingTrackId.has_value() && holdsRow (row) && rows[(size_t) row].id == *playingTrackId;
}

// In a sorted playlist the row above is not the previous position: the move acts on the
// playlist's own order, from the position the row was loaded at.
void TrackListView::moveSelected (int step)
{
    const int row = firstSelectedRow();
    if (! holdsRow (row) || ! onMoveInPlaylist)
        return;

    const int from = positions[(size_t) row];
    // If sorting has put the track loaded at 4 in the top row, Move Up still asks for 4 to 3. The
    // check below drops a step past either end.
    const int to = from + step;
    if (to >= 0 && to < static_cast<int> (rows.size()))
        movePosition (from, to, rows[(size_t) row].id);
}

void TrackListView::movePosition (int from, int to, const std::string& trackId)
{
    // The playlist comes back reloaded, during the call or later.
    followedMove = FollowedMove { to, trackId };
    // Comes after followedMove is set, since a reload during the call looks for it. trackId may
    // refer into rows, which such a reload replaces, so it must not be read after this call.
    onMoveInPlaylist (from, to);
}

void TrackListView::removeSelected()
{
    const int row = firstSelectedRow();
    // Sends the place the row was loaded at, which differs from the row number once the list has
    // been sorted.
    if (holdsRow (row) && onRemoveFromPlaylist)
        onRemoveFromPlaylist (positions[(size_t) row]);
}

// Records the row, its track and its loaded place at the moment of the click, so that
// menuItemChosen can tell later whether the row is still the same. The track is read from the
// library for its full record, with the row's own facts as the fallback.
std::optional<TrackListView::MenuTarget> TrackListView::menuTargetFor (int row) const
{
    if (! holdsRow (row))
        return std::nullopt;
    const auto& shown = rows[(size_t) row];
    auto track = library.trackById (shown.id);
    return MenuTarget { row, track.has_value() ? std::move (*track) : trackOfRow (shown), positions[(size_t) row] };
}

juce::PopupMenu TrackListView::contextMenu() const
{
    // Asked each time a menu is built, so the item reflects whether sending is possible at that
    // moment. Without a callback to carry out the sending, the item is left out as well.
    const bool canSend = canSendToDevice && onSendToDevice && canSendToDevice();
    return buildTrackListMenu (isPlaylist(), canSend);
}

void TrackListView::openContextMenu (int row)
{
    const auto target = menuTargetFor (row);
    if (! target)
        return;

    // The choice comes back later, when the view may have been deleted, hence the SafePointer. The
    // target is copied into the callback because it is local to this function and the rows may
    // change meanwhile.
    showMenuKeepingKeys (contextMenu(), juce::PopupMenu::Options().withTargetComponent (table.get()).withMousePosition(), *this,
                         [view = juce::Component::SafePointer<TrackListView> (this), target = *target] (int result)
                         {
                             if (view != nullptr)
                                 view->menuItemChosen (result, target);
                         });
}

void TrackListView::menuItemChosen (int itemId, const MenuTarget& target)
{
    using namespace TrackListMenuItem;
    // Items that concern the track itself work from this copy and still run if its row has moved
    // or gone; the three playlist edits also need rowUnchanged.
    const auto& track = target.track;

    // The list may have been reloaded or sorted while the menu was open: a playlist edit
    // must not land on whatever row now stands where the clicked one stood.
    const bool rowUnchanged = holdsRow (target.row) && rows[(size_t) target.row].id == track.id
                              && positions[(size_t) target.row] == target.position;
    const int count = static_cast<int> (rows.size());

    switch (itemId)
    {
        case play:
            // Plays the rows as they stand now, not as they stood when the menu opened, starting
            // from the clicked track's id.
            if (onPlayOrdered)
                onPlayOrdered (allIds(), track.id, header.sourceKey);
            break;
        case playNext:
            if (onPlayNext)
                onPlayNext (track);
            break;
        case enterTavro:
            if (onEnterTavro && rows.size() >= 2)
                onEnterTavro (allIds(), header.sourceKey);
            break;
        case addToPlaylist:
            if (onAddToPlaylist)
                onAddToPlaylist (track);
            break;
        case shareToVerse:
            if (onShareToVerse)
                onShareToVerse (track);
            break;
        // Both items open the same editor through one callback.
        case trackInformation:
        case editMetadata:
            if (onShowInformation)
                onShowInformation (track);
            break;
        case sendToDevice:
            if (onSendToDevice)
                onSendToDevice ({ track.id });
            break;
        case showInFolder:
            if (onShowInExplorer)
                onShowInExplorer (track);
            break;
        case moveUp:
            // The ends are checked against the loaded place: position 0 cannot go up even if
            // sorting shows it further down.
            if (rowUnchanged && onMoveInPlaylist && target.position > 0)
                movePosition (target.position, target.position - 1, track.id);
            break;
        case moveDown:
            if (rowUnchanged && onMoveInPlaylist && target.position < count - 1)
                movePosition (target.position, target.position + 1, track.id);
            break;
        case removeFromPlaylist:
            if (rowUnchanged && onRemoveFromPlaylist)
                onRemoveFromPlaylist (target.position);
            break;
        // A menu closed without a choice gives 0 in JUCE, which matches no item and ends here.
        default:
            break;
    }
}

void TrackListView::paint (juce::Graphics& g)
{
    g.fillAll (TavroPalette::background);
    // The same call with the same arguments as in resized, which keeps the title and subtitle
    // clear of the buttons.
    const auto layout = layoutTrackList (getWidth(), getHeight(), isPlaylist());
    const auto secondary = TavroPalette::muted.brighter (0.1f);

    g.setColour (TavroPalette::text);
    g.setFont (makeFont (FontRole::display, 28.0f));
    g.drawText (textCutForRow (header.title, layout.title.getWidth()), layout.title,
                juce::Justification::bottomLeft, true);

    g.setColour (secondary);
    g.setFont (makeFont (FontRole::ui, 15.0f));
    g.drawText (textCutForRow (header.subtitle, layout.subtitle.getWidth()), layout.subtitle,
                juce::Justification::topLeft, true);

    if (rows.empty())
    {
        g.setFont (makeFont (FontRole::ui, 16.0f));
        g.drawFittedText ("Nothing here yet.", layout.emptyText, juce::Justification::centredTop, 2);
    }
}

// The buttons that are not shown get empty boxes. Covers are requested at the end, once the table
// has its new height, because a taller page brings more rows into sight.
void TrackListView::resized()
{
    const auto layout = layoutTrackList (getWidth(), getHeight(), isPlaylist());
    playInOrderButton->setBounds (layout.playInOrder);
    enterButton->setBounds (layout.enterTavro);
    moveUpButton->setBounds (layout.moveUp);
    moveDownButton->setBounds (layout.moveDown);
    removeButton->setBounds (layout.remove);
    table->setBounds (layout.table);
    requestCoversInSight();
}

int TrackListView::getNumRows()
{
    return static_cast<int> (rows.size());
}

void TrackListView::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    // JUCE may ask for rows past the end of the list to fill the table's height, so the number has
    // to be checked before rows is read.
    if (! holdsRow (rowNumber))
        return;

    const auto box = juce::Rectangle<int> (0, 1, width, height - 2);
    // Playing comes before selected, and selected before the stripe, so a selected row that is
    // playing shows just the red. The box leaves 1 px free above and below, a 2 px gap between
    // neighbouring tints.
    if (isPlaying (rowNumber))
    {
        g.setColour (TavroPalette::red.withAlpha (0.14f));
        g.fillRect (box);
        g.setColour (TavroPalette::red);
        g.fillRect (box.withWidth (2));
    }
    else if (rowIsSelected)
    {
        g.setColour (TavroPalette::raised.brighter (0.12f).withAlpha (0.6f));
        g.fillRect (box);
    }
    else if (rowNumber % 2 == 1)
    {
        g.setColour (TavroPalette::surface.withAlpha (0.4f));
        g.fillRect (box);
    }
}

void TrackListView::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    if (! holdsRow (rowNumber))
        return;

    const auto& track = rows[(size_t) rowNumber];
    const bool playing = isPlaying (rowNumber);
    const bool available = isAvailable (track);
    const auto secondary = TavroPalette::muted.brighter (0.1f);
    const auto textArea = juce::Rectangle<int> (6, 0, std::max (0, width - 12), height);

    switch (columnId)
    {
        case TrackListColumn::mark:
        {
            const auto cell = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height);
            if (playing)
            {
                juce::Path triangle;
                // Drawn in a unit square, then scaled to fit 8 by 9 with its proportions kept: 0.9
                // by 1 becomes 8 by about 8.9.
                triangle.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 0.9f, 0.5f);
                const auto box = juce::Rectangle<float> (8.0f, 9.0f).withCentre (cell.getCentre());
                triangle.applyTransform (triangle.getTransformToScaleToFit (box, true));
                g.setColour (TavroPalette::red);
                g.fillPath (triangle);
            }
            else
            {
                drawTrackStateDot (g, cell, track.origin, available);
            }
            break;
        }

        case TrackListColumn::title:
        {
            const auto cell = layoutTitleCell (width, height);
            // Asking for the image also requests it from the loader if it is not there yet;
            // thumbnailArrived repaints the row when it comes.
            drawArtwork (g, thumbnails->imageFor (track.id, track.artworkId), cell.thumbnail, false, 0.6f);

            g.setColour (available ? TavroPalette::text : TavroPalette::muted.withAlpha (0.55f));
            g.setFont (makeFont (FontRole::ui, 17.5f, playing ? juce::Font::bold : juce::Font::plain));
            g.drawText (textCutForRow (juce::String::fromUTF8 (track.title.data(), (int) track.title.size()),
                                       cell.text.getWidth()),
                        cell.text, juce::Justification::centredLeft, true);

            if (! available)
            {
                g.setColour (TavroPalette::muted.withAlpha (0.7f));
                g.setFont (makeFont (FontRole::ui, 14.5f));
                g.drawText ("file unavailable", cell.text, juce::Justification::centredRight, true);
            }
            break;
        }

        case TrackListColumn::artist:
        case TrackListColumn::album:
        {
            const auto& text = columnId == TrackListColumn::artist ? track.artist : track.album;
            auto shown = juce::String::fromUTF8 (text.data(), (int) text.size());
            // Replaced in the drawing alone: the row keeps its empty text, so such tracks sort
            // before all named artists. An empty album is left blank.
            if (columnId == TrackListColumn::artist && text.empty())
                shown = "Unknown artist";
            g.setColour (secondary);
            g.setFont (makeFont (FontRole::ui, 16.0f));
            g.drawText (textCutForRow (shown, textArea.getWidth()), textArea, juce::Justification::centredLeft, true);
            break;
        }

        case TrackListColumn::time:
            g.setColour (secondary);
            g.setFont (makeFont (FontRole::mono, 15.0f));
            // Fixed-width digits set flush right keep the times aligned from row to row.
            g.drawText (formatClockTime (track.durationSeconds), textArea, juce::Justification::centredRight, false);
            break;

        case TrackListColumn::resonance:
        {
            const auto box = resonanceMarkBox (width, height);
            const auto centre = box.getCentre();
            juce::Path mark;
            mark.addEllipse (juce::Rectangle<float> (3.84f, 3.84f).withCentre (centre));
            // JUCE measures these angles clockwise from the top, so running from 0.6 to 5.7 leaves
            // a gap of about 1.2 radians there. The final true starts a new sub-path; without it a
            // line would join the dot to the ring.
            mark.addCentredArc (centre.x, centre.y, 5.04f, 5.04f, 0.0f, 0.6f, 5.7f, true);
            if (track.resonated)
            {
                g.setColour (TavroPalette::red);
                g.fillPath (mark);
            }
            else
            {
                g.setColour (TavroPalette::muted.withAlpha (0.4f));
                g.strokePath (mark, juce::PathStrokeType (1.1f));
            }
            break;
        }

        default:
            break;
    }
}

void TrackListView::cellClicked (int rowNumber, int columnId, const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
    {
        if (holdsRow (rowNumber))
            openContextMenu (rowNumber);
        // Returns for a right click in any column, so that opening the menu on the resonance mark
        // does not also toggle it.
        return;
    }

    if (columnId == TrackListColumn::resonance && holdsRow (rowNumber) && onResonate)
    {
        const auto& track = rows[(size_t) rowNumber];
        // Passes the state wanted, the opposite of the one shown. The row is not changed here; the
        // mark follows when refreshTrack or setTracks brings the new state.
        onResonate (track.id, ! track.resonated);
    }
}

void TrackListView::cellDoubleClicked (int rowNumber, int, const juce::MouseEvent&)
{
    if (holdsRow (rowNumber) && onPlayOrdered)
        onPlayOrdered (allIds(), rows[(size_t) rowNumber].id, header.sourceKey);
}

void TrackListView::backgroundClicked (const juce::MouseEvent&)
{
}

// Both arrays take the same order, worked out before either changes, or a row would lose its
// loaded place. Rows C, A, B sorted by title give positions 1, 2, 0, so removing the top row
// reports 1. Since the sort starts from the order shown, sorting ascending by album and then by
// artist keeps each artist's albums in order.
void TrackListView::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    const auto order = trackListSortOrder (rows, newSortColumnId, isForwards);
    applyOrder (positions, order);
    applyOrder (rows, order);

    table->updateContent();
    table->repaint();
    requestCoversInSight();
}

void TrackListView::listWasScrolled()
{
    requestCoversInSight();
}

// A half-open range that includes rows cut off at the edges. With rows of 54 px, scrolled to 100
// in a view 500 px high, first is 1 and last is 600 / 54 + 1 = 12, which covers rows 1 to 11.
juce::Range<int> TrackListView::rowsInSight() const
{
    auto* viewport = table->getViewport();
    if (viewport == nullptr || rows.empty())
        return {};

    const int rowHeight = std::max (1, table->getRowHeight());
    const int top = viewport->getViewPositionY();
    const int first = std::max (0, top / rowHeight);
    const int last = std::min (static_cast<int> (rows.size()), (top + viewport->getViewHeight()) / rowHeight + 1);
    // A scroll position beyond the last row would put last before first; the range is then empty.
    return { first, std::max (first, last) };
}

// Asked before any paint, so that covers are on their way while the table is drawn for the
// first time; what scrolled away is dropped.
void TrackListView::requestCoversInSight()
{
    // The loader is missing while the constructor runs and again once the destructor has dropped
    // it, and the table may still call back at those times.
    if (thumbnails == nullptr)
        return;

    // Bottom row first: the loader takes the newest request first, so the top row's comes first.
    std::unordered_set<std::string> inSight;
    const auto range = rowsInSight();
    for (int row = range.getEnd() - 1; row >= range.getStart(); --row)
    {
        const auto& track = rows[(size_t) row];
        if (track.artworkId.has_value())
        {
            // Tracks of one album can share a cover, and the set holds its id once however many
            // rows show it.
            inSight.insert (*track.artworkId);
            (void) thumbnails->imageFor (track.id, track.artworkId);
        }
    }
    thumbnails->keepOnly (inSight);
}

// Goes on after the first match because several rows can show the same cover. Rows out of sight
// need no repaint, as they are drawn when they are scrolled in.
void TrackListView::thumbnailArrived (const std::string& artworkId)
{
    const auto range = rowsInSight();
    for (int row = range.getStart(); row < range.getEnd(); ++row)
        if (rows[(size_t) row].artworkId == artworkId)
            table->repaintRow (row);
}

} // namespace tavro::app::ui
