#include "ui/MainComponent.h"

#include "core/infra/SettingsStore.h"
#include "core/link/TavroLinkService.h"
#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{

MainComponent::MainComponent (Services servicesToUse)
    : services (servicesToUse)
{
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 600);
    reducedMotion = services.settings.getBool ("appearance.reducedMotion", false);

    showView (View::NowPlaying);
    startTimerHz (12);
}

MainComponent::~MainComponent()
{
    stopTimer();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

MainComponent::View MainComponent::viewForKey (const juce::String& key)
{
    if (key == "tracks" || key == "library") return View::Tracks;
    if (key == "albums")                     return View::Albums;
    if (key == "artists")                    return View::Artists;
    if (key == "playlists")                  return View::Playlists;
    if (key == "recently-added")             return View::RecentlyAdded;
    if (key == "resonated")                  return View::Resonated;
    if (key == "tavro-lab")                  return View::Lab;
    if (key == "settings")                   return View::Settings;
    if (key == "about")                      return View::About;
    if (key == "korvane-didir")              return View::Catalogue;
    if (key == "korvane-verse")              return View::Verse;
    if (key == "tavro-link")                 return View::Link;
    return View::NowPlaying;
}

void MainComponent::showViewByKey (const juce::String& key)
{
    showView (viewForKey (key));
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
    if (getWidth() <= 0 || getHeight() <= 0 || ! (scale > 0.0f))
        return {};

    return createComponentSnapshot (getLocalBounds(), false, scale);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (TavroPalette::background);
}

void MainComponent::resized()
{
}

void MainComponent::timerCallback()
{
}

} // namespace tavro::app::ui
