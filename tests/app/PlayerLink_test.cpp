// The real player's device link as another device on its network sees it:
// the player runs in a namespace of its own (PlayerProcess), an independent
// peer written here from the wire bytes runs in another, and a veth pair the
// test makes joins the two.

#include "PlayerProcess.h"
#include "core/link/DeviceStore.h"
#include "link/PeerSocket.h"
#include "support/FixtureFiles.h"
#include "support/HelpMenu.h"
#include "support/LinkIdentity.h"
#include "support/NetworkNamespace.h"
#include "support/ScratchFolder.h"
#include "support/XDisplay.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <arpa/inet.h>
#include <atomic>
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

// The database of a new profile under home, holding the tests' identity;
// empty when it cannot be made.
std::string seededProfileDatabase (const juce::File& home)
{
    const auto folder = playerDataFolder (home);
    const auto path = folder.getChildFile ("tavro-library.db").getFullPathName().toStdString();
    return folder.createDirectory().wasOk() && seedNewProfileDatabase (path) ? path : std::string();
}

// Moves the calling thread into a namespace of its own and joins it to the
// player's with a veth pair, removed again with the object.
struct VethPair
{
    std::string error;
    bool inOwnNamespace = false;

    explicit VethPair (pid_t player)
    {
        if (! (inOwnNamespace = enterOwnNetworkNamespace (error)))
            return;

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
            error = "could not join the namespaces with a veth pair";
    }

    ~VethPair()
    {
        if (inOwnNamespace)
            (void) runCommand ({ "ip", "link", "del", "tavroPeer" });
    }

    VethPair (const VethPair&) = delete;
    VethPair& operator= (const VethPair&) = delete;
};

// Everything the peer does, on a thread that lives in a namespace of its own.
PeerView runPeer (pid_t player)
{
    PeerView view;
    VethPair link (player);
    view.error = link.error;

    if (! view.error.empty())
        return view;

    // Hear the group on the veth side, as a phone on the same network would.
    const int udp = joinMulticastGroup ("239.255.77.77", 47753, peerAddress);
    if (udp < 0)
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
        const auto offer = framed (R"({"msg":"offer","deviceId":"0000000000000000","transferId":"t","size":1,"sha256":"x","chunkSize":65536})");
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
    const auto databasePath = seededProfileDatabase (home);
    ASSERT_FALSE (databasePath.empty());
    const auto folder = playerDataFolder (home);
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
    EXPECT_EQ (view.reply, framed (R"({"msg":"decline","reason":"not_paired"})"));

    player.signal (SIGTERM);
    const auto run = player.wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
    home.deleteRecursively();
}

namespace
{
const std::string pairedPeerId = "9e9e9e9e9e9e9e9e";

// A connection from the peer to the player's service port; -1 when none
// comes within a few seconds.
int connectToPlayer()
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (const int fd = connectTcp (playerAddress, 47754, peerAddress); fd >= 0)
            return fd;
        juce::Thread::sleep (50);
    }
    return -1;
}

// Sends the bytes on a new connection; everything the player answers until it closes.
std::string exchange (const std::string& sent)
{
    const int fd = connectToPlayer();
    if (fd < 0)
        return "no connection";
    (void) sendText (fd, sent);
    const auto reply = receiveAll (fd, 20000);
    ::close (fd);
    return reply;
}

std::string offer (const std::string& transferId, size_t size, const std::string& sha256)
{
    return framed (R"({"msg":"offer","deviceId":")" + pairedPeerId + R"(","transferId":")" + transferId
                   + R"(","manifest":"{}","size":)" + std::to_string (size) + R"(,"sha256":")" + sha256 + R"(","chunkSize":65536})");
}

struct PairedPeerView
{
    std::string error;
    std::string helloReply;
    std::string rightDigestReply;
    std::string wrongDigestReply;
    std::string stalledReply;
    bool stalledStillOpen = false;
};
} // namespace

