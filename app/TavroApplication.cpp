/*
 * Starts the player's services one on another, applies the launch options, and takes everything
 * down again. Start-up goes from the data directory to the log, the database and its migrations,
 * then the stores, the services built on them, the playback controller and the window's content.
 * Services take references to earlier ones, so both the building order and the order in shutdown
 * matter. The stored journey is read in the background, and the future for that read is handed to
 * the library so that its own work can wait for it.
 */
#include "app/TavroApplication.h"

#include "core/infra/AppPaths.h"
#include "core/infra/BuildInfo.h"
#include "core/infra/Database.h"
#include "core/infra/Logger.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/LibraryService.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"
#include "core/link/DeviceStore.h"
#include "core/link/LanTavroLinkService.h"
#include "core/playback/AudioEngine.h"
#include "core/playback/LocalEngagementGateway.h"
#include "core/playback/PlaybackController.h"
#include "core/playback/SessionStore.h"
#include "core/playback/WaveformService.h"
#include "core/platform/DesktopIntegration.h"
#include "core/platform/SoundServerOutput.h"
#include "core/verse/CatalogueGateway.h"
#include "core/verse/HttpVerseGateway.h"
#include "core/verse/OfflineVerseGateway.h"
#include "ui/MainComponent.h"
#include "ui/playback/SkeletonImage.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <system_error>

