#include "app/TerminationWatcher.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavro::app
{
namespace
{
    // What the handler reads. Both are lock-free atomics, safe to read in a handler.
    std::atomic<int> wakeDescriptor { -1 }; // the pipe's writing end, or -1 without a pipe
    std::atomic<bool> requested { false };
    static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

    extern "C" void onTerminationSignal (int)
    {
        const int savedErrno = errno;
        requested = true;
        if (const int descriptor = wakeDescriptor.load(); descriptor >= 0)
        {
            const char byte = 1;
            (void) ::write (descriptor, &byte, 1);
        }
        errno = savedErrno;
    }

    // Without a pipe (no descriptor left to make one) the flag is looked at this often.
    constexpr int pollIntervalMs = 100;
} // namespace

TerminationWatcher::TerminationWatcher (std::function<void()> onTermination, PipeMaker makePipe)
    : terminate (std::move (onTermination))
{
    if (makePipe == nullptr)
        makePipe = ::pipe2;

    requested = false;
    int ends[2] = { -1, -1 };
    if (makePipe (ends, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        readEnd = ends[0];
        juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
        {
            char bytes[16];
            while (::read (fd, bytes, sizeof (bytes)) > 0) {}
            deliver();
        });
        wakeDescriptor = ends[1];
    }
    else
    {
        startTimer (pollIntervalMs);
    }

    // Installed whether or not the pipe could be made: without it, SIGTERM would end
    // the player on the spot, the journey unsaved.
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, nullptr);
}

TerminationWatcher::~TerminationWatcher()
{
    // The quit is under way: a second SIGTERM changes nothing.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    ::sigaction (SIGTERM, &ignore, nullptr);
    stopTimer();

    if (readEnd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (readEnd);

    // Both ends stay open until the process ends. A handler on another thread may
    // have read the writing end's number just before the signal was ignored and
    // write to it at any later moment: closed, that number could by then be any
    // other file of the player's. The reading end stays so that such a write lands
    // in the pipe rather than raising SIGPIPE.
    wakeDescriptor = -1;
}

void TerminationWatcher::timerCallback()
{
    deliver();
}

void TerminationWatcher::deliver()
{
    if (requested.exchange (false) && terminate)
        terminate();
}

} // namespace tavro::app