TEST (PlayerLink, APeerGetsTheStoredKeyAndItsOffersAreCheckedWhileAStalledOneLeavesTheWindowAnswering)
{
    XDisplay display;
    ASSERT_TRUE (display.started());
    ASSERT_TRUE (playerBinary().existsAsFile()) << "the player is not built";
    ScratchFolder home;

    // The profile holds the tests' identity and the peer, paired.
    const auto databasePath = seededProfileDatabase (home.folder);
    ASSERT_FALSE (databasePath.empty());
    {
        tavro::app::Database database;
        ASSERT_TRUE (database.open (databasePath));
        tavro::app::DeviceStore devices (database);
        tavro::app::DeviceRecord peer;
        peer.id = pairedPeerId;
        peer.name = "Test Phone";
        peer.publicKey = "10001,abcdef";
        ASSERT_TRUE (devices.upsertDevice (peer));
    }

    PlayerProcess player (home.folder, { "--silent" }, { { "DISPLAY", display.name() } });
    ASSERT_TRUE (player.started());
    const auto shown = display.waitForFocusedWindow (player.processId());
    ASSERT_TRUE (shown.has_value()) << player.outputSoFar();

    const auto audio = fixture ("tagged.flac");
    juce::MemoryBlock bytesBlock;
    ASSERT_TRUE (audio.loadFileAsData (bytesBlock));
    const std::string bytes (static_cast<const char*> (bytesBlock.getData()), bytesBlock.getSize());
    const auto digest = juce::SHA256 (bytesBlock).toHexString().toStdString();

    PairedPeerView view;
    std::atomic<bool> stalled { false };
    std::atomic<bool> released { false };

    std::thread peer ([&]
    {
        VethPair link (player.processId());
        view.error = link.error;
        if (! view.error.empty())
        {
            stalled = true;
            return;
        }

        view.helloReply = exchange (framed (R"({"msg":"hello","v":1,"id":"9f9f9f9f9f9f9f9f","name":"Peer Phone","type":"android","publicKey":"10001,abcdef"})"));
        view.rightDigestReply = exchange (offer ("right", bytes.size(), digest) + bytes);
        view.wrongDigestReply = exchange (offer ("wrong", bytes.size(), std::string (64, '0')) + bytes);

        // Half the file, then nothing: the player's network thread waits for the rest.
        const int fd = connectToPlayer();
        if (fd >= 0 && sendText (fd, offer ("stalled", bytes.size(), digest) + bytes.substr (0, bytes.size() / 2)))
            if (const auto accept = receiveFrame (fd, 20000))
                view.stalledReply = framed (*accept);

        stalled = true;
        for (int waited = 0; ! released && waited < 60000; waited += 50)
            juce::Thread::sleep (50);

        // Still held: no byte and no close has come from the player.
        pollfd entry { fd, POLLIN, 0 };
        view.stalledStillOpen = fd >= 0 && ::poll (&entry, 1, 0) == 0;
        ::close (fd);
    });

    ASSERT_TRUE (waitUntil ([&] { return stalled.load(); }, 120000));

    // While the transfer is held, a real click opens the Help menu.
    unsigned long menu = 0;
    if (view.error.empty())
    {
        EXPECT_TRUE (display.click (helpMenuItemOnScreen (shown->geometry)));
        menu = waitForOtherWindow (display, player.processId(), shown->id);
        EXPECT_TRUE (display.capture (keptScreenshot ("link-transfer-held-help-menu.png")));
    }

    released = true;
    peer.join();
    ASSERT_EQ (view.error, "");
    EXPECT_NE (menu, 0u) << "the Help menu did not open while a transfer was held";

    EXPECT_EQ (view.helloReply, framed (std::string (R"({"msg":"hello-ack","publicKey":")") + LinkIdentityFixture::publicKey
                                        + R"(","name":"Test Player","type":"windows"})"));
    const auto accept = [] (const std::string& id) { return framed (R"({"msg":"accept","transferId":")" + id + R"(","resumeOffset":0})"); };
    EXPECT_EQ (view.rightDigestReply, accept ("right") + framed (R"({"transferId":"right","deviceId":")" + pairedPeerId + R"(","msg":"complete"})"));
    EXPECT_EQ (view.wrongDigestReply, accept ("wrong") + framed (R"({"transferId":"wrong","deviceId":")" + pairedPeerId
                                                                 + R"(","msg":"failed","reason":"hash_mismatch"})"));
    EXPECT_EQ (view.stalledReply, accept ("stalled"));
    EXPECT_TRUE (view.stalledStillOpen);

    player.signal (SIGTERM);
    const auto run = player.wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
}
