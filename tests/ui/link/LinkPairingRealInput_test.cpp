// Two real players pair as two people would pair them: each on an X server of its own and
// in a network namespace of its own, the two namespaces joined by a veth pair the test
// makes. One clicks the other in Nearby Devices, both pages show the same code, both click
// Confirm Pairing, and each then lists the other under Paired Devices.

#include "ui/chrome/WindowLayout.h"
#include "ui/link/LinkPageModel.h"

#include "core/infra/Database.h"
#include "core/infra/SettingsStore.h"
#include "support/LinkIdentity.h"
#include "support/NetworkNamespace.h"
#include "support/VethPair.h"
#include "link/PeerSocket.h"
#include "ui/RealPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using namespace tavro::test;

namespace
{
const std::string firstAddress = "10.78.0.1";
const std::string secondAddress = "10.78.0.2";

// A socket in the namespace of the process, joined to the discovery group on the
// interface with the address. The player joined the group when it started, on loopback,
// before the veth pair existed; while this membership holds, the interface takes the
// group's datagrams, and the player's socket (bound to any address) receives them too.
int joinDiscoveryGroupIn (pid_t process, const std::string& interfaceAddress)
{
    int joined = -1;

    std::thread inNamespace ([&] {
        const auto path = "/proc/" + std::to_string (process) + "/ns/net";
        const int ns = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || ::setns (ns, CLONE_NEWNET) != 0)
        {
            if (ns >= 0)
                ::close (ns);
            return;
        }
        ::close (ns);

        joined = joinMulticastGroup ("239.255.77.77", 47753, interfaceAddress);
    });
    inNamespace.join();
    return joined;
}

// The two players' namespaces joined by a veth pair, each end with its address and the
// multicast route, as two machines on one network.
struct JoinedPlayers
{
    std::string error;
    pid_t first = -1;
    std::vector<int> memberships;

    JoinedPlayers (pid_t firstPlayer, pid_t secondPlayer) : first (firstPlayer)
    {
        const auto one = std::to_string (firstPlayer);
        const auto two = std::to_string (secondPlayer);
        const auto in = [] (const std::string& pid, std::vector<std::string> command)
        {
            command.insert (command.begin(), { "nsenter", "-t", pid, "-n" });
            return runCommand (command);
        };

        if (! runCommand ({ "ip", "link", "add", "tavroPairA", "netns", one, "type", "veth", "peer", "name", "tavroPairB", "netns", two })
            || ! in (one, { "ip", "addr", "add", firstAddress + "/24", "dev", "tavroPairA" })
            || ! in (one, { "ip", "link", "set", "tavroPairA", "up" })
            || ! in (one, { "ip", "route", "replace", "224.0.0.0/4", "dev", "tavroPairA", "src", firstAddress })
            || ! in (two, { "ip", "addr", "add", secondAddress + "/24", "dev", "tavroPairB" })
            || ! in (two, { "ip", "link", "set", "tavroPairB", "up" })
            || ! in (two, { "ip", "route", "replace", "224.0.0.0/4", "dev", "tavroPairB", "src", secondAddress }))
        {
            error = "could not join the players' namespaces with a veth pair";
            return;
        }

        for (const auto& [pid, address] : { std::pair { firstPlayer, firstAddress }, std::pair { secondPlayer, secondAddress } })
        {
            const int socket = joinDiscoveryGroupIn (pid, address);
            if (socket < 0)
                error = "could not join the discovery group on the veth pair";
            else
                memberships.push_back (socket);
        }
    }

    ~JoinedPlayers()
    {
        for (const int socket : memberships)
            ::close (socket);
        (void) runCommand ({ "nsenter", "-t", std::to_string (first), "-n", "ip", "link", "del", "tavroPairA" });
    }

    JoinedPlayers (const JoinedPlayers&) = delete;
    JoinedPlayers& operator= (const JoinedPlayers&) = delete;
};

std::string setting (const RealPlayer& player, const std::string& key)
{
    Database database;
    if (! database.open (player.databaseFile().getFullPathName().toStdString()))
        return {};
    return SettingsStore (database).getString (key, "");
}

