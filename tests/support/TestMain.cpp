#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <dlfcn.h>

namespace
{
    /** The framework sets its forgiving X error handlers only in a standalone
        application, so a test binary keeps Xlib's default one, which ends the
        process on any error. Suites share one display and run side by side:
        when the framework walks the window tree (XQueryTree) it can name
        another test's window that has just gone, and that harmless BadWindow
        would kill this test. Errors are ignored here as the player ignores them. */
    void ignoreXErrorsAsThePlayerDoes()
    {
        void* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (x11 == nullptr)
            x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return; // no Xlib: nothing opens a display

        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
        if (auto setErrorHandler = reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")))
            setErrorHandler ([] (void*, void*) { return 0; });
        // Kept loaded: the handler stays installed for the life of the process.
    }
}

// Every test binary runs with the framework initialised and the test thread
// as its message thread, so tests can pump the message loop directly.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    ignoreXErrorsAsThePlayerDoes();
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
