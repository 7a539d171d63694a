/*
 * Builds the scrolling lab page, a two-column table of labelled values with a button that compares
 * the Tavro's order with shuffle. Snapshots fill the first 36 rows through setPlaybackState, while
 * the last 7 keep "-" until runComparison succeeds. Geometry comes from the static layoutFor
 * alone: layoutContent places the child components with it and Content::paint draws the headings
 * with it, so both agree as long as they pass the same size and comparisonShown flag. A slow timer
 * repaints the content while the page is showing.
 */
#include "ui/playback/TavroLabView.h"

#include "core/library/LibraryService.h"
#include "core/playback/AudioEngine.h"
#include "core/playback/PlaybackController.h"
#include "ui/playback/PlaybackTexts.h"
#include "ui/playback/TavroLabTexts.h"
#include "ui/theme/StatRow.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroTheme.h"

#include <algorithm>

namespace tavro::app::ui
{
namespace
{
constexpr int marginX = 24;
constexpr int marginY = 18;
constexpr int titleHeight = 34;
constexpr int introductionHeight = 32;
constexpr int sectionBand = 26;
constexpr int sectionGap = 38;
constexpr int buttonGap = 12;
constexpr int buttonWidth = 210;
constexpr int buttonHeight = 34;
constexpr int hintGap = 8;
constexpr int hintHeight = 40;

// Labels are matched to values by index alone: the first 36 follow labStatsRowTexts, the last 7
// labComparisonRowTexts. The assertions below catch a wrong count but not two labels swapped.
const char* const rowLabels[] = {
    "Algorithm version", "Seed", "Generator state", "Cycle", "Fibonacci pair", "Direction", "Bend remaining",
    "Multiplier", "Displacement", "Turbulence", "Phase", "Pool size", "Source size", "Cooldown size",

    "Tracks played", "Unique tracks", "Skips", "Skip rate", "Average repeat distance", "Minimum repeat distance",
    "Average artist repeat distance", "Cycle completion rate", "Session duration",

    "Audio device", "Sample rate", "Buffer size", "Device CPU", "Underruns", "Analyser running", "Momentum", "Bass",
    "Mid", "High", "Spectral flux", "Visualiser frame", "Visualiser detail",

    "Selections compared", "Tavro repeats in cycle", "Shuffle repeats in cycle", "Tavro average return",
    "Shuffle average return", "Tavro closest return", "Shuffle closest return",
};

// 14 + 9 + 13 + 7 gives 43 rows.
constexpr int totalRows = TavroLabView::algorithmRowCount + TavroLabView::sessionRowCount
                        + TavroLabView::audioRowCount + TavroLabView::comparisonRowCount;
static_assert (std::size (rowLabels) == (std::size_t) totalRows);
static_assert (labStatsRowCount + labComparisonRowCount == (std::size_t) totalRows);

const char* const introductionText = "Everything the Tavro decided, and how this session actually behaved. "
                                     "Local by default: nothing here is sent anywhere.";
const char* const hintText = "Run a comparison to measure both over the same collection.";

// The rectangle cut at the content's bottom edge: what lies below has no height.
juce::Rectangle<int> clippedTo (int bottom, int x, int y, int width, int height)
{
    // With the bottom at 100, a 24 px row at y 90 keeps 10 px, and one at y 120 is moved up to 100
    // with height 0. The inner max keeps the clamp's upper limit from falling below its lower one,
    // which std::clamp does not allow.
    const int top = std::min (y, bottom);
    return { x, top, std::max (0, width), std::clamp (bottom - top, 0, std::max (0, height)) };
}
} // namespace

// The scrolled part of the page: the texts it paints and, as children, the rows and
// the button.
class TavroLabView::Content final : public juce::Component
{
public:
    explicit Content (TavroLabView& ownerPage) : owner (ownerPage) {}

