/*
 * Exercises LinkConnection against a peer that sends or takes raw bytes, so framing is checked on
 * the wire: four length bytes, highest first, then the payload. The reading tests mostly go
 * through one helper, which plays a scripted peer on its own thread while the calling thread reads
 * and is timed. The writing tests turn this round, with a thread draining the far end or nobody
 * reading it. The last test uses a real loopback listener. Lower time bounds are exact limits,
 * while upper ones are loose enough for a slow machine.
 */
#include "PeerSocket.h"
#include "core/link/LinkConnection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <thread>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
// Sends the pieces with a pause between them, then closes or stays silent.
struct Script
{
    std::vector<std::string> pieces;
    int pauseMs = 0;
    bool closeAfter = true;
};

// The time covers the read alone, not the joining of the peer's thread.
struct ReadOutcome
{
    std::optional<std::string> payload;
    int64_t elapsedMs = 0;
};

// The peer needs its own thread because a piece can be larger than the socket buffers: its send
// then finishes only while the other end reads.
ReadOutcome readThrough (const Script& script, int timeoutMs)
{
    SocketPair pair;
    std::thread peer ([&]
    {
        for (const auto& piece : script.pieces)
        {
            // A failed send is expected when the reader refuses a frame early and the near end is
            // shut down mid-piece.
            if (! sendText (pair.far, piece))
                return;
            if (script.pauseMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (script.pauseMs));
        }
        // Closes only the sending direction: the reader still gets the bytes already sent, then
        // end of stream.
        if (script.closeAfter)
            ::shutdown (pair.far, SHUT_WR);
    });

    LinkConnection connection (pair.near, false);
    const auto start = LinkConnection::monotonicMs();
    ReadOutcome outcome;
    outcome.payload = connection.readMessage (timeoutMs);
    outcome.elapsedMs = LinkConnection::monotonicMs() - start;
    ::shutdown (pair.near, SHUT_RDWR); // a peer still sending stops at once
    // The thread uses the pair and the script by reference, so it must end before this function
    // returns.
    peer.join();
    return outcome;
}

std::vector<std::string> oneByteEach (const std::string& text)
{
    std::vector<std::string> pieces;
    for (const char c : text)
        pieces.emplace_back (1, c);
    return pieces;
}
} // namespace

