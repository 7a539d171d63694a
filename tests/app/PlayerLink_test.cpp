// The real player's device link as another device on its network sees it:
// the player runs in a namespace of its own (PlayerProcess), an independent
// peer written here from the wire bytes runs in another, and a veth pair the
// test makes joins the two.

#include "PlayerProcess.h"
#include "ToneFile.h"
#include "core/infra/Database.h"
#include "ui/MainComponent.h"
#include "ui/library/TrackListModel.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "core/link/DeviceStore.h"
#include "link/PeerSocket.h"
#include "support/FixtureFiles.h"
#include "support/HelpMenu.h"
#include "support/LinkIdentity.h"
#include "support/NetworkNamespace.h"
#include "support/ScratchFolder.h"
#include "support/VethPair.h"
#include "support/XDisplay.h"
#include "ui/PopupMenus.h"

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

// The peer's namespace, joined to the player's by a veth pair.
struct PeerNetwork : VethPair
{
    explicit PeerNetwork (pid_t player)
        : VethPair (player, { "tavroPeer", "tavroPlayer", peerAddress, playerAddress, true })
    {
    }
};

// Everything the peer does, on a thread that lives in a namespace of its own.
PeerView runPeer (pid_t player)
{
    PeerView view;
    PeerNetwork link (player);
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

// A new profile under home holding the tests' identity and the peer, paired:
// its database's path, empty when it cannot be made.
std::string profileWithPairedPeer (const juce::File& home)
{
    const auto path = seededProfileDatabase (home);
    tavro::app::Database database;
    if (path.empty() || ! database.open (path))
        return {};
    tavro::app::DeviceRecord peer;
    peer.id = pairedPeerId;
    peer.name = "Test Phone";
    peer.publicKey = "10001,abcdef";
    return tavro::app::DeviceStore (database).upsertDevice (peer) ? path : std::string();
}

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
    ASSERT_FALSE (profileWithPairedPeer (home.folder).empty());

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
        PeerNetwork link (player.processId());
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

namespace
{
// A receiver that takes the player's offer and then reads so slowly that the
// send never ends while the test looks: 16 KiB every 2 s, until released.
struct HoldingReceiver
{
    std::string error;
    std::string offer;
    std::atomic<bool> holding { false };    // the offer is accepted and the bytes trickle
    std::atomic<bool> released { false };
    std::atomic<bool> senderClosed { false };
    std::atomic<int> announcements { 0 };

    void run (pid_t player)
    {
        PeerNetwork link (player);
        error = link.error;
        TcpListener listener (47754, peerAddress);
        if (error.empty() && listener.fd < 0)
            error = "the receiver cannot listen";

        // Announced straight to the player's discovery port: it learns where the
        // paired device is, as from the group.
        const int udp = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const auto target = ipv4 (playerAddress, 47753);
        const std::string announcement = R"({"msg":"announce","v":1,"id":")" + pairedPeerId
                                       + R"(","name":"Test Phone","type":"android","caps":"receive","port":47754})";
        int fd = -1;
        for (int waited = 0; error.empty() && fd < 0 && ! released && waited < 180000; waited += 200)
        {
            if (::sendto (udp, announcement.data(), announcement.size(), 0, reinterpret_cast<const sockaddr*> (&target), sizeof (target)) > 0)
                ++announcements;
            fd = listener.accept (200);
        }
        ::close (udp);

        if (fd >= 0)
        {
            if (const auto frame = receiveFrame (fd, 20000))
            {
                offer = *frame;
                (void) sendText (fd, framed (R"({"msg":"accept","transferId":")" + memberText (*frame, "transferId") + R"(","resumeOffset":0})"));
                holding = true;
            }

            while (holding && ! released)
            {
                if (! receiveExactly (fd, 16384, 20000))
                    senderClosed = true;
                for (int waited = 0; ! released && waited < 2000; waited += 50)
                    juce::Thread::sleep (50);
                if (senderClosed)
                    break;
            }
            ::close (fd);
        }
    }
};