    void paint (juce::Graphics& g) override
    {
        // Worked out afresh from the component's own size, which layoutContent has set, so the
        // painted headings line up with the rows placed there.
        const auto layout = TavroLabView::layoutFor (getWidth(), getHeight(), owner.comparisonShown);

        g.setColour (TavroPalette::text);
        g.setFont (makeFont (FontRole::display, 28.0f));
        g.drawText ("Zuror Iza", layout.title, juce::Justification::bottomLeft, true);

        g.setColour (secondaryTextColour());
        g.setFont (makeFont (FontRole::ui, 15.0f));
        g.drawFittedText (introductionText, layout.introduction, juce::Justification::topLeft, 2, 1.0f);

        drawEyebrowLabel (g, layout.algorithmTitle, "Algorithm");
        drawEyebrowLabel (g, layout.audioTitle, "Audio and visual");
        drawEyebrowLabel (g, layout.sessionTitle, "This session");
        drawEyebrowLabel (g, layout.comparisonTitle, "Tavro versus shuffle");

        if (! owner.comparisonShown && ! layout.hint.isEmpty())
        {
            g.setColour (secondaryTextColour());
            g.setFont (makeFont (FontRole::ui, 15.0f));
            // As many lines as the hint's height holds at the font's size, never squeezed.
            const int lines = std::clamp (layout.hint.getHeight() / 18, 1, 2);
            g.drawFittedText (hintText, layout.hint, juce::Justification::topLeft, lines, 1.0f);
        }
    }

private:
    TavroLabView& owner;
};

// Pure arithmetic with no component involved, so it can be called for any size. Both columns start
// at the same height and run down independently; whatever crosses the bottom margin is cut by
// clippedTo, yet its entry stays in rows, which therefore always has 43 elements.
TavroLabView::Layout TavroLabView::layoutFor (int width, int height, bool comparisonShown)
{
    Layout layout;
    const int contentWidth = std::max (width - 2 * marginX, 0);
    const int contentHeight = std::max (height - 2 * marginY, 0);
    const int bottom = marginY + contentHeight;

    // A page narrower than the margins has no columns; the rows collapse to nothing.
    const int leftWidth = std::clamp ((width - 72) / 2, 0, contentWidth);
    // The 72 above is both side margins plus this 24 px gap. A width of 1000 gives columns of 464
    // and 464; at 1001 the odd pixel goes to the right column. At a width of 60 the left column is
    // 0, the gap takes the remaining 12 and the right column is 0 too.
    const int gap = std::min (contentWidth - leftWidth, 24);
    const int rightWidth = contentWidth - leftWidth - gap;
    const int leftX = marginX;
    const int rightX = marginX + leftWidth + gap;

    layout.title = clippedTo (bottom, marginX, marginY, contentWidth, titleHeight);
    layout.introduction = clippedTo (bottom, marginX, marginY + titleHeight, contentWidth, introductionHeight);

    const int sectionTop = marginY + titleHeight + introductionHeight;
    const int rowsTop = sectionTop + sectionBand;
    layout.algorithmTitle = clippedTo (bottom, leftX, sectionTop, leftWidth, sectionBand);
    layout.audioTitle = clippedTo (bottom, rightX, sectionTop, rightWidth, sectionBand);

    // Returns the y just below the last row before any clipping, so the positions that follow do
    // not depend on the page's height.
    const auto addRows = [&] (int x, int top, int count, int columnWidth)
    {
        for (int i = 0; i < count; ++i)
            layout.rows.push_back (clippedTo (bottom, x, top + i * rowHeight, columnWidth, rowHeight));
        return top + count * rowHeight;
    };

    // The rows in table order: algorithm, this session (left), audio, comparison (right).
    int left = addRows (leftX, rowsTop, algorithmRowCount, leftWidth);
    // The title band ends exactly where the next rows begin. The 14 algorithm rows end at 446, so
    // the title runs from 458 to 484, leaving 12 px of air above it.
    layout.sessionTitle = clippedTo (bottom, leftX, left + sectionGap - sectionBand, leftWidth, sectionBand);
    left = addRows (leftX, left + sectionGap, sessionRowCount, leftWidth);

    int right = addRows (rightX, rowsTop, audioRowCount, rightWidth);
    layout.comparisonTitle = clippedTo (bottom, rightX, right + sectionGap - sectionBand, rightWidth, sectionBand);
    right = addRows (rightX, right + sectionGap, comparisonRowCount, rightWidth);

    const int buttonTop = right + buttonGap;
    layout.button = clippedTo (bottom, rightX, buttonTop, std::min (rightWidth, buttonWidth), buttonHeight);

    if (! comparisonShown)
        layout.hint = clippedTo (bottom, rightX, buttonTop + buttonHeight + hintGap, rightWidth, hintHeight);

    // A hint cut to no height would still carry a position and width; resetting it makes every
    // absent hint the same default rectangle.
    if (layout.hint.isEmpty())
        layout.hint = {};

    return layout;
}

// Must add up the same constants as layoutFor, or the button would be cut or space left over. The
// left column needs 23 * 24 + 38 = 590 px and the right 20 * 24 + 38 + 12 + 34 = 564, so the total
// is 18 + 34 + 32 + 26 + 590 + 18 = 718.
int TavroLabView::requiredHeight()
{
    const int left = (algorithmRowCount + sessionRowCount) * rowHeight + sectionGap;
    const int right = (audioRowCount + comparisonRowCount) * rowHeight + sectionGap + buttonGap + buttonHeight;
    return marginY + titleHeight + introductionHeight + sectionBand + std::max (left, right) + marginY;
}

int TavroLabView::contentHeightFor (int pageHeight)
{
    const int required = requiredHeight();
    // A page of 718 px or more keeps its height, and at exactly 718 the hint gets 18 px, enough
    // for one line. A page of 717 gets 718 + 8 + 40 = 766 px of content, with room for the whole
    // hint.
    return pageHeight >= required ? pageHeight : required + hintGap + hintHeight;
}

TavroLabView::TavroLabView (PlaybackController& controllerToUse, AudioEngine& engineToUse, LibraryService& libraryToUse)
    : controller (controllerToUse), audioEngine (engineToUse), library (libraryToUse)
{
    content = std::make_unique<Content> (*this);

    for (const auto* label : rowLabels)
    {
        // The dash stands until a value is set. Rows are added in label order, since later code
        // reaches them by index only.
        rows.push_back (std::make_unique<StatRow> (label, "-", true));
        content->addAndMakeVisible (*rows.back());
    }

    compareButton = std::make_unique<TavroButton> ("Compare with shuffle", TavroButton::Style::secondary);
    compareButton->onClick = [this] { runComparison(); };
    content->addAndMakeVisible (*compareButton);

    viewport = std::make_unique<juce::Viewport>();
    // The false leaves ownership with the page's unique_ptr; the viewport must not delete the
    // content.
    viewport->setViewedComponent (content.get(), false);
    viewport->setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (*viewport);

    startTimerHz (4);
}

// Defined here because the conversion to juce::Component needs the complete Content class, which
// the header only declares.
juce::Component& TavroLabView::getContent() const
{
    return *content;
}

TavroLabView::~TavroLabView()
{
    stopTimer();
    // Detaches the content first, so that the viewport holds no pointer to it while the members
    // are destroyed.
    viewport->setViewedComponent (nullptr, false);
}

// Reads the report and the device anew on each call and writes rows 0 to 35; the comparison's rows
// and colours stay as they are. The visualiser's figures are the last ones stored, so
// setVisualiserStats has to come first for them to show in this pass.
void TavroLabView::setPlaybackState (const PlaybackSnapshot& snapshot)
{
    LabStatsInput input;
    input.report = controller.labReport();
    input.device = audioEngine.deviceInfo();
    input.analyserRunning = snapshot.analyserRunning;
    input.features = snapshot.features;
    input.visualiserFrameMs = visualiserFrameMs;
    input.visualiserDetail = visualiserDetail;

    const auto texts = labStatsRowTexts (input);

    for (std::size_t i = 0; i < texts.size(); ++i)
        rows[i]->setValue (texts[i]);

    // Fifth row of the audio section: 14 + 9 + 4, counted from 0. It has to move along with the
    // order in labStatsRowTexts.
    constexpr std::size_t underrunsRow = 27;
    const auto underrunsColour = labUnderrunsColour (input.device.underruns);
    if (rows[underrunsRow]->getValueColour() != underrunsColour)
        rows[underrunsRow]->setValueColour (underrunsColour);
}

void TavroLabView::setVisualiserStats (double frameMs, int detail)
{
    visualiserFrameMs = frameMs;
    visualiserDetail = detail;
}

void TavroLabView::runComparison()
{
    // Over distinct ids the comparison depends only on how many there are, so the
    // library's sorted order (most of the click's time over a large library) is not asked for.
    const auto ids = library.allTrackIdsUnordered();

    // Returning before anything is written leaves earlier results and the hint as they were.
    if ((int) ids.size() < minimumComparisonTracks)
        return;

    const auto comparison = tavro::compareTavroWithShuffle (ids, comparisonPasses, comparisonSeed);
    const auto texts = labComparisonRowTexts (comparison);
    const auto colours = labComparisonRowColours (comparison);
    const std::size_t first = labStatsRowCount;

    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        rows[first + i]->setValue (texts[i]);
        rows[first + i]->setValueColour (colours[i]);
    }

