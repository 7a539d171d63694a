#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavro::test
{

/** One accepted connection as a responder sees it. Every wait checks the
    server's stop flag, so a responder that never finishes on its own ends
    when the client leaves or the server stops.
*/
class LoopbackConnection
{
public:
    LoopbackConnection (int socketToUse, const std::atomic<bool>& stopFlag) : fd (socketToUse), stopping (stopFlag) {}

    /** False once the client has gone or the server is stopping. */
    bool send (std::string_view bytes)
    {
        while (! bytes.empty())
        {
            if (! waitFor (POLLOUT))
                return false;
            const auto sent = ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0)
            {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                return false;
            }
            bytes.remove_prefix (static_cast<size_t> (sent));
        }
        return true;
    }

    /** Waits without answering until the client closes or the server stops. */
    void waitForClientToLeave()
    {
        char buffer[512];
        while (waitFor (POLLIN))
            if (::recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT) == 0)
                return;
    }

    void pause (int milliseconds)
    {
        for (int waited = 0; waited < milliseconds && ! stopping.load(); waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    /** Reads until the end of the request's header block; the path of its request line. */
    std::string readRequestPath()
    {
        std::string request;
        char buffer[1024];
        while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536)
        {
            if (! waitFor (POLLIN))
                return {};
            const auto received = ::recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);
            if (received == 0)
                return {};
            if (received > 0)
                request.append (buffer, static_cast<size_t> (received));
        }
        const auto start = request.find (' ');
        const auto end = request.find (' ', start + 1);
        if (start == std::string::npos || end == std::string::npos)
            return {};
        return request.substr (start + 1, end - start - 1);
    }

private:
    bool waitFor (short events)
    {
        while (! stopping.load())
        {
            pollfd descriptor { fd, events, 0 };
            const auto ready = ::poll (&descriptor, 1, 20);
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready > 0)
                return (descriptor.revents & (POLLERR | POLLNVAL)) == 0
                    && ((descriptor.revents & events) != 0 || (descriptor.revents & POLLHUP) == 0);
        }
        return false;
    }

    int fd;
    const std::atomic<bool>& stopping;
};

/** A small HTTP server on 127.0.0.1 with an ephemeral port. Each connection
    runs on a thread of its own; the responder reads the request path and
    answers however the test likes. Stopping waits for every connection.
*/
class LoopbackHttpServer
{
public:
    using Responder = std::function<void (LoopbackConnection&, const std::string& path)>;

    explicit LoopbackHttpServer (Responder responderToUse) : responder (std::move (responderToUse))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (listener < 0
            || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listener, 16) != 0
            || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return;
        portNumber = ntohs (address.sin_port);
        acceptor = std::thread ([this] { acceptConnections(); });
    }

    ~LoopbackHttpServer()
    {
        stopping = true;
        if (acceptor.joinable())
            acceptor.join();
        for (auto& connection : connections)
            connection.join();
        if (listener >= 0)
            ::close (listener);
    }

    LoopbackHttpServer (const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator= (const LoopbackHttpServer&) = delete;

    /** 0 when the server could not start. */
    int port() const { return portNumber; }

    std::string url (const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string (portNumber) + path;
    }

    int connectionsAccepted() const { return accepted.load(); }

private:
    void acceptConnections()
    {
        while (! stopping.load())
        {
            pollfd descriptor { listener, POLLIN, 0 };
            if (::poll (&descriptor, 1, 20) <= 0)
                continue;
            const int client = ::accept (listener, nullptr, nullptr);
            if (client < 0)
                continue;
            ++accepted;
            connections.emplace_back ([this, client]
            {
                LoopbackConnection connection (client, stopping);
                responder (connection, connection.readRequestPath());
                ::shutdown (client, SHUT_WR);
                connection.waitForClientToLeave();
                ::close (client);
            });
        }
    }

    Responder responder;
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 };
    int listener = -1;
    int portNumber = 0;
    std::vector<std::thread> connections;   // touched only by the acceptor until it is joined
    std::thread acceptor;
};

/** A port on 127.0.0.1 that refuses connections for as long as this lives:
    bound, so nothing else takes it, but never listening.
*/
class RefusingPort
{
public:
    RefusingPort()
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            portNumber = ntohs (address.sin_port);
    }

    ~RefusingPort()
    {
        if (fd >= 0)
            ::close (fd);
    }

    RefusingPort (const RefusingPort&) = delete;
    RefusingPort& operator= (const RefusingPort&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string (portNumber) + "/"; }
    int port() const { return portNumber; }

private:
    int fd = -1;
    int portNumber = 0;
};

} // namespace tavro::test
