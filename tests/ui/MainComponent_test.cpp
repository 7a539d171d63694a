#include "ui/MainComponent.h"

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/infra/SettingsStore.h"
#include "core/library/LibraryService.h"
#include "core/library/ExtractedMetadata.h"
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
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/TavroTheme.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace tavro::app;
using tavro::app::ui::MainComponent;

namespace
{
// Records what the window pushes to the desktop's media controls.
class RecordingDesktop final : public DesktopIntegration
{
public:
    bool initialise() override { return false; }
    void shutdown() override {}
    bool isConnected() const override { return false; }
    void updateNowPlaying (const NowPlayingInfo& info) override { ++updates; last = info; }
    void setArtwork (const juce::Image&) override {}
    void clearNowPlaying() override { ++clears; }
    std::string statusText() const override { return {}; }

    int updates = 0;
    int clears = 0;
    NowPlayingInfo last;
};

// Every service the window takes, over a database in a scratch folder, with
// no audio device.
struct MainComponentTest : ::testing::Test
{
    juce::TemporaryFile scratch { ".db" };
    Database database;
    std::unique_ptr<LibraryStore> libraryStore;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<SessionStore> sessions;
    MetadataService metadata;
    std::unique_ptr<LibraryService> library;
    std::unique_ptr<AudioEngine> audio;
    std::unique_ptr<WaveformService> waveforms;
    std::unique_ptr<LocalEngagementGateway> engagement;
    OfflineCatalogueGateway catalogue;
    std::unique_ptr<OfflineVerseGateway> verse;
    UnavailableTavroLinkService link { "Test Machine" };
    RecordingDesktop desktop;
    std::unique_ptr<PlaybackController> playback;

    void SetUp() override
    {
        ASSERT_TRUE (database.open (scratch.getFile().getFullPathName().toStdString()));
        ASSERT_TRUE (migrate (database).ok);
        libraryStore = std::make_unique<LibraryStore> (database);
        settings = std::make_unique<SettingsStore> (database);
        sessions = std::make_unique<SessionStore> (database);
        library = std::make_unique<LibraryService> (*libraryStore, metadata);
        audio = std::make_unique<AudioEngine> (metadata.formatManager());
        waveforms = std::make_unique<WaveformService> (*libraryStore, metadata.formatManager());
        engagement = std::make_unique<LocalEngagementGateway> (*libraryStore);
        verse = std::make_unique<OfflineVerseGateway> (*library, catalogue, *libraryStore);
        playback = std::make_unique<PlaybackController> (*audio, *library, *sessions, *settings, *waveforms, *engagement);
    }

    void TearDown() override
    {
        playback.reset();
        verse.reset();
        engagement.reset();
        waveforms.reset();
        audio->shutdown();
        audio.reset();
        library.reset();
        sessions.reset();
        settings.reset();
        libraryStore.reset();
        database.close();

        for (const auto& file : files)
            file.deleteFile();
    }

    // A real, short WAV stored as one track; its id.
    std::string addTrack (const std::string& title)
    {
        const auto file = scratch.getFile().getSiblingFile (juce::String (title) + "-" + juce::Uuid().toString() + ".wav");
        files.push_back (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 8000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> silence (1, 8000 * 5);
        silence.clear();
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()))
            return {};
        writer.reset();

        ExtractedMetadata metadata;
        metadata.title = title;
        metadata.artist = "Band";
        metadata.album = "Record";
        metadata.durationSeconds = 5.0;
        metadata.codec = "wav";
        metadata.sampleRate = 8000.0;
        metadata.channels = 1;
        return libraryStore->upsertTrack (file, metadata, std::nullopt, std::nullopt, std::nullopt).value_or ("");
    }

    std::vector<juce::File> files;

    std::unique_ptr<MainComponent> makeWindowContent()
    {
        return std::make_unique<MainComponent> (MainComponent::Services {
            *playback, *library, *audio, *settings, *sessions, catalogue, *verse, link, desktop });
    }
};
} // namespace

TEST_F (MainComponentTest, StartsOnNowPlayingAndShowsThePageOfEachStartKey)
{
    auto content = makeWindowContent();
    EXPECT_EQ (content->currentView(), MainComponent::View::NowPlaying);

    const std::pair<const char*, MainComponent::View> cases[] = {
        { "tracks", MainComponent::View::Tracks },          { "library", MainComponent::View::Tracks },
        { "albums", MainComponent::View::Albums },          { "artists", MainComponent::View::Artists },
        { "playlists", MainComponent::View::Playlists },    { "recently-added", MainComponent::View::RecentlyAdded },
        { "resonated", MainComponent::View::Resonated },    { "tavro-lab", MainComponent::View::Lab },
        { "settings", MainComponent::View::Settings },      { "about", MainComponent::View::About },
        { "korvane-didir", MainComponent::View::Catalogue },{ "korvane-verse", MainComponent::View::Verse },
        { "tavro-link", MainComponent::View::Link },        { "now-playing", MainComponent::View::NowPlaying },
        { "Tracks", MainComponent::View::NowPlaying },      { "", MainComponent::View::NowPlaying },
        { "albums ", MainComponent::View::NowPlaying },
    };

    for (const auto& [key, view] : cases)
    {
        content->showViewByKey ("albums");
        content->showViewByKey (key);
        EXPECT_EQ (content->currentView(), view) << key;
    }
}

