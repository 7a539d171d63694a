// The Now Playing page and the transport bar driven as a person drives them:
// the real player on its own X server, real clicks from xdotool aimed with
// the window's and the pages' layout functions, and what a person would
// notice read back from the database, the desktop's media controls and the
// screen. Each step's screen is kept under screenshots/ beside the test binaries.

#include "MediaBus.h"
#include "PlayerProcess.h"
#include "ToneFile.h"

#include "core/infra/Database.h"
#include "support/ScratchFolder.h"
#include "support/XDisplay.h"
#include "ui/MainComponent.h"
#include "ui/playback/NowPlayingModel.h"
#include "ui/playback/TransportBarModel.h"
#include "ui/theme/TavroTheme.h"

#include <gtest/gtest.h>

using namespace tavro::test;
using tavro::app::ui::MainComponent;
using tavro::app::ui::TavroPalette;

namespace
{
struct WindowSize
{
    int width, height;
};

class NowPlayingRealInput : public ::testing::TestWithParam<WindowSize>
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isEmpty())
            GTEST_SKIP() << "no session bus";

        ASSERT_TRUE (playerBinary().existsAsFile()) << "the player is not built";
        ASSERT_TRUE (display.started()) << "Xvfb did not start";
        ASSERT_TRUE (home.folder.exists());
    }

    juce::File dataFolder() const { return home.folder.getChildFile (".local/share/RivividEdezi/Tavro"); }

    // One value from the player's database, read through a connection of our own.
    std::optional<std::string> query (const std::string& sql) const
    {
        tavro::app::Database database;
        if (! database.open (dataFolder().getChildFile ("tavro-library.db").getFullPathName().toStdString()))
            return std::nullopt;
        return database.queryText (sql);
    }

    int64_t resonatedCount() const { return juce::String (query ("SELECT COUNT(*) FROM resonates_local").value_or ("-1")).getLargeIntValue(); }

    // Starts the player on the test's display, waits for its window and sizes it.
    std::unique_ptr<PlayerProcess> startPlayer (const juce::StringArray& arguments)
    {
        auto player = std::make_unique<PlayerProcess> (home.folder, arguments,
                                                       std::map<std::string, std::string> { { "DISPLAY", display.name() } });
        if (! player->started())
            return nullptr;

        window = display.waitForWindow (player->processId());
        if (window == 0)
            return nullptr;

        // The player may still be placing its window when the first resize
        // arrives and put it back afterwards: ask again until the server
        // reports the size and the screen shows the window painted at it, twice
        // in a row.
        const auto& size = GetParam();
        int confirmations = 0;
        const bool sized = waitUntil ([&]
        {
            const auto now = display.geometry (window);
            const bool right = now.has_value() && now->width == size.width && now->height == size.height
                               && showsWindowAt (display.captureImage (home.file ("probe.png")), *now);

            if (now.has_value())
                lastSeen = juce::String (now->x) + "," + juce::String (now->y) + " " + juce::String (now->width) + "x" + juce::String (now->height);
            if (right)
                geometry = *now;
            else
                (void) display.resize (window, size.width, size.height);

            confirmations = right ? confirmations + 1 : 0;
            return confirmations >= 2;
        }, 60000);

        if (! sized || ! display.focus (window))
            return nullptr;

        return player;
    }

    // The window's background fills its last column and row, and the root's black lies beyond.
    static bool showsWindowAt (const juce::Image& screen, const WindowGeometry& at)
    {
        if (! screen.isValid() || at.x + at.width >= screen.getWidth() || at.y + at.height >= screen.getHeight())
            return false;

        const auto black = juce::Colours::black;
        return screen.getPixelAt (at.x + at.width - 1, at.y + 30) != black && screen.getPixelAt (at.x + at.width, at.y + 30) == black
               && screen.getPixelAt (at.x + 30, at.y + at.height - 1) != black && screen.getPixelAt (at.x + 30, at.y + at.height) == black;
    }

    // The content's layout on the Now Playing page, in window coordinates.
    tavro::app::ui::WindowLayout windowLayout() const
    {
        return MainComponent::layoutFor ({ geometry.width, geometry.height }, MainComponent::View::NowPlaying);
    }

    tavro::app::ui::NowPlayingLayout pageLayout (bool libraryEmpty, bool hasTrack) const
    {
        return tavro::app::ui::layoutNowPlaying (windowLayout().content.withZeroOrigin(), libraryEmpty, hasTrack);
    }

    juce::Point<int> onPage (juce::Point<int> local) const { return geometry.toScreen (windowLayout().content.getPosition() + local); }

    tavro::app::ui::TransportBarLayout barLayout() const
    {
        return tavro::app::ui::layoutTransportBar (windowLayout().transportBar.withZeroOrigin(), false);
    }

    juce::Point<int> onBar (juce::Point<int> local) const { return geometry.toScreen (windowLayout().transportBar.getPosition() + local); }

    juce::Image capture (const juce::String& step) const
    {
        return display.captureImage (keptScreenshot ("now-playing-" + juce::String (GetParam().width) + "x"
                                                     + juce::String (GetParam().height) + "-" + step + ".png"));
    }

    juce::Colour pixelAt (const juce::Image& screen, juce::Point<int> point) const
    {
        return screen.isValid() ? screen.getPixelAt (point.x, point.y) : juce::Colour();
    }

    XDisplay display;
    ScratchFolder home { "tavro-now-playing-" };
    unsigned long window = 0;
    WindowGeometry geometry;
    juce::String lastSeen;   // the window's last reported geometry, for a failure's message
};

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::String titleIn (const juce::String& metadata)
{
    return metadata.fromFirstOccurrenceOf ("'xesam:title': <'", false, false).upToFirstOccurrenceOf ("'>", false, false);
}

