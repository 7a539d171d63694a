/*
 * Builds a page in two layers: AboutView paints the header and holds a viewport, and Content
 * inside it holds the controls and paints the card. One static function, layoutFor, works out the
 * rectangles from a width and the open or closed state; Content's paint, resized and pageHeight
 * all call it, so drawn text and placed controls agree. Content goes back to its owner for onBack
 * and openLink and, when the report is opened or closed, for resized, which lays the viewport out
 * for the new height. The report is a snapshot, taken at construction and again by refresh.
 */
#include "ui/settings/AboutView.h"

#include "core/infra/BuildInfo.h"
#include "core/platform/DesktopIntegration.h"
#include "core/playback/AudioEngine.h"
#include "ui/SystemOpener.h"
#include "ui/settings/ScrollingPage.h"
#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{
namespace
{
const juce::Colour secondaryText = TavroPalette::muted.brighter (0.1f);
const juce::String copyCaption = "Copy System Information";

// Heights of the stacked rows. None depends on the width, so the page is 34 + 404 + 72 + 44 + 24 =
// 578 px high while the report is closed.
constexpr int backRowHeight = 34;
constexpr int cardRowHeight = 404;
constexpr int linksHeight = 72;
constexpr int closedDisclosureHeight = 44;
// Holds the 34 px toggle row, the 34 px copy row, an 8 px gap and 150 px of editor; the open page
// is 760 px high.
constexpr int openDisclosureHeight = 226;
constexpr int bottomMargin = 24;

// The maker's address as text that opens it when clicked: teal, gold and underlined
// while the mouse is over it.
class LinkLabel final : public juce::Component
{
public:
    LinkLabel (juce::String textToShow, juce::String urlToOpen, std::function<void (const juce::String&)> opener)
        : text (std::move (textToShow)), url (std::move (urlToOpen)), open (std::move (opener))
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    void mouseEnter (const juce::MouseEvent&) override { setHovered (true); }
    void mouseExit (const juce::MouseEvent&) override { setHovered (false); }

    // Wherever the button is released, as a person expects of a link they pressed.
    void mouseUp (const juce::MouseEvent&) override { open (url); }

    void paint (juce::Graphics& g) override
    {
        const auto colour = hovered ? TavroPalette::gold.brighter (0.15f) : TavroPalette::teal;
        g.setFont (makeFont (FontRole::ui, 16.0f));
        g.setColour (colour);
        g.drawText (text, getLocalBounds(), juce::Justification::centredLeft, true);

        if (hovered)
            g.fillRect (0, getHeight() - 3, getWidth(), 1);
    }

private:
    void setHovered (bool isHovered)
    {
        hovered = isHovered;
        repaint();
    }

    juce::String text;
    juce::String url;
    std::function<void (const juce::String&)> open;
    bool hovered = false;
};

// TavroButton draws its name.
void setCaption (TavroButton& button, const juce::String& caption)
{
    button.setName (caption);
    button.setButtonText (caption);
    button.repaint();
}

// Skips the gap, then cuts the height off the box, which shrinks through the reference, so calls
// must come in top-to-bottom order. From a box starting at y = 74, a gap of 0 and height 18 give
// 74 to 92; a gap of 6 and height 42 then give 98 to 140.
juce::Rectangle<int> strip (juce::Rectangle<int>& box, int gap, int height)
{
    box.removeFromTop (gap);
    return box.removeFromTop (height);
}
} // namespace

// ---- geometry ----------------------------------------------------------------------------

