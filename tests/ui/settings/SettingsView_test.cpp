// The settings page over real stores in a scratch database, with a desktop integration and a
// link service that record what they are asked (the test doubles of WindowServices.h and
// FakeLinkService.h): what building and refreshing it leave alone,
// what each control stores, its texts without an audio device, the folder rows, a library
// change while it is hidden, and clearing the listening history when the database lets it and
// when it does not.

#include "ui/settings/SettingsView.h"

#include "core/infra/BuildInfo.h"
#include "core/infra/SettingsStore.h"
#include "core/playback/AudioEngine.h"
#include "playback/AudioTestSupport.h"
#include "support/LogLines.h"
#include "support/ScratchFolder.h"
#include "ui/WindowServices.h"
#include "ui/link/FakeLinkService.h"
#include "ui/library/TrackListLoads.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/TavroTheme.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::pumpMessages;

namespace
{
struct SettingsViewTest : ::testing::Test, tavro::test::WindowServices
{
    tavro::test::ScratchFolder scratch;
    tavro::test::FakeLinkService fakeLink;
    std::unique_ptr<SettingsView> page;
    std::optional<std::string> storedWhenAsked;   // the log-in note as the desktop was asked

    struct Calls
    {
        int addFolder = 0, about = 0;
        std::vector<bool> reducedMotion, labVisible;
        std::vector<int> quality;
    } calls;

    void SetUp() override
    {
        ASSERT_TRUE (open (scratch.file ("library.db"))) << database.lastError();
        fakeLink.discoverable = false;
        fakeLink.deviceName = "Study Desk";
        desktop.onLaunchRequest = [this] { storedWhenAsked = settings->get ("general.launchAtStartup"); };
    }

    void TearDown() override
    {
        page.reset();
        close();
    }

    SettingsView& makePage (AudioEngine* engine = nullptr)
    {
        page = std::make_unique<SettingsView> (*settings, *library, engine != nullptr ? *engine : *audio, *sessions,
                                               desktop, fakeLink);
        page->onAddMusicFolder = [this] { ++calls.addFolder; };
        page->onShowAbout = [this] { ++calls.about; };
        page->onReducedMotionChanged = [this] (bool on) { calls.reducedMotion.push_back (on); };
        page->onLabVisibleChanged = [this] (bool on) { calls.labVisible.push_back (on); };
        page->onLivingCurrentQualityChanged = [this] (int id) { calls.quality.push_back (id); };
        page->setSize (960, 700);
        return *page;
    }

    SettingsView::Content& content() { return page->content(); }

    // What the library's listeners hear after an edit, delivered now.
    void deliverLibraryChange()
    {
        library->notifyChanged();
        library->handleUpdateNowIfNeeded();
    }

    int64_t count (const char* table)
    {
        return database.queryInt64 (std::string ("SELECT COUNT(*) FROM ") + table).value_or (-1);
    }

    // One play of a stored track and one saved journey.
    void addListeningHistory()
    {
        const auto id = addSilentTrack (scratch.file (juce::Uuid().toString() + ".wav"), "Song");
        ASSERT_FALSE (id.empty());
        ASSERT_TRUE (libraryStore->recordPlay (id, 1'700'000'000'000, 30'000, true, false, false, "ordered",
                                               "my-tavro:all", std::nullopt, std::nullopt));
        ASSERT_TRUE (database.exec ("INSERT INTO tavro_sessions (source_key, schema_version, algorithm_version, payload,"
                                    " is_current, created_at, updated_at) VALUES ('my-tavro:all', 1, 1, '{}', 1, 1, 1)"));
    }

    static bool soundServer() { return std::getenv ("TAVRO_SOUND_SERVER") != nullptr; }

    TavroPromptOverlay* noticeOver (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* overlay = dynamic_cast<TavroPromptOverlay*> (child))
                return overlay;
        return nullptr;
    }
};
// One type of output whose device names a test changes, as devices come and go; it counts
// how often the devices are enumerated, which on a real system takes milliseconds. Its
// devices never open.
class CountingDeviceManager final : public juce::AudioDeviceManager
{
public:
    juce::StringArray names { "Speakers", "Headphones" };
    int scans = 0;

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& list) override
    {
        list.add (new Type (*this));
    }

