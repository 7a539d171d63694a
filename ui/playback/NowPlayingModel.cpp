/*
 * Copies one playback snapshot into plain values for the page and divides the page's bounds into
 * rectangles, keeping no state between calls. The layout takes strips off a shrinking copy of a
 * rectangle, so each cut depends on the cuts before it and their order matters. Equal input gives
 * an equal result, which lets a caller compute the layout again whenever it needs it instead of
 * storing it.
 */
#include "ui/playback/NowPlayingModel.h"

#include "ui/playback/PlaybackTexts.h"

namespace tavro::app::ui
{
namespace
{
juce::Rectangle<int> centredOn (int width, int height, int centreX, int centreY)
{
    return { centreX - width / 2, centreY - height / 2, width, height };
}
} // namespace

NowPlayingState nowPlayingStateFor (const PlaybackSnapshot& snapshot)
{
    NowPlayingState state;
    state.hasTrack = snapshot.current.has_value();
    state.inFlow = isInFlow (snapshot);
    state.direction = flowDirection (snapshot);
    state.momentum = snapshot.summary.flowScore;
    state.position = snapshot.position;
    state.length = snapshot.length;
    state.isPlaying = snapshot.isPlaying;

    // The optional may be read only behind this test. Without a track the texts and the id stay
    // empty and highlightedChip stays -1.
    if (state.hasTrack)
    {
        const auto& track = *snapshot.current;
        state.trackId = track.id;
        state.title = juce::String (track.title);
        state.artist = artistText (track);
        state.chips = metadataChipTexts (track);
        // Set even when the track yields no chips, so 0 does not prove that a first chip exists.
        state.highlightedChip = 0;
        state.resonated = track.resonated;
    }

    return state;
}

juce::String nowPlayingTitleText (const juce::String& title)
{
    return title.isEmpty() ? juce::String ("Nothing playing") : title;
}

NowPlayingLayout layoutNowPlaying (juce::Rectangle<int> bounds, bool libraryEmpty, bool hasTrack)
{
    NowPlayingLayout layout;
    layout.area = bounds.reduced (28, 18);

    auto rest = layout.area;
    layout.flowRow = rest.removeFromTop (44);
    layout.rest = rest;

    auto flow = layout.flowRow;
    layout.flowLeft = flow.removeFromLeft (flow.getWidth() / 2);
    layout.flowRight = flow;
    auto left = layout.flowLeft;
    layout.flowLabel = left.removeFromTop (18);
    layout.flowWord = left;
    auto right = layout.flowRight;
    layout.momentumLabel = right.removeFromTop (18);
    layout.momentumValue = right;

    // The text block is cut first and the visual gets the height that remains. A page 700 high
    // leaves 620 below the flow row: 258 for the texts and 362 for the visual, before its margin
    // of 10.
    layout.textBlock = rest.removeFromBottom (258);
    layout.visual = rest.reduced (10);

    auto text = layout.textBlock;
    const auto titleAndArtist = text.removeFromTop (72);
    layout.titleRow = titleAndArtist.withHeight (std::min (46, titleAndArtist.getHeight()));
    layout.artistRow = titleAndArtist.withTrimmedTop (layout.titleRow.getHeight());
    layout.chipRow = text.removeFromTop (24);
    text.removeFromTop (10);
    layout.seekRow = text.removeFromTop (24);
    layout.transportRow = text.removeFromTop (62);
    text.removeFromTop (12);
    layout.actionRow = text.removeFromTop (36);

    // The bar starts 56 pixels in from each end and a clock time is 52 wide, which leaves 4 pixels
    // between them.
    layout.seekBar = layout.seekRow.reduced (56, 7);
    layout.positionTime = layout.seekRow.withWidth (std::min (52, layout.seekRow.getWidth()));
    layout.lengthTime = layout.seekRow.withTrimmedLeft (std::max (0, layout.seekRow.getWidth() - 52));

    const int cx = layout.area.getX() + layout.area.getWidth() / 2;
    const int cy = layout.transportRow.getY() + layout.transportRow.getHeight() / 2;
    layout.playPause = centredOn (52, 52, cx, cy);
    layout.previous = centredOn (34, 34, cx - 52, cy);
    layout.next = centredOn (34, 34, cx + 52, cy);
    layout.enter = centredOn (26, 26, cx - 110, cy);
    layout.cycleBadge = centredOn (26, 26, cx + 110, cy);

    const int ay = layout.actionRow.getY() + layout.actionRow.getHeight() / 2;
    // Buttons 150 wide with centres 160 apart leave gaps of 10. addFolder shares its centre with
    // addToPlaylist, so the two must not be visible together.
    layout.resonate = centredOn (150, 36, cx - 160, ay);
    layout.addToPlaylist = centredOn (150, 36, cx, ay);
    layout.share = centredOn (150, 36, cx + 160, ay);
    layout.addFolder = centredOn (190, 36, cx, ay);

    layout.showWelcome = libraryEmpty && ! hasTrack;
    auto card = layout.rest;
    card.removeFromTop (card.getHeight() / 2);
    layout.welcomeCard = card;
    auto inner = card.reduced (40);
    layout.welcomeTitle = inner.removeFromTop (44);
    inner.removeFromTop (8);
    layout.welcomeBody = inner.removeFromTop (54).reduced (40, 0);

    return layout;
}

} // namespace tavro::app::ui
