/*
 * Shows and runs a scrolling page for finding devices, pairing with them and following transfers,
 * with the link service as the source of what it displays. Timer ticks, service notifications and
 * the buttons lead to one refresh, which reads the service, sets the controls, sizes the scrolled
 * content and asks for a repaint. Painting reads the service again and records the pairing whose
 * code it put on screen; confirming and cancelling act on that record and not on whatever is
 * pending at the moment of the click. Clicks on rows are resolved against a layout rebuilt from a
 * new read and the content's current size.
 */
#include "ui/link/TavroLinkView.h"

#include "ui/playback/PlaybackTexts.h"
#include "ui/theme/MenuKeys.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroPromptOverlay.h"
#include "ui/theme/TavroTheme.h"

#include <algorithm>
#include <cmath>

namespace tavro::app::ui
{
namespace
{
const juce::String middleDot = juce::String::fromUTF8 ("\xc2\xb7");
const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
// Built from middleDot, so it has to stay below it: globals in one source file are initialised in
// the order they are written.
const juce::String separator = "  " + middleDot + "  ";

// The reason is fitted into six lines; far more text than six lines can hold is not
// worth laying out.
constexpr int reasonLines = 6;

void drawRowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
{
    g.drawText (oneLineText (text, area.getWidth()), area, justification, true);
}

// A device's row: its name on the left, and in the row's last part a note in the mono font.
// The note's part is at least noteWidth wide, and wider (up to half the row) where the
// installed mono font needs it: "android  ·  right-click to remove" is wider than 200 px in
// most monospaced faces, and the hint would otherwise end in an ellipsis.
void drawDeviceRow (juce::Graphics& g, juce::Rectangle<int> row, const std::string& name, int noteWidth,
                    const juce::String& note, juce::Colour noteColour)
{
    const auto noteFont = makeFont (FontRole::mono, 14.5f);
    const int needed = (int) std::ceil (noteFont.getStringWidthFloat (note));
    // The final limit keeps the note inside a very narrow row. With noteWidth 200 and a text
    // needing 260 px, a 600 px row gives the note 260; a 300 px row caps the wish at 150, so the
    // minimum of 200 holds; a 150 px row gives all its 150 px to the note and leaves none for the
    // name.
    const int width = std::min (std::max (noteWidth, std::min (needed, row.getWidth() / 2)), row.getWidth());
    // Cuts the note's part off the row itself, so what remains in row is the name's area.
    const auto noteArea = row.removeFromRight (width);
    g.setColour (TavroPalette::text);
    g.setFont (makeFont (FontRole::ui, 16.0f));
    drawRowText (g, linkDisplayText (name), row, juce::Justification::centredLeft);
    g.setColour (noteColour);
    g.setFont (noteFont);
    g.drawText (note, noteArea, juce::Justification::centredRight, true);
}

// What an empty list says instead of its rows, in at most three lines.
void drawEmptyListText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (secondaryTextColour());
    g.setFont (makeFont (FontRole::ui, 15.0f));
    // The scale of 1.0 keeps the letters at full width: the text wraps instead of being squeezed
    // sideways.
    g.drawFittedText (text, area, juce::Justification::topLeft, 3, 1.0f);
}
} // namespace

// The scrolled part of the page: everything it paints, and the three controls.
class TavroLinkView::Content final : public juce::Component
{
public:
    explicit Content (TavroLinkView& ownerPage) : owner (ownerPage) {}

    // The clip is handed on so that rows outside the repainted area can be skipped, and so that
    // the page knows whether the pairing code was really painted.
    void paint (juce::Graphics& g) override { owner.paintContent (g, g.getClipBounds()); }

    void mouseUp (const juce::MouseEvent& event) override
    {
        // The point is relative to the content, the same coordinates the layout uses, so scrolling
        // needs no correction. The screen position only places the menu. On release the modifiers
        // still name the button that was let go.
        owner.contentClicked (event.getPosition(), event.mods.isRightButtonDown(), event.getScreenPosition());
    }

private:
    TavroLinkView& owner;
};

