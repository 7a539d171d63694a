#pragma once

#include "core/library/LibraryService.h"
#include "ui/settings/LibraryStatsLoader.h"
#include "ui/settings/SettingsLayout.h"
#include "ui/theme/TavroButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavro::app
{
class AudioEngine;
class DesktopIntegration;
class SessionStore;
class SettingsStore;
class TavroLinkService;
}

namespace tavro::app::ui
{

// The page of stored preferences: start-up and library choices, the watched folders and
// the library's size, the audio output, this computer's name on the device link, the
// appearance, clearing the listening history, diagnostics and the way to the about page.
// A 62 px header over a scrolling Content that owns every control.
//
// The services are not owned and must outlive the page. Message thread only.
class SettingsView final : public juce::Component, private LibraryService::Listener
{
public:
    SettingsView (SettingsStore& settings, LibraryService& library, AudioEngine& audio, SessionStore& journeys,
                  DesktopIntegration& desktop, TavroLinkService& link);
    ~SettingsView() override;

    SettingsView (const SettingsView&) = delete;
    SettingsView& operator= (const SettingsView&) = delete;

    // Each is called after the page has stored what it stores; an empty one does nothing.
    std::function<void()> onAddMusicFolder;
    std::function<void()> onShowAbout;
    std::function<void (bool)> onReducedMotionChanged;
    std::function<void (bool)> onLabVisibleChanged;
    std::function<void (int)> onLivingCurrentQualityChanged;
    // After "Clear listening history", whatever could be deleted: the journey that plays on
    // must not be stored again.
    std::function<void()> onListeningHistoryCleared;

    // Reads the audio lists, the watched folders and the library's statistics again.
    // The choices themselves are read once, when the page is built.
    void refresh();

    // Whether the statistics shown are not the library's: the page was built without them, or
    // a library change arrived while it was hidden. The next showing reads the library again
    // (it always does), and nothing is read before that.
    bool isStale() const { return stale; }

    class Content;
    Content& content() const { return *contentComponent; }
    juce::Viewport& viewport() const { return *viewportComponent; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void libraryChanged() override;

    SettingsStore& settings;
    LibraryService& library;
    AudioEngine& audio;
    SessionStore& journeys;
    DesktopIntegration& desktop;
    TavroLinkService& link;
    std::unique_ptr<Content> contentComponent;
    std::unique_ptr<juce::Viewport> viewportComponent;
    bool stale = true;
};

// The scrolled part of the settings page: it owns the controls, paints the headings,
// the folder rows and the texts, and talks to the services.
//
// The audio lists are read when the page is shown and when the audio device setup changes;
// a library change leaves them alone. Enumerating the devices is slow, a scan changes the
// library with every batch it stores, and a list the listener has open must not change
// under them: a device change while one is open waits until it closes.
class SettingsView::Content final : public juce::Component, private juce::ChangeListener, private juce::Timer
{
public:
    Content (SettingsStore& settings, LibraryService& library, AudioEngine& audio, SessionStore& journeys,
             DesktopIntegration& desktop, TavroLinkService& link, SettingsView& owner);
    ~Content() override;

    // Reads the audio lists, the watched folders and the library's statistics.
    void refresh();

    // After a library change: the watched folders, and the statistics read off the message
    // thread; the summary shows the new ones once they arrive (a scan's many changes come to
    // few reads).
    void refreshAfterLibraryChange();

    // Called on the reading thread as each of those reads of the statistics begins (nothing in
    // the player, where no one watches them); it applies to the reads asked for from now on.
    void watchStatisticsReads (std::function<void()> onReadBegins);

    // The height of the content for what it shows now.
    int pageHeight() const;
    SettingsLayout layout() const;

    // Deletes the play history and every saved journey. Only when both went does it log
    // that they did and change the Privacy text; otherwise it logs a warning and tells the
    // listener that the history could not be cleared.
    void clearListeningHistory();
    bool isHistoryCleared() const { return historyCleared; }

    const std::vector<LibraryRoot>& watchedFolders() const { return folders; }
    const LibraryStats& libraryStats() const { return stats; }

    // The controls, for the page's tests.
    juce::ToggleButton& restoreToggle() { return restoreOnLaunch; }
    juce::ToggleButton& scanToggle() { return scanOnLaunch; }
    juce::ToggleButton& launchToggle() { return launchAtStartup; }
    juce::ToggleButton& labToggle() { return showLab; }
    juce::ToggleButton& discoverableToggle() { return discoverable; }
    juce::ToggleButton& reducedMotionToggle() { return reducedMotion; }
    juce::TextEditor& deviceNameEditor() { return deviceName; }
    juce::ComboBox& outputDeviceCombo() { return outputDevice; }
    juce::ComboBox& sampleRateCombo() { return sampleRate; }
    juce::ComboBox& bufferSizeCombo() { return bufferSize; }
    juce::ComboBox& qualityCombo() { return quality; }
    juce::ComboBox& startViewCombo() { return startView; }
    TavroButton& addFolderButton() { return *addFolder; }
    TavroButton& rescanButton() { return *rescan; }
    TavroButton& refreshMetadataButton() { return *refreshMetadata; }
    TavroButton& clearHistoryButton() { return *clearHistory; }
    TavroButton& openDataFolderButton() { return *openDataFolder; }
    TavroButton& aboutButton() { return *about; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buildControls();
    void fillAudioLists();
    void reloadFolders();
    bool anAudioListIsOpen() const;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void paintFolders (juce::Graphics& g, const SettingsLayout& layout) const;

    SettingsStore& settings;
    LibraryService& library;
    AudioEngine& audio;
    SessionStore& journeys;
    DesktopIntegration& desktop;
    TavroLinkService& link;
    SettingsView& owner;

    juce::ToggleButton restoreOnLaunch, scanOnLaunch, launchAtStartup, showLab, discoverable, reducedMotion;
    juce::TextEditor deviceName;
    juce::ComboBox outputDevice, sampleRate, bufferSize, quality, startView;
    std::unique_ptr<TavroButton> addFolder, rescan, refreshMetadata, clearHistory, openDataFolder, about;

    std::vector<LibraryRoot> folders;
    LibraryStats stats;
    bool historyCleared = false;
    std::function<void()> statisticsReadBegins;
    std::unique_ptr<LibraryStatsLoader> statsLoader;
};

} // namespace tavro::app::ui