// The ids of the devices the player has paired with and not revoked.
std::vector<std::string> pairedIds (const RealPlayer& player)
{
    std::vector<std::string> ids;
    Database database;
    if (! database.open (player.databaseFile().getFullPathName().toStdString()))
        return ids;
    auto query = database.prepare ("SELECT id FROM devices WHERE paired_at IS NOT NULL AND revoked_at IS NULL");
    while (query.step())
        ids.push_back (query.columnText (0));
    return ids;
}

bool sameImage (const juce::Image& a, juce::Rectangle<int> areaA, const juce::Image& b, juce::Rectangle<int> areaB)
{
    if (areaA.getWidth() != areaB.getWidth() || areaA.getHeight() != areaB.getHeight())
        return false;
    for (int y = 0; y < areaA.getHeight(); ++y)
        for (int x = 0; x < areaA.getWidth(); ++x)
            if (a.getPixelAt (areaA.getX() + x, areaA.getY() + y) != b.getPixelAt (areaB.getX() + x, areaB.getY() + y))
                return false;
    return true;
}
} // namespace

TEST (LinkPairingRealInput, twoPlayersPairByTheCodeBothScreensShow)
{
    // The first player has the tests' identity, the second makes one of its own.
    RealPlayer first, second;
    ASSERT_TRUE (first.start ({ "--view=tavro-link" }, false)) << first.error;
    ASSERT_TRUE (second.start ({ "--view=tavro-link" }, false, ProfileSeed::none)) << second.error;
    const std::string firstId = LinkIdentityFixture::deviceId;
    const auto secondId = setting (second, "link.deviceId");
    ASSERT_EQ (secondId.size(), 16u);
    ASSERT_NE (secondId, firstId);

    JoinedPlayers network (first.player->processId(), second.player->processId());
    ASSERT_TRUE (network.error.empty()) << network.error;

    // Both windows are 1440 x 900: one layout serves both, whatever each has discovered
    // (Nearby Devices keeps one row's height for none or one device).
    const auto page = layoutWindow (first.bounds(), false).content;
    ASSERT_EQ (second.bounds(), first.bounds());
    const auto searching = layoutLinkPage (page.getWidth(), page.getHeight(), { false, 1, 0, 0 });
    const auto pairing = layoutLinkPage (page.getWidth(), page.getHeight(), { true, 1, 0, 0 });
    const auto on = [&] (const RealPlayer& player, juce::Rectangle<int> inPage) { return player.screen (inPage + page.getPosition()); };

    // The second player appears under Nearby Devices on the first: its row says "Pair".
    const auto nearbyRow = on (first, searching.nearbyRows[0]);
    ASSERT_TRUE (first.display.waitForCapture (keptScreenshot ("pairing-nearby-1440x900.png"), [&] (const juce::Image& image) {
        return countPixels (image, nearbyRow.withTrimmedLeft (nearbyRow.getWidth() - 120), isGoldish) > 10;
    }, 60000).isValid()) << "the first player never heard the second";

    ASSERT_TRUE (first.display.click (nearbyRow.getCentre()));

    // Both pages show a code, and it is the same one.
    const auto codeBox = layoutPairingCard (pairing.pairingCard).code;
    const auto drawn = [] (const juce::Image& image, juce::Rectangle<int> box)
    {
        return countPixels (image, box, [] (juce::Colour c) { return c.getBrightness() > 0.8f; }) > 30;
    };
    // A short name draws few pixels.
    const auto written = [] (const juce::Image& image, juce::Rectangle<int> box)
    {
        return countPixels (image, box, [] (juce::Colour c) { return c.getBrightness() > 0.8f; }) > 5;
    };
    const auto firstCode = first.display.waitForCapture (keptScreenshot ("pairing-code-first.png"), [&] (const juce::Image& image) {
        return drawn (image, on (first, codeBox));
    }, 60000);
    const auto secondCode = second.display.waitForCapture (keptScreenshot ("pairing-code-second.png"), [&] (const juce::Image& image) {
        return drawn (image, on (second, codeBox));
    }, 60000);
    ASSERT_TRUE (firstCode.isValid() && secondCode.isValid()) << "a page shows no code";
    EXPECT_TRUE (sameImage (firstCode, on (first, codeBox), secondCode, on (second, codeBox))) << "the two codes differ";

    // In a smaller window the card still names the other device and its address beside the code.
    ASSERT_TRUE (second.resize (1180, 720));
    const auto smallPage = layoutWindow (second.bounds(), false).content;
    const auto smallCard = layoutPairingCard (layoutLinkPage (smallPage.getWidth(), smallPage.getHeight(), { true, 1, 0, 0 }).pairingCard);
    EXPECT_TRUE (second.display.waitForCapture (keptScreenshot ("pairing-code-1180x720.png"), [&] (const juce::Image& image) {
        return drawn (image, second.screen (smallCard.code + smallPage.getPosition()))
            && written (image, second.screen (smallCard.device + smallPage.getPosition()));
    }, 60000).isValid()) << "the smaller page shows no code or no device";
    ASSERT_TRUE (second.resize (first.geometry.width, first.geometry.height));

    // Confirm on both; the first waits for the second's answer meanwhile.
    ASSERT_TRUE (first.display.click (on (first, pairing.confirmButton).getCentre()));
    ASSERT_TRUE (second.display.click (on (second, pairing.confirmButton).getCentre()));

    EXPECT_TRUE (waitUntil ([&] { return pairedIds (first) == std::vector<std::string> { secondId }; }, 60000));
    EXPECT_TRUE (waitUntil ([&] { return pairedIds (second) == std::vector<std::string> { firstId }; }, 60000));

    // Each page lists the other under Paired Devices, and no code any more.
    const auto paired = layoutLinkPage (page.getWidth(), page.getHeight(), { false, 0, 1, 0 });
    for (auto* player : { &first, &second })
    {
        const auto row = on (*player, paired.pairedRows[0]);
        EXPECT_TRUE (player->display.waitForCapture (keptScreenshot (player == &first ? "paired-first.png" : "paired-second.png"),
                                                     [&] (const juce::Image& image) { return written (image, row); }, 30000)
                         .isValid())
            << (player == &first ? "first" : "second") << " page lists nothing under Paired Devices";
    }

    EXPECT_EQ (first.stop(), 0);
    EXPECT_EQ (second.stop(), 0);
}