TavroLinkView::TavroLinkView (TavroLinkService& serviceToUse)
    : service (serviceToUse)
{
    content = std::make_unique<Content> (*this);

    searchButton = std::make_unique<TavroButton> ("Search Again", TavroButton::Style::secondary);
    searchButton->onClick = [this]
    {
        service.searchAgain();
        refresh();
    };
    content->addAndMakeVisible (*searchButton);

    confirmButton = std::make_unique<TavroButton> ("Confirm Pairing", TavroButton::Style::primary);
    confirmButton->onClick = [this] { confirmDrawnPairing(); };
    // Added hidden, like Cancel below; refresh shows both once a card has a pending code.
    content->addChildComponent (*confirmButton);

    cancelPairingButton = std::make_unique<TavroButton> ("Cancel", TavroButton::Style::secondary);
    cancelPairingButton->onClick = [this] { cancelDrawnPairing(); };
    content->addChildComponent (*cancelPairingButton);

    discoverableToggle = std::make_unique<juce::ToggleButton> ("Discoverable on this network");
    discoverableToggle->setColour (juce::ToggleButton::textColourId, TavroPalette::text);
    discoverableToggle->setColour (juce::ToggleButton::tickColourId, TavroPalette::gold);
    discoverableToggle->setColour (juce::ToggleButton::tickDisabledColourId, TavroPalette::muted.withAlpha (0.5f));
    discoverableToggle->setToggleState (service.isDiscoverable(), juce::dontSendNotification);
    // A click only: the refreshes set the state without notification.
    discoverableToggle->onClick = [this]
    {
        // The toggle has already flipped when onClick runs, so its state is the one asked for. The
        // refresh then sets it to what the service reports, whether or not that is the same.
        service.setDiscoverable (discoverableToggle->getToggleState());
        refresh();
    };
    content->addAndMakeVisible (*discoverableToggle);

    viewport = std::make_unique<juce::Viewport>();
    // False leaves ownership with the content pointer; with true the viewport would delete the
    // component too.
    viewport->setViewedComponent (content.get(), false);
    // Vertical scrolling only: layoutContent fits the width to the viewport, so there is nothing
    // to reach sideways.
    viewport->setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (*viewport);

    // Registered only after every child exists, because a notification leads to refresh, which
    // uses all of them.
    service.addListener (this);

    startTimerHz (4);
    refresh();
}

juce::Component& TavroLinkView::getContent() const
{
    return *content;
}

TavroLinkView::~TavroLinkView()
{
    // First of all, so that no notification can start a refresh while the page is being taken
    // apart.
    service.removeListener (this);

    stopTimer();
    viewport->setViewedComponent (nullptr, false);
}

void TavroLinkView::refresh()
{
    const auto data = readLinkPage (service);

    // An unavailable link shows only why: a switch and a search that can do nothing
    // would say otherwise.
    const bool available = data.state != LinkPageState::unavailable;
    // Without notification, or setting the state here would run onClick, which writes to the
    // service and calls refresh again.
    discoverableToggle->setToggleState (service.isDiscoverable(), juce::dontSendNotification);
    discoverableToggle->setVisible (available);
    searchButton->setVisible (available);
    const auto card = pairingCardOf (data);
    confirmButton->setVisible (available && card.has_value() && card->showsPending);
    // isVisible gives the button's own flag, whatever its parents' state, so the pair stays in
    // step even while the page itself is hidden.
    cancelPairingButton->setVisible (confirmButton->isVisible());
    // One confirmation at a time: a second click would only queue the same again.
    confirmButton->setEnabled (data.activity.step != PairingActivity::Step::confirming);
    // Done on each refresh because a device, transfer or card that comes or goes changes the
    // content's height and moves the controls.
    layoutContent (data);
    content->repaint();
}

// Returns the drawn copy when attempt, device id, code, address and key all equal those of the
// pending pairing, and nothing when either side is empty. A second attempt with the same device
// therefore does not match until its own code has been painted.
std::optional<PendingPairing> TavroLinkView::drawnPairingStillPending() const
{
    const auto pending = service.pendingPairing();

    // A pairing can end or another take its place between the listener reading the
    // card and clicking: only the one on screen is acted on, and the service checks
    // again when its turn comes.
    if (drawn.has_value() && pending.has_value() && pending->attempt == drawn->attempt && pending->deviceId == drawn->deviceId
        && pending->code == drawn->code && pending->address == drawn->address && pending->publicKey == drawn->publicKey)
        return drawn;

    return std::nullopt;
}

