// One announce datagram from anyone on the network: parsing never fails
// unsafely, and an accepted announcement carries only what the rest of the
// program may show and store: valid UTF-8, a name within its bound, a usable
// port, and texts that survive the writer and the reader unchanged.

#include "FuzzSupport.h"
#include "core/link/LinkWire.h"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    const auto announcement = app::parseAnnounceDatagram (text, 40000);

    if (! announcement)
        return 0;

    fuzz::check (! announcement->id.empty() && ! announcement->name.empty(), "accepted without an id or a name");
    fuzz::check (fuzz::isValidUtf8 (announcement->id) && fuzz::isValidUtf8 (announcement->name)
                     && fuzz::isValidUtf8 (announcement->caps), "a text is not valid UTF-8");
    fuzz::check (announcement->name.size() <= app::linkProtocol::maximumNameBytes, "name over its bound");
    fuzz::check (announcement->port >= 1 && announcement->port <= 65535, "port out of range");

    const auto again = app::parseAnnounceDatagram (app::buildAnnounceDatagram (*announcement), 40000);
    fuzz::check (again.has_value() && again->id == announcement->id && again->name == announcement->name
                     && again->caps == announcement->caps && again->type == announcement->type
                     && again->port == announcement->port && again->v == announcement->v,
                 "the announcement does not survive writing and reading");

    // This device's own announcement always fits the readers' buffer.
    auto own = *announcement;
    own.id = "0123456789abcdef";
    own.caps = "receive";
    own.name = std::string (text);
    fuzz::check (app::buildFittingAnnounceDatagram (own).size() <= app::linkProtocol::maximumAnnounceBytes,
                 "the own announcement does not fit");
    return 0;
}
