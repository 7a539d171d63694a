#pragma once

// The far side of a link connection, written from the wire bytes with POSIX
// sockets: nothing of the link's own codec is used, so a test that passes
// shows the bytes a peer of another make would see.

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavro::test
{
    inline std::string bytes (std::initializer_list<int> values)
    {
        std::string text;
        for (const int value : values)
            text.push_back ((char) value);
        return text;
    }

    /** Four length bytes written out by hand, then the payload. */
    inline std::string framed (const std::string& payload)
    {
        const auto n = (uint32_t) payload.size();
        return bytes ({ (int) (n >> 24) & 0xff, (int) (n >> 16) & 0xff, (int) (n >> 8) & 0xff, (int) n & 0xff }) + payload;
    }

    inline bool sendText (int fd, const std::string& text)
    {
        size_t done = 0;
        while (done < text.size())
        {
            const auto count = ::send (fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            done += (size_t) count;
        }
        return true;
    }

    /** Everything that arrives until the other side closes or timeoutMs pass. */
    inline std::string receiveAll (int fd, int timeoutMs)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd entry { fd, POLLIN, 0 };
            if (::poll (&entry, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const auto count = ::recv (fd, buffer, sizeof (buffer), 0);
            if (count <= 0)
                break;
            text.append (buffer, (size_t) count);
        }
        return text;
    }

    /** Exactly size bytes within timeoutMs, or nothing. */
    inline std::optional<std::string> receiveExactly (int fd, size_t size, int timeoutMs)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (text.size() < size)
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            pollfd entry { fd, POLLIN, 0 };
            if (::poll (&entry, 1, 50) <= 0)
                continue;
            char buffer[65536];
            const auto count = ::recv (fd, buffer, std::min (sizeof (buffer), size - text.size()), 0);
            if (count <= 0)
                return std::nullopt;
            text.append (buffer, (size_t) count);
        }
        return text;
    }

    /** One frame's payload, read from its four length bytes. */
    inline std::optional<std::string> receiveFrame (int fd, int timeoutMs)
    {
        const auto header = receiveExactly (fd, 4, timeoutMs);
        if (! header)
            return std::nullopt;
        const auto* b = reinterpret_cast<const unsigned char*> (header->data());
        const size_t length = ((size_t) b[0] << 24) | ((size_t) b[1] << 16) | ((size_t) b[2] << 8) | b[3];
        return receiveExactly (fd, length, timeoutMs);
    }

    /** The raw text of a top-level member of a compact JSON object as the
        link writes it: a string's characters between its quotes (escapes left
        as they are), or a number's digits. Empty when the member is absent. */
    inline std::string memberText (const std::string& json, const std::string& key)
    {
        const auto at = json.find ("\"" + key + "\":");
        if (at == std::string::npos)
            return {};
        auto start = at + key.size() + 3;
        if (start < json.size() && json[start] == '"')
        {
            std::string text;
            for (auto i = start + 1; i < json.size() && json[i] != '"'; ++i)
            {
                if (json[i] == '\\' && i + 1 < json.size())
                    text.push_back (json[i++]);
                text.push_back (json[i]);
            }
            return text;
        }
        const auto end = json.find_first_of (",}", start);
        return json.substr (start, end - start);
    }

    inline sockaddr_in ipv4 (const std::string& address, int port)
    {
        sockaddr_in result {};
        result.sin_family = AF_INET;
        result.sin_port = htons ((uint16_t) port);
        ::inet_pton (AF_INET, address.c_str(), &result.sin_addr);
        return result;
    }

    /** A TCP connection to address:port made from the local address `from`
        (any 127.x address is this host on loopback); -1 when refused. */
    inline int connectTcp (const std::string& address, int port, const std::string& from = "127.0.0.1")
    {
        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto local = ipv4 (from, 0);
        const auto target = ipv4 (address, port);
        if (::bind (fd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) == 0
            && ::connect (fd, reinterpret_cast<const sockaddr*> (&target), sizeof (target)) == 0)
            return fd;
        ::close (fd);
        return -1;
    }

    /** A TCP listener of the test's own, closed at the end. */
    struct TcpListener
    {
        int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

        explicit TcpListener (int port, const std::string& address = "127.0.0.1")
        {
            const int on = 1;
            ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
            const auto local = ipv4 (address, port);
            if (::bind (fd, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0 || ::listen (fd, 16) != 0)
            {
                ::close (fd);
                fd = -1;
            }
        }

        ~TcpListener() { if (fd >= 0) ::close (fd); }
        TcpListener (const TcpListener&) = delete;
        TcpListener& operator= (const TcpListener&) = delete;

        /** The next connection within timeoutMs, or -1. */
        int accept (int timeoutMs) const
        {
            pollfd entry { fd, POLLIN, 0 };
            if (fd < 0 || ::poll (&entry, 1, timeoutMs) <= 0)
                return -1;
            return ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
        }
    };

    /** A connected pair of stream sockets, both closed at the end. */
    struct SocketPair
    {
        int near = -1;
        int far = -1;

        SocketPair()
        {
            int ends[2];
            if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0)
            {
                near = ends[0];
                far = ends[1];
            }
        }

        ~SocketPair()
        {
            closeNear();
            closeFar();
        }

        void closeNear() { if (near >= 0) ::close (near); near = -1; }
        void closeFar() { if (far >= 0) ::close (far); far = -1; }

        SocketPair (const SocketPair&) = delete;
        SocketPair& operator= (const SocketPair&) = delete;
    };
}
