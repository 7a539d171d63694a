#pragma once

#include "ui/theme/TavroButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tavro::app
{
class AudioEngine;
class DesktopIntegration;
}

namespace tavro::app::ui
{

// The page that names the product and its build, links to the maker's web site and
// contact address, and behind a "System Information" disclosure shows the diagnostics
// report with a button that copies it. A 62 px header over a scrolling Content.
//
// The engine and the desktop integration are not owned and must outlive the page.
// Message thread only.
class AboutView final : public juce::Component
{
public:
    AboutView (AudioEngine& audio, DesktopIntegration& desktop);
    ~AboutView() override;

    AboutView (const AboutView&) = delete;
    AboutView& operator= (const AboutView&) = delete;

    // "Back to Settings"; an empty one does nothing.
    std::function<void()> onBack;

    // Opens a link label's address; the desktop's opener unless a test puts another in.
    // Its answer is not used: a link the system cannot open does nothing.
    std::function<bool (const juce::String&)> openLink;

    // Builds the report again from the device and the desktop's state.
    void refresh();

    // Where everything of the content goes, for a content of that width.
    struct Layout
    {
        juce::Rectangle<int> backButton;
        juce::Rectangle<int> card;   // the drawn card
        juce::Rectangle<int> eyebrow, title, versionLine, rights, built, tagline, description;
        juce::Rectangle<int> websiteCaption, contactCaption, websiteLink, contactLink;
        juce::Rectangle<int> disclosure;   // the whole block, its line along the top
        juce::Rectangle<int> disclosureToggle, copyButton, reportEditor;   // the last two empty while closed
        int height = 0;
    };
    static Layout layoutFor (int width, bool detailsShown);

    class Content;
    Content& content() const { return *contentComponent; }
    juce::Viewport& viewport() const { return *viewportComponent; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    AudioEngine& audio;
    DesktopIntegration& desktop;
    std::unique_ptr<Content> contentComponent;
    std::unique_ptr<juce::Viewport> viewportComponent;
};

// The scrolled part of the about page: the back button, the title card, the links and
// the disclosure with the report.
class AboutView::Content final : public juce::Component
{
public:
    Content (AudioEngine& audio, DesktopIntegration& desktop, AboutView& owner);
    ~Content() override;

    void buildSystemInformationText();
    const juce::String& reportText() const { return report; }

    bool areDetailsShown() const { return detailsShown; }
    int pageHeight() const;

    TavroButton& backButton() { return *back; }
    juce::Component& websiteLink() { return *website; }
    juce::Component& contactLink() { return *contact; }
    juce::ToggleButton& disclosureToggle() { return disclosure; }
    juce::TextEditor& reportEditor() { return editor; }
    TavroButton& copyButton() { return *copy; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void showDetails (bool shown);
    void copyReport();

    AudioEngine& audio;
    DesktopIntegration& desktop;
    AboutView& owner;
    std::unique_ptr<TavroButton> back;
    std::unique_ptr<juce::Component> website, contact;
    juce::ToggleButton disclosure;
    juce::TextEditor editor;
    std::unique_ptr<TavroButton> copy;
    juce::String report;
    bool detailsShown = false;
};

} // namespace tavro::app::ui
