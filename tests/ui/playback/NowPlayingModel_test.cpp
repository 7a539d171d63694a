/*
 * Checks how a playback snapshot becomes what the now playing page shows, and where the page puts
 * it. A snapshot goes through nowPlayingStateFor, and small text and colour functions turn the
 * resulting state into words; the layout depends only on the page size and two flags. Expected
 * results sit mostly in tables of cases, including damaged numbers, missing data and pages too
 * small for their margins. The calls need no window and keep nothing between tests.
 */
#include "ui/playback/NowPlayingModel.h"
#include "ui/playback/PlaybackTexts.h"
#include "ui/theme/TavroTheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tavro::app;
using namespace tavro::app::ui;

namespace
{
using Rect = juce::Rectangle<int>;

// Sets the four fields that decide the chips and gives the rest fixed values. The id "t1" and a
// non-empty title and artist matter to the snapshot test, which checks the id and blanks the other
// two.
LibraryTrack trackWith (std::optional<double> bpm, std::optional<std::string> key, std::string genre, std::string codec)
{
    LibraryTrack track;
    track.id = "t1";
    track.title = "Song";
    track.artist = "Band";
    track.bpm = bpm;
    track.musicalKey = std::move (key);
    track.genre = std::move (genre);
    track.codec = std::move (codec);
    return track;
}
} // namespace

TEST (NowPlayingModel, ChipsFollowTempoKeyGenreThenTheCodecAlone)
{
    const double nan = std::nan ("");
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        std::optional<double> bpm;
        std::optional<std::string> key;
        std::string genre, codec;
        juce::StringArray chips;
    };

    // Chips keep the order tempo, key, genre, and a part that is absent, empty or unusable is
    // skipped without leaving a gap. One usable part is enough to suppress the codec, as in the
    // first row, where "flac" does not appear; otherwise the codec is shown in capitals. 1.0e300
    // is finite but far beyond any integer type, so a check for NaN and infinity alone would not
    // be enough before rounding.
    const Case cases[] = {
        { 127.5, "Am", "Ambient", "flac", { "128 BPM", "Am", "Ambient" } },
        { 126.5, std::nullopt, "", "flac", { "126 BPM" } },     // halves go to the even neighbour
        { 126.4, std::nullopt, "", "", { "126 BPM" } },
        { 0.0, "C", "", "mp3", { "C" } },
        { -3.0, std::nullopt, "Jazz", "mp3", { "Jazz" } },
        { std::nullopt, "", "", "flac", { "FLAC" } },           // codec only when nothing else
        { std::nullopt, std::nullopt, "", "", {} },
        { nan, std::nullopt, "", "wav", { "WAV" } },            // a damaged tempo is no tempo
        { inf, std::nullopt, "", "wav", { "WAV" } },
        { 1.0e300, std::nullopt, "", "wav", { "WAV" } },
    };

    for (const auto& c : cases)
    {
        const auto chips = metadataChipTexts (trackWith (c.bpm, c.key, c.genre, c.codec));
        EXPECT_EQ (chips, c.chips) << chips.joinIntoString ("|");
    }
}

TEST (NowPlayingModel, TakesTheSnapshotsTrackOrClearsWithoutOne)
{
    // Position and length are set without a track, to show that clearing the track details leaves
    // the timeline values alone.
    PlaybackSnapshot snapshot;
    snapshot.position = 12.0;
    snapshot.length = 80.0;
    auto none = nowPlayingStateFor (snapshot);
    EXPECT_FALSE (none.hasTrack);
    EXPECT_TRUE (none.title.isEmpty());
    EXPECT_TRUE (none.artist.isEmpty());
    EXPECT_TRUE (none.chips.isEmpty());
    EXPECT_EQ (none.highlightedChip, -1);
    EXPECT_FALSE (none.resonated);
    EXPECT_EQ (none.position, 12.0);   // the seek bar still follows the snapshot
    EXPECT_EQ (none.length, 80.0);
    EXPECT_EQ (nowPlayingTitleText (none.title), "Nothing playing");

    auto track = trackWith (120.0, std::nullopt, "", "mp3");
    track.title = "";
    track.artist = "";
    track.resonated = true;
    snapshot.current = track;
    snapshot.isPlaying = true;
    const auto playing = nowPlayingStateFor (snapshot);
    EXPECT_TRUE (playing.hasTrack);
    EXPECT_EQ (playing.trackId, "t1");
    // The two fallbacks happen at different stages: an empty title stays empty in the state and
    // gets its wording from nowPlayingTitleText, while an empty artist is already replaced in the
    // state.
    EXPECT_TRUE (playing.title.isEmpty());
    EXPECT_EQ (nowPlayingTitleText (playing.title), "Nothing playing");
    EXPECT_EQ (playing.artist, "Unknown artist");
    EXPECT_EQ (playing.chips, juce::StringArray { "120 BPM" });
    EXPECT_EQ (playing.highlightedChip, 0);
    EXPECT_TRUE (playing.resonated);
    EXPECT_TRUE (playing.isPlaying);
}

