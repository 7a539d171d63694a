#include "app/LaunchOptions.h"
#include "app/SingleInstanceGuard.h"
#include "app/TerminationWatcher.h"
#include "app/TavroApplication.h"
#include "core/infra/AppPaths.h"
#include "core/infra/BuildInfo.h"
#include "core/infra/Logger.h"
#include "core/infra/MemoryAdvice.h"
#include "core/platform/DesktopIntegration.h"
#include "ui/MainComponent.h"
#include "ui/chrome/WindowLayout.h"
#include "ui/theme/ApplicationIcon.h"
#include "ui/theme/KeyTrace.h"
#include "ui/theme/TavroTheme.h"
#include "ui/WindowShownWatch.h"
#include "ui/XInputWake.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <dlfcn.h>
#include <iostream>

namespace
{
// The main window. It shows the composition root's content without owning it.
class TavroWindow final : public juce::DocumentWindow
{
public:
    TavroWindow()
        : juce::DocumentWindow ("Vaviv Azuzoz", tavro::app::ui::TavroPalette::background,
                                juce::DocumentWindow::allButtons, false)
    {
    }

    void closeButtonPressed() override
    {
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    }

    // The framework gives the window itself the keyboard focus when it opens
    // (and when it is activated with nothing focused inside), and keys sent
    // there reach none of the content's shortcuts: hand the focus on.
    void focusGained (FocusChangeType) override
    {
        if (auto* content = getContentComponent(); content != nullptr && content->getWantsKeyboardFocus())
            content->grabKeyboardFocus();
    }
};

// The window manager's frame (its title bar and edges) is known only once the window
// is on the screen: until then the window is placed as though it had none. A frame
// that then reaches past the usable area (a small screen) is fitted into it once.
class FrameFitter final : private juce::Timer
{
public:
    FrameFitter (juce::Component& windowToFit, juce::Rectangle<int> usableAreaToUse)
        : window (windowToFit), usableArea (usableAreaToUse)
    {
        startTimer (50);
    }

    ~FrameFitter() override { stopTimer(); }

private:
    void timerCallback() override
    {
        auto* peer = window.getPeer();
        const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();

        if (++ticks > 200)
            stopTimer();

        if (! frame)
            return;

        stopTimer();
        const auto framed = frame->addedTo (window.getBounds());

        if (! usableArea.contains (framed))
            window.setBounds (tavro::app::ui::openingWindowBounds (usableArea, *frame));
    }

    juce::Component& window;
    const juce::Rectangle<int> usableArea;
    int ticks = 0;
};

// Whether windows can be opened: an X display is named and reachable. The
// framework would try ":0" for an unset DISPLAY; a start without one must
// not land on whatever screen happens to be there.
bool hasDisplay()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).trim().isEmpty())
        return false;

    return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}
} // namespace

class TavroPlayerApplication final : public juce::JUCEApplication
{
public:
    TavroPlayerApplication() = default;

    ~TavroPlayerApplication() override
    {
        keyTrace.reset();
        inputWake.reset();
        frameFitter.reset();
        shownWatch.reset();
        mainWindow.reset();
        application.reset();
        instanceGuard.reset();
    }

    const juce::String getApplicationName() override { return "Vaviv Azuzoz"; }
    const juce::String getApplicationVersion() override { return tavro::app::BuildInfo::version(); }

    // The framework's own lock on Linux is one file for the whole machine and
    // never tells the first instance; the guard below does this per user and
    // data folder instead.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
        // A peer that drops a connection must not end the player through SIGPIPE.
        std::signal (SIGPIPE, SIG_IGN);

        // The framework unloads Xlib at shutdown while Xlib's process-wide locale
        // and string caches still hold memory; pinning the library keeps exit
        // clean, and leak checkers quiet, at no cost to the running player.
        ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_NODELETE);
        terminationWatcher = std::make_unique<tavro::app::TerminationWatcher> ([]
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });

        auto options = tavro::app::parseLaunchOptions (getCommandLineParameterArray(),
                                                       juce::File::getCurrentWorkingDirectory());

        if (! options.isScreenshotRun() && ! hasDisplay())
        {
            std::cerr << "Vaviv Azuzoz: no display to open the window on (is DISPLAY set?); "
                         "use --screenshot=FILE to render without one" << std::endl;
            failWith (1);
            return;
        }

        instanceGuard = std::make_unique<tavro::app::SingleInstanceGuard>();
        const auto outcome = instanceGuard->acquire (tavro::app::AppPaths::dataDirectory (options.dataSuffix),
                                                     commandLine,
                                                     [] (const juce::String& otherCommandLine)
                                                     {
                                                         juce::MessageManager::callAsync ([otherCommandLine]
                                                         {
                                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                                 app->anotherInstanceStarted (otherCommandLine);
                                                         });
                                                     });

        if (outcome == tavro::app::SingleInstanceGuard::Outcome::handedOver)
        {
            failWith (0);
            return;
        }

        // A data folder that cannot be created is start-up's own fatal
        // failure: start-up reports it the way it reports every failed start.
        const bool folderUnusable = outcome == tavro::app::SingleInstanceGuard::Outcome::failed
                                    && ! tavro::app::AppPaths::dataDirectory (options.dataSuffix).isDirectory();

        if (outcome == tavro::app::SingleInstanceGuard::Outcome::failed && ! folderUnusable)
        {
            std::cerr << "Vaviv Azuzoz: " << instanceGuard->lastError() << std::endl;
            failWith (1);
            return;
        }

        if (! folderUnusable && instanceGuard->lastError().isNotEmpty())
            std::cerr << "Vaviv Azuzoz: later launches cannot reach this one: " << instanceGuard->lastError() << std::endl;

        const auto dataSuffix = options.dataSuffix;
        application = std::make_unique<tavro::app::TavroApplication> (std::move (options));

        if (! application->initialise())
        {
            juce::Logger::writeToLog ("Tavro could not start; see the log in "
                                      + tavro::app::AppPaths::logFile (dataSuffix).getFullPathName());
            failWith (1);
            return;
        }

        if (application->options().isScreenshotRun())
        {
            captureAndQuit();
            return;
        }

        openMainWindow();
    }

    void shutdown() override
    {
        // What the root holds is handed back to the system with the process: the
        // journey is saved and the database closed first, as in every shutdown.
        tavro::app::processEnds();
        terminationWatcher.reset();
        inputWake.reset();
        keyTrace.reset();
        frameFitter.reset();
        shownWatch.reset();
        mainWindow.reset();
        application.reset();
        instanceGuard.reset();
    }

    void anotherInstanceStarted (const juce::String&) override
    {
        if (mainWindow != nullptr)
        {
            if (mainWindow->isMinimised())
                mainWindow->setMinimised (false);

            mainWindow->toFront (true);
            mainWindow->grabKeyboardFocus();
        }
    }

