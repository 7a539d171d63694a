#pragma once

#include "core/library/LibraryRecords.h"
#include "ui/library/CollectionGridLayout.h"
#include "ui/library/LibraryReadLoader.h"
#include "ui/library/ThumbnailLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavro::app
{
class LibraryService;
}

namespace tavro::app::ui
{

class TavroButton;

// What one read of the library gives a page: only the list of the page's own kind is filled.
struct CollectionItems
{
    std::vector<AlbumSummary> albums;
    std::vector<ArtistSummary> artists;
    std::vector<PlaylistSummary> playlists;
};

// Reads the items of one kind; safe on any thread.
CollectionItems readCollectionItems (LibraryService& library, CollectionKind kind);

// An album's cover from its artwork id at the size of its tile; a null image when it is missing
// or cannot be decoded. Safe on any thread.
juce::Image readAlbumCover (LibraryService& library, const std::string& artworkId);

// The albums, artists or playlists page: a header with the title, the number
// of entries and, for playlists, "New Playlist", over a scrolling grid of
// album and playlist tiles or artist rows from which the listener opens one
// into the track list.
//
// The page decides nothing: opening an item, creating a playlist and a
// playlist's menu leave through the callbacks, which its owner installs once;
// an empty one does nothing. It reads the library whole on refresh and holds
// what it shows by value until the next one. The library must outlive the
// page. Message thread only, but for the reads that follow a library change,
// which run on a thread of the page's own.
class CollectionGridView final : public juce::Component
{
public:
    using Kind = CollectionKind;

    // Albums: (album, album artist); artists: (name, empty); playlists: (id, name).
    std::function<void (juce::String, juce::String)> onOpen;
    std::function<void()> onNewPlaylist;
    // A right click on a playlist tile, at this point of the screen.
    std::function<void (std::string playlistId, juce::String name, juce::Point<int> screenPosition)> onPlaylistMenu;

    // The items, drawn only where the viewport shows them.
    class Grid final : public juce::Component
    {
    public:
        std::function<void (juce::String, juce::String)> onOpen;
        // False when no menu is shown, so that the right click opens the playlist instead.
        std::function<bool (std::string, juce::String, juce::Point<int>)> onPlaylistMenu;

        // Album covers are decoded on a thread of the grid's own and kept at their drawn size,
        // keyed by artwork id, across rereads; a tile shows the placeholder until its cover is
        // ready. Without a decoder of the caller's, a cover is readAlbumCover's.
        Grid (LibraryService& library, Kind kind, ThumbnailLoader::Decoder decodeCover = {});
        ~Grid() override;

        // Reads the items of its kind from the library again and sizes itself.
        void refresh();
        // Shows items read elsewhere, as refresh does once it has read them.
        void showItems (CollectionItems items);
        int itemCount() const;
        // The item under a point of the grid, or -1.
        int indexAt (juce::Point<int> point) const;
        // Keeps the width; the height fits the items.
        void updateSize();

        int getHoveredIndex() const noexcept { return hoveredIndex; }
        const std::vector<AlbumSummary>& shownAlbums() const noexcept { return albums; }
        const std::vector<ArtistSummary>& shownArtists() const noexcept { return artists; }
        const std::vector<PlaylistSummary>& shownPlaylists() const noexcept { return playlists; }

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void moved() override;

    private:
        void setHoveredIndex (int index);
        void paintArtist (juce::Graphics&, int index) const;
        void paintTile (juce::Graphics&, int index);
        juce::Rectangle<int> areaInSight() const;
        void requestCoversInSight();
        void coverArrived (const std::string& artworkId);

        LibraryService& library;
        const Kind kind;
        std::vector<AlbumSummary> albums;
        std::vector<ArtistSummary> artists;
        std::vector<PlaylistSummary> playlists;
        int hoveredIndex = -1;
        std::unique_ptr<ThumbnailLoader> covers;   // albums only; last, so that its thread goes first
    };

    // The decoder, when given, decodes the album tiles' covers (see Grid).
    CollectionGridView (LibraryService& library, Kind kind, ThumbnailLoader::Decoder decodeCover = {});
    ~CollectionGridView() override;

    CollectionGridView (const CollectionGridView&) = delete;
    CollectionGridView& operator= (const CollectionGridView&) = delete;

    // Reloads the items and the count from the library and repaints, at once.
    void refresh();
    // Rereads the library on the page's own thread and shows what it finds when it is read.
    // A scan changes the library with every batch it stores: the reads it asks for come to
    // at most one a second while it goes on, and one after its last change.
    void refreshInBackground();

    // Called on the page's thread as each of those reads begins (nothing in the player, where
    // no one watches them); it applies to the reads asked for from now on.
    void watchBackgroundReads (std::function<void()> onReadBegins);

    Kind getKind() const noexcept { return kind; }
    int getEntryCount() const noexcept { return entryCount; }
    Grid& getGrid() noexcept { return *grid; }
    juce::Viewport& getViewport() noexcept { return *viewport; }
    // Only the playlists page has one.
    TavroButton* getNewPlaylistButton() noexcept { return newPlaylistButton.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void fitGridToViewport();
    void showItems (CollectionItems items);

    LibraryService& library;
    const Kind kind;
    std::unique_ptr<Grid> grid;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<TavroButton> newPlaylistButton;
    int entryCount = 0;
    std::function<void()> backgroundReadBegins;
    // Last, so that it is gone (and its thread with it) before what its results reach.
    std::unique_ptr<LibraryReadLoader<CollectionItems>> loader;
};

} // namespace tavro::app::ui