TEST_F (MainComponentTest, InstallsItsLookAndFeelForItsLifeAndReadsReducedMotion)
{
    ASSERT_TRUE (settings->setBool ("appearance.reducedMotion", true));

    {
        auto content = makeWindowContent();
        EXPECT_NE (dynamic_cast<ui::TavroLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        EXPECT_TRUE (content->isReducedMotion());
    }

    EXPECT_EQ (dynamic_cast<ui::TavroLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (MainComponentTest, PushesToTheDesktopAtMostOnceIn900Milliseconds)
{
    auto content = makeWindowContent();

    // Nothing plays: the first snapshot clears the media controls, the next
    // ones inside the window are dropped.
    playback->notifyListeners();
    playback->notifyListeners();
    playback->notifyListeners();
    EXPECT_EQ (desktop.clears, 1);
    EXPECT_EQ (desktop.updates, 0);
    EXPECT_FALSE (content->lastPlaybackState().current.has_value());
}

TEST_F (MainComponentTest, ShowsTheCurrentTrackOnTheDesktop)
{
    const std::optional<std::string> id = addTrack ("Song");
    ASSERT_FALSE (id->empty());

    auto content = makeWindowContent();
    playback->playOrdered ({ *id }, std::nullopt, "my-tavro:all");
    playback->notifyListeners();

    // The window keeps every snapshot; the desktop got the first one with the
    // track and nothing of the later ones inside the 900 ms.
    ASSERT_TRUE (content->lastPlaybackState().current.has_value());
    EXPECT_EQ (content->lastPlaybackState().current->id, *id);
    EXPECT_TRUE (content->lastPlaybackState().isPlaying);
    ASSERT_EQ (desktop.updates, 1);
    EXPECT_EQ (desktop.clears, 0);
    EXPECT_EQ (desktop.last.title, "Song");
    EXPECT_EQ (desktop.last.artist, "Band");
    EXPECT_EQ (desktop.last.album, "Record");
}

TEST_F (MainComponentTest, KeysReachTheirActionsOnlyWithTheirModifiers)
{
    auto content = makeWindowContent();

    EXPECT_FALSE (content->keyPressed (juce::KeyPress ('l', juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (content->keyPressed (juce::KeyPress ('l', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (content->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_FALSE (content->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (content->currentView(), MainComponent::View::NowPlaying);

    EXPECT_TRUE (content->keyPressed (juce::KeyPress ('L', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (content->currentView(), MainComponent::View::Lab);

    // Play and pause with nothing loaded is used and changes nothing.
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (playback->makeSnapshot().current.has_value());
}

TEST_F (MainComponentTest, RendersItsWholeAreaInThePaletteBackground)
{
    auto content = makeWindowContent();
    content->setSize (1180, 720);

    const auto image = content->renderSnapshot (2.0f);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 2360);
    EXPECT_EQ (image.getHeight(), 1440);
    EXPECT_EQ (image.getPixelAt (2300, 1400).getARGB(), ui::TavroPalette::background.getARGB());

    content->setSize (0, 0);
    EXPECT_FALSE (content->renderSnapshot (1.0f).isValid());
}

TEST_F (MainComponentTest, HasOneHelpMenuThatOpensTheAboutPage)
{
    auto content = makeWindowContent();
    content->setSize (1440, 900);

    juce::MenuBarComponent* menuBar = nullptr;
    for (auto* child : content->getChildren())
        if (auto* bar = dynamic_cast<juce::MenuBarComponent*> (child))
            menuBar = bar;

    ASSERT_NE (menuBar, nullptr);
    EXPECT_EQ (menuBar->getBounds(), juce::Rectangle<int> (0, 56, 1440, 24));

    auto* model = menuBar->getModel();
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->getMenuBarNames(), juce::StringArray { "Help" });

    const auto menu = model->getMenuForIndex (0, "Help");
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().itemID, 1);
    EXPECT_EQ (items.getItem().text, juce::String ("About Vaviv Azuzoz"));
    EXPECT_TRUE (items.getItem().isEnabled);
    EXPECT_FALSE (items.next());

    model->menuItemSelected (2, 0);
    EXPECT_EQ (content->currentView(), MainComponent::View::NowPlaying);
    model->menuItemSelected (1, 0);
    EXPECT_EQ (content->currentView(), MainComponent::View::About);
}

TEST_F (MainComponentTest, CtrlREntersTheTavroOverTheWholeLibraryOnceItHoldsTwoTracks)
{
    auto content = makeWindowContent();
    const juce::KeyPress ctrlR ('r', juce::ModifierKeys::ctrlModifier, 0);

    ASSERT_FALSE (addTrack ("One").empty());
    EXPECT_TRUE (content->keyPressed (ctrlR));
    EXPECT_EQ (playback->makeSnapshot().tavroState, nullptr);   // one track: nothing

    ASSERT_FALSE (addTrack ("Two").empty());
    EXPECT_TRUE (content->keyPressed (ctrlR));
    const auto snapshot = playback->makeSnapshot();
    EXPECT_EQ (snapshot.mode, tavro::PlaybackMode::tavro);
    EXPECT_EQ (snapshot.sourceKey, "my-tavro:all");
    EXPECT_TRUE (snapshot.current.has_value());
    EXPECT_EQ (content->currentView(), MainComponent::View::NowPlaying);
}