void TavroLinkView::confirmDrawnPairing()
{
    // Hands over the pairing that was on screen, so the service can compare it with its own. With
    // no match nothing is confirmed, and the refresh below brings up the current card.
    if (const auto shown = drawnPairingStillPending())
        service.confirmPairingAsync (*shown);

    refresh();
}

void TavroLinkView::cancelDrawnPairing()
{
    if (const auto shown = drawnPairingStillPending())
        service.cancelPairing (*shown);

    refresh();
}

void TavroLinkView::contentClicked (juce::Point<int> point, bool rightButton, juce::Point<int> screenPosition)
{
    const auto data = readLinkPage (service);
    // Lists and row rectangles come from the same read, so a row's index means the same entry in
    // both.
    const auto click = linkPageClickAt (data, layoutLinkPage (content->getWidth(), content->getHeight(), countsOf (data)),
                                        point, rightButton);
    using Kind = LinkPageClick::Kind;

    switch (click.kind)
    {
        case Kind::beginPairing:   service.beginPairingAsync (click.id); break;
        case Kind::cancelTransfer: (void) service.cancelTransfer (click.id); break;
        case Kind::retryTransfer:  (void) service.retryTransfer (click.id); break;

        case Kind::pairedDeviceMenu:
        {
            // The menu holds its own copy of the device: the list may change before it answers.
            juce::Component::SafePointer<TavroLinkView> page (this);
            // The menu answers later, after this method has returned. Its target is a single pixel
            // at the pointer, and the safe pointer turns null if the page is deleted while the
            // menu is open.
            showMenuKeepingKeys (
                buildPairedDeviceMenu(), juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                *this, [page, device = click.device] (int item)
                {
                    if (page != nullptr)
                        page->pairedDeviceMenuChosen (item, device);
                });
            // Nothing has changed yet; the refresh follows once an item has been carried out.
            return;
        }

        case Kind::none:
            return;
    }

    refresh();
}

void TavroLinkView::pairedDeviceMenuChosen (int item, const DeviceRecord& device)
{
    if (item == PairedDeviceMenu::removeItem)
    {
        (void) service.revokeDevice (device.id);
        refresh();
    }
    else if (item == PairedDeviceMenu::renameItem)
    {
        juce::Component::SafePointer<TavroLinkView> page (this);
        // Copied because device refers to the menu callback's own copy, which need not live until
        // the prompt answers.
        const auto deviceId = device.id;

        // The prompt hands back its text trimmed; a blank name changes nothing.
        TavroPromptOverlay::showTextEntry (*this, "Rename Device", linkDisplayText (device.name),
                                           [page, deviceId] (juce::String name)
                                           {
                                               // The page may have been deleted while the prompt
                                               // was open, so it is tested before anything of it is
                                               // used.
                                               if (page == nullptr || name.trim().isEmpty())
                                                   return;

                                               (void) page->service.renameDevice (deviceId, name.toStdString());
                                               page->refresh();
                                           });
    }
}

LinkPageLayout TavroLinkView::currentLayout() const
{
    return layoutLinkPage (content->getWidth(), content->getHeight(), countsOf (readLinkPage (service)));
}

// A page nobody sees does not poll: the timer stops the first time it finds the page
// hidden and starts again when the page is shown; behind a minimised window it ticks
// without doing anything.
void TavroLinkView::timerCallback()
{
    // isVisible is the page's own flag, while isShowing also needs every parent visible and the
    // window not minimised. Under a hidden parent the timer thus keeps running idle, and
    // refreshing resumes by itself within a tick.
    if (! isVisible())
        stopTimer();
    else if (isShowing())
        refresh();
}

void TavroLinkView::visibilityChanged()
{
    if (! isVisible())
        return;
    if (! isTimerRunning())
        startTimerHz (4);
    // Refreshes at once, so a page just shown does not wait up to 250 ms for the first tick.
    refresh();
}

void TavroLinkView::linkStateChanged()
{
    refresh();
}

void TavroLinkView::paint (juce::Graphics& g)
{
    // The content paints no background of its own, so this fill shows through behind its text.
    g.fillAll (TavroPalette::background);
}

void TavroLinkView::resized()
{
    // Must come first: layoutContent takes the available size from the viewport.
    viewport->setBounds (getLocalBounds());
    layoutContent (readLinkPage (service));
}

