// A window's state as the window manager and the X server change it: minimised by the manager,
// unmapped by its own program, and shown again each time.

#include "ui/WindowShownWatch.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tavro::test::pumpUntil;

TEST (WindowShownWatch, hearsTheWindowMinimisedOrUnmappedAndShownAgain)
{
    ASSERT_FALSE (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "no X display";

    juce::DocumentWindow window ("Shown", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setUsingNativeTitleBar (true);
    window.setBounds (60, 60, 320, 200);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);

    std::vector<bool> heard;
    tavro::app::ui::WindowShownWatch watch (window, [&] (bool shown) { heard.push_back (shown); });
    ASSERT_TRUE (pumpUntil ([&] { return watch.isShown(); })) << "the window never showed";
    heard.clear();

    window.setMinimised (true);
    EXPECT_TRUE (pumpUntil ([&] { return ! watch.isShown(); })) << "minimised, still counted as shown";
    window.setMinimised (false);
    EXPECT_TRUE (pumpUntil ([&] { return watch.isShown(); })) << "restored, still counted as hidden";

    window.setVisible (false);
    EXPECT_TRUE (pumpUntil ([&] { return ! watch.isShown(); })) << "unmapped, still counted as shown";
    window.setVisible (true);
    EXPECT_TRUE (pumpUntil ([&] { return watch.isShown(); })) << "mapped again, still counted as hidden";

    // The changes were told as they happened, the hidden ones among them.
    ASSERT_FALSE (heard.empty());
    EXPECT_NE (std::find (heard.begin(), heard.end(), false), heard.end());
    EXPECT_TRUE (heard.back());
}
