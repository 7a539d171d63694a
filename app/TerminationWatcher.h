#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tavro::app
{

/** Turns SIGTERM (a session ending, "kill") into a call on the message thread,
    so that the player quits as it does when its window is closed: the journey
    saved, the database closed. The signal handler only writes a byte to a pipe
    that the message loop watches.

    Built and destroyed on the message thread, one at a time. While it lives,
    SIGTERM is handled; once it is gone, SIGTERM is ignored (the quit is then
    under way). */
class TerminationWatcher final
{
public:
    /** pipe2's signature, so that a test can make the pipe fail. */
    using PipeMaker = int (*) (int ends[2], int flags);

    /** onTermination runs on the message thread once per SIGTERM that
        arrives while the watcher lives. */
    explicit TerminationWatcher (std::function<void()> onTermination, PipeMaker makePipe = nullptr);
    ~TerminationWatcher();

    TerminationWatcher (const TerminationWatcher&) = delete;
    TerminationWatcher& operator= (const TerminationWatcher&) = delete;

private:
    std::function<void()> terminate;
};

} // namespace tavro::app
