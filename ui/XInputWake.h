#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavro::app::ui
{

// The framework's X11 loop reads the display's events only when the connection's socket becomes
// readable. A request that waits for its reply outside that loop (a paint waiting for the server,
// a timer asking where the pointer is) makes Xlib read every event already sent into its own
// queue on the way, and those events then wait there, the socket empty, until the server sends
// something else: a click's release or a key read during a repaint was handled at the next move
// of the mouse, or not at all while the hand stayed still. At each of the window's refresh ticks,
// which the framework runs anyway, this looks at Xlib's queue and, when events wait in it, sends
// the window an event of its own, which wakes the loop to handle them in order. It adds no timer
// and no wake-up of its own. The window must outlive it; message thread only; does nothing
// without a display.
class XInputWake final
{
public:
    explicit XInputWake (juce::Component& window);

    XInputWake (const XInputWake&) = delete;
    XInputWake& operator= (const XInputWake&) = delete;

private:
    void lookAtXlibsQueue();

    juce::Component& window;
    unsigned long wakeAtom = 0;
    juce::VBlankAttachment refreshTicks;   // last: its callback reads the members above
};

} // namespace tavro::app::ui