TEST (NowPlayingModel, FlowDirectionComesFromThePresentationThenTheJourney)
{
    auto journey = std::make_shared<tavro::TavroState>();
    // Counterclockwise, the opposite of the direction used when nothing supplies one, so a row
    // shows whether the journey was consulted.
    journey->direction = -1;

    struct Case
    {
        tavro::PlaybackMode mode;
        bool presentationActive;
        int presentationDirection;
        bool withJourney;
        bool inFlow;
        int direction;
        const char* word;
        juce::Colour colour;
    };

    const auto secondary = TavroPalette::muted.brighter (0.1f);
    // An active presentation decides the direction, then the journey, then the default of 1. In
    // the first row the presentation says -1 but is inactive, and there is no journey, so 1
    // results. Being in the flow is a separate question: either the tavro mode or an active
    // presentation is enough. The second row therefore takes -1 from the journey yet still reads
    // "Ordered" in the secondary colour.
    const Case cases[] = {
        { tavro::PlaybackMode::ordered, false, -1, false, false, 1, "Ordered", secondary },
        { tavro::PlaybackMode::ordered, false, 1, true, false, -1, "Ordered", secondary },
        { tavro::PlaybackMode::tavro, false, 1, true, true, -1, "Counterclockwise", TavroPalette::teal },
        { tavro::PlaybackMode::tavro, true, 1, true, true, 1, "Clockwise", TavroPalette::red },
        { tavro::PlaybackMode::single, true, -1, false, true, -1, "Counterclockwise", TavroPalette::teal },
        { tavro::PlaybackMode::tavro, false, 1, false, true, 1, "Clockwise", TavroPalette::red },
    };

    for (const auto& c : cases)
    {
        PlaybackSnapshot snapshot;
        snapshot.mode = c.mode;
        snapshot.presentation.active = c.presentationActive;
        snapshot.presentation.direction = c.presentationDirection;
        if (c.withJourney)
            snapshot.tavroState = journey;

        const auto state = nowPlayingStateFor (snapshot);
        EXPECT_EQ (state.inFlow, c.inFlow);
        EXPECT_EQ (state.direction, c.direction);
        EXPECT_EQ (flowWord (state.inFlow, state.direction), c.word);
        EXPECT_EQ (flowColour (state.inFlow, state.direction), c.colour) << c.word;
    }

    // A direction of 0 in the flow: the word of a non-positive direction, the colour of a non-negative one.
    EXPECT_EQ (flowWord (true, 0), "Counterclockwise");
    EXPECT_EQ (flowColour (true, 0), TavroPalette::red);
}

TEST (NowPlayingModel, PercentagesRoundAndNeverCastADamagedValue)
{
    // Halves round up here, 12.5 to 13, unlike the tempo chip, which sends 126.5 to 126. Finite
    // values are limited to 0 to 100 percent, but infinity counts as damaged and gives 0%, not
    // 100%.
    const std::pair<double, const char*> cases[] = {
        { 0.9, "90%" }, { 0.0, "0%" }, { 0.125, "13%" }, { 1.0, "100%" }, { 1.7, "100%" }, { -0.2, "0%" },
        { std::nan (""), "0%" }, { std::numeric_limits<double>::infinity(), "0%" },
    };

    for (const auto& [fraction, text] : cases)
        EXPECT_EQ (percentText (fraction), text) << fraction;

    // As a float, 0.9 is slightly below 0.9, so cutting off the decimals instead of rounding would
    // show 89%.
    EXPECT_EQ (percentText (0.9f), "90%");   // the bar's float volume
}