private:
    struct Type final : juce::AudioIODeviceType
    {
        explicit Type (CountingDeviceManager& ownerToUse) : juce::AudioIODeviceType ("Counting"), owner (ownerToUse) {}
        void scanForDevices() override { ++owner.scans; }
        juce::StringArray getDeviceNames (bool wantInputNames) const override
        {
            return wantInputNames ? juce::StringArray() : owner.names;
        }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
        bool hasSeparateInputsAndOutputs() const override { return true; }
        // A device that opens: an engine without one keeps asking the type for its devices
        // while it looks for one to join, which would count here as the page's own scans.
        juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
        {
            return owner.names.contains (outputName) ? new tavro::test::FakeOutputDevice (outputName, getTypeName()) : nullptr;
        }

        CountingDeviceManager& owner;
    };
};

juce::StringArray itemsOf (const juce::ComboBox& combo)
{
    juce::StringArray items;
    for (int i = 0; i < combo.getNumItems(); ++i)
        items.add (combo.getItemText (i));
    return items;
}
} // namespace

TEST_F (SettingsViewTest, BuildingAndRefreshingStoreNothingAndCallNothingEvenAfterTheMessageLoopRan)
{
    // Values the page cannot show as they are: it shows its defaults and leaves them stored.
    ASSERT_TRUE (settings->set ("general.startupView", "Albums"));
    ASSERT_TRUE (settings->setInt ("appearance.livingCurrentQuality", 7));
    // With a device the audio lists hold items, and a change message left pending by a refresh
    // would select the device again and store it.
    if (soundServer())
    {
        ASSERT_TRUE (audio->initialise ("", "", 0, 0));
    }
    const auto before = settings->all();

    makePage();
    page->refresh();
    page->refresh();
    pumpMessages();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_EQ (settings->all(), before);
    EXPECT_EQ (calls.addFolder + calls.about, 0);
    EXPECT_TRUE (calls.reducedMotion.empty() && calls.labVisible.empty() && calls.quality.empty());
    EXPECT_EQ (desktop.launchRequests, 0);
    EXPECT_TRUE (fakeLink.names.empty());
    EXPECT_TRUE (fakeLink.calls.empty());
    EXPECT_EQ (content().startViewCombo().getSelectedId(), 1);
    EXPECT_EQ (content().qualityCombo().getSelectedId(), 1);
    EXPECT_EQ (content().deviceNameEditor().getText(), "Study Desk");

    if (soundServer())
    {
        EXPECT_GT (content().outputDeviceCombo().getNumItems(), 0);
        EXPECT_EQ (content().outputDeviceCombo().getText().toStdString(), audio->deviceInfo().deviceName);
        EXPECT_GT (content().sampleRateCombo().getNumItems(), 0);
    }
}

