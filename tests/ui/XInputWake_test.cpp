// An event that Xlib has read from the display into its own queue outside the window's loop still
// reaches the window. A close request stands for any event: it is sent by another client while
// the window's connection waits for a reply of its own, as a paint or a query of the pointer
// does, so that the event comes in on the way to the reply and the socket is left empty.

// Before X11's macros (None among them), which the test framework's own names would meet.
#include "support/MessagePump.h"

#include <gtest/gtest.h>

// The X11 declarations come with the framework's header only when asked for before it: this file
// is compiled without the tests' shared precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/XInputWake.h"

#include <cstdlib>

using tavro::test::pumpUntil;

namespace
{
// A window the window manager leaves alone (override-redirect), so that nothing the manager
// sends it later can wake the loop in the wake's place.
class ClosableWindow final : public juce::Component
{
public:
    ClosableWindow()
    {
        setBounds (40, 40, 240, 120);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        ++paints;
    }

    void userTriedToCloseWindow() override { ++closeRequests; }

    int paints = 0;
    int closeRequests = 0;
};

} // namespace

TEST (XInputWake, anEventXlibReadOutsideTheWindowsLoopStillReachesTheWindow)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr) << "no X display";
    auto& x11 = *juce::X11Symbols::getInstance();

    ClosableWindow window;
    ASSERT_NE (window.getPeer(), nullptr);
    const auto handle = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    const tavro::app::ui::XInputWake wake (window);

    // What the window's mapping and first paint bring in (exposures, the shared-memory paint's
    // completion) is handled first: any of it would wake the loop in the wake's place. Once the
    // server has answered a round trip made after the paint, it has sent all of it.
    (void) pumpUntil ([&] { return window.paints > 0; }, 10000);
    x11.xSync (display, False);
    (void) pumpUntil ([&] { return x11.xEventsQueued (display, QueuedAfterReading) == 0; }, 10000);

    // The server the framework opened, as it opened it.
    const auto* name = std::getenv ("DISPLAY");
    auto* other = x11.xOpenDisplay (name != nullptr && *name != 0 ? name : ":0");
    ASSERT_NE (other, nullptr);
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = handle;
    request.xclient.message_type = x11.xInternAtom (other, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = (long) x11.xInternAtom (other, "WM_DELETE_WINDOW", False);
    request.xclient.data.l[1] = CurrentTime;
    x11.xSendEvent (other, handle, False, NoEventMask, &request);
    // Once this returns, the server has put the event on the window's connection.
    x11.xSync (other, False);
    x11.xCloseDisplay (other);

    // The window's connection asks where the pointer is: its reply comes after the event, which
    // Xlib therefore reads and queues.
    (void) juce::Desktop::getMousePosition();
    ASSERT_GT (x11.xEventsQueued (display, QueuedAlready), 0) << "the close request did not wait in Xlib's queue";

    EXPECT_TRUE (pumpUntil ([&] { return window.closeRequests > 0; }, 10000))
        << "the close request stayed in Xlib's queue";
}