// Makes the content at least as tall as the viewport, and narrower by the scroll bar only when it
// is taller. In a 600 x 400 viewport with an 8 px bar, a required height of 520 gives 592 x 520,
// and one of 380 gives 600 x 400. The required height depends on the counts alone, so narrowing
// the width cannot change it.
void TavroLinkView::layoutContent (const LinkPageData& data)
{
    const auto counts = countsOf (data);
    const int visibleHeight = viewport->getHeight();
    // Unavailable, the page holds only its title and the reason: nothing to scroll to.
    const int required = data.state == LinkPageState::unavailable ? 0 : requiredLinkPageHeight (counts);
    const int height = std::max (visibleHeight, required);
    const bool scrolls = height > visibleHeight;
    const int width = std::max (0, viewport->getWidth() - (scrolls ? viewport->getScrollBarThickness() : 0));

    // Painting and clicks compute their layout from this size, which is how they arrive at the
    // same rectangles as the controls placed below.
    content->setSize (width, height);

    const auto layout = layoutLinkPage (width, height, counts);
    discoverableToggle->setBounds (layout.toggle);
    searchButton->setBounds (layout.searchButton);
    confirmButton->setBounds (layout.confirmButton);
    cancelPairingButton->setBounds (layout.cancelPairingButton);
}

