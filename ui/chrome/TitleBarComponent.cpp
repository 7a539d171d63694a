/*
 * Lays out and draws the window's top bar and handles its mouse input. Positions come from two
 * static functions, layoutFor (from the bar's size) and tabBounds (from the measured labels);
 * painting, hit testing and child placement all go through them, so what is drawn and what is
 * clicked stay in step. setArea and setStatus store a value and repaint, while clicks and typing
 * go out through the owner's callbacks. The brand icon is made on another thread and moved into
 * the bar when hasLogo polls for it.
 */
#include "ui/chrome/TitleBarComponent.h"

#include "ui/theme/ApplicationIcon.h"
#include "ui/theme/TavroTheme.h"

#include <cmath>

namespace tavro::app::ui
{
namespace
{
constexpr int firstTabX = 244;
constexpr float tabTracking = 1.8f;
constexpr int rightBandWidth = 150;
constexpr int gearColumnWidth = 44;
constexpr int gapBeforeGear = 52;
constexpr int gearRightMargin = 12;
constexpr int brandBandWidth = 220;
// Equals rightBandWidth + gearColumnWidth + gapBeforeGear (150 + 44 + 52), so the status band
// starts where the search box ends. Change one of the four alone and the two overlap or drift
// apart.
constexpr int statusBandWidth = 246;

// Shared by tabBounds and paint: the measured widths fit the drawn labels only while both use the
// same font and tabTracking.
juce::Font tabFont()
{
    return makeBoldFont (15.0f);
}

juce::Colour secondaryTextColour()
{
    return TavroPalette::muted.brighter (0.1f);
}

// The gear that opens the settings page. It takes no keyboard focus, so a
// click on it leaves the keys with the window's shortcuts (a focused button
// would take space for itself).
class SettingsButton final : public juce::Button
{
public:
    SettingsButton() : juce::Button ("Settings")
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        setWantsKeyboardFocus (false);
        // A click on a component that takes no focus otherwise gives it to the first field of
        // its parent: the search box would take the keys.
        setMouseClickGrabsKeyboardFocus (false);
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool) override
    {
        const auto bounds = getLocalBounds().toFloat();
        // In the 32 x 28 px button of a 56 px bar the radius is 7.84, so the spokes, which reach
        // 1.5 radii (11.76), stay inside the 14 px half height.
        const float radius = 0.28f * juce::jmin (bounds.getWidth(), bounds.getHeight());
        const auto centre = bounds.getCentre();

        g.setColour (highlighted ? TavroPalette::text : TavroPalette::muted);
        g.drawEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius, 1.2f);

        const float dot = 0.5f * radius;
        g.fillEllipse (centre.x - dot / 2.0f, centre.y - dot / 2.0f, dot, dot);

        for (int i = 0; i < 6; ++i)
        {
            const float angle = (float) i * juce::MathConstants<float>::twoPi / 6.0f;
            const float dx = std::cos (angle);
            const float dy = std::sin (angle);
            g.drawLine (centre.x + dx * 1.15f * radius, centre.y + dy * 1.15f * radius,
                        centre.x + dx * 1.5f * radius, centre.y + dy * 1.5f * radius, 1.2f);
        }
    }
};
} // namespace

juce::String productAreaLabel (ProductArea area)
{
    switch (area)
    {
        case ProductArea::MyTavro:      return "MY TAVRO";
        case ProductArea::KorvaneDidir: return "KORVANE DIDIR";
        case ProductArea::KorvaneVerse: return "KORVANE VERSE";
        default:                        return {};
    }
}

TitleBarComponent::Layout TitleBarComponent::layoutFor (int width, int height)
{
    width = juce::jmax (0, width);
    height = juce::jmax (0, height);

    // Each step takes at most what is left, so a narrow bar gives zero widths, not negative ones.
    // At 1440 wide a is 1290, m is 44 and c is 1194, the search box's right edge; c / 4 is 298,
    // capped to 240, so the box runs from 954 to 1194.
    const int a = width - juce::jmin (width, rightBandWidth);
    const int m = juce::jmin (a, gearColumnWidth);
    const int c = (a - m) - juce::jmin (a - m, gapBeforeGear);
    // The outer jmin wins over the 140 px minimum: with c at 100 the box is 100 wide and starts at
    // 0.
    const int d = juce::jmin (juce::jlimit (140, 240, c / 4), c);

    Layout layout;
    layout.searchBox = { c - d, 13, juce::jmax (0, d), juce::jmax (0, height - 26) };

    // The gear is inset 6 px on both sides of a 44 px column that ends 12 px before the bar's
    // right edge: 1390 to 1422 at 1440 wide.
    const int gearColumn = juce::jmin (width, gearColumnWidth);
    const int gearLeft = juce::jmax (0, width - gearRightMargin - gearColumn) + 6;
    layout.settingsButton = { gearLeft, 14, juce::jmax (0, gearColumn - 12), juce::jmax (0, height - 28) };

    const int statusLeft = width - juce::jmin (width, statusBandWidth);
    layout.statusDot = { (float) statusLeft + 10.0f, (float) height / 2.0f };
    layout.statusText = { statusLeft + 20, 0, juce::jmax (0, gearLeft - 8 - (statusLeft + 20)), height };
    return layout;
}