namespace tavro::app
{
namespace
{
void logStartup (const std::string& message)   { Logger::instance().info ("startup", message); }
void warnStartup (const std::string& message)  { Logger::instance().warning ("startup", message); }
} // namespace

// Words are compared exactly, so the caller lower-cases first: "Rings" has no value here, while
// initialise passes "rings" and gets 2. Empty text counts as "full", which keeps a run without the
// option free of a warning.
std::optional<int> parseVisualLayers (const juce::String& text)
{
    if (text.isEmpty() || text == "full")        return 5;
    if (text == "skeleton")                      return 0;
    if (text == "currents")                      return 1;
    if (text == "rings")                         return 2;
    if (text == "artwork" || text == "static")   return 3;
    if (text == "energy")                        return 4;
    return std::nullopt;
}

std::optional<int> parseVisualPreview (const juce::String& text)
{
    // A word's position is its state: "forming" gives 2. initialise casts that number to
    // VisualPreview, so the order here must stay in step with that enum, and the empty word must
    // stay first because 0 means no preview.
    static const char* const words[] = { "", "awaiting", "forming", "clockwise-flow", "counterclockwise-flow",
                                         "high-momentum", "unwinding", "reforming", "paused" };

    for (int state = 0; state < (int) std::size (words); ++state)
        if (text == words[state])
            return state;

    return std::nullopt;
}

TavroApplication::TavroApplication (LaunchOptions options)
    : launchOptions (std::move (options))
{
}

TavroApplication::~TavroApplication()
{
    // This also runs after a failed initialise, so shutdown has to cope with services that were
    // never built.
    shutdown();
}

// Failures up to the migration end start-up. After it, a missing audio device, an unknown option
// word or a folder that cannot be added is logged and start-up goes on.
bool TavroApplication::initialise()
{
    const auto& suffix = launchOptions.dataSuffix;
    AppPaths::setDataSuffixInUse (suffix);

    if (! AppPaths::ensureDirectories (suffix))
    {
        warnStartup ("cannot create Tavro's data directory");
        return false;
    }

    // The log file is named once its directory exists, and before the database is opened, so that
    // database and migration failures come after it.
    Logger::instance().setLogFile (AppPaths::logFile (suffix).getFullPathName().toStdString());
    if (launchOptions.logLevel.isNotEmpty())
    {
        if (const auto level = parseLogLevel (launchOptions.logLevel.toStdString()))
            Logger::instance().setMinimumLevel (*level);
        else
            warnStartup ("unknown log level \"" + launchOptions.logLevel.toStdString() + "\"; logging at info");
    }
    logStartup ("Vaviv Azuzoz " + BuildInfo::version() + " starting, algorithm v"
                + std::to_string (BuildInfo::algorithmVersion()));

    database = std::make_unique<Database>();

    if (! database->open (AppPaths::databaseFile (suffix).getFullPathName().toStdString()))
    {
        warnStartup ("cannot open the library database: " + database->lastError());
        return false;
    }

    // The schema is brought up to date before any store is built on the database.
    const auto migration = migrate (*database);

    if (! migration.ok)
    {
        warnStartup ("database migration failed: " + migration.error);
        return false;
    }

    if (! migration.applied.empty())
        logStartup ("database at schema v" + std::to_string (migration.toVersion) + " after applying "
                    + std::to_string (migration.applied.size()) + " migration(s)");

    // The stores work on this one database, so shutdown releases them before closing it.
    libraryStore = std::make_unique<LibraryStore> (*database);
    deviceStore = std::make_unique<DeviceStore> (*database);
    settingsStore = std::make_unique<SettingsStore> (*database);
    sessionStore = std::make_unique<SessionStore> (*database);

    // The metadata service comes before the audio engine and the waveform service because both are
    // given its format manager.
    metadataService = std::make_unique<MetadataService>();
    libraryService = std::make_unique<LibraryService> (*libraryStore, *metadataService);
    audioEngine = std::make_unique<AudioEngine> (metadataService->formatManager(), createPlayerDeviceManager());

    // A silent run still has an engine object, since the controller and the window take a
    // reference to it; it is just not initialised with a device.
    if (! launchOptions.silent)
    {
        const auto deviceType = settingsStore->getString ("audio.outputDeviceType", "");
        const auto deviceName = settingsStore->getString ("audio.outputDevice", "");
        const auto sampleRate = settingsStore->getDouble ("audio.sampleRate", 0.0);
        const auto bufferSize = (int) settingsStore->getInt ("audio.bufferSize", 0);

        if (! audioEngine->initialise (deviceType, deviceName, sampleRate, bufferSize))
            warnStartup ("continuing without an audio device");
    }

    waveformService = std::make_unique<WaveformService> (*libraryStore, metadataService->formatManager());
    engagementGateway = std::make_unique<LocalEngagementGateway> (*libraryStore);
    catalogueGateway = std::make_unique<OfflineCatalogueGateway>();

    // The choice is made once per run, here. Either gateway takes the catalogue gateway by
    // reference, which is why that one is built first.
    if (settingsStore->getString ("verse.endpoint", "").empty())
        verseGateway = std::make_unique<OfflineVerseGateway> (*libraryService, *catalogueGateway, *libraryStore);
    else
        verseGateway = std::make_unique<HttpVerseGateway> (*libraryService, *catalogueGateway, *libraryStore, *settingsStore);

    linkService = std::make_unique<LanTavroLinkService> (*deviceStore, *settingsStore, *libraryStore);

    desktop = createDesktopIntegration();

    playbackController = std::make_unique<PlaybackController> (*audioEngine, *libraryService, *sessionStore,
                                                               *settingsStore, *waveformService, *engagementGateway);

    // Both callbacks reach the controller through the root at call time.
    desktop->onTransportCommand = [this] (TransportCommand command)
    {
        // shutdown releases the controller before the desktop integration, so a command can still
        // arrive when there is no controller.
        if (playbackController == nullptr)
            return;

        switch (command)
        {
            case TransportCommand::play:            playbackController->play(); break;
            case TransportCommand::pause:           playbackController->pause(); break;
            case TransportCommand::togglePlayPause: playbackController->togglePlayPause(); break;
            case TransportCommand::next:            playbackController->next(); break;
            case TransportCommand::previous:        playbackController->previous(); break;
            case TransportCommand::stop:            playbackController->stop(); break;
            default:                                break;
        }
    };

    desktop->onSeek = [this] (double seconds)
    {
        if (playbackController != nullptr)
            playbackController->seek (seconds);
    };

    const auto layers = parseVisualLayers (launchOptions.visualLayers.toLowerCase());

    if (! layers.has_value())
        warnStartup ("unknown --visual-layers value: " + launchOptions.visualLayers.toStdString());

    auto preview = parseVisualPreview (launchOptions.visualPreview.toLowerCase());

    // The fallback to 0 keeps the later dereferences valid: a misspelt word is logged, then the
    // journey is restored and no preview is set.
    if (! preview.has_value())
    {
        warnStartup ("unknown --visual-preview value: " + launchOptions.visualPreview.toStdString());
        preview = 0;
    }

    // "awaiting" previews the state before any journey, so none is resumed. The journey is
    // read while the window is built: it lands on the message thread only once the loop
    // runs, when the window is there to show it.
    std::shared_future<void> journeyRead;
    // The future stays without shared state for "awaiting", and can also come back so from
    // restoreSessionOnLaunch. Whoever receives it must check valid() before waiting on it.
    if (*preview != 1)
        journeyRead = restoreSessionOnLaunch();

    // Now Playing's first paint decodes the visual's large picture, about 30 ms that the
    // journey's landing on the message thread would wait behind: it is decoded meanwhile.
    const auto startView = launchOptions.view.isNotEmpty()
                               ? launchOptions.view
                               : juce::String (settingsStore->getString ("general.startupView", "now-playing"));
    if (startView == "now-playing")
    {
        try
        {
            // The future is kept in a member because one returned by std::async blocks in its
            // destructor: dropped here, it would hold start-up until the picture was decoded. The
            // async policy rules out a deferred call that would run only when waited for.
            visualPictureDecoded = std::async (std::launch::async, [] { (void) ui::skeletonImage(); });
        }
        catch (const std::system_error&)
        {
            // No thread to spare: the first paint decodes it, as it would have.
        }
    }

    mainComponentPtr = std::make_unique<ui::MainComponent> (ui::MainComponent::Services {
        *playbackController, *libraryService, *audioEngine, *settingsStore, *sessionStore,
        *catalogueGateway, *verseGateway, *linkService, *desktop });

    // An unknown word leaves the component's own layers as they are; without the option this sets
    // 5.
    if (layers.has_value())
        mainComponentPtr->setVisualLayers (*layers);

    // The check of every stored file (and the scan) waits for the journey: both read the one
    // database and take a processor, and it is the journey the listener waits to see.
    libraryService->start (settingsStore->getBool ("library.scanOnLaunch", true), journeyRead);

    // The scan begun by start gets up to 20 seconds to finish before the folder is added. An unset
    // option, or a path that is not a folder, skips this block.
    if (launchOptions.addFolder != juce::File() && launchOptions.addFolder.isDirectory())
    {
        waitForScan (20000);

        if (! libraryService->addFolder (launchOptions.addFolder))
            warnStartup ("could not add the folder from the command line");

        // Entering the Tavro reads the track ids just below, and a screenshot shows the library,
        // so both give the new folder's scan time to finish. With the wait above, this can block
        // for about 40 seconds in all.
        if (launchOptions.enterTavro || launchOptions.isScreenshotRun())
            waitForScan (20000);
    }

    if (launchOptions.enterTavro)
    {
        const auto ids = libraryService->allTrackIds();

        if (ids.size() < 2)
        {
            logStartup ("not enough music to enter the Tavro");
        }
        else
        {
            (void) playbackController->enterTavro (ids, "my-tavro:all", std::nullopt);

            // The seek follows enterTavro so that it applies to the journey just entered; zero or
            // a negative value leaves the position alone.
            if (launchOptions.seekSeconds > 0.0)
                playbackController->seek (launchOptions.seekSeconds);
        }
    }

    mainComponentPtr->showViewByKey (startView);

    if (*preview != 0)
        playbackController->setVisualPreview (static_cast<VisualPreview> (*preview));

    return true;
}

// Gives back a future without shared state when restoring is switched off or nothing is stored,
// otherwise the controller's future for the background read.
std::shared_future<void> TavroApplication::restoreSessionOnLaunch()
{
    if (! settingsStore->getBool ("general.restoreSessionOnLaunch", true))
        return {};

    if (! sessionStore->hasCurrent())
    {
        logStartup ("no journey to resume");
        return {};
    }

    // A journey over a large library is megabytes of text: it is read while the
    // window opens, and Now Playing shows it once it is taken over whole.
    return playbackController->restoreSessionInBackground ([] (bool resumed)
    {
        // A stored journey can still fail to resume, so this outcome is logged apart from the
        // check above. The callback captures nothing and so depends on no object's lifetime.
        if (! resumed)
            logStartup ("no journey to resume");
    });
}

// Polls every 50 ms and returns without saying whether the scan finished, so callers go on with
// whatever has been stored by then.
void TavroApplication::waitForScan (int limitMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (libraryService->isScanning())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return;

        juce::Thread::sleep (50);
    }
}