TEST (LinkConnection, ReadsFramesWithinTheirBounds)
{
    const std::string maximum (1048576, 'x');

    struct Case
    {
        const char* what;
        Script script;
        std::optional<std::string> expected;
    };

    // A frame is accepted from 1 to 1048576 bytes, which is 0x00100000 and so the header 0, 0x10,
    // 0, 0. The header starting with 0x80 would be negative if read as a signed 32-bit number. In
    // the mid-payload case 10 bytes are promised and 4 arrive before the close.
    const Case cases[] = {
        { "length 0", { { bytes ({ 0, 0, 0, 0 }) + "{}" } }, std::nullopt },
        { "length 1", { { bytes ({ 0, 0, 0, 1 }) + "7" } }, "7" },
        { "length 2^20", { { bytes ({ 0, 0x10, 0, 0 }), maximum } }, maximum },
        { "length 2^20 + 1", { { bytes ({ 0, 0x10, 0, 1 }) + "x" } }, std::nullopt },
        { "length 2^24", { { bytes ({ 1, 0, 0, 0 }), std::string (16777216, 'x') } }, std::nullopt },
        { "first byte 0x80", { { bytes ({ 0x80, 0, 0, 2 }) + "{}" } }, std::nullopt },
        { "a byte at a time", { oneByteEach (bytes ({ 0, 0, 0, 11 }) + R"({"msg":"a"})"), 5 }, R"({"msg":"a"})" },
        { "closed mid-payload", { { bytes ({ 0, 0, 0, 10 }) + "{\"ms" } }, std::nullopt },
        { "closed mid-header", { { bytes ({ 0, 0 }) } }, std::nullopt },
        { "only what one frame holds", { { bytes ({ 0, 0, 0, 2 }) + "{}" + bytes ({ 0, 0, 0, 2 }) + "[]" } }, "{}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto outcome = readThrough (c.script, 20000);
        EXPECT_EQ (outcome.payload, c.expected);
    }
}

TEST (LinkConnection, AFrameAnnouncedAboveOneMebibyteIsRefusedBeforeItsPayloadIsRead)
{
    // Header and payload sent at once: a reader that refuses on the header
    // leaves the payload in the socket, one that reads first takes it all.
    for (const uint32_t length : { 1048577u, 16777216u, 0xffffffffu })
    {
        SCOPED_TRACE (length);
        SocketPair pair;
        const std::string payload = R"({"msg":"hello"})";
        // Each shift brings one byte down, and the mask drops those above it: 1048577 becomes 0,
        // 0x10, 0, 1. The top byte needs no mask, as nothing is left above it.
        ASSERT_TRUE (sendText (pair.far, bytes ({ (int) (length >> 24), (int) (length >> 16) & 0xff,
                                                  (int) (length >> 8) & 0xff, (int) length & 0xff }) + payload));
        pair.closeFar();

        LinkConnection connection (pair.near, false);
        EXPECT_FALSE (connection.readMessage (20000).has_value());
        // Tells a refusal by length from a read that merely ran out of time.
        EXPECT_FALSE (connection.timedOut());
        EXPECT_EQ (receiveAll (pair.near, 2000), payload);
    }
}

TEST (LinkConnection, GivesUpWhenTheDeadlinePassesOrTheThreadMustStop)
{
    // Half a header, then silence: the read ends at its deadline.
    const auto silent = readThrough ({ { bytes ({ 0, 0 }) }, 0, false }, 300);
    EXPECT_FALSE (silent.payload.has_value());
    EXPECT_GE (silent.elapsedMs, 300);

    // A peer that keeps the payload coming slower than the deadline.
    const auto slow = readThrough ({ oneByteEach (bytes ({ 0, 0, 0, 40 }) + std::string (40, 'x')), 20 }, 300);
    // 44 single bytes, 20 ms apart, take at least 880 ms. Each gap is far below 300 ms, so this
    // passes only if the deadline covers the whole message and does not restart with each byte.
    EXPECT_FALSE (slow.payload.has_value());

    // A stop request ends a long wait within a slice or so.
    SocketPair pair;
    std::atomic<bool> stop { false };
    LinkConnection connection (pair.near, false, [&stop] { return stop.load(); });
    std::thread stopper ([&stop] { std::this_thread::sleep_for (std::chrono::milliseconds (200)); stop = true; });
    const auto start = LinkConnection::monotonicMs();
    EXPECT_FALSE (connection.readMessage (60000).has_value());
    // Half the read's own 60000 ms, so only the stop request can have ended it this early.
    EXPECT_LT (LinkConnection::monotonicMs() - start, 30000);
    stopper.join();
}

TEST (LinkConnection, WritesWholeFramesAndFailsQuietlyOnAClosedPeer)
{
    SocketPair pair;
    LinkConnection connection (pair.near, false);

    // Larger than any socket buffer: the writer waits for room as the peer reads.
    const std::string large (3 * 1024 * 1024, 'y');
    std::string received;
    std::thread reader ([&] { received = receiveAll (pair.far, 20000); });
    EXPECT_TRUE (connection.sendMessage (R"({"msg":"paired"})"));
    // Three times the length a read accepts: the limit is applied when reading, not when sending.
    EXPECT_TRUE (connection.sendMessage (large));
    ::shutdown (pair.near, SHUT_WR);
    reader.join();
    // Safe to look at only after the join, since the reader's thread writes this string.
    EXPECT_EQ (received, framed (R"({"msg":"paired"})") + framed (large));

    // No SIGPIPE ends the process: the write just fails.
    pair.closeFar();
    EXPECT_FALSE (connection.sendMessage (large));
}

TEST (LinkConnection, AWriteThatNoOneReadsFailsAfterItsStallLimit)
{
    SocketPair pair;
    LinkConnection connection (pair.near, false);
    const std::string large (8 * 1024 * 1024, 'z');
    const auto start = LinkConnection::monotonicMs();
    // Nobody reads the far end, so the buffers fill and the write makes no more progress.
    EXPECT_FALSE (connection.writeAll (large.data(), large.size(), 300));
    EXPECT_GE (LinkConnection::monotonicMs() - start, 300);
}

TEST (LinkConnection, ConnectsOnLoopbackAndFailsFastWhereNothingListens)
{
    const int listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::listen (listener, 1), 0);
    // The bind left the port at 0, so the system chose a free one; this reads it back.
    ASSERT_EQ (::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length), 0);
    const int port = ntohs (address.sin_port);

    // Can succeed before accept is called on this same thread, because the listening socket's
    // backlog completes the connection.
    auto connection = LinkConnection::connect ("127.0.0.1", port, 5000);
    ASSERT_NE (connection, nullptr);
    const int accepted = ::accept (listener, nullptr, nullptr);
    ASSERT_GE (accepted, 0);
    EXPECT_TRUE (connection->sendMessage ("{}"));
    EXPECT_EQ (receiveAll (accepted, 500).substr (0, 6), framed ("{}"));
    ::close (accepted);
    ::close (listener);

    // The listener is gone: refused at once, not after the time-out.
    const auto start = LinkConnection::monotonicMs();
    EXPECT_EQ (LinkConnection::connect ("127.0.0.1", port, 5000), nullptr);
    // Below the 5000 ms allowed for connecting, so a wait for the time-out would fail here.
    EXPECT_LT (LinkConnection::monotonicMs() - start, 4000);
    EXPECT_EQ (LinkConnection::connect ("not an address", port, 100), nullptr);
    EXPECT_EQ (LinkConnection::connect ("127.0.0.1", 0, 100), nullptr);
}