    // Has to be set before layoutContent, which then gives the hint no place. The content's size
    // does not change by this, so the explicit repaint is what removes the hint from the screen.
    comparisonShown = true;
    layoutContent();
    content->repaint();
}

// A page nobody sees does not poll: the timer stops the first time it finds the page
// hidden and starts again when the page is shown; behind a minimised window it ticks
// without doing anything.
void TavroLabView::timerCallback()
{
    // isVisible() reads only the page's own flag, whereas isShowing() also asks its parents and
    // the window. A page hidden through a parent therefore keeps its timer, since
    // visibilityChanged would not be called to restart it.
    if (! isVisible())
        stopTimer();
    else if (isShowing())
        content->repaint();
}

void TavroLabView::visibilityChanged()
{
    if (! isVisible())
        return;
    if (! isTimerRunning())
        startTimerHz (4);
    content->repaint();
}

void TavroLabView::paint (juce::Graphics& g)
{
    g.fillAll (TavroPalette::background);
}

void TavroLabView::resized()
{
    // The viewport's bounds come first because layoutContent reads its height and width.
    viewport->setBounds (getLocalBounds());
    layoutContent();
}

void TavroLabView::layoutContent()
{
    const int visibleHeight = viewport->getHeight();
    const int height = contentHeightFor (visibleHeight);
    // Whether the bar is needed follows from the heights alone, so its width can be taken off
    // before the content is sized. Otherwise the right column would lie partly under the bar.
    const bool scrolls = height > visibleHeight;
    const int width = std::max (0, viewport->getWidth() - (scrolls ? viewport->getScrollBarThickness() : 0));

    content->setSize (width, height);

    const auto layout = layoutFor (width, height, comparisonShown);

    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (layout.rows[i]);

    compareButton->setBounds (layout.button);
}

} // namespace tavro::app::ui