double positionSecondsIn (const juce::String& reply)
{
    return (double) reply.fromFirstOccurrenceOf ("int64 ", false, false).getLargeIntValue() / 1.0e6;
}
} // namespace

TEST_P (NowPlayingRealInput, ThePageAndTheBarAnswerRealClicks)
{
    const auto music = home.file ("music");
    writeTone (music.getChildFile ("alpha.wav"), 60.0, 220.0);
    writeTone (music.getChildFile ("beta.wav"), 60.0, 330.0);
    writeTone (music.getChildFile ("gamma.wav"), 60.0, 440.0);

    auto player = startPlayer ({ "--add-folder=" + music.getFullPathName(), "--enter-tavro" });
    ASSERT_NE (player, nullptr) << "the window did not open at its size; last seen at " << lastSeen;

    const auto busName = mediaPlayerBusName (player->processId());
    ASSERT_TRUE (busName.isNotEmpty()) << "the player is not on the session bus";
    ASSERT_TRUE (waitForPlaybackStatus (busName, "Playing"));

    const auto page = pageLayout (false, true);
    const auto bar = barLayout();
    const auto playPause = onPage (page.playPause.getCentre());

    // Playing: the pause icon's two bars leave the disc's centre free.
    auto screen = display.waitForCapture (home.file ("probe.png"), [&] (const juce::Image& image)
    {
        return near (image.getPixelAt (playPause.x, playPause.y), TavroPalette::raised, 12);
    });
    ASSERT_TRUE (screen.isValid()) << "the page never showed the pause icon";
    capture ("1-playing");

    // "Resonate" marks the track; the bar's mark takes the mark away again.
    ASSERT_TRUE (display.click (onPage (page.resonate.getCentre())));
    EXPECT_TRUE (waitUntil ([&] { return resonatedCount() == 1; })) << "Resonate did not mark the track";
    capture ("2-resonated");

    ASSERT_TRUE (display.click (onBar (bar.resonateMark.getCentre())));
    EXPECT_TRUE (waitUntil ([&] { return resonatedCount() == 0; })) << "the bar's mark did not take the mark away";
    capture ("3-unresonated");

    // The volume at a quarter: stored, and the percentage beside the slider changes with it.
    const auto percentBox = bar.volumeText.translated (windowLayout().transportBar.getX(), windowLayout().transportBar.getY());
    const auto before = capture ("4a-before-volume").getClippedImage (percentBox.translated (geometry.x, geometry.y));
    ASSERT_TRUE (display.click (onBar ({ bar.volumeSlider.getX() + bar.volumeSlider.getWidth() / 4, bar.volumeSlider.getCentreY() })));
    EXPECT_TRUE (waitUntil ([&]
    {
        const auto stored = query ("SELECT value FROM settings WHERE key = 'audio.volume'");
        return stored.has_value() && std::abs (juce::String (*stored).getDoubleValue() - 0.25) < 0.02;
    })) << "the volume was not stored";
    const auto shownPercent = [&]
    {
        const auto after = capture ("4-volume").getClippedImage (percentBox.translated (geometry.x, geometry.y));
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE (waitUntil (shownPercent)) << "the percentage did not change";

    // "next" plays another track.
    const auto firstTitle = titleIn (playerProperty (busName, "Metadata"));
    ASSERT_TRUE (firstTitle.isNotEmpty());
    ASSERT_TRUE (display.click (onPage (page.next.getCentre())));
    EXPECT_TRUE (waitUntil ([&]
    {
        const auto title = titleIn (playerProperty (busName, "Metadata"));
        return title.isNotEmpty() && title != firstTitle;
    })) << "next did not change the track";
    capture ("5-next");

    // Three quarters along the strip: the clock jumps to 45 s of the minute.
    ASSERT_TRUE (display.click (onBar ({ bar.waveform.getX() + bar.waveform.getWidth() * 3 / 4, bar.waveform.getCentreY() })));
    EXPECT_TRUE (waitUntil ([&] { return positionSecondsIn (playerProperty (busName, "Position")) >= 43.0; }))
        << playerProperty (busName, "Position");
    capture ("6-seeked");

    // Pause: the play icon's triangle now covers the disc's centre.
    ASSERT_TRUE (display.click (playPause));
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Paused"));
    screen = display.waitForCapture (home.file ("probe.png"), [&] (const juce::Image& image)
    {
        return near (image.getPixelAt (playPause.x, playPause.y), TavroPalette::text, 12);
    });
    EXPECT_TRUE (screen.isValid()) << "the icon did not turn to play";
    capture ("7-paused");

    player->signal (SIGTERM);
    const auto run = player->wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ (resonatedCount(), 0);
}

TEST_P (NowPlayingRealInput, ANewProfileOffersOnlyToAddAFolderWhichOpensTheChooser)
{
    auto player = startPlayer ({});
    ASSERT_NE (player, nullptr) << "the window did not open at its size; last seen at " << lastSeen;

    const auto page = pageLayout (true, false);
    ASSERT_TRUE (page.showWelcome);
    const auto addFolder = onPage (page.addFolder.getCentre());
    const auto addFolderEdge = onPage ({ page.addFolder.getX(), page.addFolder.getCentreY() });
    const auto resonateInside = onPage ({ page.resonate.getX() + 4, page.resonate.getCentreY() });

    // "Add Music Folder" is outlined in gold; where "Resonate" would be, there is only the page
    // (once the window has repainted at its new size).
    const auto screen = display.waitForCapture (home.file ("probe.png"), [&] (const juce::Image& image)
    {
        return ! near (pixelAt (image, addFolderEdge), TavroPalette::background, 6)
               && near (pixelAt (image, resonateInside), TavroPalette::background, 2);
    });
    EXPECT_TRUE (screen.isValid()) << "the welcome's one button never showed alone";
    capture ("welcome");

    ASSERT_TRUE (display.click (addFolder));
    EXPECT_TRUE (waitUntil ([&]
    {
        return display.run ({ "xdotool", "search", "--onlyvisible", "--name", "Choose a folder of music" }).exitCode == 0;
    })) << "the folder chooser did not open";
    capture ("chooser");

    player->signal (SIGTERM);
    EXPECT_EQ (player->wait().exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P (WindowSizes, NowPlayingRealInput, ::testing::Values (WindowSize { 1180, 720 }, WindowSize { 1440, 900 }),
                          [] (const ::testing::TestParamInfo<WindowSize>& info)
                          {
                              return std::to_string (info.param.width) + "x" + std::to_string (info.param.height);
                          });
