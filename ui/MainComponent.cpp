#include "ui/MainComponent.h"

#include "core/infra/AppPaths.h"
#include "core/infra/SettingsStore.h"
#include "core/library/EmbeddedTags.h"
#include "core/link/TavroLinkService.h"
#include "core/platform/DesktopIntegration.h"
#include "core/platform/UserName.h"
#include "ui/chrome/ScanStatusText.h"
#include "ui/chrome/SidebarComponent.h"
#include "ui/chrome/TitleBarComponent.h"
#include "ui/FolderChooser.h"
#include "ui/SystemOpener.h"
#include "ui/library/CollectionGridView.h"
#include "ui/library/LibraryActions.h"
#include "ui/library/LibraryReadLoader.h"
#include "ui/library/TrackInfoDialog.h"
#include "ui/library/TrackListLoads.h"
#include "ui/library/TrackListView.h"
#include "ui/link/TavroLinkView.h"
#include "ui/playback/NowPlayingView.h"
#include "ui/playback/TavroInsightPanel.h"
#include "ui/playback/TavroLabView.h"
#include "ui/playback/TavroQueueComponent.h"
#include "ui/playback/TransportBar.h"
#include "ui/settings/AboutView.h"
#include "ui/settings/SettingsView.h"
#include "ui/theme/ModalLayer.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/TavroTheme.h"
#include "ui/verse/ForthcomingView.h"
#include "ui/verse/VerseFeedView.h"

namespace tavro::app::ui
{
namespace
{
// The window's one menu: Help, with the about page.
class HelpMenuBarModel final : public juce::MenuBarModel
{
public:
    explicit HelpMenuBarModel (std::function<void()> aboutCallback)
        : onAbout (std::move (aboutCallback))
    {
        setApplicationCommandManagerToWatch (nullptr);
    }

    juce::StringArray getMenuBarNames() override { return { "Help" }; }

    juce::PopupMenu getMenuForIndex (int, const juce::String&) override
    {
        juce::PopupMenu menu;
        menu.addItem (1, "About Vaviv Azuzoz", true, false);
        return menu;
    }

