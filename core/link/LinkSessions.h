#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::app
{

class LinkConnection;

// Serves the connections the link accepts on a few threads of its own, so
// that no one connection (silent, slow or long) keeps another host waiting.
//
// Both bounds come from strangers being able to open connections at will:
// at most sessionCount connections are served at once, and at most
// perAddressCount of them from one source address, so one host cannot take
// every session. A connection over either bound is closed at once, unserved:
// a peer that follows the protocol opens one connection at a time and retries
// a refused one; waiting would only let a burst pile up.
//
// offer() runs on the thread that accepts (the link's network thread); the
// sessions run serve, which must be safe to run on several threads at once.
// Each session's connection ends within one poll slice of the destructor's
// call, which then joins every thread.
class LinkSessions
{
public:
    using Serve = std::function<void (LinkConnection& connection, const std::string& peerAddress)>;

    LinkSessions (Serve serve, size_t sessionCount, size_t perAddressCount);
    ~LinkSessions();

    LinkSessions (const LinkSessions&) = delete;
    LinkSessions& operator= (const LinkSessions&) = delete;

    // Takes the accepted socket descriptor (it is this object's from now on)
    // and serves it on a free session; closes it at once, returning false,
    // when the sessions or its address's share are all busy, or when the
    // sessions are stopping.
    bool offer (int socketHandle, const std::string& peerAddress);

private:
    struct Waiting
    {
        int socketHandle = -1;
        std::string peerAddress;
    };

    void runSession();
    void release (const std::string& peerAddress);

    const Serve serve;
    const size_t sessionCount;
    const size_t perAddressCount;

    std::mutex mutex;
    std::condition_variable wakeUp;
    std::atomic<bool> stopping { false }; // written under the mutex, so no session misses it
    std::deque<Waiting> waiting;          // never longer than the idle sessions
    std::map<std::string, size_t> busyByAddress;
    size_t busy = 0;                       // waiting and being served
    std::vector<std::thread> sessions;
};

} // namespace tavro::app
