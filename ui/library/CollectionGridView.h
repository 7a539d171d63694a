#pragma once

#include "core/library/LibraryRecords.h"
#include "ui/library/CollectionGridLayout.h"
#include "ui/library/CoverPictureCache.h"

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

// The albums, artists or playlists page: a header with the title, the number
// of entries and, for playlists, "New Playlist", over a scrolling grid of
// album and playlist tiles or artist rows from which the listener opens one
// into the track list.
//
// The page decides nothing: opening an item, creating a playlist and a
// playlist's menu leave through the callbacks, which its owner installs once;
// an empty one does nothing. It reads the library whole on refresh and holds
// what it shows by value until the next one. The library must outlive the
// page. Message thread only.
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

        // Album covers are kept at their drawn size; a refresh empties the cache.
        static constexpr std::size_t coverCacheLimit = 384;

        Grid (LibraryService& library, Kind kind);

        // Reads the items of its kind from the library again and sizes itself.
        void refresh();
        int itemCount() const;
        // The item under a point of the grid, or -1.
        int indexAt (juce::Point<int> point) const;
        // Keeps the width; the height fits the items.
        void updateSize();

        int getHoveredIndex() const noexcept { return hoveredIndex; }
        const std::vector<AlbumSummary>& shownAlbums() const noexcept { return albums; }
        const std::vector<ArtistSummary>& shownArtists() const noexcept { return artists; }
        const std::vector<PlaylistSummary>& shownPlaylists() const noexcept { return playlists; }
        const CoverPictureCache& covers() const noexcept { return coverCache; }

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void setHoveredIndex (int index);
        void paintArtist (juce::Graphics&, int index) const;
        void paintTile (juce::Graphics&, int index);

        LibraryService& library;
        const Kind kind;
        std::vector<AlbumSummary> albums;
        std::vector<ArtistSummary> artists;
        std::vector<PlaylistSummary> playlists;
        int hoveredIndex = -1;
        CoverPictureCache coverCache;
    };

    CollectionGridView (LibraryService& library, Kind kind);
    ~CollectionGridView() override;

    CollectionGridView (const CollectionGridView&) = delete;
    CollectionGridView& operator= (const CollectionGridView&) = delete;

    // Reloads the items and the count from the library and repaints.
    void refresh();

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

    LibraryService& library;
    const Kind kind;
    std::unique_ptr<Grid> grid;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<TavroButton> newPlaylistButton;
    int entryCount = 0;
};

} // namespace tavro::app::ui
