// One link message from anyone, read by both sides of a connection: as the
// answering side reads a first frame (the text parsed as a link message) and
// as the sending side reads a reply (framed, through a connection, and looked
// at as a hello-ack, an accept or a verdict is). Whatever the bytes, both
// sides read the same thing, a text longer than the largest frame is refused,
// what is accepted stays within the message bounds, and reading it adds less
// than 16 MB to the heap at its peak.

#include "FuzzSupport.h"
#include "core/infra/JsonValue.h"
#include "core/link/LinkConnection.h"
#include "core/link/LinkPairing.h"
#include "core/link/LinkWire.h"
#include "tests/link/JsonShape.h"

#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace tavro;

namespace
{
std::optional<app::JsonValue> parseCounted (std::string_view text)
{
    fuzz::HeapPeak heap;
    auto message = app::parseLinkMessage (text);
    fuzz::check (heap.peakAddedBytes() < fuzz::HeapPeak::linkLimitBytes, "reading a message added 16 MB or more to the heap");
    return message;
}

bool sameValue (const app::JsonValue& a, const app::JsonValue& b)
{
    if (a.kind != b.kind || a.boolean != b.boolean || ! (a.number == b.number || (a.number != a.number && b.number != b.number))
        || a.text != b.text || a.elements.size() != b.elements.size() || a.members.size() != b.members.size())
        return false;
    for (size_t i = 0; i < a.elements.size(); ++i)
        if (! sameValue (a.elements[i], b.elements[i]))
            return false;
    for (size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].first != b.members[i].first || ! sameValue (a.members[i].second, b.members[i].second))
            return false;
    return true;
}

// The reply as the sending side reads it: one frame within a deadline
// through a connection; the peer writes the input as a frame and closes.
std::optional<app::JsonValue> readAsReply (const std::uint8_t* data, std::size_t size)
{
    int ends[2];
    fuzz::check (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socket pair");

    std::thread peer ([&]
    {
        const auto frame = app::frameLinkMessage (std::string (reinterpret_cast<const char*> (data), size));
        size_t done = 0;
        while (done < frame.size())
        {
            const auto count = ::send (ends[0], frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (count <= 0)
                break;
            done += (size_t) count;
        }
        ::shutdown (ends[0], SHUT_WR);
    });

    std::optional<app::JsonValue> reply;
    {
        app::LinkConnection connection (ends[1], true);
        reply = app::readLinkObject (connection, 10000);
        ::shutdown (ends[1], SHUT_RDWR); // a peer still writing a refused frame stops at once
    }
    peer.join();
    ::close (ends[0]);
    return reply;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::HeapPeak::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    // The answering side.
    const auto message = parseCounted (text);
    if (message.has_value())
    {
        fuzz::check (message->kind == app::JsonKind::object, "a message that is not an object");
        fuzz::check (test::valueCount (*message) <= app::linkProtocol::maximumMessageValues
                         && test::nestingDepth (*message) <= app::linkProtocol::maximumMessageDepth,
                     "a message beyond its bounds");
    }

    // The sending side, on the same bytes as a reply.
    const auto reply = readAsReply (data, size);
    if (size == 0 || size > app::linkProtocol::maximumFramePayloadBytes)
    {
        fuzz::check (! reply.has_value(), "a frame outside the bounds was read");
        return 0;
    }
    fuzz::check (reply.has_value() == message.has_value() && (! reply || sameValue (*reply, *message)),
                 "the two sides read a message differently");

    // What the sending side then looks at: a hello-ack's key becomes a code.
    if (reply.has_value() && reply->find ("msg").asString() == "hello-ack")
    {
        const auto key = reply->find ("publicKey").asString();
        if (app::isAcceptablePublicKey (key))
            fuzz::check (app::computePairingCode ("10001,c1a14dab", key).size() == 6, "a pairing code of another length");
    }
    return 0;
}
