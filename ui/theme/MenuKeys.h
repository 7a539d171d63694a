#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavro::app::ui
{

// Shows a pop-up menu of the window; once it has closed and `answer` has run with the chosen
// item's id (0 when it was dismissed), the window has the keyboard again, so its shortcuts act
// without a click. A menu is a window of its own: without a window manager that hands the focus
// back when it closes, the keys would reach nothing. What had the keyboard before the menu gets
// it back, unless the answer gave it to something of the window (a prompt's field); with
// neither, the window itself takes it. `window` is any component of the window.
void showMenuKeepingKeys (juce::PopupMenu menu, const juce::PopupMenu::Options& options, juce::Component& window,
                          std::function<void (int)> answer);

} // namespace tavro::app::ui
