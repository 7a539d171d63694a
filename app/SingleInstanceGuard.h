#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

namespace tavro::app
{

// Keeps one running player per data folder. The first launch takes an
// exclusive lock on "tavro.lock" in the folder and listens on a Unix-domain
// socket beside it; a later launch finds the lock taken, hands its command
// line over that socket and leaves. Different users and different data
// folders (other HOMEs, other data suffixes) never meet.
//
// The lock dies with the process, so a crashed player never blocks the next
// start; a socket file left behind by one is replaced.
class SingleInstanceGuard
{
public:
    enum class Outcome
    {
        primary,        // this process runs the player
        handedOver,     // another instance runs and took the command line
        failed          // neither: the folder cannot be used, or the other instance never answered
    };

    // Called on the listening thread with each later launch's command line;
    // the callee posts to the message thread itself.
    using HandoverCallback = std::function<void (const juce::String& commandLine)>;

    SingleInstanceGuard() = default;
    ~SingleInstanceGuard();

    SingleInstanceGuard (const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator= (const SingleInstanceGuard&) = delete;

    // Creates the folder when missing. A later launch tries to hand over for
    // at most answerTimeoutMs (the first may still be starting up).
    Outcome acquire (const juce::File& folder, const juce::String& commandLine,
                     HandoverCallback onHandover, int answerTimeoutMs = 10000);

    // Why acquire failed, for a message on stderr.
    const juce::String& lastError() const { return error; }

    // The socket path used for a folder: the file "tavro.sock" in it, or, when
    // that path is too long for a socket address, a per-user name in the
    // system's temporary folder derived from the folder's path.
    static juce::String socketPathFor (const juce::File& folder);

private:
    bool listen (const juce::String& socketPath);
    void serve();
    bool handOver (const juce::String& socketPath, const juce::String& commandLine, int answerTimeoutMs);
    void release();

    juce::String error;
    HandoverCallback handover;
    juce::String listeningPath;
    int lockFd = -1;
    int listenFd = -1;
    int wakePipe[2] { -1, -1 };
    std::thread listener;
};

} // namespace tavro::app
