/*
 * Passes accepted sockets from the accepting thread to a fixed set of session threads through one
 * mutex-guarded queue. offer counts a socket as busy before queueing it, a session takes it from
 * the queue and serves it, and release gives the count back. A socket is closed in one place only:
 * by offer on refusal, by its session after serving, or by the destructor when no session took it.
 */
#include "core/link/LinkSessions.h"

#include "core/link/LinkConnection.h"

#include <algorithm>
#include <pthread.h>
#include <unistd.h>

namespace tavro::app
{

LinkSessions::LinkSessions (Serve serveConnection, size_t maximumSessions, size_t maximumPerAddress)
    : serve (std::move (serveConnection)),
      sessionCount (std::max<size_t> (maximumSessions, 1)),
      perAddressCount (std::max<size_t> (maximumPerAddress, 1))
{
    // A session may run before this loop ends. It uses the mutex, the queue and the counters,
    // which are declared before sessions and so exist by then.
    for (size_t i = 0; i < sessionCount; ++i)
        sessions.emplace_back ([this]
        {
            ::pthread_setname_np (::pthread_self(), "TavroLinkServe");
            runSession();
        });
}

LinkSessions::~LinkSessions()
{
    {
        const std::lock_guard lock (mutex);
        stopping = true;
    }

    wakeUp.notify_all();

    for (auto& session : sessions)
        session.join();

    for (const auto& connection : waiting)
        ::close (connection.socketHandle);
}

bool LinkSessions::offer (int socketHandle, const std::string& peerAddress)
{
    {
        const std::lock_guard lock (mutex);
        // The lookup adds a zero entry for a new address; a refusal erases it below, so the map
        // keeps only addresses with a share in use.
        auto& fromAddress = busyByAddress[peerAddress];

        if (! stopping && busy < sessionCount && fromAddress < perAddressCount)
        {
            ++busy;
            ++fromAddress;
            waiting.push_back ({ socketHandle, peerAddress });
            wakeUp.notify_one();
            return true;
        }

        if (fromAddress == 0)
            busyByAddress.erase (peerAddress);
    }

    ::close (socketHandle);
    return false;
}

void LinkSessions::release (const std::string& peerAddress)
{
    const std::lock_guard lock (mutex);
    --busy;

    if (const auto found = busyByAddress.find (peerAddress); found != busyByAddress.end() && --found->second == 0)
        busyByAddress.erase (found);
}

void LinkSessions::runSession()
{
    for (;;)
    {
        Waiting next;
        {
            std::unique_lock lock (mutex);
            wakeUp.wait (lock, [this] { return stopping || ! waiting.empty(); });

            if (stopping)
                return;

            next = std::move (waiting.front());
            waiting.pop_front();
        }

        {
            LinkConnection connection (next.socketHandle, false, [this] { return stopping.load(); });
            serve (connection, next.peerAddress);
        }

        // The share is given back before the peer can see the close: a peer
        // that connects again the moment it does must find its place free.
        release (next.peerAddress);
        ::close (next.socketHandle);
    }
}

} // namespace tavro::app
