// The real player's device link as another device on its network sees it:
// the player runs in a namespace of its own (PlayerProcess), an independent
// peer written here from the wire bytes runs in another, and a veth pair the
// test makes joins the two. Nothing is clicked or typed.

#include "PlayerProcess.h"
#include "support/LinkIdentity.h"
#include "support/NetworkNamespace.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

using namespace tavro::test;

namespace
{
const std::string peerAddress = "10.77.0.1";
const std::string playerAddress = "10.77.0.2";
const std::string storedName = "Kitchen Speaker \xce\xa9";

struct PeerView
{
    std::string error;
    std::string announcement;
    std::string reply;
};

std::string framedByHand (const std::string& payload)
{
    const auto n = (uint32_t) payload.size();
    std::string frame { (char) (n >> 24), (char) (n >> 16), (char) (n >> 8), (char) n };
    return frame + payload;
}

// Everything the peer does, on a thread that lives in a namespace of its own.
PeerView runPeer (pid_t player)
{
    PeerView view;

    if (! enterOwnNetworkNamespace (view.error))
        return view;

    const auto pid = std::to_string (player);
    const auto inPlayer = [&pid] (std::vector<std::string> command)
    {
        command.insert (command.begin(), { "nsenter", "-t", pid, "-n" });
        return runCommand (command);
    };

    if (! runCommand ({ "ip", "link", "add", "tavroPeer", "type", "veth", "peer", "name", "tavroPlayer", "netns", pid })
        || ! runCommand ({ "ip", "addr", "add", peerAddress + "/24", "dev", "tavroPeer" })
        || ! runCommand ({ "ip", "link", "set", "tavroPeer", "up" })
        || ! inPlayer ({ "ip", "addr", "add", playerAddress + "/24", "dev", "tavroPlayer" })
        || ! inPlayer ({ "ip", "link", "set", "tavroPlayer", "up" })
        || ! inPlayer ({ "ip", "route", "replace", "224.0.0.0/4", "dev", "tavroPlayer", "src", playerAddress }))
    {
        view.error = "could not join the namespaces with a veth pair";
        (void) runCommand ({ "ip", "link", "del", "tavroPeer" });
        return view;
    }

    // Hear the group on the veth side, as a phone on the same network would.
    const int udp = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt (udp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on));
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons (47753);
    ip_mreq membership {};
    ::inet_pton (AF_INET, "239.255.77.77", &membership.imr_multiaddr);
    ::inet_pton (AF_INET, peerAddress.c_str(), &membership.imr_interface);

    if (::bind (udp, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0
        || ::setsockopt (udp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof (membership)) != 0)
        view.error = "the peer cannot join the group";

    for (int waited = 0; view.error.empty() && view.announcement.empty() && waited < 30000; waited += 100)
    {
        pollfd entry { udp, POLLIN, 0 };
        if (::poll (&entry, 1, 100) <= 0)
            continue;

        char buffer[4096];
        sockaddr_in sender {};
        socklen_t length = sizeof (sender);
        const auto count = ::recvfrom (udp, buffer, sizeof (buffer), 0, reinterpret_cast<sockaddr*> (&sender), &length);
        char senderText[INET_ADDRSTRLEN] = {};
        ::inet_ntop (AF_INET, &sender.sin_addr, senderText, sizeof (senderText));

        if (count > 0 && senderText == playerAddress)
            view.announcement.assign (buffer, (size_t) count);
    }

    ::close (udp);

    // A frame from a device the player never paired with.
    const int tcp = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons (47754);
    ::inet_pton (AF_INET, playerAddress.c_str(), &target.sin_addr);

    if (view.error.empty() && ::connect (tcp, reinterpret_cast<sockaddr*> (&target), sizeof (target)) == 0)
    {
        const auto offer = framedByHand (R"({"msg":"offer","deviceId":"0000000000000000","transferId":"t","size":1,"sha256":"x","chunkSize":65536})");
        (void) ::send (tcp, offer.data(), offer.size(), MSG_NOSIGNAL);

        for (int waited = 0; waited < 20000; waited += 100)
        {
            pollfd entry { tcp, POLLIN, 0 };
            if (::poll (&entry, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const auto count = ::recv (tcp, buffer, sizeof (buffer), 0);
            if (count <= 0)
                break;
            view.reply.append (buffer, (size_t) count);
        }
    }

    ::close (tcp);
    (void) runCommand ({ "ip", "link", "del", "tavroPeer" });
    return view;
}
} // namespace

TEST (PlayerLink, APeerOnTheNetworkHearsThePlayerAndIsDeclinedUntilPaired)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display to open the window on";

    ASSERT_TRUE (playerBinary().existsAsFile()) << "the player is not built";
    juce::TemporaryFile scratch;
    const auto home = scratch.getFile();
    ASSERT_TRUE (home.createDirectory());

    // The profile holds the tests' identity under a name of its own.
    const auto folder = playerDataFolder (home);
    ASSERT_TRUE (folder.createDirectory());
    const auto databasePath = folder.getChildFile ("tavro-library.db").getFullPathName().toStdString();
    ASSERT_TRUE (seedNewProfileDatabase (databasePath));
    {
        tavro::app::Database database;
        ASSERT_TRUE (database.open (databasePath));
        tavro::app::SettingsStore settings (database);
        ASSERT_TRUE (settings.set ("link.deviceName", storedName));
    }

    PlayerProcess player (home, { "--silent" });
    ASSERT_TRUE (player.started());

    // Once the player listens for later launches it is running in its own namespace.
    const auto socket = folder.getChildFile ("tavro.sock");
    for (int i = 0; i < 600 && ! socket.exists(); ++i)
        juce::Thread::sleep (50);
    ASSERT_TRUE (socket.exists()) << player.wait (100).errorOutput;

    PeerView view;
    std::thread peer ([&] { view = runPeer (player.processId()); });
    peer.join();
    ASSERT_EQ (view.error, "");

    EXPECT_EQ (view.announcement, std::string (R"({"msg":"announce","v":1,"id":")") + LinkIdentityFixture::deviceId
                                      + R"(","name":")" + storedName + R"(","type":"windows","caps":"receive","port":47754})");
    EXPECT_EQ (view.reply, framedByHand (R"({"msg":"decline","reason":"not_paired"})"));

    player.signal (SIGTERM);
    const auto run = player.wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
    home.deleteRecursively();
}
