#pragma once

// A private X server for a test that drives a real window with real input.
// CTest runs suites in parallel on one shared test display, where windows of
// other tests could lie under a click; each real-input test therefore starts
// its own Xvfb, points the player (PlayerProcess's overrides) and xdotool at
// it, and captures its screen with ImageMagick's import. The server runs the
// tests' window manager (scripts/window-manager.sh), as a desktop does, unless a
// test asks for the bare server. The server repeats no key: a key that a loaded machine's
// xdotool holds down past the repeat delay would otherwise type itself again.

#include "core/library/PictureImage.h"

#include "support/EndsWithTest.h"
#include "support/FixtureFiles.h"
#include "support/ScratchFolder.h"
#include "support/TestCommand.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <string>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavro::test
{

struct WindowGeometry
{
    int x = 0, y = 0, width = 0, height = 0;

    // A point given relative to the window's top left, on the screen.
    juce::Point<int> toScreen (juce::Point<int> local) const { return { x + local.x, y + local.y }; }
};

struct ShownWindow
{
    unsigned long id = 0;
    WindowGeometry geometry;
};

// Polls `condition` every 50 ms until it holds or timeoutMs passes. Real
// input on a loaded machine takes its time: wait for effects, never sleep.
template <typename Condition>
bool waitUntil (Condition&& condition, int timeoutMs = 30000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (50);
    }

    return true;
}

// The folder of this run of the current test for its screen captures: under "screenshots" in
// the working directory (the build tree under CTest), named after the test, made with mkdtemp.
// Two runs of one test in one tree (rounds side by side) never write or read each other's
// files; the captures stay for a person to look at.
inline juce::File captureFolder()
{
    static std::map<std::string, juce::File> folders;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    auto name = test != nullptr ? std::string (test->test_suite_name()) + "." + test->name() : std::string ("captures");
    std::replace (name.begin(), name.end(), '/', '-');

    auto& folder = folders[name];
    if (folder == juce::File())
    {
        const auto screenshots = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots");
        (void) screenshots.createDirectory();
        auto pattern = screenshots.getChildFile (juce::String (name) + "-XXXXXX").getFullPathName().toStdString();
        folder = ::mkdtemp (pattern.data()) != nullptr ? juce::File (juce::String (pattern)) : screenshots;
    }
    return folder;
}

class XDisplay
{
public:
    // With a manager, a window is placed and focused as on a desktop, and the focus
    // goes back to a window when a menu or dialog over it closes. A bare server leaves
    // windows where they ask to be and the focus where it was last given.
    enum class Desktop
    {
        withManager,
        bare
    };

    explicit XDisplay (int width = 1920, int height = 1080, Desktop desktop = Desktop::withManager)
    {
        // A display number drawn at random from a high range: the socket file
        // /tmp/.X11-unix/XN is shared by every network namespace, and a server
        // that picks its own number (-displayfd alone) takes the lowest one
        // free in its namespace, replacing the file of another namespace's
        // server with that number. This process reaches the server by its
        // abstract socket either way; the player, started in a namespace of
        // its own (PlayerProcess), only through the file.
        std::random_device seed;
        std::mt19937 random (seed());

        for (int attempt = 0; attempt < 20 && displayName.empty(); ++attempt)
        {
            const auto number = std::to_string (1000 + (int) (random() % 29000));

            if (::access (("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0)
                continue;

            startServer (number, width, height);
        }

        if (started() && desktop == Desktop::withManager && ! startManager())
            stopServer();
    }

    explicit XDisplay (Desktop desktop) : XDisplay (1920, 1080, desktop) {}

    ~XDisplay()
    {
        stopManager();
        stopServer();
    }

    XDisplay (const XDisplay&) = delete;
    XDisplay& operator= (const XDisplay&) = delete;

    bool started() const { return ! displayName.empty(); }
    bool hasManager() const { return managerPid > 0; }

    // ":N"
    const std::string& name() const { return displayName; }

    // Runs a program with DISPLAY set to this server; no shell is involved. A program still
    // running at the time-out is killed, and the test fails naming it: no X call may hold a
    // test (xwininfo without a window waits for a click, forever).
    CommandOutput run (const juce::StringArray& arguments, int timeoutMs = 30000) const
    {
        return runInTest (arguments, { timeoutMs, { { "DISPLAY", displayName } } });
    }

    bool xdotool (const juce::StringArray& arguments) const
    {
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        return run (command).exitCode == 0;
    }

    // The first visible window of the process, once it has one (0 after the
    // time-out).
    unsigned long waitForWindow (pid_t pid, int timeoutMs = 60000) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            const auto found = run ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String ((int) pid) });
            const auto first = juce::String (found.text).upToFirstOccurrenceOf ("\n", false, false).trim();

            if (found.exitCode == 0 && first.isNotEmpty())
                return (unsigned long) first.getLargeIntValue();

            juce::Thread::sleep (100);
        }

