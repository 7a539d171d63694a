/*
 * Checks what probeVerseEndpoint makes of real socket traffic and which lines it logs under
 * "verse". The fixture starts a loopback server for each test; its answer function picks raw
 * response bytes by request path, and the test probes a URL on that server or on a refusing port.
 * The returned boolean and the log line can differ: the log tells that a response came, while the
 * result also depends on the first body byte or the stated length. The last two tests cover
 * address syntax, which has to be settled before any connection is made.
 */
#include "core/infra/Logger.h"
#include "core/verse/VerseEndpointProbe.h"
#include "tests/verse/LoopbackHttpServer.h"
#include "support/LogLines.h"

#include <gtest/gtest.h>

#include <map>

using namespace tavro::app;
using tavro::test::LoopbackConnection;
using tavro::test::LoopbackHttpServer;
using tavro::test::RefusingPort;

namespace
{
const std::string reachableLine = "Verse endpoint reachable";
const std::string unreachableLine = "Verse endpoint configured but unreachable";

// Every answer a test needs, chosen by the request's path.
void answer (LoopbackConnection& connection, const std::string& path)
{
    // The zero byte is appended as a char because a C string literal would end there and lose
    // "text". With it, the body is 1 + 4 = 5 bytes, matching the Content-Length of 5.
    static const std::map<std::string, std::string> finite {
        { "/body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello" },
        { "/body-without-length", "HTTP/1.0 200 OK\r\n\r\nhello" },
        { "/not-found", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found" },
        { "/empty-with-length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" },
        { "/empty-without-length", "HTTP/1.0 200 OK\r\n\r\n" },
        { "/zero-first-without-length", std::string ("HTTP/1.0 200 OK\r\n\r\n") + '\0' + "text" },
        { "/zero-first-with-length", std::string ("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\n") + '\0' + "text" },
        { "/redirect", "HTTP/1.1 302 Found\r\nLocation: /body\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" },
        { "/redirect-twice", "HTTP/1.1 302 Found\r\nLocation: /redirect\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" },
        { "/redirect-three-times", "HTTP/1.1 302 Found\r\nLocation: /redirect-twice\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" },
    };

    if (const auto found = finite.find (path); found != finite.end())
    {
        connection.send (found->second);
        return;
    }

    if (path == "/endless-body")
    {
        const std::string chunk (16384, 'x');
        // No length is stated, so the body has no end the client could wait for. The loop stops
        // only when send fails, which means this handler depends on the client hanging up.
        if (connection.send ("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"))
            while (connection.send (chunk)) {}
        return;
    }

    if (path == "/endless-headers")
    {
        // Far more than 100 bytes a second, but none of them body.
        if (connection.send ("HTTP/1.1 200 OK\r\n"))
            while (connection.send ("X-Padding: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"))
                connection.pause (50);
        return;
    }

    // "/silent" and anything else: accept, read the request, never answer.
    connection.waitForClientToLeave();
}

struct VerseEndpointProbeTest : ::testing::Test
{
    LoopbackHttpServer server { answer };

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test probes port 0.
        ASSERT_NE (server.port(), 0);
        // The logger is one shared instance; without this, lines from an earlier test would be
        // counted here.
        Logger::instance().clear();
    }

    static std::vector<std::string> verseLines() { return tavro::test::loggedMessages ("verse"); }
};

using Lines = std::vector<std::string>;
} // namespace