    void menuItemSelected (int itemId, int) override
    {
        if (itemId == 1 && onAbout)
            onAbout();
    }

private:
    std::function<void()> onAbout;
};

// A name the system stores as bytes (the device name is also typed in by the
// listener), shown whatever they are.
juce::String displayText (const std::string& utf8)
{
    const auto valid = toValidUtf8 (utf8);
    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}
} // namespace

MainComponent::MainComponent (Services servicesToUse)
    : services (servicesToUse),
      desktopClock ([] { return (int64_t) juce::Time::currentTimeMillis(); })
{
    lookAndFeel = std::make_unique<TavroLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
    reducedMotion = services.settings.getBool ("appearance.reducedMotion", false);

    titleBar = std::make_unique<TitleBarComponent>();
    titleBar->onAreaSelected = [this] (ProductArea area)
    {
        switch (area)
        {
            case ProductArea::MyTavro:      showView (View::NowPlaying); break;
            case ProductArea::KorvaneDidir: showView (View::Catalogue); break;
            case ProductArea::KorvaneVerse: showView (View::Verse); break;
            default:                        break;
        }
    };
    titleBar->onSearchChanged = [this] (juce::String text) { searchTextChanged (text); };
    titleBar->onSettingsClicked = [this] { showView (View::Settings); };
    addAndMakeVisible (*titleBar);

    sidebar = std::make_unique<SidebarComponent>();
    sidebar->onNavigate = [this] (NavigationTarget target) { navigate (target); };
    const auto userName = displayText (userFullName());
    sidebar->setProfile (userName.isNotEmpty() ? userName : juce::String ("Listener"), "LOCAL LIBRARY");
    addAndMakeVisible (*sidebar);
    showThisDevice();

    transportBar = std::make_unique<TransportBar> (services.library);
    wireTransportBar();
    addAndMakeVisible (*transportBar);

    // Double-clicking a queue row plays nothing: onPlayUpcoming and onPlayRecent stay unset.
    queue = std::make_unique<TavroQueueComponent> (services.library);
    addAndMakeVisible (*queue);

    insightPanel = std::make_unique<TavroInsightPanel>();
    insightPanel->onOpenLab = [this] { showView (View::Lab); };
    addAndMakeVisible (*insightPanel);

    actions = std::make_unique<LibraryActions> (LibraryActions::Services { services.library, services.playback,
                                                                            services.verse, services.link },
                                                *this);
    actions->onPlaylistsChanged = [this] { playlistsGrid->refresh(); };
    actions->openPlaylistId = [this] { return openPlaylistId; };
    actions->onReopenPlaylist = [this] (const std::string& id, const juce::String& name) { openPlaylist (id, name); };
    actions->onOpenPlaylistDeleted = [this]
    {
        openPlaylistId.clear();
        showView (View::Playlists);
    };
    actions->onShowLink = [this] { showView (View::Link); };
    // The sign-in notice's button answers as the Verse page's own does.
    actions->onSignIn = [this]
    {
        if (verseFeed->onSignIn)
            verseFeed->onSignIn();
    };
    actions->onShared = [this]
    {
        showView (View::Verse);
        refreshPage (Page::VerseFeed);
    };

    nowPlaying = std::make_unique<NowPlayingView> (services.library);
    wireNowPlaying();
    addChildComponent (*nowPlaying);

    trackList = std::make_unique<TrackListView> (services.library);
    wireTrackList (*trackList);
    addChildComponent (*trackList);
    trackListRereads = std::make_unique<LibraryReadLoader<TrackListReread>> (
        nullptr, [this] (TrackListReread& reread) { trackListReread (reread); }, 1000, "Track list read");

    albumsGrid = std::make_unique<CollectionGridView> (services.library, CollectionGridView::Kind::albums);
    albumsGrid->onOpen = [this] (juce::String album, juce::String albumArtist) { openAlbum (album, albumArtist); };
    addChildComponent (*albumsGrid);

    artistsGrid = std::make_unique<CollectionGridView> (services.library, CollectionGridView::Kind::artists);
    artistsGrid->onOpen = [this] (juce::String artist, juce::String) { openArtist (artist); };
    addChildComponent (*artistsGrid);

    playlistsGrid = std::make_unique<CollectionGridView> (services.library, CollectionGridView::Kind::playlists);
    playlistsGrid->onOpen = [this] (juce::String id, juce::String name) { openPlaylist (id.toStdString(), name); };
    playlistsGrid->onNewPlaylist = [this] { actions->promptNewPlaylist ({}); };
    playlistsGrid->onPlaylistMenu = [this] (std::string id, juce::String name, juce::Point<int> where)
    {
        actions->showPlaylistContextMenu (id, name, where);
    };
    addChildComponent (*playlistsGrid);

    forthcoming = std::make_unique<ForthcomingView> (ForthcomingView::makeCatalogueCard (services.catalogue));
    addChildComponent (*forthcoming);

    verseFeed = std::make_unique<VerseFeedView> (services.verse, services.catalogue);
    verseFeed->onSignIn = [this]
    {
        TavroPromptOverlay::showNotice (*this, "Sign In",
                                        "Account sign-in is not available in this build. When Korvane Didir "
                                        "catalogue auth ships, Sign In will open here.");
    };
    // Whatever the share: the catalogue page says what listening will become.
    verseFeed->onListen = [this] (const VerseShare&) { showView (View::Catalogue); };
    addChildComponent (*verseFeed);

    // The link page refreshes itself: 4 times a second and on every change the service reports.
    linkView = std::make_unique<TavroLinkView> (services.link);
    addChildComponent (*linkView);

    settingsView = std::make_unique<SettingsView> (services.settings, services.library, services.audio, services.sessions,
                                                   services.desktop, services.link);
    settingsView->onAddMusicFolder = [this] { addMusicFolder(); };
    settingsView->onReducedMotionChanged = [this] (bool on)
    {
        reducedMotion = on;
        services.playback.setReducedMotion (on);
    };
    settingsView->onLabVisibleChanged = [this] (bool on)
    {
        if (! on && current == View::Lab)
            showView (View::NowPlaying);
    };
    settingsView->onShowAbout = [this] { showView (View::About); };
    settingsView->onListeningHistoryCleared = [this] { services.playback.forgetListeningSoFar(); };
    addChildComponent (*settingsView);

    aboutView = std::make_unique<AboutView> (services.audio, services.desktop);
    aboutView->onBack = [this] { showView (View::Settings); };
    addChildComponent (*aboutView);

    labView = std::make_unique<TavroLabView> (services.playback, services.audio, services.library);
    addChildComponent (*labView);

    helpMenuModel = std::make_unique<HelpMenuBarModel> ([this] { showView (View::About); });
    menuBar = std::make_unique<juce::MenuBarComponent> (helpMenuModel.get());
    addAndMakeVisible (*menuBar);

    services.playback.addListener (this);
    services.library.addListener (this);

    // A name changed in the settings, or the discoverable switch, shows at once.
    services.link.addListener (this);

    showView (View::NowPlaying);
    startTimerHz (12);

    // The shortcuts need the keys that no focused child uses: the content
    // takes the focus when the window gets it, and again when a click lands
    // on something that does not want it (the sidebar, a page's background).
    setWantsKeyboardFocus (true);
}

MainComponent::~MainComponent()
{
    // At quit this goes after the message loop's end, which the prompts and the track editor
    // left open over it or its pages would wait for to go: they go now.
    ModalLayer::deleteAllWithin (*this);
    stopTimer();
    services.playback.removeListener (this);
    services.library.removeListener (this);
    services.link.removeListener (this);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    menuBar.reset();
    helpMenuModel.reset();
    tooltipWindow.reset();
    folderChooser.reset();
}

// "Ruredo Vizaror" on the bar is left unset: it only shows and hides the bar's own visual.
void MainComponent::wireTransportBar()
{
    transportBar->onResonate = [this] { services.playback.toggleCurrentResonates(); };
    transportBar->onToggleMute = [this] { services.playback.toggleMute(); };
    transportBar->onVolumeChanged = [this] (float volume) { services.playback.setVolume (volume); };
    transportBar->onSeek = [this] (double fraction) { services.playback.seekToFraction (fraction); };
    transportBar->onExpandVisual = [this] { showView (View::NowPlaying); };
}

void MainComponent::wireNowPlaying()
{
    nowPlaying->onPlayPause = [this] { services.playback.togglePlayPause(); };
    nowPlaying->onNext = [this] { services.playback.next(); };
    nowPlaying->onPrevious = [this] { services.playback.previous(); };
    nowPlaying->onEnterTavro = [this] { enterTavroFromLibrary(); };
    nowPlaying->onResonate = [this] { services.playback.toggleCurrentResonates(); };
    nowPlaying->onSeek = [this] (double fraction) { services.playback.seekToFraction (fraction); };
    nowPlaying->onAddMusicFolder = [this] { addMusicFolder(); };
    nowPlaying->onAddToPlaylist = [this]
    {
        if (playbackState.current.has_value())
            actions->showAddToPlaylistPicker ({ playbackState.current->id }, *nowPlaying);
    };
    nowPlaying->onShareToVerse = [this] { shareCurrentTrackToVerse(); };
    nowPlaying->onOpenVisual = [this] { showView (View::NowPlaying); };
}

void MainComponent::showViewByKey (const juce::String& key)
{
    if (key == "tracks" || key == "library")  navigate (NavigationTarget::Tracks);
    else if (key == "albums")                 navigate (NavigationTarget::Albums);
    else if (key == "artists")                navigate (NavigationTarget::Artists);
    else if (key == "playlists")              navigate (NavigationTarget::Playlists);
    else if (key == "recently-added")         navigate (NavigationTarget::RecentlyAdded);
    else if (key == "resonated")              navigate (NavigationTarget::Resonated);
    else if (key == "tavro-lab")              showView (View::Lab);
    else if (key == "settings")               navigate (NavigationTarget::Settings);
    else if (key == "about")                  showView (View::About);
    else if (key == "korvane-didir")          showView (View::Catalogue);
    else if (key == "korvane-verse")          showView (View::Verse);
    else if (key == "tavro-link")             showView (View::Link);
    else                                      showView (View::NowPlaying);
}

void MainComponent::navigate (NavigationTarget target)
{
    switch (target)
    {
        case NavigationTarget::NowPlaying:
        case NavigationTarget::Flow:
            showView (View::NowPlaying);
            break;
        case NavigationTarget::Library:
        case NavigationTarget::Tracks:
            showTrackList (loadAllTracks (services.library));
            showView (View::Tracks);
            selectSidebarEntry (target);
            break;
        case NavigationTarget::Albums:    showView (View::Albums); break;
        case NavigationTarget::Artists:   showView (View::Artists); break;
        case NavigationTarget::Playlists: showView (View::Playlists); break;
        case NavigationTarget::RecentlyAdded:
            showTrackList (loadRecentlyAdded (services.library));
            showView (View::RecentlyAdded);
            selectSidebarEntry (target);
            break;
        case NavigationTarget::Resonated:
            showTrackList (loadResonated (services.library));
            showView (View::Resonated);
            selectSidebarEntry (target);
            break;
        case NavigationTarget::Devices:
        case NavigationTarget::RevirOduv: showView (View::Link); break;
        case NavigationTarget::Settings:  showView (View::Settings); break;
        default:                          break;
    }
}

void MainComponent::showView (View view)
{
    for (auto* page : pages())
        if (page != nullptr)
            page->setVisible (false);

    current = view;
    const auto placement = placementOf (view);
    selectTab (placement.tab);

    if (auto* page = pageComponent (placement.page))
    {
        page->setVisible (true);
        if (placement.refreshedOnShow)
            refreshPage (placement.page);
    }

    if (placement.sidebarEntry.has_value())
        selectSidebarEntry (*placement.sidebarEntry);

    refreshSearch();
    resized();
    repaint();
}

MainComponent::ViewPlacement MainComponent::placementOf (View view)
{
    constexpr auto myTavro = ProductArea::MyTavro;
    constexpr std::optional<NavigationTarget> keepEntry;

    switch (view)
    {
        case View::NowPlaying:    return { Page::NowPlaying, false, myTavro, NavigationTarget::NowPlaying };
        case View::Tracks:
        case View::RecentlyAdded:
        case View::Resonated:
        case View::Search:
        case View::AlbumTracks:
        case View::ArtistTracks:
        case View::Playlist:      return { Page::TrackList, false, myTavro, keepEntry };
        case View::Albums:        return { Page::AlbumsGrid, true, myTavro, NavigationTarget::Albums };
        case View::Artists:       return { Page::ArtistsGrid, true, myTavro, NavigationTarget::Artists };
        case View::Playlists:     return { Page::PlaylistsGrid, true, myTavro, NavigationTarget::Playlists };
        case View::Catalogue:     return { Page::Forthcoming, false, ProductArea::KorvaneDidir, keepEntry };
        case View::Verse:         return { Page::VerseFeed, true, ProductArea::KorvaneVerse, keepEntry };
        // The link page refreshes itself while it is shown.
        case View::Link:          return { Page::Link, false, myTavro, NavigationTarget::RevirOduv };
        case View::Settings:      return { Page::Settings, true, myTavro, NavigationTarget::Settings };
        case View::About:         return { Page::About, true, myTavro, NavigationTarget::Settings };
        case View::Lab:           return { Page::Lab, true, myTavro, keepEntry };
    }

    return { Page::None, false, myTavro, keepEntry };
}

std::array<juce::Component*, MainComponent::pageCount> MainComponent::pages() const
{
    return { nowPlaying.get(), trackList.get(), albumsGrid.get(), artistsGrid.get(), playlistsGrid.get(),
             forthcoming.get(), verseFeed.get(), linkView.get(), settingsView.get(), aboutView.get(), labView.get() };
}

juce::Component* MainComponent::pageComponent (Page page) const
{
    const auto index = static_cast<std::size_t> (page);
    return index < pageCount ? pages()[index] : nullptr;
}

// Reloads a page from its services: the grids, the Verse feed, the settings and about
// pages, and the lab page (from the last snapshot). Each page adds its own case here as
// it joins the window.
void MainComponent::refreshPage (Page page)
{
    if (pageComponent (page) == nullptr)
        return;

    switch (page)
    {
        case Page::AlbumsGrid:    albumsGrid->refresh(); break;
        case Page::ArtistsGrid:   artistsGrid->refresh(); break;
        case Page::PlaylistsGrid: playlistsGrid->refresh(); break;
        case Page::Lab:           labView->setPlaybackState (playbackState); break;
        case Page::VerseFeed:     verseFeed->refresh(); break;
        case Page::Settings:      settingsView->refresh(); break;
        case Page::About:         aboutView->refresh(); break;
        default:                  break;
    }
}

// ---- the track lists --------------------------------------------------------------------

void MainComponent::openPlaylist (const std::string& playlistId, const juce::String& name)
{
    openPlaylistId = playlistId;
    showTrackList (loadPlaylist (services.library, playlistId, name));
    showView (View::Playlist);
}

void MainComponent::openAlbum (const juce::String& album, const juce::String& albumArtist)
{
    showTrackList (loadAlbum (services.library, album, albumArtist));
    showView (View::AlbumTracks);
}

void MainComponent::openArtist (const juce::String& artist)
{
    showTrackList (loadArtist (services.library, artist));
    showView (View::ArtistTracks);
}

void MainComponent::searchTextChanged (const juce::String& text)
{
    searchText = text;

    if (text.trim().isNotEmpty())
        showView (View::Search);
    else if (current == View::Search)
        showView (View::Tracks);
}

// Read here and now: what a reread begun before finds is no newer.
void MainComponent::showTrackList (TrackListLoad list)
{
    trackListRereads->discardPending();
    handTrackListOver (std::move (list));
}

// The header is also kept for what the window reports of its list.
void MainComponent::handTrackListOver (TrackListLoad list)
{
    listHeader = list.header;
    trackList->setTracks (std::move (list.rows), std::move (list.header));
}

void MainComponent::wireTrackList (TrackListView& list)
{
    list.onPlayOrdered = [this] (std::vector<std::string> trackIds, std::optional<std::string> startTrackId,
                                 std::string sourceKey)
    {
        services.playback.playOrdered (std::move (trackIds), std::move (startTrackId), std::move (sourceKey));
    };

    list.onEnterTavro = [this] (std::vector<std::string> trackIds, std::string sourceKey)
    {
        (void) services.playback.enterTavro (std::move (trackIds), std::move (sourceKey), std::nullopt);
    };

    list.onResonate = [this] (std::string trackId, bool resonates)
    {
        services.playback.setResonates (trackId, resonates);
        trackList->refreshTrack (trackId);
    };

    list.onRemoveFromPlaylist = [this] (int position)
    {
        if (! openPlaylistId.empty() && services.library.removeFromPlaylist (openPlaylistId, position))
            refreshOpenPlaylist();
    };

    list.onMoveInPlaylist = [this] (int from, int to)
    {
        if (openPlaylistId.empty())
            return;

        const auto tracks = services.library.tracksForPlaylist (openPlaylistId);
        const auto count = static_cast<int> (tracks.size());
        if (from < 0 || from >= count || to < 0 || to >= count)
            return;

        std::vector<std::string> ids;
        ids.reserve (tracks.size());
        for (const auto& track : tracks)
            ids.push_back (track.id);
        std::swap (ids[(size_t) from], ids[(size_t) to]);

        if (services.library.reorderPlaylist (openPlaylistId, ids))
            refreshOpenPlaylist();
    };

    list.onShowInformation = [this] (const LibraryTrack& track)
    {
        TrackInfoDialog::show (*this, services.library, track, [this, trackId = track.id]
                               {
                                   trackList->refreshTrack (trackId);
                                   refreshSearch();
                               });
    };

    list.onSendToDevice = [this] (std::vector<std::string> trackIds) { actions->showSendToDevicePicker (trackIds); };

    list.canSendToDevice = [this]
    {
        return services.link.isAvailable() && ! services.link.pairedDevices().empty();
    };

    list.onPlayNext = [this] (const LibraryTrack& track)
    {
        services.playback.playNext (track);
    };

    list.onAddToPlaylist = [this] (const LibraryTrack& track) { actions->showAddToPlaylistPickerFromMenu ({ track.id }); };

    list.onShareToVerse = [this] (const LibraryTrack& track)
    {
        actions->shareToVerse (track.id, LibraryActions::ShareFrom::trackList);
    };

    // Through the opener, which passes the path as one argument: the framework's own
    // reveal hands it to a shell unquoted.
    list.onShowInExplorer = [] (const LibraryTrack& track)
    {
        (void) SystemOpener::reveal (juce::File (juce::String::fromUTF8 (track.path.data(), (int) track.path.size())));
    };
}

void MainComponent::shareCurrentTrackToVerse()
{
    if (playbackState.current.has_value())
        actions->shareToVerse (playbackState.current->id, LibraryActions::ShareFrom::nowPlaying);
}

void MainComponent::refreshSearch()
{
    if (current == View::Search)
        showTrackList (loadSearch (services.library, searchText));

    refreshLibraryEmpty();
}

// For Now Playing, which offers to add a folder while the library is empty. Asked on every
// page switch and library change, and so all through a scan: a question that stops at the
// first track, where the full statistics take a good part of a second on a large library.
void MainComponent::refreshLibraryEmpty()
{
    libraryEmpty = ! services.library.hasTracks();
    nowPlaying->setLibraryEmpty (libraryEmpty);
}

void MainComponent::refreshOpenPlaylist()
{
    if (current != View::Playlist || openPlaylistId.empty())
        return;

    // Under the name it has now: a rename shows.
    if (auto list = reloadPlaylist (services.library, openPlaylistId))
    {
        showTrackList (std::move (*list));
        showView (View::Playlist);
        return;
    }

    // Gone: the playlists page comes back, refreshed as it is shown.
    openPlaylistId.clear();
    showView (View::Playlists);
}

// Search results and the open playlist follow the library, read on a thread of their own: a
// scan changes the library with every batch it stores, and these reads come to at most one a
// second while it goes on, and one after its last change.
void MainComponent::rereadTrackListInBackground()
{
    auto& library = services.library;

    if (current == View::Search)
    {
        trackListRereads->requestAsync ([&library, text = searchText, begins = trackListRereadBegins]
        {
            if (begins)
                begins();
            return TrackListReread { "search:" + text.toStdString(), loadSearch (library, text) };
        });
    }
    else if (current == View::Playlist && ! openPlaylistId.empty())
    {
        trackListRereads->requestAsync ([&library, id = openPlaylistId, begins = trackListRereadBegins]
        {
            if (begins)
                begins();
            return TrackListReread { "playlist:" + id, reloadPlaylist (library, id) };
        });
    }
}

// A reread counts only for the list still on show: one opened or searched since was read when it was.
void MainComponent::trackListReread (TrackListReread& reread)
{
    if ((current != View::Search && current != View::Playlist) || reread.sourceKey != listHeader.sourceKey)
        return;

    if (reread.list.has_value())
    {
        handTrackListOver (std::move (*reread.list));
    }
    else if (current == View::Playlist)
    {
        openPlaylistId.clear();
        showView (View::Playlists);
    }
}

// ---- the chrome -------------------------------------------------------------------------

void MainComponent::selectTab (ProductArea tab)
{
    titleBar->setArea (tab);
}

void MainComponent::selectSidebarEntry (NavigationTarget entry)
{
    sidebar->setSelected (entry);
}

void MainComponent::showScanStatus (const juce::String& text)
{
    sidebar->setStatus (text);
}

void MainComponent::showThisDevice()
{
    const auto name = displayText (services.link.localDeviceName());
    const int state = services.link.isDiscoverable() ? 1 : 0;

    // The service reports every change of the link (devices heard, transfers), many a second.
    if (titleBar->statusLabel() != name || titleBar->statusDotState() != state)
        titleBar->setStatus (name, state);

    const auto& rows = sidebar->deviceRows();
    if (rows.size() != 1 || rows.front().name != name)
        sidebar->setDevices ({ { name, "This device", true, true } });
}

void MainComponent::linkStateChanged()
{
    showThisDevice();
}

MainComponent::ChromeState MainComponent::chromeState() const
{
    return { titleBar->currentArea(), sidebar->selectedTarget(), sidebar->statusText() };
}

void MainComponent::setDesktopClock (std::function<int64_t()> millisecondsSince1970)
{
    desktopClock = std::move (millisecondsSince1970);
}

void MainComponent::watchTrackListRereads (std::function<void()> onRereadBegins)
{
    trackListRereadBegins = std::move (onRereadBegins);
}

void MainComponent::setWindowShown (bool shown)
{
    if (shown == windowShown)
        return;

    windowShown = shown;
    nowPlaying->setWindowShown (shown);
    transportBar->setWindowShown (shown);

    // The timer only feeds what the window shows: hidden, it would wake the player 12
    // times a second for nothing.
    // The same for the tooltips: their window looks where the pointer is 8 times a
    // second, and asks the desktop to watch the mouse 10 times a second.
    if (shown)
    {
        startTimerHz (12);
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
        showPlaybackState (services.playback.makeSnapshot());
        repaint();
    }
    else
    {
        stopTimer();
        tooltipWindow.reset();
    }
}

void MainComponent::setVisualLayers (int layers)
{
    visualLayerValue = juce::jlimit (0, 5, layers);
    nowPlaying->setVisualLayers (visualLayerValue);
}

juce::Image MainComponent::renderSnapshot (float scale)
{
    if (getWidth() <= 0 || getHeight() <= 0 || ! (scale > 0.0f) || ! std::isfinite (scale))
        return {};

    return createComponentSnapshot (getLocalBounds(), false, scale);
}

void MainComponent::enterTavroFromLibrary()
{
    auto ids = services.library.allTrackIds();

    if (ids.size() >= 2)
        (void) services.playback.enterTavro (std::move (ids), "my-tavro:all", std::nullopt);
    else if (ids.empty())
        addMusicFolder();
}

// A new chooser ends the one before it, with its program.
void MainComponent::addMusicFolder()
{
    folderChooser = std::make_unique<FolderChooser> ("Choose a folder of music", AppPaths::userMusicDirectory(),
                                                     SystemOpener::searchPath());

    folderChooser->launch ([alive = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& folder)
                           {
                               // A chosen path that names no folder adds nothing.
                               if (alive != nullptr && folder.isDirectory())
                                   (void) alive->services.library.addFolder (folder);
                           });
}

void MainComponent::playbackStateChanged (const PlaybackSnapshot& snapshot)
{
    // The desktop hears of a new track before the pages are brought up to date, which takes
    // tens of milliseconds at the resumed journey's first snapshot.
    updateDesktopIntegration (snapshot);

    playbackState = snapshot;
    // Nothing of this page reads the journey's state later, and holding it would make
    // the session copy its whole state (tens of megabytes) at the next track.
    playbackState.tavroState.reset();

    // Nobody can see the pages: they take the state as it is when the window shows again.
    if (windowShown)
        showPlaybackState (snapshot);
}

void MainComponent::showPlaybackState (const PlaybackSnapshot& snapshot)
{
    nowPlaying->setPlaybackState (snapshot, reducedMotion);
    transportBar->setPlaybackState (snapshot, reducedMotion);
    transportBar->setWaveformPeaks (services.playback.currentWaveform());
    queue->setPlaybackState (snapshot);
    insightPanel->setPlaybackState (snapshot);
    trackList->setPlayingTrackId (snapshot.current.has_value() ? std::optional<std::string> (snapshot.current->id)
                                                               : std::nullopt);

    // The lab page reads the controller's report with every snapshot: only while it shows.
    if (labView->isVisible())
        labView->setPlaybackState (snapshot);
}

void MainComponent::updateDesktopIntegration (const PlaybackSnapshot& snapshot)
{
    // A track being opened pairs its tags with the position and length of the one before:
    // the desktop hears of it once it plays, so a track change is one change there.
    if (snapshot.playerState == PlayerState::loading)
        return;

    const auto now = desktopClock();
    std::optional<std::string> shownTrack;
    NowPlayingInfo info;
    if (snapshot.current.has_value())
    {
        shownTrack = snapshot.current->id;
        info.title = snapshot.current->title;
        info.artist = snapshot.current->artist;
        info.album = snapshot.current->album;
        info.positionSeconds = snapshot.position;
        info.durationSeconds = snapshot.length;
        info.isPlaying = snapshot.isPlaying;
        info.positionJumps = snapshot.positionJumps;
    }

    // The controls move a playing position on by themselves between pushes, so only a
    // position that moved on waits out the pause; anything else they show (another track,
    // a pause or a play, an edited tag, a jump of the position) goes at once, or a media
    // key's result would show most of a second late. A clock stepped back (a correction,
    // a changed time zone setting) is no reason to wait until it catches up with the last push.
    const bool onlyThePositionMoved = shownTrack == lastDesktopTrack && info.title == lastDesktopShown.title
                                      && info.artist == lastDesktopShown.artist && info.album == lastDesktopShown.album
                                      && info.durationSeconds == lastDesktopShown.durationSeconds
                                      && info.isPlaying == lastDesktopShown.isPlaying
                                      && info.positionJumps == lastDesktopShown.positionJumps;
    if (lastDesktopPushMs.has_value() && now >= *lastDesktopPushMs && now - *lastDesktopPushMs < 900 && onlyThePositionMoved)
        return;

    lastDesktopPushMs = now;
    lastDesktopTrack = std::move (shownTrack);
    lastDesktopShown = info;

    if (! snapshot.current.has_value())
        services.desktop.clearNowPlaying();
    else
        services.desktop.updateNowPlaying (info);
}

// Lists the listener opened stay as they were loaded until they are opened again;
// the search results, the shown grid and the open playlist follow the library.
void MainComponent::libraryChanged()
{
    refreshLibraryEmpty();

    switch (current)
    {
        // A scan sends a change for every batch it stores: the page rereads off the message
        // thread. The listener's own playlist edits refresh the playlists page and the open
        // playlist at once.
        case View::Albums:    albumsGrid->refreshInBackground(); break;
        case View::Artists:   artistsGrid->refreshInBackground(); break;
        case View::Playlists: playlistsGrid->refreshInBackground(); break;
        case View::Search:
        case View::Playlist:  rereadTrackListInBackground(); break;
        default:              break;
    }
}

void MainComponent::scanProgressChanged (const ScanProgress& progress)
{
    showScanStatus (scanStatusText (progress));
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (ModalLayer::takeStrayKey (key))
        return true;

    const auto modifiers = key.getModifiers();
    const bool ctrl = modifiers.isCtrlDown();
    const bool shift = modifiers.isShiftDown();
    const bool alt = modifiers.isAltDown();
    const bool ctrlAlone = ctrl && ! shift && ! alt;
    const auto code = key.getKeyCode();
    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);