        return 0;
    }

    // Every visible window of the process: its main window, and a menu while one is open.
    std::vector<unsigned long> visibleWindows (pid_t pid) const
    {
        std::vector<unsigned long> windows;
        const auto found = run ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String ((int) pid) });
        juce::StringArray lines;
        lines.addLines (juce::String (found.text));
        for (const auto& line : lines)
            if (line.trim().isNotEmpty())
                windows.push_back ((unsigned long) line.trim().getLargeIntValue());
        return windows;
    }

    // The process's first window once it takes input, with its geometry; nothing after the
    // time-out. A window listed as visible may not yet: it can refuse the focus for a moment,
    // be replaced by another that the framework makes, be placed again by the manager, or
    // show at another size than its program gave it while its program, busy starting on a
    // loaded machine, has not yet painted it; a click sent then lands on the manager's frame
    // or the root and is lost. So the window counts once it has the focus, two looks at its
    // place agree, it is at `size` (asked for again while it is not) when a size is given,
    // and the screen shows it painted whole there, which its program does from its event
    // loop, where the input sent afterwards is handled in order.
    std::optional<ShownWindow> waitForFocusedWindow (pid_t pid, int timeoutMs = 120000,
                                                     std::optional<juce::Point<int>> size = std::nullopt) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        std::optional<ShownWindow> shown;
        // Named after this server: tests side by side each have their own.
        const auto probe = captureFolder().getChildFile ("window-probe" + juce::String (displayName).replace (":", "-") + ".png");

        const bool ready = waitUntil ([&] {
            const auto left = (int) ((juce::int64) deadline - (juce::int64) juce::Time::getMillisecondCounter());
            const auto id = waitForWindow (pid, std::max (1, left));
            if (id == 0 || ! focus (id))
                return false;

            const auto found = geometry (id);
            const bool settled = found.has_value() && shown.has_value() && shown->id == id
                                 && std::tie (found->x, found->y, found->width, found->height)
                                        == std::tie (shown->geometry.x, shown->geometry.y, shown->geometry.width, shown->geometry.height);
            shown.reset();
            if (! found.has_value())
                return false;
            shown = ShownWindow { id, *found };

            if (size.has_value() && (found->width != size->x || found->height != size->y))
            {
                (void) resize (id, size->x, size->y);
                return false;
            }

            return settled && showsWindowAt (captureImage (probe), *found);
        }, timeoutMs);

        (void) probe.deleteFile();
        return ready ? shown : std::nullopt;
    }

    // The window's last column and row are painted, and the root's black lies beyond them
    // (where the screen goes on), past the manager's frame: a border, and a handle below.
    static bool showsWindowAt (const juce::Image& screen, const WindowGeometry& at)
    {
        if (! screen.isValid())
            return false;

        constexpr int frameWidest = 8;
        const auto black = juce::Colours::black;
        const auto painted = [&] (int x, int y) { return screen.getPixelAt (x, y) != black; };
        const auto offScreenOrBlack = [&] (int x, int y) { return x >= screen.getWidth() || y >= screen.getHeight() || ! painted (x, y); };
        const auto beyond = [&] (juce::Point<int> from, juce::Point<int> step)
        {
            for (int distance = 0; distance <= frameWidest; ++distance)
                if (offScreenOrBlack (from.x + step.x * distance, from.y + step.y * distance))
                    return true;
            return false;
        };
        return painted (at.x + at.width - 1, at.y + 30) && beyond ({ at.x + at.width, at.y + 30 }, { 1, 0 })
               && painted (at.x + 30, at.y + at.height - 1) && beyond ({ at.x + 30, at.y + at.height }, { 0, 1 });
    }

    // Where the window's content lies on the screen. xwininfo, because xdotool reports the
    // position of a window that a manager has framed off by the frame's border and title bar.
    std::optional<WindowGeometry> geometry (unsigned long window) const
    {
        if (isNoWindow (window, "the geometry"))
            return std::nullopt;

        const auto found = run ({ "xwininfo", "-id", juce::String ((juce::int64) window) });

        if (found.exitCode != 0)
            return std::nullopt;

        juce::StringPairArray values;
        juce::StringArray lines;
        lines.addLines (juce::String (found.text));
        for (const auto& line : lines)
            values.set (line.upToFirstOccurrenceOf (":", false, false).trim(), line.fromFirstOccurrenceOf (":", false, false).trim());

        WindowGeometry result { values["Absolute upper-left X"].getIntValue(), values["Absolute upper-left Y"].getIntValue(),
                                values["Width"].getIntValue(), values["Height"].getIntValue() };

        if (result.width <= 0 || result.height <= 0 || values["Map State"] != "IsViewable")
            return std::nullopt;

        return result;
    }

    // Resizes the window and waits until the server reports the new size.
    bool resize (unsigned long window, int width, int height) const
    {
        if (isNoWindow (window, "a new size"))
            return false;

        return xdotool ({ "windowsize", "--sync", juce::String ((juce::int64) window), juce::String (width), juce::String (height) });
    }

    // Gives the window the focus directly, with a manager or without one.
    bool focus (unsigned long window) const
    {
        if (isNoWindow (window, "the focus"))
            return false;

        return xdotool ({ "windowfocus", "--sync", juce::String ((juce::int64) window) });
    }

    // The window that has the keyboard as the server says (0 when it cannot be read).
    unsigned long focusedWindow() const
    {
        const auto found = run ({ "xdotool", "getwindowfocus", "-f" });
        return found.exitCode == 0 ? std::strtoul (found.text.c_str(), nullptr, 10) : 0;
    }

    // The pointer's place on the screen; nothing when it cannot be read.
    std::optional<juce::Point<int>> pointer() const
    {
        const auto found = run ({ "xdotool", "getmouselocation", "--shell" });
        if (found.exitCode != 0)
            return std::nullopt;

        const auto values = shellValues (found);
        return juce::Point<int> (values["X"].getIntValue(), values["Y"].getIntValue());
    }

    bool moveTo (juce::Point<int> screen) const
    {
        // "--sync" waits for the pointer to move, which one already there does not do: over a
        // window it then waits for seconds before giving up.
        if (pointer() == std::optional<juce::Point<int>> (screen))
            return true;

        return xdotool ({ "mousemove", "--sync", juce::String (screen.x), juce::String (screen.y) });
    }

    // Moves there first, then clicks `count` times (2 is a double click).
    bool click (juce::Point<int> screen, int button = 1, int count = 1) const
    {
        return moveTo (screen)
            && xdotool ({ "click", "--repeat", juce::String (count), "--delay", "80", juce::String (button) });
    }

    // A click with keys right behind it in the same command, as a hand clicks and types at
    // once: the button held down as long as a hand holds it (a window has then handled the
    // press), the keys pressed as it comes up, before the window has handled the release.
    // Without keys, a plain click.
    bool clickWithKeys (juce::Point<int> screen, const juce::StringArray& keys) const
    {
        juce::StringArray arguments { "click", "1" };
        if (! keys.isEmpty())
        {
            arguments = { "mousedown", "1", "sleep", "0.1", "mouseup", "1", "key", "--clearmodifiers", "--delay", "0" };
            arguments.addArray (keys);
        }
        return moveTo (screen) && xdotool (arguments);
    }

    // Presses at `from`, moves in steps to `to` and releases there.
    bool drag (juce::Point<int> from, juce::Point<int> to, int steps = 8) const
    {
        if (! moveTo (from) || ! xdotool ({ "mousedown", "1" }))
            return false;

        for (int step = 1; step <= steps; ++step)
        {
            const auto point = from + (to - from) * step / steps;
            moveTo (point);
        }

        return xdotool ({ "mouseup", "1" });
    }

    // Key names as xdotool takes them: "Return", "ctrl+f", "space".
    bool key (const juce::String& keys) const
    {
        return xdotool ({ "key", "--clearmodifiers", keys });
    }

    // The key pressed and held down for `seconds` before it is let go, in one command.
    bool holdKey (const juce::String& key, double seconds) const
    {
        return xdotool ({ "keydown", "--clearmodifiers", key, "sleep", juce::String (seconds), "keyup", key });
    }

    // Several keys in one command with no pause between them, as a quick hand presses them:
    // they reach the window together, before it has handled the first.
    bool keysAtOnce (const juce::StringArray& keys) const
    {
        juce::StringArray arguments { "key", "--clearmodifiers", "--delay", "0" };
        arguments.addArray (keys);
        return xdotool (arguments);
    }

    bool type (const juce::String& text) const
    {
        return xdotool ({ "type", "--delay", "20", "--", text });
    }

    // What holds the pointer and the keyboard, as the server reports it in its log when asked
    // with the key XF86LogGrabInfo: a click whose release never reached its window shows here
    // as a grab still active. For a failure's message.
    std::string grabReport() const
    {
        const auto before = serverLog.getSize();
        (void) xdotool ({ "key", "XF86LogGrabInfo" });
        juce::String text;
        (void) waitUntil ([&] {
            text = serverLog.loadFileAsString().substring ((int) before);
            return text.contains ("End list of registered passive grabs");
        }, 5000);
        return text.toStdString();
    }

    // The whole screen as a PNG file.
    bool capture (const juce::File& png) const
    {
        return run ({ "import", "-display", juce::String (displayName), "-window", "root", png.getFullPathName() }, 60000).exitCode == 0
            && png.existsAsFile();
    }

    // The whole screen as an image; invalid when the capture failed.
    juce::Image captureImage (const juce::File& png) const
    {
        if (! capture (png))
            return {};

        return readCapture (png);
    }

    // A capture read by the player's guarded decoder: the framework's PNG reader ends the
    // process on a damaged file. One that cannot be read fails the test, naming the file.
    static juce::Image readCapture (const juce::File& png)
    {
        juce::MemoryBlock bytes;
        auto image = png.loadFileAsData (bytes)
                         ? app::loadPictureImage (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize())
                         : juce::Image();
        if (! image.isValid())
            ADD_FAILURE() << "the screen capture " << png.getFullPathName() << " cannot be read";
        return image;
    }

    // Captures the screen until `condition (image)` holds (for example, a
    // window has painted: its pixels are no longer the root's black) and
    // returns that capture; invalid after the time-out.
    template <typename Condition>
    juce::Image waitForCapture (const juce::File& png, Condition&& condition, int timeoutMs = 30000) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        do
        {
            auto image = captureImage (png);

            if (image.isValid() && condition (image))
                return image;

            juce::Thread::sleep (100);
        }
        while (juce::Time::getMillisecondCounter() < deadline);

        return {};
    }