namespace
{
// Devices on the player's network that say hello to it, one hello each time the test
// asks, each under an id and from an address of its own, from a namespace joined to the
// player's by a veth pair.
struct HelloSayer
{
    struct Hello
    {
        std::string id, from;
    };

    std::string error;
    std::vector<std::string> replies;
    std::atomic<int> asked { 0 }, answered { 0 };
    std::atomic<bool> done { false };

    void run (pid_t player, const std::vector<Hello>& hellos)
    {
        VethPair network (player, { "tavroSayer", "tavroHeard", "10.78.1.1", "10.78.1.2" });
        error = network.error;
        if (error.empty() && ! runCommand ({ "ip", "addr", "add", "10.78.1.3/24", "dev", "tavroSayer" }))
            error = "could not give the network a second device";

        for (size_t i = 0; error.empty() && i < hellos.size(); ++i)
        {
            while (! done && asked <= (int) i)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            if (done)
                break;

            int fd = -1;
            for (int attempt = 0; fd < 0 && attempt < 600; ++attempt)
                if ((fd = connectTcp ("10.78.1.2", 47754, hellos[i].from)) < 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
            std::string reply = "no connection";
            if (fd >= 0)
            {
                (void) sendText (fd, framed (R"({"msg":"hello","v":1,"id":")" + hellos[i].id
                                             + R"(","name":"Hall Phone","type":"android","publicKey":"10001,abcdef"})"));
                reply = receiveAll (fd, 20000);
                ::close (fd);
            }
            replies.push_back (reply);
            ++answered;
        }
    }
};
} // namespace

