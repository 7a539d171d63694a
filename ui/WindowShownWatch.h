#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tavro::app::ui
{

// Tells whether a top-level window can be seen: not while the window manager holds it
// minimised (its iconic state) or while it is unmapped (withdrawn, or on another desktop).
//
// The framework ignores a window's unmapping and learns that it is minimised only by asking
// the X server, a round trip each time, so a minimised window goes on painting and its
// animations on ticking. This hears the change itself, from a connection of its own to the
// display that the message loop watches: it costs nothing while nothing changes.
//
// Message thread only. The window must be on the desktop when the watch is made and must
// outlive it. Without a display, or for a window that is on none, the watch reports nothing
// and the window counts as shown.
class WindowShownWatch final
{
public:
    // onChange is called on the message thread with the new state, each time it changes.
    WindowShownWatch (juce::Component& window, std::function<void (bool shown)> onChange);
    ~WindowShownWatch();

    WindowShownWatch (const WindowShownWatch&) = delete;
    WindowShownWatch& operator= (const WindowShownWatch&) = delete;

    // As of the last change heard; true when the watch has no display.
    bool isShown() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace tavro::app::ui
