#pragma once

// The far side of a link connection, written from the wire bytes with POSIX
// sockets: nothing of the link's own codec is used, so a test that passes
// shows the bytes a peer of another make would see.

#include <chrono>
#include <cstdint>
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
