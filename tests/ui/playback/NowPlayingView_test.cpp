/*
 * Builds the Now Playing page directly over a scratch library, feeds it playback snapshots, clicks
 * and mouse events, and reads the result back from its child components, its state or a rendered
 * picture. The fixture opens the services before it makes the page and destroys the page before it
 * closes them. Two helpers build a playing track and its snapshot, and a test changes the fields
 * it is about before handing the snapshot to setPlaybackState. Children are found by component ID,
 * so the strings used here must match the IDs the page gives them. Button clicks travel through
 * the message queue, so messages must be pumped before their effects can be read.
 */
#include "ui/playback/NowPlayingView.h"

#include "core/library/ExtractedMetadata.h"
#include "ui/WindowServices.h"
#include "ui/playback/LivingCurrentRenderer.h"
#include "ui/theme/ChipRow.h"
#include "ui/theme/MetadataChip.h"
#include "ui/theme/SeekBar.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TransportButton.h"
#include "ui/theme/WidgetIcons.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::coloursClose;
using tavro::test::pictureOf;
using tavro::test::pumpUntil;

namespace
{
// The page at its size in a 1440 x 900 window, over a library in a scratch database.
struct NowPlayingViewTest : ::testing::Test, tavro::test::WindowServices
{
    // The file outlives TearDown, because members are destroyed after it, so the database is
    // closed by the time the file is deleted.
    juce::TemporaryFile scratch { ".db" };
    std::unique_ptr<NowPlayingView> page;

    void SetUp() override
    {
        // A fatal failure here leaves the page null and skips the test body; TearDown still runs,
        // and resetting a null page does nothing.
        ASSERT_TRUE (open (scratch.getFile())) << database.lastError();
        page = std::make_unique<NowPlayingView> (*library);
        // No window lays the page out, so the size is set by hand; the bounds and pixel checks
        // depend on it.
        page->setSize (860, 724);
    }

    void TearDown() override
    {
        // The page was built on the library, so it has to go before close() takes the services
        // down.
        page.reset();
        close();
    }

