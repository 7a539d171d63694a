#pragma once

#include "core/library/LibraryService.h"
#include "core/link/TavroLinkService.h"
#include "core/platform/DesktopIntegration.h"
#include "core/playback/PlaybackController.h"
#include "ui/chrome/NavigationTarget.h"
#include "ui/chrome/ProductArea.h"
#include "ui/chrome/WindowLayout.h"
#include "ui/library/TrackListHeader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavro::app
{
class AudioEngine;
class CatalogueGateway;
class SessionStore;
class SettingsStore;
class TavroLinkService;
class VerseGateway;
}

namespace tavro::app::ui
{

class AboutView;
class CollectionGridView;
class FolderChooser;
class ForthcomingView;
class LibraryActions;
class NowPlayingView;
class SettingsView;
class SidebarComponent;
class TavroInsightPanel;
class TavroLabView;
class TavroLinkView;
class TavroLookAndFeel;
class TavroQueueComponent;
class TitleBarComponent;
class TransportBar;
class TrackListView;
struct TrackListLoad;
struct TrackListReread;
template <typename Result>
class LibraryReadLoader;
class VerseFeedView;

// The whole content of the main window: it owns the look and feel, the
// window's chrome and pages, wires them to the services and switches between
// them. Built once by the composition root after every service and deleted
// before any of them. Message thread only.
class MainComponent final : public juce::Component,
                            private PlaybackController::Listener,
                            private LibraryService::Listener,
                            private TavroLinkService::Listener,
                            private juce::Timer
{
public:
    // The services the window uses. Each must outlive the component.
    struct Services
    {
        PlaybackController& playback;
        LibraryService& library;
        AudioEngine& audio;
        SettingsStore& settings;
        SessionStore& sessions;
        CatalogueGateway& catalogue;
        VerseGateway& verse;
        TavroLinkService& link;
        DesktopIntegration& desktop;
    };

    // The page on show.
    enum class View : int32_t
    {
        NowPlaying = 0,
        Tracks = 1,
        Albums = 2,
        Artists = 3,
        Playlists = 4,
        RecentlyAdded = 5,
        Resonated = 6,
        Search = 7,
        AlbumTracks = 8,
        ArtistTracks = 9,
        Playlist = 10,
        Catalogue = 11,
        Verse = 12,
        Link = 13,
        Settings = 14,
        About = 15,
        Lab = 16
    };

    // The eleven pages, in the order in which they are hidden and laid out.
    enum class Page : int
    {
        NowPlaying,
        TrackList,
        AlbumsGrid,
        ArtistsGrid,
        PlaylistsGrid,
        Forthcoming,
        VerseFeed,
        Link,
        Settings,
        About,
        Lab,
        None
    };
    static constexpr std::size_t pageCount = static_cast<std::size_t> (Page::None);

    // What showing a View brings: its page, whether the page reloads from its
    // services as it comes on show, the title bar's tab and, where the View
    // has one, the sidebar entry to highlight (other Views keep the last one).
    struct ViewPlacement
    {
        Page page = Page::None;
        bool refreshedOnShow = false;
        ProductArea tab = ProductArea::MyTavro;
        std::optional<NavigationTarget> sidebarEntry;

        bool operator== (const ViewPlacement&) const = default;
    };

    // A value outside the enumeration shows no page under the first tab.
    static ViewPlacement placementOf (View view);

    // The window's layout for content of these bounds with the View on show:
    // the right column (queue and insight panel) belongs to Now Playing and
    // the lab page.
    static WindowLayout layoutFor (juce::Rectangle<int> bounds, View view);

    // What the title bar and sidebar are told to show.
    struct ChromeState
    {
        ProductArea tab = ProductArea::MyTavro;
        NavigationTarget sidebarEntry = NavigationTarget::NowPlaying;
        juce::String scanStatus;
    };

    explicit MainComponent (Services services);
    ~MainComponent() override;

    MainComponent (const MainComponent&) = delete;
    MainComponent& operator= (const MainComponent&) = delete;

    // The page of a start-page key ("albums", "tavro-link", ...); any other
    // key, "now-playing" and the empty one included, shows Now Playing.
    // Keys are compared exactly.
    void showViewByKey (const juce::String& key);

    // The clock of the desktop push, in milliseconds since 1970 (the system
    // clock unless a test steps its own).
    void setDesktopClock (std::function<int64_t()> millisecondsSince1970);

    // Called on the reading thread as each reread of the search results or the open playlist
    // after a library change begins (nothing in the player, where no one watches them); it
    // applies to the rereads asked for from now on.
    void watchTrackListRereads (std::function<void()> onRereadBegins);

    // What the Ruredo Vizaror draws, 0 to 5 (values outside are clamped).
    void setVisualLayers (int layers);
    int visualLayers() const { return visualLayerValue; }

    // Whether the window can be seen: false while it is minimised or unmapped (true until
    // told). While it cannot, snapshots reach only the desktop's media controls, the pages
    // paint nothing and the Ruredo Vizaror stops; when it can again, the pages take the
    // playback state as it is then and the whole window is painted at once.
    void setWindowShown (bool shown);
    bool isWindowShown() const { return windowShown; }

    // The whole component rendered at the scale, also when it is on no
    // window; invalid when nothing can be rendered (an empty size).
    juce::Image renderSnapshot (float scale);

    // ---- the page switch: called by the chrome, the pages' callbacks and the keys ------
    // Hides every page, shows (and refreshes, where its placement says so) the View's
    // page, moves the tab and sidebar highlight, updates the search state and lays out.
    void showView (View view);
    // A sidebar entry: library lists are loaded afresh before they are shown.
    void navigate (NavigationTarget target);
    // Loads the playlist under this name and shows it; a later library change
    // reloads it, or returns to the playlists when it has gone.
    void openPlaylist (const std::string& playlistId, const juce::String& name);
    void openAlbum (const juce::String& album, const juce::String& albumArtist);
    void openArtist (const juce::String& artist);
    // The title bar's search text, untrimmed: a text that is not blank shows its
    // results; a blank one leaves the search page for Tracks, keeping the last
    // results on the track list, and changes no other page.
    void searchTextChanged (const juce::String& text);

    View currentView() const { return current; }
    const std::string& getOpenPlaylistId() const { return openPlaylistId; }
    const juce::String& getSearchText() const { return searchText; }
    // The texts of the list last handed to the track list page.
    const TrackListHeader& trackListHeader() const { return listHeader; }
    ChromeState chromeState() const;
    TitleBarComponent& titleBarComponent() const { return *titleBar; }
    SidebarComponent& sidebarComponent() const { return *sidebar; }
    TavroQueueComponent& queueComponent() const { return *queue; }
    TavroInsightPanel& insightPanelComponent() const { return *insightPanel; }
    NowPlayingView& nowPlayingPage() const { return *nowPlaying; }
    TavroLabView& labPage() const { return *labView; }
    TavroLinkView& linkPage() const { return *linkView; }
    // As of the last page switch or library change.
    bool isLibraryEmpty() const { return libraryEmpty; }
    bool isReducedMotion() const { return reducedMotion; }
    const PlaybackSnapshot& lastPlaybackState() const { return playbackState; }
    TrackListView& trackListPage() const { return *trackList; }
    CollectionGridView& albumsPage() const { return *albumsGrid; }
    CollectionGridView& artistsPage() const { return *artistsGrid; }
    CollectionGridView& playlistsPage() const { return *playlistsGrid; }
    LibraryActions& libraryActions() const { return *actions; }
    // The chooser of the last add-folder, until the component goes.
    FolderChooser* lastFolderChooser() const { return folderChooser.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    std::array<juce::Component*, pageCount> pages() const;
    juce::Component* pageComponent (Page page) const;
    void refreshPage (Page page);
    void showTrackList (TrackListLoad list);
    void handTrackListOver (TrackListLoad list);
    void wireTrackList (TrackListView& list);
    void refreshSearch();
    void refreshLibraryEmpty();
    void refreshOpenPlaylist();
    void rereadTrackListInBackground();
    void trackListReread (TrackListReread& reread);
    void selectTab (ProductArea tab);
    void selectSidebarEntry (NavigationTarget entry);
    void showScanStatus (const juce::String& text);
    // This device's name in the title bar and the sidebar, and the title bar's dot lit
    // while the device is discoverable: as the link service has them now.
    void showThisDevice();

    void wireTransportBar();
    void wireNowPlaying();
    void enterTavroFromLibrary();
    void shareCurrentTrackToVerse();
    void addMusicFolder();
    void updateDesktopIntegration (const PlaybackSnapshot& snapshot);

    void playbackStateChanged (const PlaybackSnapshot& snapshot) override;
    void showPlaybackState (const PlaybackSnapshot& snapshot);
    void libraryChanged() override;
    void scanProgressChanged (const ScanProgress& progress) override;
    void linkStateChanged() override;
    void timerCallback() override;

    std::string openPlaylistId;   // the playlist of the Playlist page; empty when none
    Services services;
    std::unique_ptr<TavroLookAndFeel> lookAndFeel;
    std::unique_ptr<TitleBarComponent> titleBar;
    std::unique_ptr<SidebarComponent> sidebar;
    std::unique_ptr<TransportBar> transportBar;
    std::unique_ptr<TavroQueueComponent> queue;          // the right column, above
    std::unique_ptr<TavroInsightPanel> insightPanel;     // and below

    // The pages, built once and then only shown and hidden. A slot stays empty until
    // its page is part of the window, which gives the slot the page's own class.
    std::unique_ptr<NowPlayingView> nowPlaying;
    std::unique_ptr<TrackListView> trackList;
    std::unique_ptr<CollectionGridView> albumsGrid;
    std::unique_ptr<CollectionGridView> artistsGrid;
    std::unique_ptr<CollectionGridView> playlistsGrid;
    std::unique_ptr<ForthcomingView> forthcoming;
    std::unique_ptr<VerseFeedView> verseFeed;
    std::unique_ptr<TavroLinkView> linkView;
    std::unique_ptr<SettingsView> settingsView;
    std::unique_ptr<AboutView> aboutView;
    std::unique_ptr<TavroLabView> labView;

    std::unique_ptr<FolderChooser> folderChooser;
    // The playlist, sharing and sending actions of the pages; their menus and prompts lie over this component.
    std::unique_ptr<LibraryActions> actions;
    static constexpr int tooltipDelayMs = 600;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow; // none while the window is hidden
    std::unique_ptr<juce::MenuBarModel> helpMenuModel;
    std::unique_ptr<juce::MenuBarComponent> menuBar;
    View current = View::NowPlaying;
    PlaybackSnapshot playbackState;
    juce::String searchText;      // as last typed, untrimmed
    TrackListHeader listHeader;
    bool libraryEmpty = true;
    bool reducedMotion = false;
    bool wideLayout = false;
    bool compactSidebar = false;
    bool windowShown = true;
    std::optional<int64_t> lastDesktopPushMs;   // none until the first push
    std::optional<std::string> lastDesktopTrack; // the id of the track last pushed, none for a clear
    NowPlayingInfo lastDesktopShown;             // what was last pushed; empty for a clear
    std::function<int64_t()> desktopClock;
    std::function<void()> trackListRereadBegins;
    int visualLayerValue = 5;
    // Last, so that its thread is gone before what its results reach.
    std::unique_ptr<LibraryReadLoader<TrackListReread>> trackListRereads;
};

} // namespace tavro::app::ui
