// The about page without a window: the report it builds from the device and the desktop, the
// disclosure's heights with every control inside the content, the links, and the copy button
// whose delayed restore must not touch a page that has gone.

#include "ui/settings/AboutView.h"

#include "core/infra/BuildInfo.h"
#include "ui/WindowServices.h"
#include "core/playback/AudioEngine.h"
#include "core/library/MetadataService.h"
#include "core/platform/SoundServerOutput.h"
#include "ui/theme/TavroTheme.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::mouseEventAt;
using tavro::test::pumpMessages;
using tavro::test::pumpUntil;

namespace
{
// The members are in the order they depend on each other: the engine takes its format manager from
// the metadata service, and the page is built on the engine and the desktop.
struct AboutViewTest : ::testing::Test
{
    MetadataService metadata;
    AudioEngine audio { metadata.formatManager(), createPlayerDeviceManager() };
    tavro::test::RecordingDesktop desktop;
    std::unique_ptr<AboutView> page;
    std::vector<juce::String> opened;

    void TearDown() override
    {
        // The page goes first because it was built on the engine, which is shut down after it.
        page.reset();
        audio.shutdown();
    }

    AboutView& makePage()
    {
        page = std::make_unique<AboutView> (audio, desktop);
        // Links are recorded instead of opened, so a test can compare the addresses and nothing
        // leaves the process. Returning true reports the link as opened.
        page->openLink = [this] (const juce::String& link) { opened.push_back (link); return true; };
        page->setSize (960, 700);
        return *page;
    }

    // Needs makePage() first, since the page is null until then and again after it has been reset.
    AboutView::Content& content() { return page->content(); }

    // Splitting the report lets a test match a complete line, because StringArray::contains
    // compares whole entries and not parts of them.
    juce::StringArray reportLines()
    {
        juce::StringArray lines;
        lines.addLines (content().reportText());
        return lines;
    }
};
} // namespace

TEST_F (AboutViewTest, TheReportNamesTheDeviceAndThePlatformOnlyWhenThereAreThem)
{
    makePage();
    // The engine has not been initialised, so an empty summary and an empty platform text must
    // give the same report as the page. It is there from construction on, before any refresh.
    const AudioSummary none;
    EXPECT_EQ (content().reportText(), juce::String (BuildInfo::diagnosticsReport (none, "")));
    EXPECT_EQ (content().reportEditor().getText(), content().reportText());
    EXPECT_TRUE (reportLines().contains ("Audio: (not configured)"));
    EXPECT_FALSE (content().reportText().contains ("Platform: "));

    // Each showing builds it again.
    desktop.status = "desktop media controls and media keys connected";
    page->refresh();
    EXPECT_TRUE (reportLines().contains ("Platform: desktop media controls and media keys connected"));
    EXPECT_EQ (content().reportEditor().getText(), content().reportText());

    // Without the variable the test ends here as passed, with the parts above checked.
    if (std::getenv ("TAVRO_SOUND_SERVER") == nullptr)
        return;   // a device needs the test session's sound server

    ASSERT_TRUE (audio.initialise ("", "", 0, 0));
    page->refresh();
    const auto info = audio.deviceInfo();
    // The expected text stops before the underrun count, so the test does not depend on its value.
    // The line break put in front of it below ties the match to the start of a line.
    const auto expected = "Audio: " + juce::String (info.deviceName) + " at " + juce::String ((int) info.sampleRate)
                        + " Hz, buffer " + juce::String (info.bufferSize) + ", underruns ";
    EXPECT_TRUE (content().reportText().contains ("\n" + expected)) << content().reportText();
}