    template <typename Child>
    Child& child (const juce::String& id)
    {
        // Only direct children are searched, and an unknown ID and a child of another type both
        // come out as null.
        auto* found = dynamic_cast<Child*> (page->findChildWithID (id));
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    // Marks a highlighted chip with a star, so one comparison covers the texts, their order and
    // the highlight: "128 BPM*" is a highlighted chip, "Am" a plain one.
    juce::StringArray chipTexts()
    {
        juce::StringArray texts;
        for (auto* chip : child<ChipRow> ("chips").getChips())
            texts.add (chip->getText() + (chip->isHighlighted() ? "*" : ""));
        return texts;
    }

    // Reads the child's own visible flag. isShowing() would be false for every child, because the
    // page is never put on the desktop.
    bool shows (const juce::String& id) { return page->findChildWithID (id)->isVisible(); }
};

// Mode and journey keep their defaults, and tests that depend on them set them afterwards.
// Position and length differ, so a mix-up of the two would show in the seek bar checks.
PlaybackSnapshot playing (LibraryTrack track)
{
    PlaybackSnapshot snapshot;
    snapshot.current = std::move (track);
    snapshot.isPlaying = true;
    snapshot.position = 65.0;
    snapshot.length = 200.0;
    return snapshot;
}

// Has more to show than the chips take: tempo, key and genre fill the row and the codec stays out.
// The tempo of 127.5 also exercises rounding.
LibraryTrack songTrack()
{
    LibraryTrack track;
    track.id = "song";
    track.title = "Song";
    track.artist = "Band";
    track.bpm = 127.5;
    track.musicalKey = "Am";
    track.genre = "Ambient";
    track.codec = "flac";
    return track;
}
} // namespace

// One page takes three snapshots in a row, so a value left over from the snapshot before would
// fail the next group of checks.
TEST_F (NowPlayingViewTest, TakesEachSnapshotIntoItsChildren)
{
    auto track = songTrack();
    track.resonated = true;
    auto snapshot = playing (track);
    snapshot.mode = tavro::PlaybackMode::tavro;
    page->setPlaybackState (snapshot, false);

    // 127.5 is rounded up to 128, the first chip carries the highlight, and "flac" is left out
    // while the other three are there.
    EXPECT_EQ (chipTexts(), (juce::StringArray { "128 BPM*", "Am", "Ambient" }));
    // The icon shows what a click would do, so a playing track gives pause and a paused one gives
    // play.
    EXPECT_EQ (child<TransportButton> ("playPause").getIcon(), TransportIcon::pause);
    EXPECT_TRUE (child<TransportButton> ("enter").isActive());
    EXPECT_TRUE (child<TavroButton> ("resonate").isActive());
    EXPECT_EQ (child<SeekBar> ("seek").getPosition(), 65.0);
    EXPECT_EQ (child<SeekBar> ("seek").getLength(), 200.0);
    EXPECT_EQ (page->getState().title, "Song");
    EXPECT_EQ (page->getState().artist, "Band");

    // Paused, ordered, not resonated, and only a codec to show.
    track = songTrack();
    // With tempo, key and genre gone, the codec is the fallback chip; it is put in capitals and,
    // being first, highlighted.
    track.bpm.reset();
    track.musicalKey.reset();
    track.genre.clear();
    snapshot = playing (track);
    snapshot.isPlaying = false;
    snapshot.mode = tavro::PlaybackMode::ordered;
    page->setPlaybackState (snapshot, false);
    EXPECT_EQ (chipTexts(), juce::StringArray { "FLAC*" });
    EXPECT_EQ (child<TransportButton> ("playPause").getIcon(), TransportIcon::play);
    EXPECT_FALSE (child<TransportButton> ("enter").isActive());
    EXPECT_FALSE (child<TavroButton> ("resonate").isActive());

    // Nothing current: everything clears, but the seek bar follows the snapshot.
    PlaybackSnapshot none;
    none.position = 3.0;
    none.length = 9.0;
    page->setPlaybackState (none, false);
    EXPECT_TRUE (chipTexts().isEmpty());
    EXPECT_TRUE (page->getState().title.isEmpty());
    EXPECT_TRUE (page->getState().artist.isEmpty());
    EXPECT_EQ (child<SeekBar> ("seek").getPosition(), 3.0);
    EXPECT_EQ (child<SeekBar> ("seek").getLength(), 9.0);
}

// The welcome needs both conditions at once: an empty library and no current track. The steps
// share one page and each starts from the state the last one left, so their order matters.
TEST_F (NowPlayingViewTest, ShowsAddMusicFolderExactlyWhileTheLibraryIsEmptyAndNothingPlays)
{
    // Computed once for the ordinary page and compared in both states: these two buttons keep
    // their bounds whether or not the welcome shows.
    const auto layout = layoutNowPlaying (page->getLocalBounds(), false, false);
    const auto expectActions = [&] (bool welcome)
    {
        EXPECT_EQ (shows ("addFolder"), welcome);
        EXPECT_EQ (shows ("resonate"), ! welcome);
        EXPECT_EQ (shows ("addToPlaylist"), ! welcome);
        EXPECT_EQ (shows ("share"), ! welcome);
        // The card replaces the whole text block, whose rows its text would otherwise lie under.
        for (const auto* id : { "chips", "seek", "enter", "previous", "playPause", "next", "cycleBadge" })
            EXPECT_EQ (shows (id), ! welcome) << id;
        EXPECT_EQ (page->findChildWithID ("addFolder")->getBounds(), layout.addFolder);
        EXPECT_EQ (page->findChildWithID ("addToPlaylist")->getBounds(), layout.addToPlaylist);
    };

    SCOPED_TRACE ("a library with tracks, nothing playing");
    expectActions (false);

    {
        SCOPED_TRACE ("the library empties");
        page->setLibraryEmpty (true);
        expectActions (true);
    }
    {
        SCOPED_TRACE ("a track starts while it is empty");
        page->setPlaybackState (playing (songTrack()), false);
        expectActions (false);
    }
    {
        SCOPED_TRACE ("the library fills mid-track and empties again");
        page->setLibraryEmpty (false);
        expectActions (false);
        page->setLibraryEmpty (true);
        expectActions (false);
    }
    {
        SCOPED_TRACE ("that track ends");
        // This snapshot says only that nothing is current. The page has to remember that the
        // library was emptied while the track played, or the welcome would not come back.
        page->setPlaybackState (PlaybackSnapshot(), false);
        expectActions (true);
    }
    {
        SCOPED_TRACE ("the library fills");
        page->setLibraryEmpty (false);
        expectActions (false);
    }
}

TEST_F (NowPlayingViewTest, ControlsCallTheirCallbacksAndUnsetOnesDoNothing)
{
    // The order here is also the order of the clicks, and so of the calls expected below.
    const juce::StringArray ids { "playPause", "next", "previous", "enter", "resonate", "addToPlaylist", "share", "cycleBadge" };

    // Nothing is installed: every click is harmless.
    for (const auto& id : ids)
        child<juce::Button> (id).triggerClick();
    // triggerClick only posts a message. Without this pump the clicks would still be queued when
    // the callbacks are installed, and would be counted among theirs.
    tavro::test::pumpMessages();

    juce::StringArray called;
    page->onPlayPause = [&] { called.add ("playPause"); };
    page->onNext = [&] { called.add ("next"); };
    page->onPrevious = [&] { called.add ("previous"); };
    page->onEnterTavro = [&] { called.add ("enter"); };
    page->onResonate = [&] { called.add ("resonate"); };
    page->onAddToPlaylist = [&] { called.add ("addToPlaylist"); };
    page->onShareToVerse = [&] { called.add ("share"); };
    page->onAddMusicFolder = [&] { called.add ("addFolder"); };
    std::vector<double> seeks;
    page->onSeek = [&] (double fraction) { seeks.push_back (fraction); };
    int visualClicks = 0;
    page->onOpenVisual = [&] { ++visualClicks; };

    for (const auto& id : ids)
        child<juce::Button> (id).triggerClick();
    // The clicks above are already queued, so they are still delivered ahead of this button's,
    // which belongs to the welcome.
    page->setLibraryEmpty (true);
    child<juce::Button> ("addFolder").triggerClick();
    // Seven of the eight IDs report a call and addFolder makes the eighth; cycleBadge adds none.
    ASSERT_TRUE (pumpUntil ([&] { return called.size() == 8; }));

    // The cycle badge only carries its tooltip.
    EXPECT_EQ (called, (juce::StringArray { "playPause", "next", "previous", "enter", "resonate", "addToPlaylist", "share", "addFolder" }));
    EXPECT_EQ (child<TransportButton> ("cycleBadge").getTooltip(), "The Tavro never repeats inside a cycle");
    EXPECT_EQ (child<TransportButton> ("enter").getTooltip(), "Enter the Tavro");

    auto& seek = child<SeekBar> ("seek");
    // Called directly, so the seek is reported before the next line runs. The callback gets a
    // fraction of the width, not seconds: a press three quarters along gives 0.75.
    seek.mouseDown (tavro::test::mouseEventAt (seek, { (float) seek.getWidth() * 0.75f, 5.0f }));
    EXPECT_EQ (seeks, std::vector<double> { 0.75 });

    auto& visual = child<LivingCurrentRenderer> ("visual");
    visual.mouseUp (tavro::test::mouseEventAt (visual, { 40.0f, 40.0f }));
    EXPECT_EQ (visualClicks, 1);
}

TEST_F (NowPlayingViewTest, PaintsTheFlowWordInTheColourOfItsState)
{
    const auto layout = page->currentLayout();
    // One matching pixel is enough, since the blended edges of the letters differ from the full
    // colour. The search stops 60 pixels into the row, so the same colour further right cannot
    // match.
    const auto wordHasColour = [&] (juce::Colour colour)
    {
        const auto image = pictureOf (*page);
        const auto word = layout.flowWord.withWidth (60);
        for (int y = word.getY(); y < word.getBottom(); ++y)
            for (int x = word.getX(); x < word.getRight(); ++x)
                if (coloursClose (image.getPixelAt (x, y), colour, 2))
                    return true;
        return false;
    };

    auto journey = std::make_shared<tavro::TavroState>();
    journey->direction = -1;
    auto snapshot = playing (songTrack());

    snapshot.mode = tavro::PlaybackMode::ordered;
    page->setPlaybackState (snapshot, false);
    EXPECT_TRUE (wordHasColour (TavroPalette::muted.brighter (0.1f)));
    EXPECT_FALSE (wordHasColour (TavroPalette::red));

    // The mode alone, with no journey attached yet, already turns the word red.
    snapshot.mode = tavro::PlaybackMode::tavro;
    page->setPlaybackState (snapshot, false);
    EXPECT_TRUE (wordHasColour (TavroPalette::red));

    // The mode stays the same; only the journey, with direction -1, turns the word from red to
    // teal.
    snapshot.tavroState = journey;
    page->setPlaybackState (snapshot, false);
    EXPECT_TRUE (wordHasColour (TavroPalette::teal));
    EXPECT_FALSE (wordHasColour (TavroPalette::red));
}

TEST_F (NowPlayingViewTest, AVeryLongTitleAndADamagedTrackPaintLikeAnyOther)
{
    auto track = songTrack();
    track.title = std::string (10000, 'W');
    track.artist = std::string (10000, 'a');
    // A tempo that is not a number must yield no chip, so the highlight moves on to the key, as
    // the chip check below expects.
    track.bpm = std::numeric_limits<double>::quiet_NaN();
    auto snapshot = playing (track);
    snapshot.position = std::numeric_limits<double>::infinity();
    snapshot.length = std::numeric_limits<double>::quiet_NaN();
    snapshot.summary.flowScore = std::numeric_limits<double>::quiet_NaN();
    page->setPlaybackState (snapshot, false);

    EXPECT_EQ (chipTexts(), (juce::StringArray { "Am*", "Ambient" }));
    const auto image = pictureOf (*page);
    EXPECT_TRUE (image.isValid());

    // The title row ends before the page's margins: the ellipsis stopped it.
    const auto row = page->currentLayout().titleRow;
    // Samples the column two pixels left of the title row over its full height; a title spilling
    // out on that side would leave ink there.
    for (int y = row.getY(); y < row.getBottom(); ++y)
        EXPECT_TRUE (coloursClose (image.getPixelAt (row.getX() - 2, y), TavroPalette::background)) << y;
}
