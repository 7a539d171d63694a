#pragma once

#include "core/link/TavroLinkService.h"
#include "ui/link/LinkPageModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>

namespace tavro::app::ui
{

class TavroButton;

// The link page: this computer as a link device, the devices nearby, pairing by a
// six-digit code, the paired devices (removed and renamed from their menu) and the
// transfers (cancelled and retried with a click). It keeps no link state: every
// paint and click asks the service, 4 times a second and on every change the
// service reports.
//
// The content scrolls vertically inside the page, so that every paired device and
// every transfer can be reached at any window size. While the link is unavailable the
// page shows only the reason, without its controls.
//
// Pairing and confirming go through the service's ...Async operations and sends run
// on the service's own thread: no click waits on the network, and the pairing card
// and the transfer rows show each step as the service reports it. The service must
// outlive the page. Message thread only.
class TavroLinkView final : public juce::Component,
                            private juce::Timer,
                            private TavroLinkService::Listener
{
public:
    explicit TavroLinkView (TavroLinkService& service);
    ~TavroLinkView() override;

    // Re-reads the service: the toggle, the Confirm button, the content's height, a repaint.
    void refresh();

    // "Confirm Pairing": confirms only the pairing the page last drew (device, address,
    // key and code); when another one has taken its place meanwhile, only refreshes so
    // that one shows.
    void confirmDrawnPairing();

    // "Cancel" beside it: ends only the pairing the page last drew.
    void cancelDrawnPairing();

    // A click (released) at a point of the scrolled content.
    void contentClicked (juce::Point<int> point, bool rightButton, juce::Point<int> screenPosition);

    // What the paired device's menu does with a chosen item (0: dismissed).
    void pairedDeviceMenuChosen (int item, const DeviceRecord& device);

    // The layout of the content at its current size, for what the service reports now.
    LinkPageLayout currentLayout() const;

    TavroButton& getSearchButton() const { return *searchButton; }
    TavroButton& getConfirmButton() const { return *confirmButton; }
    TavroButton& getCancelPairingButton() const { return *cancelPairingButton; }
    juce::ToggleButton& getDiscoverableToggle() const { return *discoverableToggle; }
    juce::Viewport& getViewport() const { return *viewport; }
    juce::Component& getContent() const;

    // The pairing last drawn; empty before a pairing code was painted.
    const std::optional<PendingPairing>& drawnPairing() const { return drawn; }
    std::optional<std::string> drawnPairingCode() const { return drawn.has_value() ? std::optional (drawn->code) : std::nullopt; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class Content;

    void timerCallback() override;
    void visibilityChanged() override;
    void linkStateChanged() override;
    void layoutContent (const LinkPageData& data);
    void paintContent (juce::Graphics& g, juce::Rectangle<int> clip);

    // The pending pairing, when it is still the one the page last drew.
    std::optional<PendingPairing> drawnPairingStillPending() const;

    TavroLinkService& service;
    std::unique_ptr<Content> content;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<TavroButton> searchButton;
    std::unique_ptr<TavroButton> confirmButton;
    std::unique_ptr<TavroButton> cancelPairingButton;
    std::unique_ptr<juce::ToggleButton> discoverableToggle;
    std::optional<PendingPairing> drawn;

    JUCE_DECLARE_NON_COPYABLE (TavroLinkView)
};

} // namespace tavro::app::ui