TEST_F (VerseEndpointProbeTest, AnswersEveryFiniteResponseByItsFirstByteOrItsStatedLength)
{
    struct Case
    {
        std::string path;
        bool reachable;
    };
    // A stated length is enough even when it is 0 or the first byte is zero; without one, the
    // first byte must exist and be non-zero. "/redirect-twice" goes to "/redirect" and then
    // "/body", two hops, the longest chain that still succeeds.
    const Case cases[] {
        { "/body", true },
        { "/body-without-length", true },
        { "/not-found", true },
        { "/empty-with-length", true },
        { "/empty-without-length", false },
        { "/zero-first-without-length", false },
        { "/zero-first-with-length", true },
        { "/redirect", true },
        { "/redirect-twice", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        Logger::instance().clear();
        EXPECT_EQ (probeVerseEndpoint (server.url (c.path)), c.reachable);
        // A response of any kind is logged as reachable, even when the rule then says it is not.
        EXPECT_EQ (verseLines(), Lines { reachableLine });
    }
}

TEST_F (VerseEndpointProbeTest, FollowsAtMostTwoRedirects)
{
    // The third hop, from "/redirect" to "/body", is one too many. The server did answer with 302
    // responses, yet this is logged as unreachable.
    EXPECT_FALSE (probeVerseEndpoint (server.url ("/redirect-three-times")));
    EXPECT_EQ (verseLines(), Lines { unreachableLine });
}

TEST_F (VerseEndpointProbeTest, ARefusedConnectionIsUnreachable)
{
    const RefusingPort refusing;
    ASSERT_NE (refusing.port(), 0);

    EXPECT_FALSE (probeVerseEndpoint (refusing.url()));
    EXPECT_EQ (verseLines(), Lines { unreachableLine });
}

TEST_F (VerseEndpointProbeTest, AServerThatNeverAnswersIsDroppedAsUnreachable)
{
    EXPECT_FALSE (probeVerseEndpoint (server.url ("/silent")));
    EXPECT_EQ (verseLines(), Lines { unreachableLine });
    // Exactly one connection shows that the probe does not try again after giving up.
    EXPECT_EQ (server.connectionsAccepted(), 1);
}

TEST_F (VerseEndpointProbeTest, AnEndlessBodyIsReachableAfterItsFirstByte)
{
    // The server writes until the client leaves, so a probe that read the whole body would never
    // return.
    EXPECT_TRUE (probeVerseEndpoint (server.url ("/endless-body")));
    EXPECT_EQ (verseLines(), Lines { reachableLine });
}

TEST_F (VerseEndpointProbeTest, AServerThatSendsHeadersWithoutEndIsDroppedAsUnreachable)
{
    // Data keeps arriving about every 50 ms, so a probe that gave up only on a quiet connection
    // would wait forever.
    EXPECT_FALSE (probeVerseEndpoint (server.url ("/endless-headers")));
    EXPECT_EQ (verseLines(), Lines { unreachableLine });
}

TEST_F (VerseEndpointProbeTest, MalformedEndpointsAreUnreachableWithoutALogLineOrAConnection)
{
    const std::string port = std::to_string (server.port());
    // Several entries carry the live server's port, so an address that slipped past the syntax
    // check could show up in the connection count below.
    const std::string malformed[] {
        "",
        "not an address",
        "127.0.0.1:" + port,
        "ftp://127.0.0.1:" + port + "/",
        "file:///etc/hostname",
        "http://",
        "http:///body",
        "http://:" + port + "/body",
        "http://user@/body",
        "http://[]/",
        "http://127.0.0.1:" + port + "/body with spaces",
        "http://127.0.0.1:" + port + "/body\r\nX-Injected: 1",
    };

    for (const auto& endpoint : malformed)
    {
        SCOPED_TRACE (endpoint);
        EXPECT_FALSE (isProbeableEndpoint (endpoint));
        EXPECT_FALSE (probeVerseEndpoint (endpoint));
    }
    EXPECT_TRUE (verseLines().empty());
    EXPECT_EQ (server.connectionsAccepted(), 0);
}

TEST_F (VerseEndpointProbeTest, AcceptsHttpAndHttpsAddressesWithAHost)
{
    // Only syntax is judged here: an upper-case scheme, user info, a bracketed IPv6 host, a port,
    // a query and a fragment are all accepted.
    for (const std::string endpoint : { "http://127.0.0.1/", "HTTPS://verse.example.invalid", "http://user:secret@[::1]:8080/feed?x=1",
                                        "https://verse.example.invalid:8443#top" })
    {
        SCOPED_TRACE (endpoint);
        EXPECT_TRUE (isProbeableEndpoint (endpoint));
    }
}
