#pragma once

#include "support/ChildProgram.h"

#include <arpa/inet.h>
#include <iostream>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tavro::test
{
    /** Runs a command (found on PATH) and waits for it, at most timeoutMs; true when it
        exits with 0. Why it did not goes to standard error (the benchmarks use this too,
        outside any test). */
    inline bool runCommand (const std::vector<std::string>& arguments, int timeoutMs = 30000)
    {
        const auto run = runChildProgram (arguments, { timeoutMs, {}, true });
        if (! run.succeeded())
            std::cerr << (run.failure.empty() ? "`" + commandText (arguments) + "` exited with " + std::to_string (run.exitCode)
                                              : run.failure)
                      << (run.text.empty() ? "" : ": " + run.text) << "\n";
        return run.succeeded();
    }

    /** A UDP socket of the calling thread's namespace, bound to the port on every address
        (address reuse on, as the link's own socket has it) and joined to the multicast
        group on the interface with that address; -1 when a step fails. The caller closes it. */
    inline int joinMulticastGroup (const std::string& group, int port, const std::string& interfaceAddress)
    {
        const int udp = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt (udp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_port = htons ((uint16_t) port);
        ip_mreq membership {};
        ::inet_pton (AF_INET, group.c_str(), &membership.imr_multiaddr);
        ::inet_pton (AF_INET, interfaceAddress.c_str(), &membership.imr_interface);

        if (udp < 0 || ::bind (udp, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0
            || ::setsockopt (udp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof (membership)) != 0)
        {
            if (udp >= 0)
                ::close (udp);
            return -1;
        }

        return udp;
    }

    /** Moves the calling thread into a new network namespace whose only
        interface is loopback, up, with multicast routed on it (as
        scripts/isolated.sh makes one). Threads and processes it starts
        afterwards live there too; other threads stay where they were.

        A test that builds the real link service calls this first: suites run
        side by side, and two services in one namespace would share ports and
        hear each other. False, with the reason, when no namespace can be made:
        such a test must fail rather than use a shared network. */
    inline bool enterOwnNetworkNamespace (std::string& error)
    {
        if (::unshare (CLONE_NEWNET) != 0)
        {
            error = "cannot make a network namespace (run the tests inside scripts/isolated.sh)";
            return false;
        }

        if (! runCommand ({ "ip", "link", "set", "lo", "up" })
            || ! runCommand ({ "ip", "route", "add", "224.0.0.0/4", "dev", "lo", "src", "127.0.0.1" }))
        {
            error = "cannot bring loopback up with a multicast route in the new namespace";
            return false;
        }

        return true;
    }
}
