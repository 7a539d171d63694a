// The settings, about and Verse pages as a person uses them: the real player on a private X
// server with a private HOME and XDG_CONFIG_HOME, driven by xdotool at points computed from the
// pages' layout code and the window's geometry; effects checked where a person would notice
// them (the autostart entry, the database, the clipboard, the screen). Captures are kept in
// build/.../screenshots for looking at.

#include "core/infra/BuildInfo.h"
#include "core/infra/Database.h"
#include "ui/chrome/TitleBarComponent.h"
#include "ui/chrome/WindowLayout.h"
#include "ui/settings/AboutView.h"
#include "ui/settings/SettingsLayout.h"
#include "ui/theme/TavroTheme.h"
#include "ui/verse/ForthcomingView.h"
#include "ui/verse/VerseFeedView.h"

#include "app/PlayerProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/ScratchFolder.h"
#include "support/SyntheticMouse.h"
#include "support/XDisplay.h"
#include "ui/WindowServices.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using namespace tavro::test;

namespace
{
// The player with a private HOME whose database already holds one play and one saved
// journey, a private XDG_CONFIG_HOME, on a private display, its window focused. The
// desktop's opener on its search path is a script that writes down what it was given.
struct RunningPlayer
{
    XDisplay display;
    ScratchFolder home;
    juce::File config = home.file ("config");
    juce::File databaseFile = home.file (".local/share/RivividEdezi/Tavro/tavro-library.db");
    juce::File opened = home.file ("opened.txt");
    std::unique_ptr<PlayerProcess> player;
    WindowGeometry geometry;
    WindowLayout layout;

    bool start()
    {
        if (! display.started() || ! config.createDirectory() || ! databaseFile.getParentDirectory().createDirectory())
            return false;

        const auto opener = home.file ("bin/xdg-open");
        if (! opener.getParentDirectory().createDirectory()
            || ! opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.getFullPathName() + "'\n", false, false, "\n")
            || ! opener.setExecutePermission (true))
            return false;

        {
            WindowServices seed;
            if (! seed.open (databaseFile))
                return false;
            const auto id = seed.addSilentTrack (home.file ("song.wav"), "Song");
            if (id.empty() || ! seed.libraryStore->recordPlay (id, 1'700'000'000'000, 30'000, true, false, false,
                                                              "ordered", "my-tavro:all", std::nullopt, std::nullopt)
                || ! seed.database.exec ("INSERT INTO tavro_sessions (source_key, schema_version, algorithm_version,"
                                         " payload, is_current, created_at, updated_at)"
                                         " VALUES ('my-tavro:all', 1, 1, '{}', 0, 1, 1)"))
                return false;
        }

        player = std::make_unique<PlayerProcess> (home.folder, juce::StringArray { "--silent" },
                                                  std::map<std::string, std::string> {
                                                      { "DISPLAY", display.name() },
                                                      { "XDG_CONFIG_HOME", config.getFullPathName().toStdString() },
                                                      { "PATH", opener.getParentDirectory().getFullPathName().toStdString()
                                                                    + ":/usr/bin:/bin" } });
        const auto shown = player->started() ? display.waitForFocusedWindow (player->processId()) : std::nullopt;
        if (! shown.has_value())
            return false;
        geometry = shown->geometry;
        layout = layoutWindow ({ 0, 0, geometry.width, geometry.height }, false);
        return true;
    }

    bool click (juce::Point<int> inWindow) { return display.click (geometry.toScreen (inWindow)); }

    // One value from the player's database, read on a connection of the test's own.
    std::optional<int64_t> query (const std::string& sql)
    {
        Database database;
        if (! database.open (databaseFile.getFullPathName().toStdString()))
            return std::nullopt;
        return database.queryInt64 (sql);
    }

    // The page's viewport, below its header, inset at the sides.
    juce::Rectangle<int> pageViewport() const { return layout.content.withTrimmedTop (62).reduced (24, 0); }

    ~RunningPlayer()
    {
        if (player != nullptr)
        {
            player->signal (SIGTERM);
            player->wait (30000);
        }
    }
};

bool looksGold (juce::Colour c) { return c.getRed() > 90 && c.getRed() > c.getBlue() + 40 && c.getGreen() > c.getBlue(); }
bool looksRed (juce::Colour c) { return c.getRed() > 100 && c.getGreen() < 60 && c.getBlue() < 70; }

bool regionsDiffer (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;
    return false;
}
} // namespace

