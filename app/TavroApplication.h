#pragma once

#include "app/LaunchOptions.h"

#include <juce_core/juce_core.h>

#include <future>
#include <memory>
#include <optional>

namespace tavro::app
{
class AudioEngine;
class CatalogueGateway;
class Database;
class DesktopIntegration;
class DeviceStore;
class LibraryService;
class LibraryStore;
class LocalEngagementGateway;
class MetadataService;
class PlaybackController;
class SessionStore;
class SettingsStore;
class TavroLinkService;
class VerseGateway;
class WaveformService;

namespace ui
{
class MainComponent;
}

// The composition root: owns every service for the whole run, builds them in
// one fixed order handing each the references it needs, builds the window's
// content, applies the launch options, and tears everything down in a fixed
// order with the database closed last. Message thread only.
//
// States: constructed (nothing built) -> initialised (initialise returned
// true) or failed (it returned false, holding what was built before the
// failure) -> shut down (the destructor released everything).
class TavroApplication
{
public:
    explicit TavroApplication (LaunchOptions options);
    ~TavroApplication();

    TavroApplication (const TavroApplication&) = delete;
    TavroApplication& operator= (const TavroApplication&) = delete;

    // Runs the start-up sequence; false after a fatal failure (data folder,
    // database, migration), which is logged in category "startup".
    [[nodiscard]] bool initialise();

    // Renders the window's content to a PNG at the file; the size and scale
    // are clamped to the window's limits. Only a regular file (or nothing) at
    // the path is replaced: a folder there makes the capture fail.
    [[nodiscard]] bool captureScreenshot (const juce::File& file, int width, int height, float scale);

    // Lays the content out at the capture's size (clamped as the capture is) ahead of it, so
    // that what its pages read in the background, such as album covers, is there when it is
    // taken.
    void sizeForScreenshot (int width, int height);

    const LaunchOptions& options() const { return launchOptions; }

    // The window's content; null before initialise succeeded.
    ui::MainComponent* mainComponent() const { return mainComponentPtr.get(); }

    // The desktop integration, created but not started: the shell starts it
    // once the main window is on screen. Null before initialise built it.
    DesktopIntegration* desktopIntegration() const { return desktop.get(); }

private:
    void shutdown();
    std::shared_future<void> restoreSessionOnLaunch();

    // Blocks the message thread while the library scans, for at most the
    // limit; no message is handled meanwhile.
    void waitForScan (int limitMs);

    LaunchOptions launchOptions;
    std::unique_ptr<Database> database;
    std::unique_ptr<DeviceStore> deviceStore;
    std::unique_ptr<LibraryStore> libraryStore;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<SessionStore> sessionStore;
    std::unique_ptr<MetadataService> metadataService;
    std::unique_ptr<LibraryService> libraryService;
    std::unique_ptr<AudioEngine> audioEngine;
    std::unique_ptr<WaveformService> waveformService;
    std::unique_ptr<LocalEngagementGateway> engagementGateway;
    std::unique_ptr<CatalogueGateway> catalogueGateway;
    std::unique_ptr<VerseGateway> verseGateway;
    std::unique_ptr<TavroLinkService> linkService;
    std::unique_ptr<DesktopIntegration> desktop;
    std::unique_ptr<PlaybackController> playbackController;
    std::unique_ptr<ui::MainComponent> mainComponentPtr;
    std::future<void> visualPictureDecoded;
};

// The "--visual-layers" words, already lower-cased: empty or "full" 5,
// "skeleton" 0, "currents" 1, "rings" 2, "artwork" or "static" 3, "energy" 4;
// no value for any other word.
std::optional<int> parseVisualLayers (const juce::String& lowerCaseText);

// The "--visual-preview" words, already lower-cased: "awaiting" 1 ... "paused"
// 8, empty 0; no value for any other word.
std::optional<int> parseVisualPreview (const juce::String& lowerCaseText);

} // namespace tavro::app