AboutView::Layout AboutView::layoutFor (int width, bool detailsShown)
{
    Layout layout;
    width = juce::jmax (0, width);
    // The column is at most 560 px wide and centred: at a width of 900 it starts at x = 170, at
    // 400 it fills the width from x = 0.
    const int columnWidth = juce::jmin (width, 560);
    const int columnX = (width - columnWidth) / 2;
    int y = 0;

    // Sits at the page's left edge, outside the centred column. It is 160 px wide or what its
    // caption needs, whichever is more, but no wider than the page.
    layout.backButton = { 0, y + 2, juce::jmin (juce::jmax (160, TavroButton::widthToFit ("Back to Settings")), width), 30 };
    y += backRowHeight;

    const juce::Rectangle<int> cardRow (columnX, y, columnWidth, cardRowHeight);
    layout.card = cardRow.reduced (0, 8);
    auto text = cardRow.reduced (36, 0).withTrimmedTop (40);
    text.setWidth (juce::jmax (0, columnWidth - 72));
    layout.eyebrow = strip (text, 0, 18);
    layout.title = strip (text, 6, 42);
    layout.versionLine = strip (text, 10, 18);
    layout.rights = strip (text, 4, 18);
    layout.built = strip (text, 4, 18);
    layout.tagline = strip (text, 16, 48);
    layout.description = strip (text, 8, 36);
    y += cardRowHeight;

    // Captions and links share their rows.
    const int linkX = columnX + juce::jmin (80, columnWidth);
    // Captions take the first 80 px of the column, which leaves 480 of 560 for the links. A column
    // narrower than 80 px leaves them 0, not a negative width.
    const int linkWidth = juce::jmax (0, columnWidth - 80);
    layout.websiteCaption = { columnX, y + 4, juce::jmin (80, columnWidth), 28 };
    layout.contactCaption = layout.websiteCaption.translated (0, 28);
    layout.websiteLink = { linkX, y + 4, linkWidth, 28 };
    layout.contactLink = layout.websiteLink.translated (0, 28);
    y += linksHeight;

    const int disclosureHeight = detailsShown ? openDisclosureHeight : closedDisclosureHeight;
    layout.disclosure = { columnX, y, columnWidth, disclosureHeight };
    layout.disclosureToggle = { columnX, y + 4, columnWidth, 26 };
    if (detailsShown)
    {
        layout.copyButton = { columnX, y + 34 + 2, juce::jmin (juce::jmax (220, TavroButton::widthToFit (copyCaption)), columnWidth), 30 };
        // The editor gets what the toggle row, the copy row and the gap leave of the block: 226 -
        // 76 = 150 px, from y = 586 to 736.
        layout.reportEditor = { columnX, y + 34 + 34 + 8, columnWidth, disclosureHeight - (34 + 34 + 8) };
    }
    y += disclosureHeight;

    layout.height = y + bottomMargin;
    return layout;
}

// ---- the page ----------------------------------------------------------------------------

AboutView::AboutView (AudioEngine& audioToUse, DesktopIntegration& desktopToUse)
    : openLink ([] (const juce::String& link) { return SystemOpener::openLink (link); }),
      audio (audioToUse), desktop (desktopToUse)
{
    // The viewport is handed a reference to the content, so the content is made first. Content
    // only stores the reference to this page here and uses it later, from its callbacks.
    contentComponent = std::make_unique<Content> (audio, desktop, *this);
    viewportComponent = ScrollingPage::makeViewport (*contentComponent);
    addAndMakeVisible (*viewportComponent);
}

AboutView::~AboutView()
{
    // The viewport points at content it does not own, so it goes first.
    viewportComponent.reset();
    contentComponent.reset();
}

void AboutView::refresh()
{
    contentComponent->buildSystemInformationText();
    resized();
}

void AboutView::paint (juce::Graphics& g)
{
    ScrollingPage::paintHeader (g, getWidth(), "About");
}

void AboutView::resized()
{
    if (viewportComponent != nullptr)
        ScrollingPage::layOut (*this, *viewportComponent, *contentComponent, contentComponent->pageHeight());
}

// ---- the content -------------------------------------------------------------------------