TEST (NowPlayingModel, LaysThePageOutAtItsSizesInTheTwoWindows)
{
    struct Case
    {
        int width, height;
        Rect visual, titleRow, chipRow, seekBar, lengthTime, playPause, previous, next, enter, badge;
        Rect resonate, addToPlaylist, share, addFolder, welcomeTitle, welcomeBody;
    };

    // The page is 580 narrower and 176 shorter than its window. The taller page has 180 more
    // height, and the visual takes all of it, growing from 186 to 366, while the rows below keep
    // their heights and move down by 180. Transport buttons are centred: at width 600, play spans
    // 274 to 326 around 300. The three action buttons with gaps of 10 take 470, leaving 65 on
    // either side.
    const Case cases[] = {
        // 1180 x 720 window
        { 600, 544, { 38, 72, 524, 186 }, { 28, 268, 544, 46 }, { 28, 340, 544, 24 }, { 84, 381, 432, 10 },
          { 520, 374, 52, 24 }, { 274, 403, 52, 52 }, { 231, 412, 34, 34 }, { 335, 412, 34, 34 },
          { 177, 416, 26, 26 }, { 397, 416, 26, 26 }, { 65, 472, 150, 36 }, { 225, 472, 150, 36 },
          { 385, 472, 150, 36 }, { 205, 472, 190, 36 }, { 68, 334, 464, 44 }, { 108, 386, 384, 54 } },
        // 1440 x 900 window
        { 860, 724, { 38, 72, 784, 366 }, { 28, 448, 804, 46 }, { 28, 520, 804, 24 }, { 84, 561, 692, 10 },
          { 780, 554, 52, 24 }, { 404, 583, 52, 52 }, { 361, 592, 34, 34 }, { 465, 592, 34, 34 },
          { 307, 596, 26, 26 }, { 527, 596, 26, 26 }, { 195, 652, 150, 36 }, { 355, 652, 150, 36 },
          { 515, 652, 150, 36 }, { 335, 652, 190, 36 }, { 68, 424, 724, 44 }, { 108, 476, 644, 54 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // The flags say that the library is not empty and a track is present, so the welcome is
        // hidden. Its rectangles are still computed and checked, although they overlap the text
        // rows.
        const auto layout = layoutNowPlaying ({ c.width, c.height }, false, true);
        EXPECT_EQ (layout.flowRow, Rect (28, 18, c.width - 56, 44));
        // The word takes the left half of the flow row and its lower 26 of 44 pixels, so both end
        // at y = 62.
        EXPECT_EQ (layout.flowWord, Rect (28, 36, (c.width - 56) / 2, 26));
        EXPECT_EQ (layout.visual, c.visual);
        EXPECT_EQ (layout.titleRow, c.titleRow);
        EXPECT_EQ (layout.artistRow, c.titleRow.translated (0, 46).withHeight (26));
        EXPECT_EQ (layout.chipRow, c.chipRow);
        EXPECT_EQ (layout.seekBar, c.seekBar);
        // The label is 24 high and the bar 10, so starting 7 higher gives them the same centre
        // line.
        EXPECT_EQ (layout.positionTime, Rect (28, c.seekBar.getY() - 7, 52, 24));
        EXPECT_EQ (layout.lengthTime, c.lengthTime);
        EXPECT_EQ (layout.playPause, c.playPause);
        EXPECT_EQ (layout.previous, c.previous);
        EXPECT_EQ (layout.next, c.next);
        EXPECT_EQ (layout.enter, c.enter);
        EXPECT_EQ (layout.cycleBadge, c.badge);
        EXPECT_EQ (layout.resonate, c.resonate);
        EXPECT_EQ (layout.addToPlaylist, c.addToPlaylist);
        EXPECT_EQ (layout.share, c.share);
        EXPECT_EQ (layout.addFolder, c.addFolder);
        EXPECT_EQ (layout.welcomeTitle, c.welcomeTitle);
        EXPECT_EQ (layout.welcomeBody, c.welcomeBody);
        // The text block ends at the bottom margin of 18, whatever the page height.
        EXPECT_EQ (layout.textBlock.getBottom() + 18, c.height);
    }
}

TEST (NowPlayingModel, ShowsTheWelcomeOnlyWithAnEmptyLibraryAndNothingPlaying)
{
    // Runs all four combinations; only an empty library with no track may show the welcome.
    for (const bool empty : { false, true })
        for (const bool track : { false, true })
            EXPECT_EQ (layoutNowPlaying ({ 600, 544 }, empty, track).showWelcome, empty && ! track) << empty << track;
}

TEST (NowPlayingModel, ATinyPageGetsNoNegativeSizes)
{
    // Each size runs out of room differently. A width of 40 is less than the two side margins of
    // 28, and 70 leaves 14 between them, far less than the two time labels of 52 beside the seek
    // bar. A height of 90 cannot hold the stacked rows. A JUCE rectangle can carry a negative
    // size, so subtraction without a lower limit would show up here.
    for (const auto size : { Rect (0, 0), Rect (40, 30), Rect (70, 400), Rect (600, 90) })
    {
        const auto layout = layoutNowPlaying (size, true, false);
        for (const auto& r : { layout.area, layout.flowRow, layout.flowWord, layout.momentumValue, layout.rest,
                               layout.visual, layout.textBlock, layout.titleRow, layout.artistRow, layout.chipRow,
                               layout.seekRow, layout.seekBar, layout.positionTime, layout.lengthTime,
                               layout.transportRow, layout.actionRow, layout.welcomeCard, layout.welcomeTitle,
                               layout.welcomeBody })
        {
            EXPECT_GE (r.getWidth(), 0) << size.toString() << " " << r.toString();
            EXPECT_GE (r.getHeight(), 0) << size.toString() << " " << r.toString();
        }
    }
}

TEST (NowPlayingModel, CutsAVeryLongTextToWhatTheRowCanShowAndStillOverflows)
{
    const auto longTitle = juce::String::repeatedString ("a", 10000);
    const auto cut = textCutForRow (longTitle, 544);
    // The cut keeps one character more than the row has pixels, 544 + 1. With glyphs at least a
    // pixel wide on average, the shortened text is still too wide for the row, while the other
    // 9455 characters never need measuring.
    EXPECT_EQ (cut.length(), 545);
    EXPECT_GT (makeFont (FontRole::display, 36.0f).getStringWidthFloat (cut), 544.0f);   // the ellipsis still shows
    EXPECT_EQ (textCutForRow ("Song", 544), "Song");
    // A negative width counts as zero, which leaves 0 + 1 = 1 character rather than a negative
    // length.
    EXPECT_EQ (textCutForRow ("Song", -5), "S");
}
