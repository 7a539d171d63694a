// The Now Playing page and the transport bar driven as a person drives them:
// the real player on its own X server, real clicks from xdotool aimed with
// the window's and the pages' layout functions, and what a person would
// notice read back from the database, the desktop's media controls and the
// screen. Each step's screen is kept under screenshots/ beside the test binaries.

#include "core/infra/Database.h"
#include "ui/MainComponent.h"
#include "ui/playback/NowPlayingModel.h"
#include "ui/playback/TransportBarModel.h"
#include "ui/theme/TavroTheme.h"

#include "app/MediaBus.h"
#include "app/ToneFile.h"
#include "ui/RealPlayer.h"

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
        run.audible = true;
    }

    // Starts the player on its display, without the fifty silent tracks, and sizes its window.
    bool start (const juce::StringArray& arguments)
    {
        return run.start (arguments, false)
               && (run.resize (GetParam().width, GetParam().height) || run.fail ("the window did not take its size"));
    }

    // One value from the player's database, read through a connection of our own.
    std::optional<std::string> query (const std::string& sql) const
    {
        tavro::app::Database database;
        if (! database.open (run.databaseFile().getFullPathName().toStdString()))
            return std::nullopt;
        return database.queryText (sql);
    }

    int64_t resonatedCount() const { return juce::String (query ("SELECT COUNT(*) FROM resonates_local").value_or ("-1")).getLargeIntValue(); }

    // The content's layout on the Now Playing page, in window coordinates.
    tavro::app::ui::WindowLayout windowLayout() const
    {
        return MainComponent::layoutFor (run.bounds(), MainComponent::View::NowPlaying);
    }

    tavro::app::ui::NowPlayingLayout pageLayout (bool libraryEmpty, bool hasTrack) const
    {
        return tavro::app::ui::layoutNowPlaying (windowLayout().content.withZeroOrigin(), libraryEmpty, hasTrack);
    }

    juce::Point<int> onPage (juce::Point<int> local) const { return run.screen (windowLayout().content.getPosition() + local); }

    tavro::app::ui::TransportBarLayout barLayout() const
    {
        return tavro::app::ui::layoutTransportBar (windowLayout().transportBar.withZeroOrigin(), false);
    }

    juce::Point<int> onBar (juce::Point<int> local) const { return run.screen (windowLayout().transportBar.getPosition() + local); }

    juce::Image capture (const juce::String& step) const
    {
        return run.display.captureImage (keptScreenshot ("now-playing-" + juce::String (GetParam().width) + "x"
                                                         + juce::String (GetParam().height) + "-" + step + ".png"));
    }

    static juce::Colour pixelAt (const juce::Image& screen, juce::Point<int> point)
    {
        return screen.isValid() ? screen.getPixelAt (point.x, point.y) : juce::Colour();
    }

    RealPlayer run;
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
    const auto music = run.home.file ("music");
    writeTone (music.getChildFile ("alpha.wav"), 60.0, 220.0);
    writeTone (music.getChildFile ("beta.wav"), 60.0, 330.0);
    writeTone (music.getChildFile ("gamma.wav"), 60.0, 440.0);

    ASSERT_TRUE (start ({ "--add-folder=" + music.getFullPathName(), "--enter-tavro" })) << run.error;

    const auto busName = mediaPlayerBusName (run.player->processId());
    ASSERT_TRUE (busName.isNotEmpty()) << "the player is not on the session bus";
    ASSERT_TRUE (waitForPlaybackStatus (busName, "Playing"));

    const auto page = pageLayout (false, true);
    const auto bar = barLayout();
    const auto playPause = onPage (page.playPause.getCentre());

    // Playing: the pause icon's two bars leave the disc's centre free.
    auto screen = run.display.waitForCapture (run.home.file ("probe.png"), [&] (const juce::Image& image)
    {
        return near (image.getPixelAt (playPause.x, playPause.y), TavroPalette::raised, 12);
    });
    ASSERT_TRUE (screen.isValid()) << "the page never showed the pause icon";
    capture ("1-playing");

    // "Resonate" marks the track; the bar's mark takes the mark away again.
    ASSERT_TRUE (run.display.click (onPage (page.resonate.getCentre())));
    EXPECT_TRUE (waitUntil ([&] { return resonatedCount() == 1; })) << "Resonate did not mark the track";
    capture ("2-resonated");

    ASSERT_TRUE (run.display.click (onBar (bar.resonateMark.getCentre())));
    EXPECT_TRUE (waitUntil ([&] { return resonatedCount() == 0; })) << "the bar's mark did not take the mark away";
    capture ("3-unresonated");

    // The volume at a quarter: stored, and the percentage beside the slider changes with it.
    const auto percentBox = bar.volumeText.translated (windowLayout().transportBar.getX(), windowLayout().transportBar.getY());
    const auto before = capture ("4a-before-volume").getClippedImage (run.screen (percentBox));
    ASSERT_TRUE (run.display.click (onBar ({ bar.volumeSlider.getX() + bar.volumeSlider.getWidth() / 4, bar.volumeSlider.getCentreY() })));
    EXPECT_TRUE (waitUntil ([&]
    {
        const auto stored = query ("SELECT value FROM settings WHERE key = 'audio.volume'");
        return stored.has_value() && std::abs (juce::String (*stored).getDoubleValue() - 0.25) < 0.02;
    })) << "the volume was not stored";
    const auto shownPercent = [&]
    {
        const auto after = capture ("4-volume").getClippedImage (run.screen (percentBox));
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
    ASSERT_TRUE (run.display.click (onPage (page.next.getCentre())));
    EXPECT_TRUE (waitUntil ([&]
    {
        const auto title = titleIn (playerProperty (busName, "Metadata"));
        return title.isNotEmpty() && title != firstTitle;
    })) << "next did not change the track";
    capture ("5-next");

    // Three quarters along the strip: the clock jumps to 45 s of the minute, and a follower
    // of the bus hears of the jump at once, and once.
    MediaBusFollower follower (busName.toStdString());
    ASSERT_TRUE (run.display.click (onBar ({ bar.waveform.getX() + bar.waveform.getWidth() * 3 / 4, bar.waveform.getCentreY() })));
    EXPECT_TRUE (waitUntil ([&] { return positionSecondsIn (playerProperty (busName, "Position")) >= 43.0; }))
        << playerProperty (busName, "Position");
    capture ("6-seeked");

    // Pause: the play icon's triangle now covers the disc's centre.
    ASSERT_TRUE (run.display.click (playPause));
    EXPECT_TRUE (waitForPlaybackStatus (busName, "Paused"));
    std::vector<double> seekedTo;
    for (const auto& event : follower.until ([] (const MediaBusEvent& event) { return event.status == "Paused"; }))
        if (event.kind == MediaBusEvent::Kind::seeked)
            seekedTo.push_back ((double) event.seekedTo / 1.0e6);
    ASSERT_EQ (seekedTo.size(), 1u) << "one jump, one Seeked";
    EXPECT_NEAR (seekedTo[0], 45.0, 2.0);
    screen = run.display.waitForCapture (run.home.file ("probe.png"), [&] (const juce::Image& image)
    {
        return near (image.getPixelAt (playPause.x, playPause.y), TavroPalette::text, 12);
    });
    EXPECT_TRUE (screen.isValid()) << "the icon did not turn to play";
    capture ("7-paused");

    EXPECT_EQ (run.stop(), 0);
    EXPECT_EQ (resonatedCount(), 0);
}