TEST_F (SettingsViewTest, EachControlStoresItsKeyAndTellsItsCallback)
{
    makePage();

    struct Toggle
    {
        juce::ToggleButton& (SettingsView::Content::*control)();
        const char* key;
        const char* stored;   // after one click from the default
    };
    const Toggle toggles[] = {
        { &SettingsView::Content::restoreToggle, "general.restoreSessionOnLaunch", "0" },
        { &SettingsView::Content::scanToggle, "library.scanOnLaunch", "0" },
        { &SettingsView::Content::labToggle, "tavro.labVisible", "1" },
        { &SettingsView::Content::reducedMotionToggle, "appearance.reducedMotion", "1" },
    };
    for (const auto& toggle : toggles)
    {
        (content().*toggle.control)().triggerClick();
        pumpMessages();
        EXPECT_EQ (settings->get (toggle.key), toggle.stored) << toggle.key;
    }
    EXPECT_EQ (calls.labVisible, std::vector<bool> { true });
    EXPECT_EQ (calls.reducedMotion, std::vector<bool> { true });

    struct Choice
    {
        juce::ComboBox& (SettingsView::Content::*control)();
        int id;
        const char* key;
        const char* stored;
    };
    const Choice choices[] = {
        { &SettingsView::Content::startViewCombo, 3, "general.startupView", "playlists" },
        { &SettingsView::Content::startViewCombo, 2, "general.startupView", "tracks" },
        { &SettingsView::Content::startViewCombo, 1, "general.startupView", "now-playing" },
        { &SettingsView::Content::qualityCombo, 2, "appearance.livingCurrentQuality", "2" },
        { &SettingsView::Content::qualityCombo, 3, "appearance.livingCurrentQuality", "3" },
    };
    for (const auto& choice : choices)
    {
        // As the pop-up list chooses: the change message arrives from the message loop.
        (content().*choice.control)().setSelectedId (choice.id, juce::sendNotificationAsync);
        pumpMessages();
        EXPECT_EQ (settings->get (choice.key), choice.stored) << choice.key << " " << choice.id;
    }
    EXPECT_EQ (calls.quality, (std::vector<int> { 2, 3 }));

    content().discoverableToggle().triggerClick();
    pumpMessages();
    EXPECT_TRUE (fakeLink.discoverable);

    // The name goes to the link only when the editor loses the focus, whatever it is.
    auto& editor = content().deviceNameEditor();
    for (const auto& name : { std::string ("Kitchen"), std::string(), std::string (10'000, 'n') })
    {
        const auto sent = fakeLink.names.size();
        editor.setText (juce::String (name), true);
        pumpMessages();
        EXPECT_EQ (fakeLink.names.size(), sent);
        editor.focusLost (juce::Component::focusChangedDirectly);
        pumpMessages();
        ASSERT_EQ (fakeLink.names.size(), sent + 1);
        EXPECT_EQ (fakeLink.names.back(), name);
    }

    content().addFolderButton().triggerClick();
    content().aboutButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (calls.addFolder, 1);
    EXPECT_EQ (calls.about, 1);
}

TEST_F (SettingsViewTest, TheLogInToggleAsksTheDesktopFirstAndShowsAndStoresWhatItReportsBack)
{
    makePage();
    auto& toggle = content().launchToggle();
    EXPECT_EQ (toggle.getButtonText(), "Launch Vaviv Azuzoz when you log in");

    toggle.triggerClick();
    pumpMessages();
    EXPECT_EQ (desktop.launchRequests, 1);
    EXPECT_FALSE (storedWhenAsked.has_value());   // the desktop came first
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (settings->get ("general.launchAtStartup"), "1");

    // An entry that could not be removed: the toggle and the note say it is still on.
    desktop.refusesLaunchChange = true;
    toggle.triggerClick();
    pumpMessages();
    EXPECT_EQ (desktop.launchRequests, 2);
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_EQ (settings->get ("general.launchAtStartup"), "1");

    // The page shows the desktop's state when it is built, not the note.
    desktop.refusesLaunchChange = false;
    desktop.launchAtStartup = false;
    makePage();
    EXPECT_FALSE (content().launchToggle().getToggleState());
}

TEST (SettingsTexts, StartViewsAndQualitiesMapBothWaysAndUnknownValuesShowTheDefault)
{
    const std::pair<std::string, int> keys[] = { { "now-playing", 1 }, { "tracks", 2 }, { "playlists", 3 },
                                                 { "Tracks", 1 },      { "", 1 },       { "albums", 1 } };
    for (const auto& [key, id] : keys)
        EXPECT_EQ (startViewIdForKey (key), id) << key;

    const std::pair<int, std::string> ids[] = { { 1, "now-playing" }, { 2, "tracks" }, { 3, "playlists" },
                                                { 0, "now-playing" }, { 4, "now-playing" }, { -1, "now-playing" } };
    for (const auto& [id, key] : ids)
        EXPECT_EQ (startViewKeyForId (id), key) << id;

    for (const auto& [stored, shown] : { std::pair<int64_t, int> { 1, 1 }, { 2, 2 }, { 3, 3 }, { 0, 1 }, { 4, 1 }, { -3, 1 } })
        EXPECT_EQ (qualityIdForStoredValue (stored), shown) << stored;
}

TEST (SettingsTexts, TheSummaryFolderAndDiagnosticsLinesReadAsTheListenerSeesThem)
{
    const auto dot = subtitleSeparator();
    LibraryStats stats;
    stats.trackCount = 1200;
    stats.albumCount = 90;
    stats.artistCount = 40;
    stats.totalDurationSeconds = 3 * 86400 + 2 * 3600;
    EXPECT_EQ (librarySummaryText (stats),
               "1200 tracks" + dot + "90 albums" + dot + "40 artists" + dot + formatTotalDuration (stats.totalDurationSeconds));
    stats.unavailableFileCount = 1;
    EXPECT_TRUE (librarySummaryText (stats).endsWith (dot + "1 unavailable"));

    LibraryRoot folder;
    folder.fileCount = 312;
    EXPECT_EQ (folderDetailText (folder), "312 files" + dot + "not scanned yet");
    folder.lastScanFinished = 1'700'000'000'000;
    EXPECT_EQ (folderDetailText (folder), "312 files" + dot + juce::Time (folder.lastScanFinished).toString (true, true, true, false));

    // No device: "none", and 0 for the rate and the buffer.
    const auto noDevice = diagnosticsText ({}, "desktop media controls unavailable");
    EXPECT_EQ (noDevice, juce::String (BuildInfo::versionLine()) + "\naudio: none at 0 Hz, buffer 0, underruns 0\n"
                                                                   "platform: desktop media controls unavailable");
    AudioDeviceInfo device;
    device.deviceName = "Null Output";
    device.sampleRate = 44099.6;
    device.bufferSize = 512;
    device.underruns = 3;
    EXPECT_TRUE (diagnosticsText (device, "").contains ("\naudio: Null Output at 44100 Hz, buffer 512, underruns 3\n"));
}

TEST_F (SettingsViewTest, WithoutAnAudioDeviceTheListsAreEmptyAndTheTextsReadZero)
{
    makePage();
    // The engine settles on a device type while the first list is read.
    page->refresh();
    const auto info = audio->deviceInfo();
    ASSERT_TRUE (info.deviceName.empty());

    EXPECT_EQ (content().outputDeviceCombo().getNumItems(), (int) audio->availableDevices (info.typeName).size());
    EXPECT_EQ (content().outputDeviceCombo().getText(), "");
    EXPECT_EQ (content().sampleRateCombo().getNumItems(), 0);
    EXPECT_EQ (content().sampleRateCombo().getText(), "0");
    EXPECT_EQ (content().bufferSizeCombo().getNumItems(), 0);
    EXPECT_EQ (content().bufferSizeCombo().getText(), "0");

    // An empty rate or buffer changes nothing and stores nothing.
    content().sampleRateCombo().setText ("", juce::sendNotificationSync);
    content().bufferSizeCombo().setText ("", juce::sendNotificationSync);
    EXPECT_FALSE (settings->get ("audio.sampleRate").has_value());
    EXPECT_FALSE (settings->get ("audio.bufferSize").has_value());
}

TEST_F (SettingsViewTest, EachWatchedFolderMakesThePageTallerAndALongPathIsCutShort)
{
    const int empty = layoutSettings (900, 0).height;
    EXPECT_EQ (layoutSettings (900, 1).height, empty - 22 + 44);
    EXPECT_EQ (layoutSettings (900, 3).height, empty - 22 + 3 * 44);

    makePage();
    EXPECT_EQ (content().getHeight(), empty);

    const std::string longPath = "/media/listener/" + std::string (400, 'x') + "/Music";
    ASSERT_TRUE (libraryStore->addRoot ("/media/listener/Music").has_value());
    ASSERT_TRUE (libraryStore->addRoot (longPath).has_value());
    page->refresh();
    EXPECT_EQ (content().watchedFolders().size(), 2u);
    EXPECT_EQ (content().getHeight(), empty - 22 + 2 * 44);
    EXPECT_LE (content().getWidth(), page->viewport().getWidth());

    const auto rowWidth = layoutFolderRow (content().layout().folderRows[1]).path.getWidth();
    const auto shown = folderPathText (longPath, rowWidth);
    EXPECT_TRUE (shown.endsWith (juce::String::fromUTF8 ("\xe2\x80\xa6")));
    EXPECT_LE (folderPathFont().getStringWidthFloat (shown), (float) rowWidth);
    EXPECT_EQ (folderPathText ("/media/listener/Music", rowWidth), "/media/listener/Music");

    // Every control sits inside the content, below the heading of its section.
    const auto geometry = content().layout();
    for (auto* child : content().getChildren())
        EXPECT_TRUE (content().getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();
    EXPECT_LT (geometry.headings[6].bounds.getBottom(), geometry.clearHistoryButton.getY());
    EXPECT_LT (geometry.clearHistoryButton.getBottom(), geometry.privacyText.getY());
    EXPECT_LT (geometry.aboutLine.getBottom(), geometry.height);
}

TEST_F (SettingsViewTest, AHiddenPageOnlyNotesALibraryChangeAndAShownOneReadsIt)
{
    // The page is built with the window: the statistics, which walk the whole library, wait
    // for its first showing.
    ASSERT_FALSE (addSilentTrack (scratch.file ("one.wav"), "One").empty());
    makePage();
    EXPECT_TRUE (page->isStale());
    EXPECT_EQ (content().libraryStats().trackCount, 0);
    page->refresh();
    EXPECT_EQ (content().libraryStats().trackCount, 1);
    page->setVisible (false);

    ASSERT_TRUE (libraryStore->addRoot ("/media/listener/Music").has_value());
    deliverLibraryChange();
    EXPECT_TRUE (page->isStale());
    EXPECT_TRUE (content().watchedFolders().empty());

    // The window refreshes a page as it shows it.
    page->setVisible (true);
    page->refresh();
    EXPECT_FALSE (page->isStale());
    EXPECT_EQ (content().watchedFolders().size(), 1u);

    ASSERT_TRUE (libraryStore->addRoot ("/media/listener/More").has_value());
    deliverLibraryChange();
    EXPECT_EQ (content().watchedFolders().size(), 2u);
}

TEST_F (SettingsViewTest, AShownPageReadsTheStatisticsOffTheMessageThreadAndFewTimesDuringAScan)
{
    makePage();
    const auto readsBegun = std::make_shared<std::atomic<int>> (0); // a read may begin after the test
    content().watchStatisticsReads ([readsBegun]
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++*readsBegun;
    });
    page->setVisible (true);
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE (addSilentTrack (scratch.file ("song" + juce::String (i) + ".wav"), "Song " + std::to_string (i)).empty());
    ASSERT_TRUE (libraryStore->addRoot ("/media/listener/Music").has_value());

    // A scan's batches, one change each, as fast as the library can deliver them.
    constexpr int batches = 40;
    for (int batch = 0; batch < batches; ++batch)
        deliverLibraryChange();
    EXPECT_EQ (content().watchedFolders().size(), 1u);

    EXPECT_TRUE (tavro::test::pumpUntil ([this] { return content().libraryStats().trackCount == 3; }, 20000));
    EXPECT_GE (*readsBegun, 1);
    EXPECT_LT (*readsBegun, batches / 4);

    // Showing the page reads them at once, and a read still under way cannot bring back older ones.
    ASSERT_FALSE (addSilentTrack (scratch.file ("late.wav"), "Late").empty());
    page->refresh();
    EXPECT_EQ (content().libraryStats().trackCount, 4);
}

// A scan changes the library with every batch it stores: the shown page must not enumerate
// the audio devices and rebuild its lists for each, but follow the device setup.
TEST_F (SettingsViewTest, TheAudioListsFollowTheDeviceSetupAndNotTheLibrary)
{
    auto owned = std::make_unique<CountingDeviceManager>();
    auto& devices = *owned;
    AudioEngine engine (metadata.formatManager(), std::move (owned));
    (void) engine.initialise ("Counting", "", 0.0, 0);
    ASSERT_EQ (engine.deviceInfo().typeName, "Counting");
    pumpMessages();   // the device manager's own news of its start

    makePage (&engine);
    page->setVisible (true);
    page->refresh();
    auto& outputs = content().outputDeviceCombo();
    EXPECT_EQ (itemsOf (outputs), juce::StringArray ({ "Speakers", "Headphones" }));
    const auto scansWhenShown = devices.scans;

    devices.names.add ("USB DAC");
    for (int batch = 0; batch < 20; ++batch)
    {
        ASSERT_TRUE (libraryStore->addRoot ("/media/listener/Batch " + std::to_string (batch)).has_value());
        deliverLibraryChange();
    }
    pumpMessages();
    EXPECT_EQ (content().watchedFolders().size(), 20u);
    EXPECT_EQ (devices.scans, scansWhenShown);
    EXPECT_EQ (itemsOf (outputs), juce::StringArray ({ "Speakers", "Headphones" }));

    // The device setup changed: the lists are read again.
    devices.sendChangeMessage();
    EXPECT_TRUE (tavro::test::pumpUntil ([&] { return outputs.getNumItems() == 3; }, 10000));
    EXPECT_EQ (devices.scans, scansWhenShown + 1);

    // A hidden page reads them when it is shown again, and not before.
    page->setVisible (false);
    devices.names.add ("Line out");
    devices.sendChangeMessage();
    pumpMessages();
    EXPECT_EQ (outputs.getNumItems(), 3);
    page->setVisible (true);
    page->refresh();
    EXPECT_EQ (itemsOf (outputs), juce::StringArray ({ "Speakers", "Headphones", "USB DAC", "Line out" }));

    page.reset();
    engine.shutdown();
}

TEST_F (SettingsViewTest, ClearingTheHistoryDeletesPlaysAndJourneysAndSaysSoEachTime)
{
    addListeningHistory();
    makePage();
    tavro::app::Logger::instance().clear();

    content().clearHistoryButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (count ("play_history"), 0);
    EXPECT_EQ (count ("tavro_sessions"), 0);
    EXPECT_EQ (count ("tracks"), 1);
    EXPECT_TRUE (content().isHistoryCleared());
    EXPECT_EQ (privacyText (true), "Listening history and saved journeys have been cleared. Your music files were not touched.");
    EXPECT_EQ (tavro::test::countLogged ("privacy", "listening history and saved journeys cleared at the listener's request"),
               1u);
    EXPECT_EQ (noticeOver (*page), nullptr);

    content().clearListeningHistory();
    EXPECT_EQ (tavro::test::countLogged ("privacy", "listening history and saved journeys cleared"), 2u);
}

TEST_F (SettingsViewTest, ClearingThatFailsSaysSoKeepsThePrivacyTextAndTouchesNothingElse)
{
    addListeningHistory();
    makePage();

    // The journeys cannot be deleted: the plays go, and the listener is told it failed.
    ASSERT_TRUE (database.exec ("CREATE TRIGGER keep_journeys BEFORE DELETE ON tavro_sessions "
                                "BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    tavro::app::Logger::instance().clear();
    content().clearListeningHistory();

    EXPECT_FALSE (content().isHistoryCleared());
    EXPECT_EQ (count ("tavro_sessions"), 1);
    EXPECT_EQ (count ("tracks"), 1);
    EXPECT_EQ (tavro::test::countLogged ("privacy", "could not clear the listening history at the listener's request: "
                                                    "the saved journeys could not be deleted"),
               1u);
    auto* notice = noticeOver (*page);
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->getKind(), TavroPromptOverlay::notice);
    EXPECT_EQ (notice->getTitle(), "History Not Cleared");
    notice->close();

    // The database closed under the page: nothing is claimed, nothing fails harder.
    database.close();
    content().clearListeningHistory();
    EXPECT_FALSE (content().isHistoryCleared());
    EXPECT_EQ (tavro::test::countLogged ("privacy", "could not clear the listening history at the listener's request: "
                                                    "the play history, the saved journeys could not be deleted"),
               1u);
    notice = noticeOver (*page);
    ASSERT_NE (notice, nullptr);
    // It owns itself: left open, it would go only on a message after the page went.
    notice->close();
}
