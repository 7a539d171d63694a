#pragma once

#include "core/infra/JsonValue.h"
#include "core/link/TransferPace.h"

#include <functional>
#include <string>

namespace tavro::app
{

class DeviceStore;
class LinkConnection;
class LinkState;

// The answering side of every connection a peer opens to this device: reads
// the first frame and sends it where it belongs.
//
//   "hello"   -> answerHello     (pairing: the peer begins)
//   "confirm" -> answerConfirm   (pairing: the peer's user confirmed the code)
//   other     -> its deviceId must name a paired device: receiveOffer
//                (only an "offer" is answered); an empty id gets no reply,
//                an unknown or revoked one "decline" with "not_paired".
//
// A received file is hashed as it arrives, a piece at a time, and dropped:
// nothing is written to disk and memory does not grow with the file's size.
// Everything here comes from strangers, so every wait is bounded (the first
// frame's limit, the idle limit between pieces of a file, the rate floor of
// the file as a whole) and ends as soon as the connection's thread is asked
// to stop.
//
// respond runs on the link's session threads, several connections at once:
// it keeps nothing of its own between calls, what it learns goes into the
// shared LinkState (and the store), and after every change listeners should
// hear of it calls notify on the connection's thread.
class LinkResponder
{
public:
    // This device as the responder presents it.
    struct Identity
    {
        std::string deviceId;
        std::string publicKey;
    };

    // The store and the state must outlive the responder. peerServicePort is
    // where a peer that began a pairing is reached later; a received file
    // that moves slower than rateFloor ends unanswered.
    LinkResponder (DeviceStore& deviceStore, LinkState& state, Identity identity, int peerServicePort,
                   std::function<void()> notify, TransferRateFloor rateFloor = {});

    LinkResponder (const LinkResponder&) = delete;
    LinkResponder& operator= (const LinkResponder&) = delete;

    // Handles one accepted connection from the host at peerAddress (IPv4
    // text) and returns when its handling is over; the caller closes it.
    void respond (LinkConnection& connection, const std::string& peerAddress);

private:
    void answerHello (LinkConnection& connection, const JsonValue& hello, const std::string& peerAddress);
    void answerConfirm (LinkConnection& connection, const JsonValue& confirm, const std::string& peerAddress);
    void receiveOffer (LinkConnection& connection, const JsonValue& offer, const std::string& deviceId);

    DeviceStore& devices;
    LinkState& state;
    const Identity identity;
    const int peerServicePort;
    const std::function<void()> notify;
    const TransferRateFloor rateFloor;
};

} // namespace tavro::app
