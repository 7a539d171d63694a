// The bytes a stranger sends on a connection to the device link: whatever
// they are, the responder neither crashes nor waits beyond the closed
// connection, adds less than 16 MB to the heap at its peak, and what it
// writes back is whole frames of JSON objects.
// The input goes through a socket pair, as a TCP connection's bytes would;
// the database is in memory and holds one paired device, so an offer in its
// name, of any size and bytes, reaches the receiving of files; hellos and
// confirms reach pairing, whose state lives on from input to input.

#include "FuzzSupport.h"
#include "core/infra/Database.h"
#include "core/infra/JsonValue.h"
#include "core/infra/Migrations.h"
#include "core/link/DeviceStore.h"
#include "core/link/LinkConnection.h"
#include "core/link/LinkResponder.h"
#include "core/link/LinkState.h"
#include "core/link/LinkWire.h"

#include <sys/socket.h>
#include <thread>
#include <vector>

using namespace tavro;

namespace
{
struct Fixture
{
    app::Database database;
    std::unique_ptr<app::DeviceStore> store;
    app::LinkState state { "Fuzzed Player" };
    std::unique_ptr<app::LinkResponder> responder;

    Fixture()
    {
        fuzz::check (database.open (":memory:") && app::migrate (database).ok, "in-memory database");
        store = std::make_unique<app::DeviceStore> (database);
        app::DeviceRecord paired;
        paired.id = "0123456789abcdef";
        paired.name = "Paired Phone";
        paired.type = app::LinkDeviceType::ios;
        paired.publicKey = "10001,c0ffee";
        fuzz::check (store->upsertDevice (paired), "paired device stored");
        responder = std::make_unique<app::LinkResponder> (*store, state, app::LinkResponder::Identity { "b315b15fd0c73d4e", "10001,c1a14dab" },
                                                          47754, [] {});
    }
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::HeapPeak::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;

    int ends[2];
    fuzz::check (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socket pair");

    // The stranger writes everything and closes its sending side; it reads
    // the replies afterwards.
    std::thread stranger ([&]
    {
        size_t done = 0;
        while (done < size)
        {
            const auto count = ::send (ends[0], data + done, size - done, MSG_NOSIGNAL);
            if (count <= 0)
                break;
            done += (size_t) count;
        }
        ::shutdown (ends[0], SHUT_WR);
    });

    {
        fuzz::HeapPeak heap;
        app::LinkConnection connection (ends[1], true);
        fixture.responder->respond (connection, "192.0.2.7");
        fuzz::check (heap.peakAddedBytes() < fuzz::HeapPeak::linkLimitBytes, "answering a connection added 16 MB or more to the heap");
    }
    stranger.join();

    // Every reply is one complete frame of a JSON object.
    std::vector<std::uint8_t> replies;
    std::uint8_t buffer[4096];
    for (;;)
    {
        const auto count = ::recv (ends[0], buffer, sizeof (buffer), MSG_DONTWAIT);
        if (count <= 0)
            break;
        replies.insert (replies.end(), buffer, buffer + count);
    }
    ::close (ends[0]);

    size_t offset = 0;
    while (offset < replies.size())
    {
        const std::vector<std::uint8_t> rest (replies.begin() + (std::ptrdiff_t) offset, replies.end());
        size_t consumed = 0;
        const auto payload = app::unframeLinkMessage (rest, consumed);
        fuzz::check (payload.has_value(), "a reply is not a whole frame");
        const auto json = app::parseJson (*payload);
        fuzz::check (json.has_value() && json->kind == app::JsonKind::object, "a reply is not a JSON object");
        offset += consumed;
    }

    fuzz::check (fixture.state.transfers().size() <= app::LinkState::maximumTransfers, "the transfer list grew beyond its bound");
    return 0;
}