juce::Rectangle<int> TitleBarComponent::tabBounds (ProductArea tab, int height)
{
    // The values 0 to 2 are taken as the tabs from left to right. A further tab needs this check,
    // the loop below and the lists in tabAt and paint changed together.
    if ((int) tab < 0 || (int) tab > 2)
        return {};

    const auto font = tabFont();
    int x = firstTabX;

    for (int i = 0; i <= 2; ++i)
    {
        const int w = juce::roundToInt (trackedTextWidth (font, productAreaLabel ((ProductArea) i), tabTracking));

        if (i == (int) tab)
            return { x, 0, w + 8, juce::jmax (0, height) };

        // A tab is 8 px wider than its text and the next starts 42 px past the text's width, which
        // leaves a 34 px gap that hits nothing. A 100 px first label gives a tab from 244 to 352,
        // and the second starts at 386.
        x += w + 42;
    }

    return {};
}

std::optional<ProductArea> TitleBarComponent::tabAt (juce::Point<int> position, int height)
{
    for (const auto tab : { ProductArea::MyTavro, ProductArea::KorvaneDidir, ProductArea::KorvaneVerse })
        if (tabBounds (tab, height).contains (position))
            return tab;

    return std::nullopt;
}

TitleBarComponent::TitleBarComponent()
    : settingsButton (std::make_unique<SettingsButton>())
{
    // A click on a tab, like one on the gear, leaves the keys where they are, not with the
    // search box (the framework's choice for a click on a component that takes no focus).
    setMouseClickGrabsKeyboardFocus (false);

    // The icon and its shrunk mark take a few hundred milliseconds to make on
    // a slow machine: they are made beside the start-up, and the bar repaints
    // when they are there. The window's own icon waits for the same one.
    logoJob = std::async (std::launch::async, [safeThis = juce::Component::SafePointer<TitleBarComponent> (this)]
    {
        auto image = applicationIconImage();
        (void) applicationIconMark (32);
        // The job's thread only passes safeThis on. It is tested and used on the message thread,
        // so a bar destroyed before the call runs is skipped.
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->repaint();
        });
        return image;
    });

    searchBox.setMultiLine (false);
    searchBox.setTextToShowWhenEmpty ("Search", secondaryTextColour());
    searchBox.setFont (makeFont (FontRole::ui, 16.0f));
    searchBox.setColour (juce::TextEditor::backgroundColourId, TavroPalette::raised);
    searchBox.setColour (juce::TextEditor::textColourId, TavroPalette::text);
    searchBox.setColour (juce::TextEditor::outlineColourId, TavroPalette::text.withAlpha (0.08f));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, TavroPalette::gold.withAlpha (0.6f));
    searchBox.setColour (juce::TextEditor::highlightColourId, TavroPalette::red.withAlpha (0.35f));
    searchBox.setColour (juce::CaretComponent::caretColourId, TavroPalette::gold);
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.setIndents (10, 0);
    searchBox.setBorder (juce::BorderSize<int> (1));
    searchBox.onTextChange = [this]
    {
        if (onSearchChanged)
            onSearchChanged (searchBox.getText());
    };

    settingsButton->onClick = [this]
    {
        if (onSettingsClicked)
            onSettingsClicked();
    };

    addAndMakeVisible (searchBox);
    addAndMakeVisible (*settingsButton);
}

// Destroying logoJob waits for a job that is still running, because a future from std::async
// blocks in its destructor. A repaint call still queued after that finds safeThis null.
TitleBarComponent::~TitleBarComponent() = default;

bool TitleBarComponent::hasLogo()
{
    // The zero wait makes this a poll that does not block the message thread. get() may be called
    // once and leaves the future invalid, so valid() is tested first; later calls answer from logo
    // alone.
    if (logoJob.valid() && logoJob.wait_for (std::chrono::seconds (0)) == std::future_status::ready)
        logo = logoJob.get();

    return logo.isValid();
}

// Does not call onAreaSelected, so an owner may set the tab from inside that callback without
// looping.
void TitleBarComponent::setArea (ProductArea newArea)
{
    if (area == newArea)
        return;

    area = newArea;
    repaint();
}

void TitleBarComponent::setStatus (const juce::String& text, int state)
{
    statusText = text;
    statusState = state;
    repaint();
}

void TitleBarComponent::focusSearch()
{
    searchBox.grabKeyboardFocus();
}