// A window of the process other than the main one and those given, once one shows.
unsigned long waitForNewWindow (const XDisplay& display, pid_t pid, std::vector<unsigned long> known)
{
    unsigned long found = 0;
    waitUntil ([&] {
        for (const auto candidate : display.visibleWindows (pid))
            if (std::find (known.begin(), known.end(), candidate) == known.end())
                found = candidate;
        return found != 0;
    }, 30000);
    return found;
}
} // namespace

TEST (PlayerLink, TheWindowKeepsAnsweringWhileAReceiverHoldsATrackSentFromTheMenu)
{
    XDisplay display;
    ASSERT_TRUE (display.started());
    ASSERT_TRUE (playerBinary().existsAsFile()) << "the player is not built";
    ScratchFolder home;
    const auto music = home.folder.getChildFile ("music");
    writeTone (music.getChildFile ("Held.wav"), 60.0, 440.0);

    ASSERT_FALSE (profileWithPairedPeer (home.folder).empty());

    // The library holds the track before the window opens on the list.
    const std::map<std::string, std::string> onDisplay { { "DISPLAY", display.name() } };
    {
        PlayerProcess scan (home.folder, { "--silent", "--add-folder=" + music.getFullPathName() }, onDisplay);
        ASSERT_TRUE (scan.started());
        const auto log = playerDataFolder (home.folder).getChildFile ("logs/tavro.log");
        ASSERT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains ("scan finished: 1 files seen, 1 added"); }, 60000))
            << scan.outputSoFar();
        scan.signal (SIGTERM);
        ASSERT_EQ (scan.wait().exitCode, 0);
    }

    PlayerProcess player (home.folder, { "--silent", "--view=tracks" }, onDisplay);
    ASSERT_TRUE (player.started());
    const auto shown = display.waitForFocusedWindow (player.processId());
    ASSERT_TRUE (shown.has_value()) << player.outputSoFar();

    HoldingReceiver receiver;
    std::thread peer ([&] { receiver.run (player.processId()); });

    // The one row's menu, then "Send to Device...", then the paired device.
    const auto content = tavro::app::ui::MainComponent::layoutFor ({ 0, 0, shown->geometry.width, shown->geometry.height },
                                                                   tavro::app::ui::MainComponent::View::Tracks).content;
    const auto table = tavro::app::ui::layoutTrackList (content.getWidth(), content.getHeight(), false).table + content.getPosition();
    const auto row = shown->geometry.toScreen ({ table.getX() + 300, table.getY() + tavro::app::ui::TrackListLayout::tableHeaderHeight
                                                                       + tavro::app::ui::TrackListLayout::rowHeight / 2 });
    // Each menu's item is chosen as a person chooses it: the pointer rests on it until it shows
    // as hovered, and the click is sent again while the menu stays open. On a loaded machine a
    // click sent before the menu has seen the pointer over the item is taken by no item.
    const auto rowItems = tavro::app::ui::buildTrackListMenu (false, true);
    int sendPosition = 0;
    for (juce::PopupMenu::MenuItemIterator item (rowItems); item.next() && item.getItem().text != "Send to Device...";)
        ++sendPosition;
    juce::PopupMenu deviceItems;
    deviceItems.addItem (1, "Test Phone");

    bool sent = false;
    for (int attempt = 0; attempt < 4 && ! sent; ++attempt)
    {
        // A menu left open by an attempt that missed goes first.
        if (display.visibleWindows (player.processId()).size() > 1
            || (attempt > 0 && waitForMenuInWindow (display, shown->geometry, deviceItems, "link-send-device-menu-left.png", 1000)))
        {
            (void) display.click (shown->geometry.toScreen (content.getPosition() + juce::Point<int> (40, 60)));
            waitUntil ([&] { return display.visibleWindows (player.processId()).size() == 1; }, 5000);
        }

        // A send before the player heard the receiver finds no address: another attempt goes later.
        if (! waitUntil ([&] { return receiver.announcements > 5 * (attempt + 1) || ! receiver.error.empty(); }, 60000)
            || ! display.capture (keptScreenshot ("link-send-tracks.png")) || ! display.click (row, 3))
            continue;
        const auto rowMenu = waitForNewWindow (display, player.processId(), { shown->id });
        std::optional<WindowGeometry> rowMenuAt;
        if (rowMenu == 0 || ! waitUntil ([&] { return (rowMenuAt = display.geometry (rowMenu)).has_value(); })
            || ! chooseMenuItem (display, player.processId(), rowMenu, *rowMenuAt, sendPosition, rowItems, "link-send-row-menu.png"))
            continue;
        // The device menu opens inside the main window.
        if (! chooseFromMenuInWindow (display, shown->geometry, 0, deviceItems, "link-send-device-menu.png"))
            continue;
        sent = waitUntil ([&] { return receiver.holding.load() || ! receiver.error.empty(); }, 20000);
    }

    // While the receiver holds the send, a real click opens the Help menu.
    unsigned long helpMenu = 0;
    bool heldMeanwhile = false;
    if (sent && receiver.error.empty())
    {
        EXPECT_TRUE (display.click (helpMenuItemOnScreen (shown->geometry)));
        helpMenu = waitForOtherWindow (display, player.processId(), shown->id, 20000);
        heldMeanwhile = receiver.holding && ! receiver.senderClosed;
        EXPECT_TRUE (display.capture (keptScreenshot ("link-send-held-help-menu.png")));
    }

    receiver.released = true;
    peer.join();
    ASSERT_EQ (receiver.error, "");
    ASSERT_TRUE (sent) << "the track was never offered to the receiver";
    EXPECT_NE (receiver.offer.find (R"("deviceId":")" + std::string (LinkIdentityFixture::deviceId) + "\""), std::string::npos) << receiver.offer;
    EXPECT_NE (helpMenu, 0u) << "the Help menu did not open while the receiver held the send";
    EXPECT_TRUE (heldMeanwhile) << "the send ended before the menu was seen";

    player.signal (SIGTERM);
    const auto run = player.wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
}