TEST_F (AboutViewTest, TheDisclosureGrowsTheContentBy182PixelsAndKeepsEveryControlInside)
{
    // The layout is a static function, so it can be checked at several widths without a page.
    // Opening must add the same 182 px at each of them.
    for (const int width : { 300, 560, 900 })
    {
        const auto closed = AboutView::layoutFor (width, false);
        const auto open = AboutView::layoutFor (width, true);
        EXPECT_EQ (open.height - closed.height, 182) << width;
        EXPECT_GE (closed.disclosureToggle.getHeight(), 26);
        EXPECT_LE (closed.disclosureToggle.getBottom(), closed.height);
        EXPECT_LE (open.reportEditor.getBottom(), open.height);
        EXPECT_GT (open.reportEditor.getHeight(), 100);
        EXPECT_LT (open.copyButton.getBottom(), open.reportEditor.getY());
        EXPECT_LE (open.copyButton.getRight(), juce::jmax (width, 0));
        EXPECT_LE (closed.card.getBottom(), closed.websiteLink.getY());
    }

    makePage();
    // The closed height is read from the live page, so the checks below depend on the difference
    // alone.
    const int closedHeight = content().getHeight();
    EXPECT_FALSE (content().reportEditor().isVisible() || content().copyButton().isVisible());

    content().disclosureToggle().triggerClick();
    // A triggered click is a posted message; without pumping, the disclosure would still be closed
    // at the checks below.
    pumpMessages();
    EXPECT_TRUE (content().areDetailsShown());
    EXPECT_EQ (content().getHeight(), closedHeight + 182);
    EXPECT_TRUE (content().reportEditor().isVisible() && content().copyButton().isVisible());
    EXPECT_LE (content().getWidth(), page->viewport().getWidth());
    // Checked while the details are open, when the content has the most to hold. A child outside
    // its parent's bounds would be clipped.
    for (auto* child : content().getChildren())
        EXPECT_TRUE (content().getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();

    content().disclosureToggle().triggerClick();
    pumpMessages();
    EXPECT_EQ (content().getHeight(), closedHeight);
    EXPECT_FALSE (content().reportEditor().isVisible() || content().copyButton().isVisible());
}

TEST_F (AboutViewTest, LinksOpenTheirAddressesAndTurnGoldAndUnderlinedOnlyUnderTheMouse)
{
    makePage();
    auto& website = content().websiteLink();
    auto& contact = content().contactLink();

    // Samples one pixel near the link's bottom right corner, where the underline runs, so a single
    // reading shows both that the line is there and that it has the hover colour.
    const auto underline = [] (juce::Component& link)
    {
        const auto picture = tavro::test::pictureOf (link);
        return picture.getPixelAt (link.getWidth() - 2, link.getHeight() - 3);
    };
    const auto hovered = TavroPalette::gold.brighter (0.15f);
    EXPECT_FALSE (tavro::test::coloursClose (underline (website), hovered));

    const auto event = mouseEventAt (website, { 4.0f, 4.0f });
    website.mouseEnter (event);
    EXPECT_TRUE (tavro::test::coloursClose (underline (website), hovered));
    website.mouseExit (event);
    EXPECT_FALSE (tavro::test::coloursClose (underline (website), hovered));
    // Entering and leaving alone must not open anything.
    EXPECT_TRUE (opened.empty());

    // The release is what opens a link, and the order of the recorded addresses shows which link
    // opened which. The contact address gets its mailto: prefix on the way.
    website.mouseUp (event);
    contact.mouseUp (mouseEventAt (contact, { 4.0f, 4.0f }));
    EXPECT_EQ (opened, (std::vector<juce::String> { BuildInfo::websiteUrl(), "mailto:" + juce::String (BuildInfo::contactEmail()) }));

    int backs = 0;
    content().backButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (backs, 0);   // no callback: nothing happens
    page->onBack = [&backs] { ++backs; };
    content().backButton().triggerClick();
    pumpMessages();
    EXPECT_EQ (backs, 1);
}

TEST_F (AboutViewTest, CopyingPutsTheReportOnTheClipboardAndTheCaptionComesBack)
{
    makePage();
    // The copy button is hidden until the details are open.
    content().disclosureToggle().triggerClick();
    pumpMessages();

    auto& copy = content().copyButton();
    copy.triggerClick();
    pumpMessages();
    EXPECT_EQ (copy.getName(), "Copied");
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), content().reportEditor().getText());
    // The 20 seconds are a limit, not a delay: pumping stops as soon as the caption is back.
    EXPECT_TRUE (pumpUntil ([&] { return copy.getName() == "Copy System Information"; }, 20000));
}

TEST_F (AboutViewTest, TheCaptionsRestoreDoesNotTouchAPageThatHasGone)
{
    makePage();
    content().disclosureToggle().triggerClick();
    pumpMessages();
    content().copyButton().triggerClick();
    pumpMessages();
    // This has to hold before going on: without the changed caption no restore would be waiting,
    // and deleting the page would prove nothing.
    ASSERT_EQ (content().copyButton().getName(), "Copied");

    page.reset();
    // Past the restore's 1.5 s: under AddressSanitizer a touch of the deleted button is fatal.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2000);
    // There is nothing left to compare; getting here without a crash is the result.
    SUCCEED();
}
