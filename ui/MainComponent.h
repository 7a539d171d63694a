#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>

namespace tavro::app
{
class AudioEngine;
class DesktopIntegration;
class SettingsStore;
class TavroLinkService;
}

namespace tavro::app::ui
{

// The whole content of the main window: it owns the window's chrome and
// pages, wires them to the services and switches between them. Built once
// by the composition root after every service, and deleted before any of
// them. Message thread only.
class MainComponent final : public juce::Component,
                            private juce::Timer
{
public:
    // The services the window uses. Each must outlive the component.
    struct Services
    {
        AudioEngine& audio;
        SettingsStore& settings;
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

    explicit MainComponent (Services services);
    ~MainComponent() override;

    // The page of a start-page key ("albums", "tavro-link", ...); any other
    // key, "now-playing" included, shows Now Playing. Case-sensitive.
    void showViewByKey (const juce::String& key);

    // What the Ruredo Vizaror draws, 0 to 5 (values outside are clamped).
    void setVisualLayers (int layers);
    int visualLayers() const { return visualLayerValue; }

    // The whole component rendered at the scale, also when it is on no
    // window; invalid when nothing can be rendered (an empty size).
    juce::Image renderSnapshot (float scale);

    View currentView() const { return current; }
    bool isReducedMotion() const { return reducedMotion; }

    // The view a start-page key selects.
    static View viewForKey (const juce::String& key);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void showView (View view);
    void timerCallback() override;

    Services services;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    View current = View::NowPlaying;
    bool reducedMotion = false;
    int visualLayerValue = 5;
};

} // namespace tavro::app::ui
