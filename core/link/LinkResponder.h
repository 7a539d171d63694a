#pragma once

#include "core/infra/JsonValue.h"

#include <string>

namespace tavro::app
{

class DeviceStore;
class LinkConnection;

// The answering side of every connection a peer opens to this device: reads
// the first frame and sends it where it belongs.
//
//   "hello"   -> answerHello     (pairing: the peer begins)
//   "confirm" -> answerConfirm   (pairing: the peer's user confirmed the code)
//   other     -> its deviceId must name a paired device: answerPairedDevice
//                (an "offer" begins a transfer); an empty id gets no reply,
//                an unknown or revoked one "decline" with "not_paired".
//
// Pairing and receiving are not part of this build: those three places close
// the connection without a reply, as a peer's failed step expects.
//
// Runs on the link's network thread, or on whatever thread hands it a
// connection; it keeps no state between connections. Frames are read under
// the connection's deadlines, so a silent peer costs at most the first-frame
// limit, or less when the connection's thread is asked to stop.
class LinkResponder
{
public:
    // The store must outlive the responder.
    explicit LinkResponder (DeviceStore& deviceStore);

    LinkResponder (const LinkResponder&) = delete;
    LinkResponder& operator= (const LinkResponder&) = delete;

    // Handles one accepted connection from the host at peerAddress (IPv4
    // text) and returns when its handling is over; the caller closes it.
    void respond (LinkConnection& connection, const std::string& peerAddress);

private:
    void answerHello (LinkConnection& connection, const JsonValue& hello, const std::string& peerAddress);
    void answerConfirm (LinkConnection& connection, const JsonValue& confirm, const std::string& peerAddress);
    void answerPairedDevice (LinkConnection& connection, const JsonValue& frame, const std::string& deviceId);

    DeviceStore& devices;
};

} // namespace tavro::app