    if (code == juce::KeyPress::spaceKey && ! ctrl && ! shift && ! alt)
    {
        services.playback.togglePlayPause();
        return true;
    }

    if (ctrlAlone && code == juce::KeyPress::rightKey)
    {
        services.playback.next();
        return true;
    }

    if (ctrlAlone && code == juce::KeyPress::leftKey)
    {
        services.playback.previous();
        return true;
    }

    if (ctrlAlone && letter == 'F')
    {
        titleBar->focusSearch();
        return true;
    }

    if (ctrlAlone && letter == 'R')
    {
        enterTavroFromLibrary();
        return true;
    }

    if (ctrl && shift && ! alt && letter == 'L')
    {
        showView (View::Lab);
        return true;
    }

    return false;
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (TavroPalette::background);
}

WindowLayout MainComponent::layoutFor (juce::Rectangle<int> bounds, View view)
{
    return layoutWindow (bounds, view == View::NowPlaying || view == View::Lab);
}

void MainComponent::resized()
{
    const auto layout = layoutFor (getLocalBounds(), current);
    wideLayout = layout.wide;
    compactSidebar = layout.compactSidebar;

    sidebar->setCompact (compactSidebar);
    titleBar->setBounds (layout.titleBar);
    menuBar->setBounds (layout.menuBar);
    transportBar->setBounds (layout.transportBar);
    sidebar->setBounds (layout.sidebar);

    // Out of the right column the queue and the panel keep their last bounds, hidden.
    queue->setVisible (layout.rightColumn);
    insightPanel->setVisible (layout.rightColumn);
    if (layout.rightColumn)
    {
        queue->setBounds (layout.queue);
        insightPanel->setBounds (layout.insightPanel);
    }

    // Hidden pages too, so that each is in place before it is first shown.
    for (auto* page : pages())
        if (page != nullptr)
            page->setBounds (layout.content);
}

// The lab page shows what the Now Playing page's Ruredo Vizaror last cost and the detail
// it drew at, as of the next snapshot.
void MainComponent::timerCallback()
{
    if (windowShown && labView->isVisible())
        labView->setVisualiserStats (nowPlaying->visualFrameCostMs(), nowPlaying->visualDetailLevel());
}

} // namespace tavro::app::ui
