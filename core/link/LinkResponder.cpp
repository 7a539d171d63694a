#include "core/link/LinkResponder.h"

#include "core/library/EmbeddedTags.h"
#include "core/link/DeviceStore.h"
#include "core/link/LinkConnection.h"
#include "core/link/LinkWire.h"

namespace tavro::app
{

LinkResponder::LinkResponder (DeviceStore& deviceStore) : devices (deviceStore) {}

void LinkResponder::respond (LinkConnection& connection, const std::string& peerAddress)
{
    const auto payload = connection.readMessage (linkProtocol::firstFrameMs);

    if (! payload.has_value())
        return;

    const auto frame = parseJson (*payload);

    if (! frame.has_value() || frame->kind != JsonKind::object)
        return;

    const auto msg = frame->find ("msg").asString();

    if (msg == "hello")
        return answerHello (connection, *frame, peerAddress);

    if (msg == "confirm")
        return answerConfirm (connection, *frame, peerAddress);

    // Stored ids came through the same cleaning; an id is never cut, so a
    // long one cannot turn into a paired device's shorter id.
    const auto deviceId = toValidUtf8 (frame->find ("deviceId").asString());

    if (deviceId.empty())
        return;

    const auto device = devices.findDevice (deviceId);

    if (device.has_value() && device->paired)
        return answerPairedDevice (connection, *frame, deviceId);

    (void) connection.sendMessage (linkMessage::decline ("not_paired"));
}

void LinkResponder::answerHello (LinkConnection&, const JsonValue&, const std::string&)
{
    // Pairing is not part of this build: the initiator's wait for "hello-ack" fails.
}

void LinkResponder::answerConfirm (LinkConnection&, const JsonValue&, const std::string&)
{
    // Pairing is not part of this build: the confirming side's wait for "paired" fails.
}

void LinkResponder::answerPairedDevice (LinkConnection&, const JsonValue&, const std::string&)
{
    // Receiving is not part of this build: the sender's wait for "accept" fails.
}

} // namespace tavro::app