void TavroApplication::sizeForScreenshot (int width, int height)
{
    // A request for 800 x 600 becomes 1180 x 720, while 1920 x 1080 passes unchanged.
    if (mainComponentPtr != nullptr)
        mainComponentPtr->setSize (juce::jlimit (1180, 12000, width), juce::jlimit (720, 8000, height));
}

bool TavroApplication::captureScreenshot (const juce::File& file, int width, int height, float scale)
{
    if (mainComponentPtr == nullptr)
        return false;

    // Capturing replaces what is at the path; a folder there (the working
    // directory when --screenshot has no value) must never be deleted.
    if (file.isDirectory())
        return false;

    sizeForScreenshot (width, height);
    // NaN would slip through jlimit, whose comparisons are all false for it, so a scale that is
    // not finite becomes 1. A scale of 3 becomes 2, and 0.5 becomes 1.
    const auto clampedScale = std::isfinite (scale) ? juce::jlimit (1.0f, 2.0f, scale) : 1.0f;
    const auto image = mainComponentPtr->renderSnapshot (clampedScale);

    // Checked before the disk is touched, so a failed rendering leaves an earlier picture in
    // place.
    if (! image.isValid())
        return false;

    (void) file.getParentDirectory().createDirectory();

    // FileOutputStream opens an existing file at its end, so without the deletion the new PNG
    // would follow the old bytes.
    if (file.existsAsFile())
        (void) file.deleteFile();

    juce::FileOutputStream stream (file, 16384);

    // The result of creating the parent folder is ignored above because a folder that could not be
    // made shows here as a stream that did not open.
    if (! stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}

void TavroApplication::shutdown()
{
    // The future is valid only if a decode was started. Waiting keeps the decoding thread from
    // running on into the teardown.
    if (visualPictureDecoded.valid())
        visualPictureDecoded.wait();

    // The journey is saved while the session store, the engine and the database are all still
    // there.
    if (playbackController != nullptr)
        playbackController->saveSession();

    // The window's content holds references to the services, so it goes before any of them.
    mainComponentPtr.reset();

    if (desktop != nullptr)
    {
        desktop->clearNowPlaying();
        desktop->shutdown();
    }

    playbackController.reset();
    desktop.reset();
    linkService.reset();
    deviceStore.reset();
    verseGateway.reset();
    catalogueGateway.reset();
    engagementGateway.reset();
    waveformService.reset();

    // The engine outlives the controller that drives it, and goes before the metadata service
    // whose format manager it was given.
    if (audioEngine != nullptr)
    {
        audioEngine->shutdown();
        audioEngine.reset();
    }

    // The library service was built on both the metadata service and the library store, so it is
    // released ahead of them.
    libraryService.reset();
    metadataService.reset();
    sessionStore.reset();
    settingsStore.reset();
    libraryStore.reset();

    if (database != nullptr)
    {
        database->close();
        database.reset();
    }

    Logger::instance().info ("shutdown", "Tavro stopped cleanly");
}

} // namespace tavro::app