TEST (PagesRealInput, settingsTurnLogInOnAndOffClearTheHistoryAndTheAboutPageCopiesItsReport)
{
    RunningPlayer run;
    ASSERT_TRUE (run.start()) << (run.player != nullptr ? run.player->outputSoFar() : std::string());
    const auto entry = run.config.getChildFile ("autostart/VavivAzuzoz.desktop");

    // The gear until the settings page shows (its start-view combo), then the log-in toggle,
    // whose tick box is at its left.
    const auto viewport = run.pageViewport();
    const auto closedLayout = layoutSettings (viewport.getWidth(), 0);
    const auto combo = closedLayout.startViewCombo.translated (viewport.getX(), viewport.getY());
    const auto gear = TitleBarComponent::layoutFor (run.geometry.width, WindowLayout::titleBarHeight).settingsButton.getCentre();
    ASSERT_TRUE (waitUntil ([&] {
        run.click (gear);
        return run.display.waitForCapture (keptScreenshot ("settings-page.png"), [&] (const juce::Image& image) {
            return coloursClose (image.getPixelAt (run.geometry.x + combo.getX() + 180, run.geometry.y + combo.getY() + 5),
                                 TavroPalette::raised);
        }, 5000).isValid();
    }, 60000)) << "the settings page did not show";

    const auto toggle = closedLayout.launchToggle.translated (viewport.getX(), viewport.getY());
    ASSERT_TRUE (run.click ({ toggle.getX() + 12, toggle.getCentreY() }));
    ASSERT_TRUE (waitUntil ([&] { return entry.existsAsFile(); })) << "the autostart entry did not appear";
    EXPECT_TRUE (waitUntil ([&] { return run.query ("SELECT value = '1' FROM settings WHERE key = 'general.launchAtStartup'") == 1; }));

    ASSERT_TRUE (run.click ({ toggle.getX() + 12, toggle.getCentreY() }));
    EXPECT_TRUE (waitUntil ([&] { return ! entry.exists(); })) << "the autostart entry stayed";

    // To the bottom of the page with the wheel; the About button then sits where the layout
    // puts it less the whole scroll.
    ASSERT_EQ (run.query ("SELECT COUNT(*) FROM play_history"), 1);
    // Beside the controls, which would otherwise pass under the pointer.
    ASSERT_TRUE (run.display.moveTo (run.geometry.toScreen ({ viewport.getRight() - 60, viewport.getCentreY() })));
    ASSERT_TRUE (run.display.xdotool ({ "click", "--repeat", "40", "--delay", "20", "5" }));
    const int scrolled = closedLayout.height - viewport.getHeight();
    const auto onScreen = [&] (juce::Rectangle<int> r) { return r.translated (viewport.getX(), viewport.getY() - scrolled); };
    const auto aboutButton = onScreen (closedLayout.aboutButton);
    const auto clearButton = onScreen (closedLayout.clearHistoryButton);
    const auto privacy = onScreen (closedLayout.privacyText);
    const auto before = run.display.waitForCapture (keptScreenshot ("settings-page-bottom.png"), [&] (const juce::Image& image) {
        return looksGold (image.getPixelAt (run.geometry.x + aboutButton.getX() + 40, run.geometry.y + aboutButton.getY()));
    });
    ASSERT_TRUE (before.isValid()) << "the page did not scroll to its end";

    // The profile's data folder, handed to the desktop's opener.
    const auto openButton = onScreen (closedLayout.openDataFolderButton);
    ASSERT_TRUE (run.click ({ openButton.getX() + 40, openButton.getCentreY() }));
    EXPECT_TRUE (waitUntil ([&] { return run.opened.loadFileAsString() == run.databaseFile.getParentDirectory().getFullPathName() + "\n"; }))
        << run.opened.loadFileAsString();

    ASSERT_TRUE (run.click ({ clearButton.getX() + 40, clearButton.getCentreY() }));
    EXPECT_TRUE (waitUntil ([&] { return run.query ("SELECT COUNT(*) FROM play_history") == 0; })) << "the plays stayed";
    EXPECT_EQ (run.query ("SELECT COUNT(*) FROM tavro_sessions"), 0);
    EXPECT_EQ (run.query ("SELECT COUNT(*) FROM tracks"), 1);
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("settings-history-cleared.png"), [&] (const juce::Image& image) {
        return regionsDiffer (before, image, privacy.translated (run.geometry.x, run.geometry.y));
    }).isValid()) << "the privacy text did not change";

    // The about page: open the system information and copy it.
    ASSERT_TRUE (run.click ({ aboutButton.getX() + 40, aboutButton.getCentreY() }));
    const auto closedAbout = AboutView::layoutFor (viewport.getWidth(), false);
    const auto disclosure = closedAbout.disclosureToggle.translated (viewport.getX(), viewport.getY());
    ASSERT_TRUE (run.display.waitForCapture (keptScreenshot ("about-page.png"), [&] (const juce::Image& image) {
        // The title card's surface, which the settings page has nowhere there.
        const auto card = closedAbout.card.translated (viewport.getX(), viewport.getY());
        return coloursClose (image.getPixelAt (run.geometry.x + card.getX() + 12, run.geometry.y + card.getBottom() - 12),
                             TavroPalette::surface);
    }).isValid()) << "the about page did not show";
    ASSERT_TRUE (run.click ({ disclosure.getX() + 12, disclosure.getCentreY() }));

    // With the details open a scroll bar appears and the column moves by half of it: the
    // button's top edge and left part are where they were either way.
    const auto copy = AboutView::layoutFor (viewport.getWidth(), true).copyButton.translated (viewport.getX(), viewport.getY());
    ASSERT_TRUE (run.display.waitForCapture (keptScreenshot ("about-page-details.png"), [&] (const juce::Image& image) {
        return looksGold (image.getPixelAt (run.geometry.x + copy.getX() + 30, run.geometry.y + copy.getY()));
    }).isValid()) << "the details did not open";
    juce::String clipboard;
    ASSERT_TRUE (waitUntil ([&] {
        run.click ({ copy.getX() + 30, copy.getCentreY() });
        return waitUntil ([&] {
            clipboard = juce::String (run.display.run ({ "xclip", "-o", "-selection", "clipboard" }, 5000).text);
            return clipboard.startsWith ("Vaviv Azuzoz ");
        }, 5000);
    }, 60000)) << "nothing was copied: " << clipboard;

    // The report of this player: its profile's folders, no device, and the desktop's own status.
    const ScopedEnvironment home ("HOME", run.home.path());
    const ScopedEnvironment data ("XDG_DATA_HOME", std::nullopt);
    const ScopedEnvironment configHome ("XDG_CONFIG_HOME", run.config.getFullPathName().toStdString());
    juce::StringArray lines;
    lines.addLines (clipboard);
    juce::String platform;
    for (const auto& line : lines)
        if (line.startsWith ("Platform: "))
            platform = line.fromFirstOccurrenceOf ("Platform: ", false, false);
    EXPECT_EQ (clipboard, juce::String (BuildInfo::diagnosticsReport ({}, platform.toStdString())));

    // The contact link opens a mail to the maker.
    ASSERT_TRUE (run.opened.deleteFile());
    const auto contact = AboutView::layoutFor (viewport.getWidth(), true).contactLink.translated (viewport.getX(), viewport.getY());
    ASSERT_TRUE (run.click ({ contact.getX() + 20, contact.getCentreY() }));
    EXPECT_TRUE (waitUntil ([&] { return run.opened.loadFileAsString() == "mailto:" + juce::String (BuildInfo::contactEmail()) + "\n"; }))
        << run.opened.loadFileAsString();
}

