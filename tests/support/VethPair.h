#pragma once

#include "support/NetworkNamespace.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tavro::test
{

// Moves the calling thread into a network namespace of its own and joins it
// to the namespace of another process (or of this process's main thread,
// given getpid()) with a veth pair: two hosts on one network. The pair is
// removed again with the object.
struct VethPair
{
    struct Ends
    {
        std::string ownInterface, otherInterface;
        std::string ownAddress, otherAddress;   // IPv4, on a /24
        bool routeMulticastOnOtherSide = false;  // the group's datagrams leave the other side by the pair
    };

    std::string error;
    bool inOwnNamespace = false;
    std::string ownInterface;

    VethPair (pid_t other, const Ends& ends) : ownInterface (ends.ownInterface)
    {
        if (! (inOwnNamespace = enterOwnNetworkNamespace (error)))
            return;

        const auto pid = std::to_string (other);
        const auto inOther = [&pid] (std::vector<std::string> command)
        {
            command.insert (command.begin(), { "nsenter", "-t", pid, "-n" });
            return runCommand (command);
        };

        if (! runCommand ({ "ip", "link", "add", ends.ownInterface, "type", "veth", "peer", "name", ends.otherInterface, "netns", pid })
            || ! runCommand ({ "ip", "addr", "add", ends.ownAddress + "/24", "dev", ends.ownInterface })
            || ! runCommand ({ "ip", "link", "set", ends.ownInterface, "up" })
            || ! inOther ({ "ip", "addr", "add", ends.otherAddress + "/24", "dev", ends.otherInterface })
            || ! inOther ({ "ip", "link", "set", ends.otherInterface, "up" })
            || (ends.routeMulticastOnOtherSide
                && ! inOther ({ "ip", "route", "replace", "224.0.0.0/4", "dev", ends.otherInterface, "src", ends.otherAddress })))
            error = "could not join the namespaces with a veth pair";
    }

    ~VethPair()
    {
        if (inOwnNamespace)
            (void) runCommand ({ "ip", "link", "del", ownInterface });
    }

    VethPair (const VethPair&) = delete;
    VethPair& operator= (const VethPair&) = delete;
};

} // namespace tavro::test
