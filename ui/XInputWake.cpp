// The X11 declarations come with the framework's header only when asked for before it, which
// the library's shared precompiled header is not: this file is compiled without it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/XInputWake.h"

namespace tavro::app::ui
{

// The refresh ticks follow the window to each native window the framework makes for it
// (a changed title bar remakes it), and stop with the last of them.
XInputWake::XInputWake (juce::Component& windowToWake)
    : window (windowToWake),
      refreshTicks (&windowToWake, [this] { lookAtXlibsQueue(); })
{
}

void XInputWake::lookAtXlibsQueue()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    auto* peer = window.getPeer();
    if (display == nullptr || peer == nullptr)
        return;

    // A counter: no request, nothing sent while nothing waits.
    auto& x11 = *juce::X11Symbols::getInstance();
    if (x11.xEventsQueued (display, QueuedAlready) == 0)
        return;

    // A client message of a type the window ignores; sent with no mask, it goes to the window's
    // own client, this one.
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    if (wakeAtom == 0)
        wakeAtom = (unsigned long) x11.xInternAtom (display, "_TAVRO_WAKE", False);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = handle;
    event.xclient.message_type = (Atom) wakeAtom;
    event.xclient.format = 32;
    x11.xSendEvent (display, handle, False, NoEventMask, &event);
    x11.xFlush (display);
}

} // namespace tavro::app::ui