TEST_P (NowPlayingRealInput, ANewProfileOffersOnlyToAddAFolderWhichOpensTheChooser)
{
    ASSERT_TRUE (start ({})) << run.error;

    const auto page = pageLayout (true, false);
    ASSERT_TRUE (page.showWelcome);
    const auto addFolder = onPage (page.addFolder.getCentre());
    const auto addFolderEdge = onPage ({ page.addFolder.getX(), page.addFolder.getCentreY() });
    const auto resonateInside = onPage ({ page.resonate.getX() + 4, page.resonate.getCentreY() });

    // "Add Music Folder" is outlined in gold; where "Resonate" would be, there is only the page
    // (once the window has repainted at its new size).
    const auto screen = run.display.waitForCapture (run.home.file ("probe.png"), [&] (const juce::Image& image)
    {
        return ! near (pixelAt (image, addFolderEdge), TavroPalette::background, 6)
               && near (pixelAt (image, resonateInside), TavroPalette::background, 2);
    });
    EXPECT_TRUE (screen.isValid()) << "the welcome's one button never showed alone";
    capture ("welcome");

    ASSERT_TRUE (run.display.click (addFolder));
    EXPECT_TRUE (waitUntil ([&]
    {
        return run.display.run ({ "xdotool", "search", "--onlyvisible", "--name", "Choose a folder of music" }).exitCode == 0;
    })) << "the folder chooser did not open";
    capture ("chooser");

    EXPECT_EQ (run.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P (WindowSizes, NowPlayingRealInput, ::testing::Values (WindowSize { 1180, 720 }, WindowSize { 1440, 900 }),
                          [] (const ::testing::TestParamInfo<WindowSize>& info)
                          {
                              return std::to_string (info.param.width) + "x" + std::to_string (info.param.height);
                          });
