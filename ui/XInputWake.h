#pragma once

#include <juce_events/juce_events.h>

namespace tavro::app::ui
{

// The framework's X11 loop reads the display's events only when the connection's socket becomes
// readable. A request that waits for its reply outside that loop (a paint waiting for the server,
// a timer asking where the pointer is) makes Xlib read every event already sent into its own
// queue on the way, and those events then wait there, the socket empty, until the server sends
// something else: a click's release or a key read during a repaint was handled at the next move
// of the mouse, or not at all while the hand stayed still. Every few milliseconds while the player
// is in front (every tenth of a second behind other windows) this looks at Xlib's queue and, when
// events wait in it, sends the window an event of its own, which wakes the loop to handle them in
// order. Message thread only; does nothing without a display.
class XInputWake final : private juce::Timer
{
public:
    XInputWake();
    ~XInputWake() override;

    XInputWake (const XInputWake&) = delete;
    XInputWake& operator= (const XInputWake&) = delete;

private:
    void timerCallback() override;

    unsigned long wakeAtom = 0;
};

} // namespace tavro::app::ui
