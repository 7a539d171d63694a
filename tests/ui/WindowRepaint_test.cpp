// What the window asks to paint for each playback snapshot (30 a second, paused or not) and
// while nobody can see it, read from a recording peer in place of a window system.

#include "ui/MainComponent.h"

#include "ui/RepaintRecorder.h"
#include "ui/WindowServices.h"
#include "ui/playback/LivingCurrentRenderer.h"
#include "ui/playback/NowPlayingView.h"
#include "ui/playback/TransportBar.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using tavro::app::ui::MainComponent;
using tavro::test::RepaintRecorder;

namespace
{
struct WindowRepaintTest : ::testing::Test, tavro::test::WindowServices
{
    juce::TemporaryFile scratch { ".db" };
    std::vector<juce::File> files;
    std::unique_ptr<MainComponent> content;
    std::unique_ptr<RepaintRecorder> recorder;
    PlaybackSnapshot snapshot;

    void SetUp() override
    {
        ASSERT_TRUE (open (scratch.getFile())) << database.lastError();
        std::vector<std::string> ids;
        for (const auto* title : { "First Light", "Second Wind", "Third Rail" })
        {
            const auto file = scratch.getFile().getSiblingFile (juce::String (title) + "-" + juce::Uuid().toString() + ".wav");
            files.push_back (file);
            ids.push_back (addSilentTrack (file, title, "Band", "Record", 200.0));
        }

        content = std::make_unique<MainComponent> (windowServices());
        content->setSize (1440, 900);
        recorder = std::make_unique<RepaintRecorder> (*content);

        playback->playOrdered (ids, ids.front(), "my-tavro:all");
        snapshot = playback->makeSnapshot();
        ASSERT_TRUE (snapshot.current.has_value());
        snapshot.isPlaying = false;
        snapshot.position = 12.25;
        snapshot.length = 200.0;
    }

    void TearDown() override
    {
        recorder.reset();
        content.reset();
        close();
        for (const auto& file : files)
            file.deleteFile();
    }

    // As the controller hands it, past the private base.
    void hand (const PlaybackSnapshot& s)
    {
        auto& listener = (PlaybackController::Listener&) *content;
        listener.playbackStateChanged (s);
    }

    ui::LivingCurrentRenderer& picture()
    {
        return *dynamic_cast<ui::LivingCurrentRenderer*> (content->nowPlayingPage().findChildWithID ("visual"));
    }

    // A child's bounds in the window's coordinates.
    juce::Rectangle<int> boundsOf (const juce::Component& child)
    {
        return content->getLocalArea (&child, child.getLocalBounds());
    }
};

std::string describe (const juce::RectangleList<int>& areas)
{
    std::string text;
    for (const auto& area : areas)
        text += area.toString().toStdString() + "; ";
    return text;
}
} // namespace

TEST_F (WindowRepaintTest, aPausedSnapshotRepaintsNothingThatDidNotChange)
{
    for (const auto view : { MainComponent::View::NowPlaying, MainComponent::View::Tracks })
    {
        content->showView (view);
        hand (snapshot);
        (void) recorder->takeDirty();

        hand (snapshot);
        const auto dirty = recorder->takeDirty();
        EXPECT_TRUE (dirty.isEmpty()) << (int) view << ": " << describe (dirty);
    }
}

TEST_F (WindowRepaintTest, aPlayingSnapshotRepaintsThePositionLineAndTheTimeTextsOnly)
{
    content->showView (MainComponent::View::NowPlaying);
    snapshot.isPlaying = true;
    hand (snapshot);
    (void) recorder->takeDirty();

    auto& page = content->nowPlayingPage();
    const auto pageLayout = page.currentLayout();
    const auto seekBar = boundsOf (*page.findChildWithID ("seek"));
    juce::Component* strip = nullptr;
    for (auto* child : content->getChildren())
        if (auto* bar = dynamic_cast<ui::TransportBar*> (child))
            strip = bar->findChildWithID ("waveform");
    ASSERT_NE (strip, nullptr);
    const auto waveform = boundsOf (*strip);

    // A thirtieth of a second later, in the same second: the stretches of the page's seek bar
    // and of the bar's waveform strip that the position left and reached, and nothing else.
    snapshot.position += 1.0 / 30.0;
    hand (snapshot);
    const auto withinSecond = recorder->takeDirty();
    EXPECT_FALSE (withinSecond.isEmpty());
    for (const auto& area : withinSecond)
        EXPECT_TRUE (seekBar.contains (area) || waveform.contains (area)) << describe (withinSecond);

    // Into the next second: the position texts too, and still not the title above them.
    snapshot.position = 13.01;
    hand (snapshot);
    const auto nextSecond = recorder->takeDirty();
    const auto pageOrigin = boundsOf (page).getPosition();
    EXPECT_TRUE (nextSecond.containsRectangle (pageLayout.positionTime + pageOrigin)) << describe (nextSecond);
    EXPECT_FALSE (nextSecond.intersectsRectangle (pageLayout.titleRow + pageOrigin)) << describe (nextSecond);
    EXPECT_LT (RepaintRecorder::pixelsIn (nextSecond), 20000) << describe (nextSecond);
}

TEST_F (WindowRepaintTest, aWindowNobodyCanSeePaintsNothingAndIsPaintedWholeWhenItShowsAgain)
{
    content->showView (MainComponent::View::NowPlaying);
    hand (snapshot);
    (void) recorder->takeDirty();

    recorder->setMinimised (true);
    content->setWindowShown (false);

    // Playing on into a new second, and the picture's own tick: nothing asks to paint.
    auto later = snapshot;
    later.position = 47.5;
    later.isPlaying = true;
    hand (later);
    picture().timerCallback();
    EXPECT_TRUE (recorder->takeDirty().isEmpty());
    EXPECT_FALSE (picture().isTimerRunning());

    recorder->setMinimised (false);
    content->setWindowShown (true);
    EXPECT_TRUE (recorder->takeDirty().containsRectangle (content->getLocalBounds()));
    EXPECT_TRUE (picture().isTimerRunning());
}