namespace
{
const std::string otherHostAddress = "10.77.0.3";

struct HostileHostView
{
    std::string error;
    std::vector<int64_t> announcedAtMs;
    int64_t offerAnsweredAfterBurstMs = -1;
    std::string offerReply;
    int64_t helloAnsweredMs = -1;
    std::string helloReply;
    int64_t trickleClosedAfterMs = -1;
};

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// True once the player has closed the connection (read side).
bool closedByPlayer (int fd, int waitMs)
{
    char byte = 0;
    pollfd entry { fd, POLLIN, 0 };
    return ::poll (&entry, 1, waitMs) > 0 && ::recv (fd, &byte, 1, MSG_DONTWAIT) <= 0;
}
} // namespace

TEST (PlayerLink, OneHostsBurstSilenceAndTrickledOfferNeitherHoldTheLinkNorKeepAnotherHostWaiting)
{
    XDisplay display;
    ASSERT_TRUE (display.started());
    ASSERT_TRUE (playerBinary().existsAsFile()) << "the player is not built";
    ScratchFolder home;
    ASSERT_FALSE (profileWithPairedPeer (home.folder).empty());

    PlayerProcess player (home.folder, { "--silent" }, { { "DISPLAY", display.name() } });
    ASSERT_TRUE (player.started());
    ASSERT_TRUE (display.waitForFocusedWindow (player.processId()).has_value()) << player.outputSoFar();

    const auto bytes = std::string (70000, 'f');
    const auto digest = juce::SHA256 (bytes.data(), bytes.size()).toHexString().toStdString();

    HostileHostView view;
    std::thread peer ([&]
    {
        PeerNetwork link (player.processId());
        view.error = link.error;
        if (view.error.empty() && ! runCommand ({ "ip", "addr", "add", otherHostAddress + "/24", "dev", "tavroPeer" }))
            view.error = "could not give the peer's side a second address";
        if (! view.error.empty())
            return;

        // The player's announcements, timed, for the whole run.
        std::atomic<bool> hearing { true };
        std::thread hear ([&]
        {
            const int udp = joinMulticastGroup ("239.255.77.77", 47753, peerAddress);
            while (hearing && udp >= 0)
            {
                pollfd entry { udp, POLLIN, 0 };
                char buffer[4096];
                if (::poll (&entry, 1, 50) > 0 && ::recv (udp, buffer, sizeof (buffer), 0) > 0)
                    view.announcedAtMs.push_back (nowMs());
            }
            ::close (udp);
        });

        // The hostile host (peerAddress) offers a file under the paired id
        // and sends a byte every 25 s: each byte comes before any idle limit.
        const int trickle = connectToPlayer();
        std::atomic<int64_t> acceptedAtMs { -1 };
        std::thread trickling;
        if (trickle >= 0 && sendText (trickle, offer ("trickled", 4000000, std::string (64, '0'))) && receiveFrame (trickle, 20000))
        {
            acceptedAtMs = nowMs();
            trickling = std::thread ([&]
            {
                for (int64_t waited = 0; waited < 120000; waited += 500)
                {
                    if (closedByPlayer (trickle, 500))
                    {
                        view.trickleClosedAfterMs = nowMs() - acceptedAtMs;
                        return;
                    }
                    if (waited % 25000 == 24500)
                        (void) sendText (trickle, "t");
                }
            });
        }

        // Eight silent connections, held; then 2,000 opened and dropped.
        std::vector<int> silent;
        for (int i = 0; i < 8; ++i)
            silent.push_back (connectTcp (playerAddress, 47754, peerAddress));
        for (int i = 0; i < 2000; ++i)
            ::close (connectTcp (playerAddress, 47754, peerAddress));

        // The paired device on the other host offers a file, then another
        // device says hello.
        auto start = nowMs();
        if (const int fd = connectTcp (playerAddress, 47754, otherHostAddress); fd >= 0)
        {
            (void) sendText (fd, offer ("honest", bytes.size(), digest) + bytes);
            view.offerReply = receiveAll (fd, 60000);
            view.offerAnsweredAfterBurstMs = nowMs() - start;
            ::close (fd);
        }

        start = nowMs();
        if (const int fd = connectTcp (playerAddress, 47754, otherHostAddress); fd >= 0)
        {
            (void) sendText (fd, framed (R"({"msg":"hello","v":1,"id":"9d9d9d9d9d9d9d9d","name":"Other Phone","type":"android","publicKey":"10001,abcdef"})"));
            if (const auto reply = receiveFrame (fd, 60000))
                view.helloReply = *reply;
            view.helloAnsweredMs = nowMs() - start;
            ::close (fd);
        }

        if (trickling.joinable())
            trickling.join();
        for (const int fd : silent)
            ::close (fd);
        ::close (trickle);
        hearing = false;
        hear.join();
    });
    peer.join();
    ASSERT_EQ (view.error, "");

    ::testing::Test::RecordProperty ("offerAnsweredAfterBurstMs", std::to_string (view.offerAnsweredAfterBurstMs));
    ::testing::Test::RecordProperty ("helloAnsweredMs", std::to_string (view.helloAnsweredMs));
    ::testing::Test::RecordProperty ("trickleClosedAfterMs", std::to_string (view.trickleClosedAfterMs));

    const auto accept = [] (const std::string& id) { return framed (R"({"msg":"accept","transferId":")" + id + R"(","resumeOffset":0})"); };
    EXPECT_EQ (view.offerReply, accept ("honest") + framed (R"({"transferId":"honest","deviceId":")" + pairedPeerId + R"(","msg":"complete"})"));
    EXPECT_LT (view.offerAnsweredAfterBurstMs, 20000);
    EXPECT_EQ (memberText (view.helloReply, "msg"), "hello-ack");
    EXPECT_LT (view.helloAnsweredMs, 8000);

    // The trickle ends once it falls under the rate floor, 30 s after the accept.
    EXPECT_GE (view.trickleClosedAfterMs, 25000);
    EXPECT_LT (view.trickleClosedAfterMs, 60000);

    ASSERT_GE (view.announcedAtMs.size(), 2u);
    int64_t longestGap = 0;
    for (size_t i = 1; i < view.announcedAtMs.size(); ++i)
        longestGap = std::max (longestGap, view.announcedAtMs[i] - view.announcedAtMs[i - 1]);
    EXPECT_LT (longestGap, 8000) << "announcements keep their 2 s period";

    player.signal (SIGTERM);
    const auto run = player.wait();
    EXPECT_EQ (run.exitCode, 0) << run.errorOutput;
}