TEST (LinkPairingRealInput, cancelBesideConfirmEndsThePairingShown)
{
    RealPlayer player;
    ASSERT_TRUE (player.start ({ "--view=tavro-link" }, false)) << player.error;

    HelloSayer sayer;
    std::thread device ([&] { sayer.run (player.player->processId(), { { "a1a1a1a1a1a1a1a1", "10.78.1.1" },
                                                                       { "b2b2b2b2b2b2b2b2", "10.78.1.3" },
                                                                       { "a1a1a1a1a1a1a1a1", "10.78.1.1" },
                                                                       { "c3c3c3c3c3c3c3c3", "10.78.1.1" },
                                                                       { "b2b2b2b2b2b2b2b2", "10.78.1.3" } }); });
    const auto ask = [&] (int count)
    {
        sayer.asked = count;
        return waitUntil ([&] { return sayer.answered >= count || ! sayer.error.empty(); }, 120000) && sayer.error.empty();
    };
    const auto finish = [&] { sayer.done = true; device.join(); };

    const auto ack = framed (std::string (R"({"msg":"hello-ack","publicKey":")") + LinkIdentityFixture::publicKey
                             + R"(","name":"Test Player","type":"windows"})");
    if (! ask (1))
    {
        finish();
        FAIL() << sayer.error;
    }
    EXPECT_EQ (sayer.replies[0], ack);

    const auto cardAt = [&] (const RealPlayer& shown)
    {
        const auto page = layoutWindow (shown.bounds(), false).content;
        const auto layout = layoutLinkPage (page.getWidth(), page.getHeight(), { true, 0, 0, 0 });
        return std::pair { layoutPairingCard (layout.pairingCard).code + page.getPosition(), layout.cancelPairingButton + page.getPosition() };
    };
    const auto codeDrawn = [&] (const juce::Image& image)
    {
        return countPixels (image, player.screen (cardAt (player).first), [] (juce::Colour c) { return c.getBrightness() > 0.8f; }) > 30;
    };
    const auto cancelDrawn = [&] (const juce::Image& image)
    {
        return countPixels (image, player.screen (cardAt (player).second), [] (juce::Colour c) { return c.getBrightness() > 0.6f; }) > 10;
    };

    // The card, with Cancel beside Confirm, at both window sizes.
    EXPECT_TRUE (player.display.waitForCapture (keptScreenshot ("pairing-cancel-1440x900.png"),
                                                [&] (const juce::Image& image) { return codeDrawn (image) && cancelDrawn (image); }, 60000)
                     .isValid()) << "no card with a Cancel button";
    const auto large = player.geometry;
    EXPECT_TRUE (player.resize (1180, 720));
    EXPECT_TRUE (player.display.waitForCapture (keptScreenshot ("pairing-cancel-1180x720.png"),
                                                [&] (const juce::Image& image) { return codeDrawn (image); }, 60000)
                     .isValid()) << "no card at the smaller size";
    EXPECT_TRUE (player.resize (large.width, large.height));

    // While the code shows, another device's hello is declined.
    ASSERT_TRUE (ask (2)) << sayer.error;
    EXPECT_EQ (sayer.replies[1], framed (R"({"msg":"decline","reason":"pairing_in_progress"})"));

    // The device shown says hello again: heard, and the card it drew is still the one
    // pending, so Cancel acts on it.
    ASSERT_TRUE (ask (3)) << sayer.error;
    EXPECT_EQ (sayer.replies[2], ack);

    // A real click on Cancel: the card goes; the cancelled device's address is
    // declined under any id, and the other device is heard.
    ASSERT_TRUE (player.display.waitForCapture (player.home.file ("before-cancel.png"), codeDrawn, 60000).isValid());
    ASSERT_TRUE (player.display.click (player.screen (cardAt (player).second).getCentre()));
    EXPECT_TRUE (player.display.waitForCapture (keptScreenshot ("pairing-cancelled.png"),
                                                [&] (const juce::Image& image) { return ! codeDrawn (image); }, 60000)
                     .isValid()) << "the card stayed after Cancel";
    ASSERT_TRUE (ask (5)) << sayer.error;
    EXPECT_EQ (sayer.replies[3], framed (R"({"msg":"decline","reason":"pairing_in_progress"})"));
    EXPECT_EQ (sayer.replies[4], ack);

    finish();
    EXPECT_EQ (player.stop(), 0);
}