void TitleBarComponent::mouseMove (const juce::MouseEvent& event)
{
    const auto tab = tabAt (event.getPosition(), getHeight());

    // Two empty optionals compare equal, so moving within one tab or within a gap does not repaint
    // the bar.
    if (tab == hoveredArea)
        return;

    hoveredArea = tab;
    setMouseCursor (tab.has_value() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void TitleBarComponent::mouseExit (const juce::MouseEvent&)
{
    if (! hoveredArea.has_value())
        return;

    hoveredArea.reset();
    repaint();
}

// The tab under the release point counts, wherever in the bar the button was pressed. The area is
// set before the callback runs, so currentArea already gives the new tab inside it.
void TitleBarComponent::mouseUp (const juce::MouseEvent& event)
{
    const auto tab = tabAt (event.getPosition(), getHeight());

    if (! tab.has_value())
        return;

    setArea (*tab);

    if (onAreaSelected)
        onAreaSelected (*tab);
}

void TitleBarComponent::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());
    settingsButton->setBounds (layout.settingsButton);
    searchBox.setBounds (layout.searchBox);
}

void TitleBarComponent::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    g.fillAll (TavroPalette::background);

    (void) hasLogo();
    // drawBrand is const and reads logo as it stands, so hasLogo has to run before it.
    const int brandBand = juce::jmin (width, brandBandWidth);
    drawBrand (g, { 16.0f, 10.0f, (float) juce::jmax (0, brandBand - 32), (float) juce::jmax (0, height - 20) });

    g.setColour (TavroPalette::text.withAlpha (0.08f));
    // 220 is brandBandWidth written out: move both together.
    g.drawLine (220.0f, 8.0f, 220.0f, (float) height - 8.0f, 1.0f);
    g.drawLine (0.0f, (float) height - 0.5f, (float) width, (float) height - 0.5f, 1.0f);

    g.setFont (tabFont());

    for (const auto tab : { ProductArea::MyTavro, ProductArea::KorvaneDidir, ProductArea::KorvaneVerse })
    {
        const auto bounds = tabBounds (tab, height);
        g.setColour (tab == area          ? TavroPalette::red.brighter (0.35f)
                     : tab == hoveredArea ? TavroPalette::text
                                          : secondaryTextColour());
        drawTrackedText (g, productAreaLabel (tab), bounds, juce::Justification::centred, tabTracking);

        if (tab == area)
        {
            g.setColour (TavroPalette::red);
            g.fillRect (bounds.getX() + 2, bounds.getBottom() - 12, juce::jmax (0, bounds.getWidth() - 4), 2);
        }
    }

    const auto layout = layoutFor (width, height);
    g.setColour (statusState != 0 ? TavroPalette::gold : TavroPalette::muted);
    g.fillEllipse (layout.statusDot.x - 3.0f, layout.statusDot.y - 3.0f, 6.0f, 6.0f);

    g.setFont (makeFont (FontRole::ui, 15.0f));
    g.setColour (secondaryTextColour());
    g.drawText (statusText, layout.statusText, juce::Justification::centredLeft, true);
}

// Works from left to right, moving x and w past the icon. In an area 188 px wide that starts at
// 16, the text begins at 56 with 148 px once the icon is there; until then it begins at 16 with
// all 188.
void TitleBarComponent::drawBrand (juce::Graphics& g, juce::Rectangle<float> brandArea) const
{
    float x = brandArea.getX();
    const float y = brandArea.getY();
    float w = brandArea.getWidth();
    const float h = brandArea.getHeight();

    if (logo.isValid())
    {
        const float side = juce::jmin (32.0f, h);
        const float shown = juce::jmin (w, side);

        if (side > 0.0f)
        {
            // The shrunk copy at the size the pixels will have, so nothing is
            // sampled across more than two source pixels.
            const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
            // At a scale of 1.5 a 32 px side asks for a 48 px mark; a scale below 1 still asks for
            // the full side.
            const auto mark = applicationIconMark (juce::roundToInt (side * juce::jmax (1.0f, scale)));
            const juce::Graphics::ScopedSaveState saved (g);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (mark, { x + (shown - side) / 2.0f, y + (h - side) / 2.0f, side, side },
                         juce::RectanglePlacement::centred);
        }

        const float gap = juce::jmin (w - shown, 8.0f);
        x += shown + gap;
        w -= shown + gap;
    }

    const float firstLineHeight = 0.52f * h;
    g.setFont (makeBoldFont (15.0f));
    g.setColour (TavroPalette::red.brighter (0.4f));
    drawTrackedText (g, "KORVANE DIDIR", juce::Rectangle<float> (x, y, w, firstLineHeight).toNearestInt(),
                     juce::Justification::centredLeft, 2.4f);

    g.setFont (makeBoldFont (10.0f));
    g.setColour (secondaryTextColour());
    drawTrackedText (g, "VAVIV AZUZOZ",
                     juce::Rectangle<float> (x, y + firstLineHeight, w, h - firstLineHeight).toNearestInt(),
                     juce::Justification::centredLeft, 3.0f);
}

} // namespace tavro::app::ui