private:
    // Window 0 names no window, and the X tools take it (or no window at all) as "the one a
    // person clicks next", which never comes: a caller must look its window up first.
    static bool isNoWindow (unsigned long window, const char* asked)
    {
        if (window != 0)
            return false;

        ADD_FAILURE() << "asked for " << asked << " of window 0, which is no window: the caller did not check that its window was found";
        return true;
    }

    // The NAME=value lines xdotool prints with "--shell".
    static juce::StringPairArray shellValues (const CommandOutput& output)
    {
        juce::StringPairArray values;
        juce::StringArray lines;
        lines.addLines (juce::String (output.text));
        for (const auto& line : lines)
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        return values;
    }

    // Starts a program with DISPLAY set to this server, its output discarded; -1 when it did not start.
    pid_t spawn (std::vector<std::string> texts) const
    {
        texts = endingWithTheTest (std::move (texts), "TERM");
        std::vector<char*> argv;
        for (auto& text : texts) argv.push_back (text.data());
        argv.push_back (nullptr);

        std::vector<std::string> environment { "DISPLAY=" + displayName };
        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (std::string (*entry).rfind ("DISPLAY=", 0) != 0)
                environment.emplace_back (*entry);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back (entry.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        return pid;
    }

    // The manager of scripts/window-manager.sh, its files in a folder of its own; false when it
    // did not come up (it answers for the desktop once it has taken over the screen).
    bool startManager()
    {
        managerFolder = std::make_unique<ScratchFolder> ("tavro-window-manager-");
        managerPid = spawn ({ "bash", sourceFile ("scripts/window-manager.sh").getFullPathName().toStdString(), managerFolder->path() });
        if (managerPid <= 0)
            return false;

        return waitUntil ([&] {
            int status = 0;
            if (::waitpid (managerPid, &status, WNOHANG) == managerPid)
            {
                managerPid = -1;
                return true;
            }
            return xdotool ({ "get_num_desktops" });
        }) && managerPid > 0;
    }

    static void terminate (pid_t& pid)
    {
        endChild (pid, SIGTERM);
        pid = -1;
    }

    void stopManager()
    {
        terminate (managerPid);
        managerFolder.reset();
    }

    void stopServer()
    {
        terminate (serverPid);
        displayName.clear();
    }

    // One server on display :number; on failure no name is set and no server runs.
    void startServer (const std::string& number, int width, int height)
    {
        int pipeEnds[2];
        if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return;

        const auto screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
        // -r: no key repeats.
        auto texts = endingWithTheTest ({ "Xvfb", ":" + number, "-displayfd", "3", "-screen", "0", screen, "-noreset", "-nolisten", "tcp", "-r" },
                                        "TERM");
        std::vector<char*> argv;
        for (auto& text : texts) argv.push_back (text.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 3);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // The server's own log, for grabReport().
        serverLog = captureFolder().getChildFile ("server-" + juce::String (number) + ".log");
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, serverLog.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (::posix_spawnp (&serverPid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            serverPid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (pipeEnds[1]);

        // Xvfb writes the display number once it accepts connections, and
        // closes the pipe when it gives up (the number is taken).
        std::string written;
        pollfd entry { pipeEnds[0], POLLIN, 0 };
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;

        while (serverPid > 0 && juce::Time::getMillisecondCounter() < deadline && written.find ('\n') == std::string::npos)
        {
            if (::poll (&entry, 1, 200) <= 0)
                continue;

            char buffer[32];
            const auto count = ::read (pipeEnds[0], buffer, sizeof (buffer));
            if (count <= 0)
                break;
            written.append (buffer, (size_t) count);
        }

        ::close (pipeEnds[0]);

        if (written.find ('\n') != std::string::npos)
        {
            displayName = std::string (":").append (written, 0, written.find ('\n'));
            return;
        }

        stopServer();
    }

    pid_t serverPid = -1;
    juce::File serverLog;
    std::string displayName;
    pid_t managerPid = -1;
    std::unique_ptr<ScratchFolder> managerFolder;
};

// A file in the current test's capture folder, kept after the test for a person to look at.
inline juce::File keptScreenshot (const juce::String& name)
{
    return captureFolder().getChildFile (name);
}


} // namespace tavro::test
