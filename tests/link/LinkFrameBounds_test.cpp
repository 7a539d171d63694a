// The real service, in a network namespace of the test's own, against a peer
// that announces frames larger than the link reads.

#include "HostileMessages.h"
#include "LinkServiceFixture.h"
#include "core/link/LinkWire.h"
#include "support/LinkIdentity.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <new>

using namespace tavro::app;
using namespace tavro::test;

namespace
{
// What the heap holds above where it stood, allocated and freed by the thread that counts
// (the reader runs on it), at its peak: the reader's own cost, whatever the allocator keeps
// and other threads hold.
class ThreadHeapPeak
{
public:
    ThreadHeapPeak() { inUse = peak = 0; counting = true; }
    ~ThreadHeapPeak() { counting = false; }
    ThreadHeapPeak (const ThreadHeapPeak&) = delete;
    ThreadHeapPeak& operator= (const ThreadHeapPeak&) = delete;

    std::int64_t peakAddedBytes() const { return peak; }

    static void allocated (void* block)
    {
        if (counting && block != nullptr)
        {
            inUse += (std::int64_t) ::malloc_usable_size (block);
            peak = std::max (peak, inUse);
        }
    }

    static void releasing (void* block)
    {
        if (counting && block != nullptr)
            inUse -= (std::int64_t) ::malloc_usable_size (block);
    }

private:
    static inline thread_local bool counting = false;
    static inline thread_local std::int64_t inUse = 0;
    static inline thread_local std::int64_t peak = 0;
};

std::string paddedHello (size_t payloadBytes)
{
    std::string hello = R"({"msg":"hello","v":1,"id":"cccccccccccccccc","name":"Phone","type":"ios","publicKey":"10001,abcdef"})";
    hello.resize (payloadBytes, ' ');
    return hello;
}

// How the service ended the connection: -1 when it did not within the time,
// 0 for an orderly close, or the error of a reset. A close that leaves bytes
// unread makes the kernel reset the connection right after its orderly end.
int howTheConnectionEnded (int fd, int timeoutMs)
{
    const auto deadline = LinkConnection::monotonicMs() + timeoutMs;
    while (LinkConnection::monotonicMs() < deadline)
    {
        pollfd entry { fd, POLLIN, 0 };
        if (::poll (&entry, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const auto count = ::recv (fd, buffer, sizeof (buffer), 0);
        if (count > 0)
            continue;
        if (count == 0)
        {
            pollfd error { fd, 0, 0 };
            if (::poll (&error, 1, 5000) <= 0 || (error.revents & POLLERR) == 0)
                return 0;
        }
        int code = 0;
        socklen_t length = sizeof (code);
        ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &code, &length);
        return code != 0 ? code : errno;
    }
    return -1;
}
} // namespace

TEST_F (LanTavroLinkServiceTest, AFrameAnnouncedAboveOneMebibyteIsClosedUnreadAndOneOfOneMebibyteIsServed)
{
    ASSERT_TRUE (seedLinkIdentity (*settings));
    const auto service = startService();

    // The header and a few bytes of a payload that would follow: the service
    // closes without waiting for the rest, leaving those bytes unread.
    int client = -1;
    ASSERT_TRUE (pumpUntil ([&] { client = connectToService(); return client >= 0; }));
    ASSERT_TRUE (sendText (client, bytes ({ 0, 0x10, 0, 1 }) + paddedHello (100)));
    const auto ended = howTheConnectionEnded (client, 30000);
    EXPECT_TRUE (ended == ECONNRESET || ended == EPIPE) << ended;
    ::close (client);

    // A whole hello one byte too long gets no answer and pairs nothing.
    client = connectToService();
    ASSERT_GE (client, 0);
    (void) sendText (client, framed (paddedHello (1048577)));
    EXPECT_EQ (receiveAll (client, 20000), "");
    ::close (client);
    EXPECT_FALSE (service->pendingPairingDeviceId().has_value());

    // The same hello in exactly 1 MiB is answered and begins a pairing.
    client = connectToService();
    ASSERT_GE (client, 0);
    ASSERT_TRUE (sendText (client, framed (paddedHello (1048576))));
    const auto reply = receiveFrame (client, 20000);
    ASSERT_TRUE (reply.has_value());
    EXPECT_EQ (memberText (*reply, "msg"), "hello-ack");
    ::close (client);
    EXPECT_TRUE (pumpUntil ([&] { return service->pendingPairingDeviceId() == std::optional<std::string> ("cccccccccccccccc"); }));
}

TEST_F (LanTavroLinkServiceTest, AHelloPaddedToOneMebibyteWithValuesIsRefusedWithinSixteenMegabytes)
{
    ASSERT_TRUE (seedLinkIdentity (*settings));
    const auto service = startService();

    // Whole hellos that a reader without bounds would answer, each followed
    // by "pad" holding one of the shapes that cost a naive reader most.
    std::vector<HostileMessage> refused;
    for (auto& message : hostileMessages (1048576, R"("msg":"hello","v":1,"id":"cccccccccccccccc","name":"Phone","type":"ios","publicKey":"10001,abcdef")"))
        if (std::string_view (message.shape).find ("keys") != std::string_view::npos
            || std::string_view (message.shape).find ("array") != std::string_view::npos)
            refused.push_back ({ message.shape, framed (message.text) });
    ASSERT_EQ (refused.size(), 4u);

    int client = -1;
    ASSERT_TRUE (pumpUntil ([&] { client = connectToService(); return client >= 0; }));
    ::close (client);

    for (const auto& message : refused)
    {
        SCOPED_TRACE (message.shape);
        client = connectToService();
        ASSERT_GE (client, 0);
        (void) sendText (client, message.text);
        EXPECT_EQ (receiveAll (client, 60000), "");
        ::close (client);

        // What the reader of a link message allocates for it, at its peak.
        const auto payload = message.text.substr (4);
        ThreadHeapPeak heap;
        (void) parseLinkMessage (payload);
        EXPECT_LT (heap.peakAddedBytes(), 16'000'000);
    }

    EXPECT_FALSE (service->pendingPairingDeviceId().has_value());
}

// Every allocation of this binary passes here, so that a thread can count its own.
void* operator new (std::size_t size)
{
    void* block = std::malloc (size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    ThreadHeapPeak::allocated (block);
    return block;
}

void operator delete (void* block) noexcept
{
    ThreadHeapPeak::releasing (block);
    std::free (block);
}

void operator delete (void* block, std::size_t) noexcept
{
    operator delete (block);
}