AboutView::Content::Content (AudioEngine& audioToUse, DesktopIntegration& desktopToUse, AboutView& ownerPage)
    : audio (audioToUse), desktop (desktopToUse), owner (ownerPage)
{
    back = std::make_unique<TavroButton> ("Back to Settings", TavroButton::Style::quiet);
    // The callback is looked up at the click, so it can be set after the page is built. The test
    // is needed because calling an empty std::function throws.
    back->onClick = [this] { if (owner.onBack) owner.onBack(); };
    addAndMakeVisible (*back);

    // Both labels get this function. It reads openLink from the owner at each click, so one put in
    // later takes effect without building the labels again.
    const auto opener = [this] (const juce::String& link)
    {
        if (owner.openLink)
            (void) owner.openLink (link);
    };
    const juce::String site (BuildInfo::websiteUrl());
    const juce::String mail (BuildInfo::contactEmail());
    website = std::make_unique<LinkLabel> (site, site, opener);
    contact = std::make_unique<LinkLabel> (mail, "mailto:" + mail, opener);
    addAndMakeVisible (*website);
    addAndMakeVisible (*contact);

    disclosure.setButtonText ("System Information");
    disclosure.setColour (juce::ToggleButton::textColourId, TavroPalette::text);
    disclosure.setColour (juce::ToggleButton::tickColourId, TavroPalette::gold);
    disclosure.setColour (juce::ToggleButton::tickDisabledColourId, TavroPalette::muted.withAlpha (0.5f));
    // The toggle has already changed its state when onClick runs, so this passes on the new one.
    disclosure.onClick = [this] { showDetails (disclosure.getToggleState()); };
    addAndMakeVisible (disclosure);

    editor.setMultiLine (true, true);
    editor.setReadOnly (true);
    editor.setScrollbarsShown (true);
    editor.setFont (makeFont (FontRole::mono, 15.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, TavroPalette::raised);
    editor.setColour (juce::TextEditor::textColourId, TavroPalette::text);
    editor.setColour (juce::TextEditor::outlineColourId, TavroPalette::text.withAlpha (0.08f));
    // Added hidden, like the copy button below; showDetails makes both visible.
    addChildComponent (editor);

    copy = std::make_unique<TavroButton> (copyCaption, TavroButton::Style::secondary);
    copy->onClick = [this] { copyReport(); };
    addChildComponent (*copy);

    // Has to come last: it sets the size, which calls resized, and that dereferences the back,
    // website, contact and copy pointers.
    buildSystemInformationText();
}

AboutView::Content::~Content() = default;

void AboutView::Content::buildSystemInformationText()
{
    const auto info = audio.deviceInfo();
    const AudioSummary summary { info.deviceName, info.sampleRate, info.bufferSize, info.underruns };
    report = juce::String (BuildInfo::diagnosticsReport (summary, desktop.statusText()));
    editor.setText (report, false);
    // Keeps the width and takes the height for the current state. During construction the width is
    // still 0, so the size becomes 0 by 578; the owner's layout brings the real width later.
    setSize (getWidth(), pageHeight());
    repaint();
}

int AboutView::Content::pageHeight() const
{
    return layoutFor (getWidth(), detailsShown).height;
}

void AboutView::Content::showDetails (bool shown)
{
    // Set before the size changes, because pageHeight and resized both read it. Opening takes the
    // page from 578 to 760 px.
    detailsShown = shown;
    editor.setVisible (shown);
    copy->setVisible (shown);
    setSize (getWidth(), pageHeight());
    // The new height can bring or remove the vertical scroll bar, so the owner has to fit the
    // content's width again.
    owner.resized();
}

void AboutView::Content::copyReport()
{
    juce::SystemClipboard::copyTextToClipboard (editor.getText());
    setCaption (*copy, "Copied");

    // The page may be gone by then: the restore only touches a button that still exists.
    juce::Timer::callAfterDelay (1500, [button = juce::Component::SafePointer<TavroButton> (copy.get())]
    {
        if (auto* target = button.getComponent())
            setCaption (*target, copyCaption);
    });
}

void AboutView::Content::resized()
{
    const auto layout = layoutFor (getWidth(), detailsShown);
    back->setBounds (layout.backButton);
    website->setBounds (layout.websiteLink);
    contact->setBounds (layout.contactLink);
    disclosure.setBounds (layout.disclosureToggle);
    copy->setBounds (layout.copyButton);
    editor.setBounds (layout.reportEditor);
}

void AboutView::Content::paint (juce::Graphics& g)
{
    g.fillAll (TavroPalette::background);
    const auto layout = layoutFor (getWidth(), detailsShown);

    drawCardBackground (g, layout.card.toFloat(), false);

    g.setFont (makeBoldFont (10.0f));
    g.setColour (TavroPalette::gold.withAlpha (0.85f));
    drawTrackedTextWithin (g, "KORVANE DIDIR", layout.eyebrow, juce::Justification::centred, 3.0f);

    g.setFont (makeFont (FontRole::display, 36.0f));
    g.setColour (TavroPalette::text);
    g.drawText ("Vaviv Azuzoz", layout.title, juce::Justification::centred, true);

    g.setFont (makeFont (FontRole::mono, 15.0f));
    g.setColour (secondaryText);
    g.drawText (juce::String (BuildInfo::versionLine()), layout.versionLine, juce::Justification::centred, true);
    g.drawText (juce::String (BuildInfo::copyrightLine()), layout.rights, juce::Justification::centred, true);
    g.drawText ("Built " + juce::String (BuildInfo::buildDate()), layout.built, juce::Justification::centred, true);

    g.setFont (makeFont (FontRole::display, 19.0f));
    g.setColour (TavroPalette::text.withAlpha (0.92f));
    // At most two lines; a minimum scale of 1.0 keeps the letters from being squeezed to fit.
    g.drawFittedText (juce::String (BuildInfo::tagline()), layout.tagline, juce::Justification::centred, 2, 1.0f);

    g.setFont (makeFont (FontRole::ui, 15.0f));
    g.setColour (secondaryText);
    g.drawFittedText ("A desktop player for your own music, shaped by the Tavro algorithm.", layout.description,
                      juce::Justification::centred, 2, 1.0f);

    g.drawText ("Website", layout.websiteCaption, juce::Justification::centredLeft, true);
    g.drawText ("Contact", layout.contactCaption, juce::Justification::centredLeft, true);

    g.setColour (TavroPalette::text.withAlpha (0.05f));
    g.drawHorizontalLine (layout.disclosure.getY(), (float) layout.disclosure.getX(), (float) layout.disclosure.getRight());
}

} // namespace tavro::app::ui
