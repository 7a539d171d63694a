/*
 * Moves the link's bytes over one socket, running each wait as a poll loop against a monotonic
 * deadline. waitFor is the one place that sleeps, and it leaves in lastWait why it returned; reads
 * and writes reset that value, so timedOut() speaks of the latest call alone. readMessage goes
 * through readExactly to readSome under one absolute deadline, while writeAll gives each writeSome
 * a fresh limit, so a write ends on a stall rather than on its total time. connect hands the new
 * socket to an owning object before the handshake, so each later failure closes it.
 */
#include "core/link/LinkConnection.h"

#include "core/link/LinkWire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tavro::app
{

int64_t LinkConnection::monotonicMs()
{
    // Setting the system time does not move this clock, so a deadline neither jumps nor stretches.
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    // Rounded down to whole milliseconds: 5 s and 7,900,000 ns give 5007.
    return (int64_t) now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

LinkConnection::LinkConnection (int socketHandle, bool owns, StopCheck stopCheck)
    : handle (socketHandle), ownsHandle (owns), shouldStop (std::move (stopCheck))
{
}

LinkConnection::~LinkConnection()
{
    close();
}

void LinkConnection::close()
{
    if (handle >= 0 && ownsHandle)
        ::close (handle);

    // Cleared even when the descriptor is not owned: waitFor then fails at once, and a second
    // close, such as the destructor's, cannot hit a number the system has since given out again.
    handle = -1;
}

std::unique_ptr<LinkConnection> LinkConnection::connect (const std::string& address, int port, int timeoutMs,
                                                         StopCheck stopCheck, bool* timedOut)
{
    if (timedOut != nullptr)
        *timedOut = false;

    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons ((uint16_t) port);

    // inet_pton takes dotted IPv4 text alone, so a host name fails here without a lookup. The port
    // is checked as an int, because the cast above turns 65537 into 1.
    if (port < 1 || port > 65535 || ::inet_pton (AF_INET, address.c_str(), &target.sin_addr) != 1)
        return nullptr;

    const int socketHandle = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (socketHandle < 0)
        return nullptr;

    auto connection = std::make_unique<LinkConnection> (socketHandle, true, std::move (stopCheck));

    if (::connect (socketHandle, reinterpret_cast<const sockaddr*> (&target), sizeof (target)) != 0)
    {
        // A non-blocking connect normally reports EINPROGRESS: the handshake goes on in the
        // kernel, and the socket turns writable when it ends, well or badly.
        if (errno != EINPROGRESS)
            return nullptr;

        if (connection->waitFor (POLLOUT, monotonicMs() + timeoutMs) != Wait::ready)
        {
            if (timedOut != nullptr)
                *timedOut = connection->timedOut();

            return nullptr;
        }

        // Writable says only that the attempt ended; SO_ERROR says how, for example with
        // ECONNREFUSED.
        int error = 0;
        socklen_t length = sizeof (error);

        if (::getsockopt (socketHandle, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return nullptr;
    }

    // Turns Nagle's algorithm off, so a small frame does not wait for earlier bytes to be
    // acknowledged. The connection works without it, so a failure is ignored.
    const int on = 1;
    (void) ::setsockopt (socketHandle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
    return connection;
}

// The stop check comes before the deadline, so when both apply the result is stopped, not
// timedOut. A deadline already past returns without polling.
LinkConnection::Wait LinkConnection::waitFor (short events, int64_t deadlineMs) const
{
    const auto outcome = [this] (Wait wait) { return lastWait = wait; };

    if (handle < 0)
        return outcome (Wait::failed);

    for (;;)
    {
        if (stopRequested())
            return outcome (Wait::stopped);

        const auto remaining = deadlineMs - monotonicMs();

        if (remaining <= 0)
            return outcome (Wait::timedOut);

        pollfd entry { handle, events, 0 };
        // With 120 ms left, the slices last about 50, 50 and 20 ms. An empty slice or a signal
        // (EINTR) goes round again.
        const int result = ::poll (&entry, 1, (int) std::min<int64_t> (remaining, pollSliceMs));

        if (result > 0)
            return outcome (Wait::ready); // errors and hang-ups show in the read or write that follows

        if (result < 0 && errno != EINTR)
            return outcome (Wait::failed);
    }
}

int64_t LinkConnection::readSome (void* data, size_t size, int timeoutMs)
{
    lastWait = Wait::ready;
    const auto deadline = monotonicMs() + timeoutMs;

    for (;;)
    {
        if (waitFor (POLLIN, deadline) != Wait::ready)
            return -1;

        // MSG_DONTWAIT because a descriptor given to the constructor may be in blocking mode. If
        // the readiness proves false, EAGAIN leads back to the wait under the same deadline.
        const auto count = ::recv (handle, data, size, MSG_DONTWAIT);

        if (count >= 0)
            return count;

        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
    }
}

bool LinkConnection::readExactly (void* data, size_t size, int64_t deadlineMs)
{
    auto* bytes = static_cast<uint8_t*> (data);
    size_t done = 0;

    while (done < size)
    {
        const auto remaining = deadlineMs - monotonicMs();

        if (remaining <= 0)
        {
            // No wait ran in this round, so the expiry is recorded by hand; otherwise timedOut()
            // would still reflect the previous, successful read.
            lastWait = Wait::timedOut;
            return false;
        }

        const auto count = readSome (bytes + done, size - done, (int) std::min<int64_t> (remaining, INT32_MAX));

        // A count of 0 is the peer closing partway; lastWait is still ready then, so timedOut()
        // stays false.
        if (count <= 0)
            return false;

        done += (size_t) count;
    }

    return true;
}

std::optional<std::string> LinkConnection::readMessage (int timeoutMs)
{
    lastWait = Wait::ready;
    const auto deadline = monotonicMs() + timeoutMs;
    uint8_t header[4];

    if (! readExactly (header, sizeof (header), deadline))
        return std::nullopt;

    const auto length = readUInt32BigEndian (header);

    // After this return the payload may still follow in the stream, and another readMessage would
    // take its bytes for a header.
    if (! isAcceptableFrameLength (length))
        return std::nullopt;

    // The buffer grows as bytes arrive, so a header that claims 1 MiB and
    // sends nothing costs nothing.
    std::string payload;
    constexpr size_t piece = 65536;

    while (payload.size() < length)
    {
        const auto before = payload.size();
        // A payload of 100,000 bytes grows to 65,536 and then to 100,000, each step filled before
        // the next.
        payload.resize (std::min<size_t> (length, before + piece));

        if (! readExactly (payload.data() + before, payload.size() - before, deadline))
            return std::nullopt;
    }

    return payload;
}

bool LinkConnection::writeAll (const void* data, size_t size, int stallLimitMs)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    size_t done = 0;
    lastWait = Wait::ready;

    while (done < size)
    {
        const auto count = writeSome (bytes + done, size - done, stallLimitMs);

        if (count <= 0)
            return false;

        done += (size_t) count;
    }

    return true;
}

int64_t LinkConnection::writeSome (const void* data, size_t size, int timeoutMs)
{
    lastWait = Wait::ready;

    if (size == 0)
        return 0;

    const auto deadline = monotonicMs() + timeoutMs;

    for (;;)
    {
        // Sends before waiting: while the kernel has room there is no poll, and the stop check and
        // the deadline matter only once it has none.
        const auto count = ::send (handle, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (count > 0)
            return count;

        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;

        if (waitFor (POLLOUT, deadline) != Wait::ready)
            return -1;
    }
}

bool LinkConnection::limitUnsentBytes (int bytes)
{
    return handle >= 0 && ::setsockopt (handle, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof (bytes)) == 0;
}

bool LinkConnection::sendMessage (const std::string& json)
{
    const auto frame = frameLinkMessage (json);
    return writeAll (frame.data(), frame.size(), linkProtocol::writeStallMs);
}

std::optional<JsonValue> readLinkObject (LinkConnection& connection, int timeoutMs)
{
    const auto payload = connection.readMessage (timeoutMs);

    if (! payload.has_value())
        return std::nullopt;

    // A whole frame that does not parse leaves lastWait ready, so sendFile sees no time-out and
    // counts it as a refusal.
    return parseLinkMessage (*payload);
}

} // namespace tavro::app
