#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tavro::app
{

/** Turns SIGTERM (a session ending, "kill") into a call on the message thread,
    so that the player quits as it does when its window is closed: the journey
    saved, the database closed. The signal handler only sets a flag and writes a
    byte to a pipe that the message loop watches; when no pipe can be made (the
    process has no descriptor left), the flag is looked at ten times a second.

    Built and destroyed on the message thread, one at a time. While it lives,
    SIGTERM is handled; once it is gone, SIGTERM is ignored (the quit is then
    under way). Each watcher's pipe stays open until the process ends. */
class TerminationWatcher final : private juce::Timer
{
public:
    /** pipe2's signature, so that a test can make the pipe fail. */
    using PipeMaker = int (*) (int ends[2], int flags);

    /** onTermination runs on the message thread after a SIGTERM that arrives
        while the watcher lives (once for several that arrive together). */
    explicit TerminationWatcher (std::function<void()> onTermination, PipeMaker makePipe = nullptr);
    ~TerminationWatcher() override;

    TerminationWatcher (const TerminationWatcher&) = delete;
    TerminationWatcher& operator= (const TerminationWatcher&) = delete;

private:
    void timerCallback() override;
    void deliver();

    std::function<void()> terminate;
    int readEnd = -1;
};

} // namespace tavro::app