TEST (PagesRealInput, onTheVerseResonateMarksAShareAndListenOpensTheCataloguePage)
{
    RunningPlayer run;
    ASSERT_TRUE (run.start()) << (run.player != nullptr ? run.player->outputSoFar() : std::string());

    ASSERT_TRUE (run.click (TitleBarComponent::tabBounds (ProductArea::KorvaneVerse, WindowLayout::titleBarHeight).getCentre()));
    const auto content = run.layout.content;
    const auto row = VerseFeedView::layoutRow (content.getWidth(), VerseFeedView::rowHeight);
    const auto firstRow = juce::Point<int> (content.getX(), content.getY() + VerseFeedView::headerHeight);
    const auto resonate = row.resonateButton + firstRow;
    const auto listen = row.listenButton + firstRow;

    // The newest share comes first: a catalogue recording, which can be listened to.
    ASSERT_TRUE (waitUntil ([&] { return run.query ("SELECT COUNT(*) FROM verse_share_cache") == 3; }));
    ASSERT_TRUE (waitUntil ([&] {
        run.click (resonate.getCentre());
        return waitUntil ([&] { return run.query ("SELECT COUNT(*) FROM verse_share_cache WHERE user_resonated = 1") == 1; }, 5000);
    }, 60000)) << "no share was marked";
    EXPECT_EQ (run.query ("SELECT resolution = 'korvane_catalogue' FROM verse_share_cache WHERE user_resonated = 1"), 1);
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("verse-page-resonated.png"), [&] (const juce::Image& image) {
        return looksRed (image.getPixelAt (run.geometry.x + resonate.getCentreX(), run.geometry.y + resonate.getY()));
    }).isValid()) << "the button did not turn red";

    ASSERT_TRUE (run.click (listen.getCentre()));
    const auto card = ForthcomingView::geometryFor (content.getWidth(), content.getHeight()).card + content.getPosition();
    EXPECT_TRUE (run.display.waitForCapture (keptScreenshot ("catalogue-page.png"), [&] (const juce::Image& image) {
        return coloursClose (image.getPixelAt (run.geometry.x + card.getX() + 12, run.geometry.y + card.getBottom() - 12),
                             TavroPalette::surface);
    }).isValid()) << "the catalogue page did not show";
}