private:
    void failWith (int exitCode)
    {
        setApplicationReturnValue (exitCode);
        quit();
    }

    void captureAndQuit()
    {
        application->sizeForScreenshot (application->options().screenshotWidth, application->options().screenshotHeight);
        juce::Timer::callAfterDelay (2000, [this]
        {
            if (application == nullptr)
                return;

            const auto& options = application->options();
            const bool written = application->captureScreenshot (options.screenshotFile, options.screenshotWidth,
                                                                 options.screenshotHeight, options.screenshotScale);
            juce::Logger::writeToLog ((written ? "wrote " : "could not write ") + options.screenshotFile.getFullPathName());
            setApplicationReturnValue (written ? 0 : 1);
            quit();
        });
    }

    void openMainWindow()
    {
        mainWindow = std::make_unique<TavroWindow>();
        mainWindow->setUsingNativeTitleBar (true);
        mainWindow->setContentNonOwned (application->mainComponent(), false);
        mainWindow->setResizable (true, false);
        using tavro::app::ui::WindowSizes;
        mainWindow->setResizeLimits (WindowSizes::minimumWidth, WindowSizes::minimumHeight, 12000, 8000);

        // On a screen smaller than the window's usual size its bars would lie off the screen.
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        const auto usableArea = display != nullptr ? display->userArea
                                                   : juce::Rectangle<int> (WindowSizes::openingWidth, WindowSizes::openingHeight);
        mainWindow->setBounds (tavro::app::ui::openingWindowBounds (usableArea));

        // The window reaches the desktop only now: each of the calls above remakes a window
        // that is already there, and the framework maps every remade one at once, so a
        // listener would see empty windows flash up and vanish before the real one.
        mainWindow->addToDesktop();
        mainWindow->setVisible (true);
        // Minimised or unmapped, nobody sees the window: it paints nothing until it shows again.
        shownWatch = std::make_unique<tavro::app::ui::WindowShownWatch> (
            *mainWindow, [content = application->mainComponent()] (bool shown) { content->setWindowShown (shown); });
        frameFitter = std::make_unique<FrameFitter> (*mainWindow, usableArea);
        inputWake = std::make_unique<tavro::app::ui::XInputWake> (*mainWindow);
        if (tavro::app::Logger::instance().minimumLevel() <= tavro::app::LogLevel::debug)
            keyTrace = std::make_unique<tavro::app::ui::KeyTrace>();

        if (auto* desktop = application->desktopIntegration())
            (void) desktop->initialise();

        // Drawing the icon costs a few tens of milliseconds: it follows the
        // first paint instead of delaying it.
        juce::MessageManager::callAsync ([safeWindow = juce::Component::SafePointer<TavroWindow> (mainWindow.get())]
        {
            if (safeWindow == nullptr)
                return;

            const auto icon = tavro::app::ui::applicationIconImage();

            if (icon.isValid())
                safeWindow->setIcon (icon);
        });
    }

    std::unique_ptr<tavro::app::TavroApplication> application;
    std::unique_ptr<TavroWindow> mainWindow;
    std::unique_ptr<FrameFitter> frameFitter;   // refers to the window: goes before it
    std::unique_ptr<tavro::app::ui::WindowShownWatch> shownWatch;   // so does this one
    std::unique_ptr<tavro::app::ui::KeyTrace> keyTrace; // listens to the windows: goes before them
    std::unique_ptr<tavro::app::ui::XInputWake> inputWake;    // refers to the window: goes before it
    std::unique_ptr<tavro::app::SingleInstanceGuard> instanceGuard;
    std::unique_ptr<tavro::app::TerminationWatcher> terminationWatcher;
};

JUCE_CREATE_APPLICATION_DEFINE (TavroPlayerApplication)

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
