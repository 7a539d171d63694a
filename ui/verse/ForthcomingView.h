#pragma once

#include "ui/theme/TavroButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tavro::app
{
class CatalogueGateway;
class TavroLinkService;
class VerseGateway;
}

namespace tavro::app::ui
{

// What a roadmap page says about a product area of a later release.
struct ForthcomingCard
{
    juce::String title;
    juce::String status;
    juce::StringArray bullets;
    juce::String note;
    juce::String milestone;
};

// A roadmap page: one card naming a product area that arrives later, where it stands,
// what it will offer, a reassuring note and its milestone. Message thread only.
class ForthcomingView final : public juce::Component
{
public:
    // The cards of the catalogue, the Verse and the device link; each reads its status
    // line from its service once, here.
    static ForthcomingCard makeCatalogueCard (CatalogueGateway& catalogue);
    static ForthcomingCard makeVerseCard (VerseGateway& verse);
    static ForthcomingCard makeLinkCard (TavroLinkService& link);

    explicit ForthcomingView (ForthcomingCard card);
    ~ForthcomingView() override;

    ForthcomingView (const ForthcomingView&) = delete;
    ForthcomingView& operator= (const ForthcomingView&) = delete;

    // Puts a gold outlined button of that text at the bottom of the card.
    void setAction (const juce::String& text, std::function<void()> onClick);

    const ForthcomingCard& card() const { return content; }
    TavroButton* actionButton() const { return action.get(); }

    // The card in a page of that size: inset 48 px left and right and 40 px top and
    // bottom, at most 640 x 420, centred horizontally at the top; the text box inside
    // it 32 px from the sides and 28 px from the top and bottom.
    struct Geometry
    {
        juce::Rectangle<int> card, text;
    };
    static Geometry geometryFor (int width, int height);

    // Where the action button goes in a card: the bottom 56 px of it.
    static juce::Rectangle<int> actionBounds (const Geometry& geometry);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    ForthcomingCard content;
    std::unique_ptr<TavroButton> action;
};

} // namespace tavro::app::ui
