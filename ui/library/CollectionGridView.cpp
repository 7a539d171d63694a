#include "ui/library/CollectionGridView.h"

#include "core/library/LibraryService.h"
#include "core/library/LibraryStore.h"
#include "core/library/PictureImage.h"
#include "ui/playback/PlaybackTexts.h"
#include "ui/theme/PictureShrinking.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroTheme.h"

#include <unordered_set>

namespace tavro::app::ui
{
namespace
{
using Geometry = CollectionGridGeometry;

juce::String textOf (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

// What names an album's tile across rereads, so that a cover that changed shows the old
// picture until the new one is ready.
std::string albumKey (const AlbumSummary& album)
{
    return album.album + '\n' + album.albumArtist;
}

// One line of a tile or row: a text of thousands of characters is cut to what
// the box can show before it is laid out.
void drawLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::Justification justification)
{
    g.drawText (textCutForRow (text, box.getWidth()), box, justification, true);
}
} // namespace

CollectionItems readCollectionItems (LibraryService& library, CollectionKind kind)
{
    CollectionItems items;
    switch (kind)
    {
        case CollectionKind::albums:    items.albums = library.albums(); break;
        case CollectionKind::artists:   items.artists = library.artists(); break;
        case CollectionKind::playlists: items.playlists = library.playlists(); break;
        default:                        break;
    }
    return items;
}

juce::Image readAlbumCover (LibraryService& library, const std::string& artworkId)
{
    const auto bytes = library.libraryStore().artworkData (artworkId);
    if (bytes.empty())
        return {};
    return squarePictureOfSide (loadPictureImage (bytes.data(), bytes.size()), CollectionGridGeometry::pictureSide);
}

// ---- the grid ---------------------------------------------------------------------------

CollectionGridView::Grid::Grid (LibraryService& libraryToUse, Kind kindToUse, ThumbnailLoader::Decoder decodeCover)
    : library (libraryToUse),
      kind (kindToUse)
{
    if (kind != Kind::albums)
        return;

    if (! decodeCover)
        decodeCover = [&libraryToUse] (const std::string& artworkId) { return readAlbumCover (libraryToUse, artworkId); };
    covers = std::make_unique<ThumbnailLoader> (std::move (decodeCover),
                                                [this] (const std::string& artworkId) { coverArrived (artworkId); });
}

CollectionGridView::Grid::~Grid()
{
    covers.reset();
}

void CollectionGridView::Grid::refresh()
{
    showItems (readCollectionItems (library, kind));
}

void CollectionGridView::Grid::showItems (CollectionItems items)
{
    albums = std::move (items.albums);
    artists = std::move (items.artists);
    playlists = std::move (items.playlists);

    updateSize();
    repaint();
    requestCoversInSight();
}

int CollectionGridView::Grid::itemCount() const
{
    switch (kind)
    {
        case Kind::albums:    return (int) albums.size();
        case Kind::artists:   return (int) artists.size();
        case Kind::playlists: return (int) playlists.size();
        default:              return 0;
    }
}

int CollectionGridView::Grid::indexAt (juce::Point<int> point) const
{
    return collectionIndexAt (kind, itemCount(), getWidth(), point);
}

void CollectionGridView::Grid::updateSize()
{
    setSize (getWidth(), collectionGridHeight (kind, itemCount(), getWidth()));
}

void CollectionGridView::Grid::resized()
{
    updateSize();
    requestCoversInSight();
}

// The viewport scrolls the grid by moving it.
void CollectionGridView::Grid::moved()
{
    requestCoversInSight();
}

// What the viewport shows of the grid; all of it outside one.
juce::Rectangle<int> CollectionGridView::Grid::areaInSight() const
{
    if (auto* parent = getParentComponent())
        return getLocalArea (parent, parent->getLocalBounds()).getIntersection (getLocalBounds());
    return getLocalBounds();
}

// Asked before any paint, so that the covers in sight are on their way while the grid is
// first drawn; those that scrolled away are no longer waited for.
void CollectionGridView::Grid::requestCoversInSight()
{
    if (covers == nullptr)
        return;

    // The last tile first: the loader takes the newest request first, so the first tile's comes first.
    std::unordered_set<std::string> inSight;
    const auto indices = collectionIndicesTouching (kind, itemCount(), getWidth(), areaInSight());
    for (auto index = indices.rbegin(); index != indices.rend(); ++index)
    {
        const auto& album = albums[(size_t) *index];
        if (album.artworkId.has_value())
        {
            inSight.insert (*album.artworkId);
            (void) covers->imageFor (albumKey (album), album.artworkId);
        }
    }
    covers->keepOnly (inSight);
}

void CollectionGridView::Grid::coverArrived (const std::string& artworkId)
{
    for (const auto index : collectionIndicesTouching (kind, itemCount(), getWidth(), areaInSight()))
        if (albums[(size_t) index].artworkId == artworkId)
            repaint (collectionCellBounds (kind, index, getWidth()));
}

void CollectionGridView::Grid::setHoveredIndex (int index)
{
    if (index == hoveredIndex)
        return;

    // Only the two cells whose highlight changes are drawn again.
    for (const auto cell : { hoveredIndex, index })
        if (cell >= 0)
            repaint (collectionCellBounds (kind, cell, getWidth()));

    hoveredIndex = index;
    setMouseCursor (index < 0 ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
}

void CollectionGridView::Grid::mouseMove (const juce::MouseEvent& event)
{
    setHoveredIndex (indexAt (event.getPosition()));
}

void CollectionGridView::Grid::mouseExit (const juce::MouseEvent&)
{
    setHoveredIndex (-1);
}

void CollectionGridView::Grid::mouseUp (const juce::MouseEvent& event)
{
    // Released wherever the press was: a press on one tile and a release on another opens the second.
    const auto index = indexAt (event.getPosition());
    if (index < 0)
        return;

    if (event.mods.isRightButtonDown() && kind == Kind::playlists && onPlaylistMenu)
    {
        const auto& playlist = playlists[(size_t) index];
        if (onPlaylistMenu (playlist.id, textOf (playlist.name), event.getScreenPosition()))
            return;
    }

    if (! onOpen)
        return;

    switch (kind)
    {
        case Kind::albums:    onOpen (textOf (albums[(size_t) index].album), textOf (albums[(size_t) index].albumArtist)); break;
        case Kind::artists:   onOpen (textOf (artists[(size_t) index].name), {}); break;
        case Kind::playlists: onOpen (textOf (playlists[(size_t) index].id), textOf (playlists[(size_t) index].name)); break;
        default:              break;
    }
}

// Draws only the items whose cells the clip touches: the viewport shows a few dozen of ten
// thousand. A paint reads nothing: a cover not decoded yet is asked for and drawn as the
// placeholder until it arrives.
void CollectionGridView::Grid::paint (juce::Graphics& g)
{
    for (const auto index : collectionIndicesTouching (kind, itemCount(), getWidth(), g.getClipBounds()))
    {
        if (kind == Kind::artists)
            paintArtist (g, index);
        else
            paintTile (g, index);
    }
}

void CollectionGridView::Grid::paintArtist (juce::Graphics& g, int index) const
{
    const auto& artist = artists[(size_t) index];
    const auto parts = artistRowParts (index, getWidth());

    if (index == hoveredIndex)
    {
        g.setColour (TavroPalette::raised.brighter (0.12f).withAlpha (0.5f));
        g.fillRoundedRectangle (parts.hover.toFloat(), 4.0f);
    }

    if (! parts.avatar.isEmpty())
        drawArtworkPlaceholder (g, parts.avatar.toFloat(), true);

    g.setColour (TavroPalette::text);
    g.setFont (makeFont (FontRole::ui, 17.5f));
    drawLine (g, textOf (artist.name), parts.name, juce::Justification::bottomLeft);

    g.setColour (secondaryTextColour());
    g.setFont (makeFont (FontRole::ui, 15.0f));
    drawLine (g, artistCountsText (artist.trackCount, artist.albumCount), parts.counts, juce::Justification::topLeft);
}

void CollectionGridView::Grid::paintTile (juce::Graphics& g, int index)
{
    const auto parts = collectionTileParts (collectionCellBounds (kind, index, getWidth()).getPosition());

    if (index == hoveredIndex)
    {
        g.setColour (TavroPalette::raised.brighter (0.12f).withAlpha (0.45f));
        g.fillRoundedRectangle (parts.hover.toFloat(), 5.0f);
    }

    juce::String firstLine, secondLine;

    if (kind == Kind::albums)
    {
        const auto& album = albums[(size_t) index];
        const auto picture = covers != nullptr ? covers->imageFor (albumKey (album), album.artworkId) : juce::Image();
        drawArtwork (g, picture, parts.picture.toFloat(), false, 1.0f);
        firstLine = textOf (album.album);
        secondLine = textOf (album.albumArtist);
    }
    else
    {
        const auto& playlist = playlists[(size_t) index];
        drawArtworkPlaceholder (g, parts.picture.toFloat(), false);
        firstLine = textOf (playlist.name);
        secondLine = playlistLineText (playlist.trackCount, playlist.durationSeconds);
    }

    g.setColour (TavroPalette::text);
    g.setFont (makeFont (FontRole::ui, 17.5f));
    drawLine (g, firstLine, parts.firstLine, juce::Justification::topLeft);

    g.setColour (secondaryTextColour());
    g.setFont (makeFont (FontRole::ui, 14.5f));
    drawLine (g, secondLine, parts.secondLine, juce::Justification::topLeft);
}

// ---- the page ---------------------------------------------------------------------------

CollectionGridView::CollectionGridView (LibraryService& libraryToUse, Kind kindToUse, ThumbnailLoader::Decoder decodeCover)
    : library (libraryToUse),
      kind (kindToUse)
{
    grid = std::make_unique<Grid> (library, kind, std::move (decodeCover));
    grid->onOpen = [this] (juce::String first, juce::String second)
    {
        if (onOpen)
            onOpen (first, second);
    };
    grid->onPlaylistMenu = [this] (std::string playlistId, juce::String name, juce::Point<int> where)
    {
        if (! onPlaylistMenu)
            return false;

        onPlaylistMenu (std::move (playlistId), name, where);
        return true;
    };

    if (kind == Kind::playlists)
    {
        newPlaylistButton = std::make_unique<TavroButton> ("New Playlist", TavroButton::Style::secondary);
        newPlaylistButton->onClick = [this]
        {
            if (onNewPlaylist)
                onNewPlaylist();
        };
        addAndMakeVisible (*newPlaylistButton);
    }

    viewport = std::make_unique<juce::Viewport> (juce::String());
    viewport->setViewedComponent (grid.get(), false);
    viewport->setScrollBarsShown (true, false);
    viewport->getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, TavroPalette::text.withAlpha (0.18f));
    addAndMakeVisible (*viewport);

    // Each request names its read (refreshInBackground).
    loader = std::make_unique<LibraryReadLoader<CollectionItems>> (
        std::function<CollectionItems()>(),
        [this] (CollectionItems& items) { showItems (std::move (items)); },
        1000, "Collection read");
}

CollectionGridView::~CollectionGridView()
{
    loader.reset();
    // The viewport does not own the grid; it lets go of it before either goes.
    viewport->setViewedComponent (nullptr, false);
}

void CollectionGridView::refresh()
{
    // What a read already under way finds is no newer than this.
    loader->discardPending();
    showItems (readCollectionItems (library, kind));
}

void CollectionGridView::refreshInBackground()
{
    loader->requestAsync ([&library = library, kind = kind, begins = backgroundReadBegins]
    {
        if (begins)
            begins();
        return readCollectionItems (library, kind);
    });
}

void CollectionGridView::watchBackgroundReads (std::function<void()> onReadBegins)
{
    backgroundReadBegins = std::move (onReadBegins);
}

void CollectionGridView::showItems (CollectionItems items)
{
    grid->showItems (std::move (items));
    entryCount = grid->itemCount();
    fitGridToViewport();
    repaint();
}

void CollectionGridView::paint (juce::Graphics& g)
{
    g.fillAll (TavroPalette::background);
    const auto layout = layoutCollectionPage (getWidth(), getHeight(), newPlaylistButton != nullptr);

    g.setColour (TavroPalette::text);
    g.setFont (makeFont (FontRole::display, 28.0f));
    g.drawText (collectionTitle (kind), layout.title, juce::Justification::bottomLeft, true);

    g.setColour (secondaryTextColour());
    g.setFont (makeFont (FontRole::ui, 15.0f));
    g.drawText (entryCountText (entryCount), layout.countLine, juce::Justification::topLeft, true);
}

void CollectionGridView::resized()
{
    const auto layout = layoutCollectionPage (getWidth(), getHeight(), newPlaylistButton != nullptr);

    if (newPlaylistButton != nullptr)
        newPlaylistButton->setBounds (layout.newPlaylistButton);

    viewport->setBounds (layout.viewport);
    fitGridToViewport();
}

// The grid is as wide as the viewport shows, less a scroll bar when its height needs one;
// its height follows from its width, so a scroll bar that comes or goes asks once more.
void CollectionGridView::fitGridToViewport()
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto width = viewport->getMaximumVisibleWidth();
        if (grid->getWidth() == width && attempt > 0)
            break;

        grid->setSize (width, grid->getHeight());
        grid->updateSize();
    }
}

} // namespace tavro::app::ui
