#include "ui/MainComponent.h"

#include "core/infra/AppPaths.h"
#include "core/infra/SettingsStore.h"
#include "core/platform/DesktopIntegration.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroTheme.h"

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
} // namespace

MainComponent::MainComponent (Services servicesToUse)
    : services (servicesToUse)
{
    lookAndFeel = std::make_unique<TavroLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 600);
    reducedMotion = services.settings.getBool ("appearance.reducedMotion", false);

    helpMenuModel = std::make_unique<HelpMenuBarModel> ([this] { showView (View::About); });
    menuBar = std::make_unique<juce::MenuBarComponent> (helpMenuModel.get());
    addAndMakeVisible (*menuBar);

    services.playback.addListener (this);
    services.library.addListener (this);

    showView (View::NowPlaying);
    startTimerHz (12);
}

MainComponent::~MainComponent()
{
    stopTimer();
    services.playback.removeListener (this);
    services.library.removeListener (this);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    menuBar.reset();
    helpMenuModel.reset();
    tooltipWindow.reset();
    folderChooser.reset();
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
        case NavigationTarget::Flow:          showView (View::NowPlaying); break;
        case NavigationTarget::Library:
        case NavigationTarget::Tracks:        showView (View::Tracks); break;
        case NavigationTarget::Albums:        showView (View::Albums); break;
        case NavigationTarget::Artists:       showView (View::Artists); break;
        case NavigationTarget::Playlists:     showView (View::Playlists); break;
        case NavigationTarget::RecentlyAdded: showView (View::RecentlyAdded); break;
        case NavigationTarget::Resonated:     showView (View::Resonated); break;
        case NavigationTarget::Devices:
        case NavigationTarget::RevirOduv:     showView (View::Link); break;
        case NavigationTarget::Settings:      showView (View::Settings); break;
        default:                              break;
    }
}

void MainComponent::showView (View view)
{
    current = view;
    resized();
    repaint();
}

void MainComponent::setVisualLayers (int layers)
{
    visualLayerValue = juce::jlimit (0, 5, layers);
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

void MainComponent::addMusicFolder()
{
    folderChooser = std::make_unique<juce::FileChooser> ("Choose a folder of music", AppPaths::userMusicDirectory(),
                                                         juce::String(), true, false, nullptr);

    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [this] (const juce::FileChooser& chooser)
                                {
                                    const auto folder = chooser.getResult();

                                    if (folder.isDirectory())
                                        (void) services.library.addFolder (folder);
                                });
}

void MainComponent::playbackStateChanged (const PlaybackSnapshot& snapshot)
{
    playbackState = snapshot;
    updateDesktopIntegration (snapshot);
}

void MainComponent::updateDesktopIntegration (const PlaybackSnapshot& snapshot)
{
    const auto now = juce::Time::currentTimeMillis();

    if (now - lastDesktopPushMs < 900)
        return;

    lastDesktopPushMs = now;

    if (! snapshot.current.has_value())
    {
        services.desktop.clearNowPlaying();
        return;
    }

    NowPlayingInfo info;
    info.title = snapshot.current->title;
    info.artist = snapshot.current->artist;
    info.album = snapshot.current->album;
    info.positionSeconds = snapshot.position;
    info.durationSeconds = snapshot.length;
    info.isPlaying = snapshot.isPlaying;
    services.desktop.updateNowPlaying (info);
}

// The library's pages and the sidebar's status line follow these once they
// are part of the window; until then there is nothing to refresh.
void MainComponent::libraryChanged()
{
}

void MainComponent::scanProgressChanged (const ScanProgress&)
{
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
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

void MainComponent::resized()
{
    auto area = getLocalBounds();
    wideLayout = area.getWidth() >= 1180;
    compactSidebar = area.getWidth() < 940;

    area.removeFromTop (56);
    menuBar->setBounds (area.removeFromTop (24));
}

// Feeds the lab page's statistics while it is shown; the page is not part
// of the window yet.
void MainComponent::timerCallback()
{
}

} // namespace tavro::app::ui
