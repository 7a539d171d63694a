#include "app/TerminationWatcher.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavro::app
{
namespace
{
    int terminationPipe[2] = { -1, -1 };

    extern "C" void onTerminationSignal (int)
    {
        const char byte = 1;
        (void) ::write (terminationPipe[1], &byte, 1);
    }
} // namespace

TerminationWatcher::TerminationWatcher (std::function<void()> onTermination, PipeMaker makePipe)
    : terminate (std::move (onTermination))
{
    if (makePipe == nullptr)
        makePipe = ::pipe2;

    if (makePipe (terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (terminationPipe[0], [this] (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0) {}

        if (terminate)
            terminate();
    });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
}

TerminationWatcher::~TerminationWatcher()
{
    if (terminationPipe[0] < 0)
        return;

    // The quit is under way: a second SIGTERM changes nothing.
    std::signal (SIGTERM, SIG_IGN);
    juce::LinuxEventLoop::unregisterFdCallback (terminationPipe[0]);
    ::close (terminationPipe[0]);
    ::close (terminationPipe[1]);
}

} // namespace tavro::app
