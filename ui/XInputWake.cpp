// The X11 declarations come with the framework's header only when asked for before it, which
// the library's shared precompiled header is not: this file is compiled without it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/XInputWake.h"

namespace tavro::app::ui
{
namespace
{
    // While the window has the keyboard, short enough that a waiting key or release is handled
    // within a frame; the look itself reads a counter and makes no request. Behind other windows
    // seldom: an event waiting there is at most a tenth of a second late, and an idle player is
    // not woken 125 times a second.
    constexpr int foregroundIntervalMs = 8;
    constexpr int backgroundIntervalMs = 100;

    int intervalForNow()
    {
        return juce::Process::isForegroundProcess() ? foregroundIntervalMs : backgroundIntervalMs;
    }
} // namespace

XInputWake::XInputWake()
{
    startTimer (intervalForNow());
}

XInputWake::~XInputWake()
{
    stopTimer();
}

void XInputWake::timerCallback()
{
    if (const auto interval = intervalForNow(); interval != getTimerInterval())
        startTimer (interval);

    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr || juce::ComponentPeer::getNumPeers() == 0)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    if (x11.xEventsQueued (display, QueuedAlready) == 0)
        return;

    // A client message of a type the window ignores; sent with no mask, it goes to the window's
    // own client, this one.
    const auto window = (::Window) (juce::pointer_sized_uint) juce::ComponentPeer::getPeer (0)->getNativeHandle();
    if (wakeAtom == 0)
        wakeAtom = (unsigned long) x11.xInternAtom (display, "_TAVRO_WAKE", False);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = (Atom) wakeAtom;
    event.xclient.format = 32;
    x11.xSendEvent (display, window, False, NoEventMask, &event);
    x11.xFlush (display);
}

} // namespace tavro::app::ui
