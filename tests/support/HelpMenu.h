#pragma once

// The window's Help menu as a test with real input finds it: where its item
// in the menu bar is, computed from the layout code and the look and feel,
// and the menu window that opens from it.

#include "support/XDisplay.h"
#include "ui/chrome/WindowLayout.h"
#include "ui/theme/TavroLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>


namespace tavro::test
{

// The middle of "Help", the menu bar's first item, on the screen.
inline juce::Point<int> helpMenuItemOnScreen (const WindowGeometry& geometry)
{
    const auto menuBarArea = app::ui::layoutWindow ({ 0, 0, geometry.width, geometry.height }).menuBar;
    app::ui::TavroLookAndFeel lookAndFeel;
    juce::MenuBarComponent measuring;
    measuring.setSize (menuBarArea.getWidth(), menuBarArea.getHeight());
    const int helpWidth = lookAndFeel.getMenuBarItemWidth (measuring, 0, "Help");
    return geometry.toScreen ({ menuBarArea.getX() + helpWidth / 2, menuBarArea.getCentreY() });
}

// A visible window of the process other than `window` (an open menu), once
// one shows; 0 after the time-out.
inline unsigned long waitForOtherWindow (const XDisplay& display, pid_t pid, unsigned long window, int timeoutMs = 30000)
{
    unsigned long other = 0;
    waitUntil ([&] {
        for (const auto candidate : display.visibleWindows (pid))
            if (candidate != window)
                other = candidate;
        return other != 0;
    }, timeoutMs);
    return other;
}

} // namespace tavro::test
