// The X11 declarations come with the framework's header only when asked for before it, which
// the library's shared precompiled header is not: this file is compiled without it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/WindowShownWatch.h"

namespace tavro::app::ui
{

// A display connection of the watch's own: event masks are kept per client, so the window's
// structure and property changes reach it as well as the framework's connection, which drops
// them. Only the message thread touches it.
struct WindowShownWatch::Connection
{
    ::Display* display = nullptr;
    ::Window window = 0;
    ::Atom wmState = 0;
    int socket = -1;
    bool shown = true;
    std::function<void (bool)> onChange;

    // Mapped, with every ancestor (a window manager hides its frame), and not iconic.
    bool readShown() const
    {
        auto& x11 = *juce::X11Symbols::getInstance();

        XWindowAttributes attributes {};
        if (x11.xGetWindowAttributes (display, window, &attributes) == 0)
            return true;
        if (attributes.map_state != IsViewable)
            return false;

        ::Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        bool iconic = false;
        if (x11.xGetWindowProperty (display, window, wmState, 0, 2, False, wmState, &type, &format, &count,
                                    &remaining, &data) == Success
            && data != nullptr)
        {
            if (type == wmState && format == 32 && count > 0)
                iconic = *reinterpret_cast<const unsigned long*> (data) == IconicState;
        }
        if (data != nullptr)
            x11.xFree (data);

        return ! iconic;
    }

    // Every event waiting is read: one left in Xlib's queue would wait there until the next
    // byte reached the socket.
    void readEvents()
    {
        auto& x11 = *juce::X11Symbols::getInstance();
        bool changed = false;

        while (x11.xPending (display) > 0)
        {
            XEvent event {};
            x11.xNextEvent (display, &event);
            // A window manager maps its frame after the window inside it: only the window's
            // visibility tells that the frame came, and so the window with it.
            if (event.type == MapNotify || event.type == UnmapNotify || event.type == ReparentNotify
                || event.type == VisibilityNotify
                || (event.type == PropertyNotify && event.xproperty.atom == wmState))
                changed = true;
        }

        if (! changed)
            return;

        const bool now = readShown();
        if (now == shown)
            return;

        shown = now;
        if (onChange)
            onChange (shown);
    }
};

WindowShownWatch::WindowShownWatch (juce::Component& window, std::function<void (bool)> onChange)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    auto* display = x11.xOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    connection = std::make_unique<Connection>();
    connection->display = display;
    connection->window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    connection->wmState = x11.xInternAtom (display, "WM_STATE", False);
    connection->socket = x11.xConnectionNumber (display);

    x11.xSelectInput (display, connection->window, StructureNotifyMask | PropertyChangeMask | VisibilityChangeMask);
    connection->shown = connection->readShown();
    connection->onChange = std::move (onChange);

    juce::LinuxEventLoop::registerFdCallback (connection->socket, [watched = connection.get()] (int)
                                              {
                                                  watched->readEvents();
                                              });

    // Whatever came in while the state was read.
    connection->readEvents();
    if (! connection->shown && connection->onChange)
        connection->onChange (false);
}

WindowShownWatch::~WindowShownWatch()
{
    if (connection == nullptr)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (connection->socket);
    juce::X11Symbols::getInstance()->xCloseDisplay (connection->display);
}

bool WindowShownWatch::isShown() const
{
    return connection == nullptr || connection->shown;
}

} // namespace tavro::app::ui
