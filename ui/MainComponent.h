#pragma once

#include "core/library/LibraryService.h"
#include "core/playback/PlaybackController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tavro::app
{
class AudioEngine;
class CatalogueGateway;
class DesktopIntegration;
class SessionStore;
class SettingsStore;
class TavroLinkService;
class VerseGateway;
}

namespace tavro::app::ui
{

class TavroLookAndFeel;

// The whole content of the main window: it owns the look and feel, the
// window's chrome and pages, wires them to the services and switches between
// them. Built once by the composition root after every service and deleted
// before any of them. Message thread only.
class MainComponent final : public juce::Component,
                            private PlaybackController::Listener,
                            private LibraryService::Listener,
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

    // The sidebar's entries, as navigate takes them.
    enum class NavigationTarget : int
    {
        NowPlaying = 0,
        Flow = 1,
        Library = 2,
        Albums = 3,
        Artists = 4,
        Tracks = 5,
        Playlists = 6,
        RecentlyAdded = 7,
        Resonated = 8,
        Devices = 9,
        RevirOduv = 10,
        Settings = 11
    };

    explicit MainComponent (Services services);
    ~MainComponent() override;

    MainComponent (const MainComponent&) = delete;
    MainComponent& operator= (const MainComponent&) = delete;

    // The page of a start-page key ("albums", "tavro-link", ...); any other
    // key, "now-playing" and the empty one included, shows Now Playing.
    // Keys are compared exactly.
    void showViewByKey (const juce::String& key);

    // What the Ruredo Vizaror draws, 0 to 5 (values outside are clamped).
    void setVisualLayers (int layers);
    int visualLayers() const { return visualLayerValue; }

    // The whole component rendered at the scale, also when it is on no
    // window; invalid when nothing can be rendered (an empty size).
    juce::Image renderSnapshot (float scale);

    View currentView() const { return current; }
    bool isReducedMotion() const { return reducedMotion; }
    const PlaybackSnapshot& lastPlaybackState() const { return playbackState; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void showView (View view);
    void navigate (NavigationTarget target);
    void enterTavroFromLibrary();
    void addMusicFolder();
    void updateDesktopIntegration (const PlaybackSnapshot& snapshot);

    void playbackStateChanged (const PlaybackSnapshot& snapshot) override;
    void libraryChanged() override;
    void scanProgressChanged (const ScanProgress& progress) override;
    void timerCallback() override;

    Services services;
    std::unique_ptr<TavroLookAndFeel> lookAndFeel;
    std::unique_ptr<juce::FileChooser> folderChooser;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::MenuBarModel> helpMenuModel;
    std::unique_ptr<juce::MenuBarComponent> menuBar;
    View current = View::NowPlaying;
    PlaybackSnapshot playbackState;
    bool reducedMotion = false;
    bool wideLayout = false;
    bool compactSidebar = false;
    int64_t lastDesktopPushMs = 0;
    int visualLayerValue = 5;
};

} // namespace tavro::app::ui