void TavroLinkView::paintContent (juce::Graphics& g, juce::Rectangle<int> clip)
{
    const auto data = readLinkPage (service);
    const auto layout = layoutLinkPage (content->getWidth(), content->getHeight(), countsOf (data));
    const auto secondary = secondaryTextColour();

    g.setColour (TavroPalette::text);
    g.setFont (makeFont (FontRole::display, 28.0f));
    g.drawText ("Revir Oduv", layout.title, juce::Justification::bottomLeft, true);

    if (data.state == LinkPageState::unavailable)
    {
        const auto area = layout.content;
        // Cuts the reason to roughly six rows' worth of width before the costlier fitting.
        const auto reason = textCutForRow (linkDisplayText (data.unavailableReason), area.getWidth() * reasonLines);
        g.setColour (secondary);
        g.setFont (makeFont (FontRole::ui, 16.0f));
        g.drawFittedText (reason, area, juce::Justification::topLeft, reasonLines, 1.0f);
        // No code is on screen now, so a confirmation or cancellation that still arrives finds
        // nothing to act on.
        drawn.reset();
        return;
    }

    // The pairing card, and the pairing it shows, which is the one Confirm confirms.
    const auto card = pairingCardOf (data);

    if (! card.has_value() || ! card->showsPending)
        drawn.reset();

    if (card.has_value() && ! layout.pairingCard.isEmpty())
    {
        const auto box = layoutPairingCard (layout.pairingCard);
        g.setColour (TavroPalette::raised.withAlpha (0.85f));
        g.fillRoundedRectangle (layout.pairingCard.toFloat(), 6.0f);
        g.setColour (TavroPalette::gold.withAlpha (0.5f));
        g.drawRoundedRectangle (layout.pairingCard.toFloat(), 6.0f, 1.0f);

        g.setColour (card->failed ? TavroPalette::red.brighter (0.2f) : secondary);
        g.setFont (makeFont (FontRole::ui, 15.0f));
        drawRowText (g, card->prompt, box.prompt, juce::Justification::centredLeft);

        g.setColour (TavroPalette::text);
        drawRowText (g, card->device, box.device, juce::Justification::centredLeft);

        g.setColour (secondary);
        drawRowText (g, card->status, box.status, juce::Justification::centredRight);

        g.setColour (TavroPalette::text);
        g.setFont (makeFont (FontRole::mono, 28.0f));
        drawRowText (g, card->code, box.code, juce::Justification::centredLeft);

        // Recorded only when the code's band lies in the repainted area. If a new pairing replaces
        // the old one and only a row further down is repainted, drawn keeps the old pairing, and
        // Confirm refuses until the new code has been painted.
        if (card->showsPending && box.code.intersects (clip))
            drawn = data.pending;
    }

    // This device.
    {
        // A copy that shrinks as each line is taken off its top: 28 px for the label, 36 for the
        // name, the rest for the last line.
        auto area = layout.thisDevice;
        drawEyebrowLabel (g, area.removeFromTop (28), "This Device");
        g.setColour (TavroPalette::text);
        g.setFont (makeFont (FontRole::ui, 16.0f));
        drawRowText (g, linkDisplayText (data.localDeviceName), area.removeFromTop (36), juce::Justification::centredLeft);
        g.setColour (secondary);
        g.setFont (makeFont (FontRole::mono, 15.0f));
        g.drawText ("Linux" + separator + "Protocol v1", area, juce::Justification::centredLeft, true);
    }

    // Nearby devices.
    {
        auto area = layout.nearby;
        drawEyebrowLabel (g, area.removeFromTop (28), "Nearby Devices" + (data.searching ? separator + "Searching" + ellipsis : juce::String()));

        if (data.nearby.empty())
            drawEmptyListText (g, data.searching ? "Looking for Tavro devices on your network" + ellipsis
                                                 : juce::String ("No nearby devices found. Make sure the other device is discoverable."),
                               area.removeFromTop (44));

        for (std::size_t i = 0; i < data.nearby.size(); ++i)
        {
            const auto row = layout.nearbyRows[i];
            // A row that found no room in its band is empty and is skipped, as is one outside the
            // repainted area.
            if (! row.isEmpty() && row.intersects (clip))
                drawDeviceRow (g, row, data.nearby[i].name, 120, "Pair", TavroPalette::gold);
        }
    }

    // Paired devices.
    {
        auto area = layout.paired;
        drawEyebrowLabel (g, area.removeFromTop (28), "Paired Devices");

        if (data.paired.empty())
            drawEmptyListText (g, "Pair a phone or test device once to send tracks with metadata.", area);

        for (std::size_t i = 0; i < data.paired.size(); ++i)
        {
            const auto row = layout.pairedRows[i];
            if (! row.isEmpty() && row.intersects (clip))
                drawDeviceRow (g, row, data.paired[i].name, 200,
                               juce::String (linkDeviceTypeName (data.paired[i].type)) + separator + "right-click to remove",
                               secondary);
        }
    }

    // Transfers, newest last as the service lists them.
    if (! layout.transfers.isEmpty())
    {
        // The label is limited to the band's height, which may be less than 28 px where the page
        // cuts it short.
        drawEyebrowLabel (g, layout.transfers.withHeight (std::min (28, layout.transfers.getHeight())), "Transfers");

        for (std::size_t i = 0; i < data.transfers.size(); ++i)
        {
            const auto row = layout.transferRows[i];
            if (row.isEmpty() || ! row.intersects (clip))
                continue;

            const auto& transfer = data.transfers[i];
            const int half = row.getWidth() / 2;
            const int quarter = row.getWidth() / 4;
            const juce::Rectangle<int> titleBox (row.getX(), row.getY(), half, row.getHeight());
            const juce::Rectangle<int> stateBox (row.getX() + half, row.getY(), quarter, row.getHeight());
            // Takes what is left after the half and the quarter, rounding included: a 402 px row
            // gives 201, 100 and 101.
            auto actionBox = row.withLeft (row.getX() + half + quarter);

            g.setFont (makeFont (FontRole::ui, 15.0f));
            g.setColour (TavroPalette::text);
            drawRowText (g, transferTitleText (transfer), titleBox, juce::Justification::centredLeft);
            g.setColour (transfer.state == TransferState::failed ? TavroPalette::red.brighter (0.2f) : secondary);
            g.drawText (juce::String (transferStateName (transfer.state)), stateBox, juce::Justification::centredLeft, true);

            g.setFont (makeFont (FontRole::mono, 14.5f));

            switch (transferRowActionFor (transfer.state))
            {
                case TransferRowAction::cancel:
                {
                    // Comes off the right before the percentage is drawn, so the two cannot
                    // overlap. Of a 101 px box the word gets 64 and the percentage 37; a box under
                    // 64 px goes to the word entirely.
                    const auto cancel = actionBox.removeFromRight (std::min (64, actionBox.getWidth()));
                    g.setColour (TavroPalette::gold);
                    g.drawText ("Cancel", cancel, juce::Justification::centredRight, true);
                    g.setColour (secondary);
                    g.drawText (juce::String (transferPercent (transfer.bytesTransferred, transfer.manifest.fileSizeBytes)) + "%",
                                actionBox, juce::Justification::centredRight, true);
                    break;
                }
                case TransferRowAction::retry:
                    g.setColour (TavroPalette::gold);
                    g.drawText ("Retry", actionBox, juce::Justification::centredRight, true);
                    break;
                case TransferRowAction::none:
                    break;
            }
        }
    }
}

} // namespace tavro::app::ui
