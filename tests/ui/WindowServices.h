#pragma once

// Every service the window's content takes, over one database file and with no
// audio device, for the window's tests and benchmarks. Open it, then build a
// MainComponent from windowServices(); delete the component first.

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/ExtractedMetadata.h"
#include "core/library/LibraryService.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"
#include "core/link/UnavailableTavroLinkService.h"
#include "core/platform/DesktopIntegration.h"
#include "core/playback/AudioEngine.h"
#include "core/playback/LocalEngagementGateway.h"
#include "core/playback/PlaybackController.h"
#include "core/playback/SessionStore.h"
#include "core/playback/WaveformService.h"
#include "core/verse/CatalogueGateway.h"
#include "core/verse/OfflineVerseGateway.h"
#include "ui/MainComponent.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <string>

namespace tavro::test
{

/** Records what the window pushes to the desktop's media controls, reports the status text
    set, and starts at log-in when asked unless told to refuse (an autostart folder it may not
    write). */
class RecordingDesktop final : public app::DesktopIntegration
{
public:
    bool initialise() override { return false; }
    void shutdown() override {}
    bool isConnected() const override { return false; }
    void updateNowPlaying (const app::NowPlayingInfo& info) override { ++updates; last = info; }
    void setArtwork (const juce::Image&) override {}
    void clearNowPlaying() override { ++clears; }
    std::string statusText() const override { return status; }
    bool isLaunchAtStartupEnabled() const override { return launchAtStartup; }
    void setLaunchAtStartup (bool enabled) override
    {
        ++launchRequests;
        if (onLaunchRequest)
            onLaunchRequest();
        if (! refusesLaunchChange)
            launchAtStartup = enabled;
    }

    int updates = 0;
    int clears = 0;
    app::NowPlayingInfo last;
    std::string status;
    bool launchAtStartup = false;
    bool refusesLaunchChange = false;
    int launchRequests = 0;
    std::function<void()> onLaunchRequest;
};

struct WindowServices
{
    WindowServices() = default;
    ~WindowServices() { close(); }

    WindowServices (const WindowServices&) = delete;
    WindowServices& operator= (const WindowServices&) = delete;

    /** Opens and migrates the database file and builds every service over it; false, with
        the database's error, when the file cannot be opened or migrated. */
    bool open (const juce::File& databaseFile)
    {
        if (! database.open (databaseFile.getFullPathName().toStdString()) || ! app::migrate (database).ok)
            return false;
        libraryStore = std::make_unique<app::LibraryStore> (database);
        settings = std::make_unique<app::SettingsStore> (database);
        sessions = std::make_unique<app::SessionStore> (database);
        library = std::make_unique<app::LibraryService> (*libraryStore, metadata);
        audio = std::make_unique<app::AudioEngine> (metadata.formatManager());
        waveforms = std::make_unique<app::WaveformService> (*libraryStore, metadata.formatManager());
        engagement = std::make_unique<app::LocalEngagementGateway> (*libraryStore);
        verse = std::make_unique<app::OfflineVerseGateway> (*library, catalogue, *libraryStore);
        playback = std::make_unique<app::PlaybackController> (*audio, *library, *sessions, *settings, *waveforms, *engagement);
        return true;
    }

    /** Deletes the services in the reverse order of building and closes the database. */
    void close()
    {
        playback.reset();
        verse.reset();
        engagement.reset();
        waveforms.reset();
        if (audio != nullptr)
            audio->shutdown();
        audio.reset();
        library.reset();
        sessions.reset();
        settings.reset();
        libraryStore.reset();
        database.close();
    }

    /** Writes the seconds of silence (five unless told) as a WAV file and stores it as
        one track with these tags and length; its id, or empty when either step failed. */
    std::string addSilentTrack (const juce::File& file, const std::string& title, const std::string& artist = "Band",
                                const std::string& album = "Record", double durationSeconds = 5.0, double fileSeconds = 5.0)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 8000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> silence (1, (int) (8000 * fileSeconds));
        silence.clear();
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()))
            return {};
        writer.reset();

        app::ExtractedMetadata metadata;
        metadata.title = title;
        metadata.artist = artist;
        metadata.album = album;
        metadata.durationSeconds = durationSeconds;
        metadata.codec = "wav";
        metadata.sampleRate = 8000.0;
        metadata.channels = 1;
        return libraryStore->upsertTrack (file, metadata, std::nullopt, std::nullopt, std::nullopt).value_or ("");
    }

    app::ui::MainComponent::Services windowServices()
    {
        return { *playback, *library, *audio, *settings, *sessions, catalogue, *verse, link, desktop };
    }

    app::Database database;
    std::unique_ptr<app::LibraryStore> libraryStore;
    std::unique_ptr<app::SettingsStore> settings;
    std::unique_ptr<app::SessionStore> sessions;
    app::MetadataService metadata;
    std::unique_ptr<app::LibraryService> library;
    std::unique_ptr<app::AudioEngine> audio;
    std::unique_ptr<app::WaveformService> waveforms;
    std::unique_ptr<app::LocalEngagementGateway> engagement;
    app::OfflineCatalogueGateway catalogue;
    std::unique_ptr<app::OfflineVerseGateway> verse;
    app::UnavailableTavroLinkService link { "Test Machine" };
    RecordingDesktop desktop;
    std::unique_ptr<app::PlaybackController> playback;
};

} // namespace tavro::test
