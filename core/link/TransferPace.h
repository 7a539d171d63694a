#pragma once

#include <cstdint>
#include <deque>

namespace tavro::app
{

// The slowest a transfer's file bytes may move, in either direction: on
// average at least bytesPerSecond over every window of windowMs while the
// transfer lasts. A peer may be slow for a moment; one that keeps a transfer
// open far beyond what its size needs (reading a few KiB every few seconds,
// sending a byte every few) holds a session and, when it is the receiver, the
// sender's call. A limit on silence alone never ends either.
struct TransferRateFloor
{
    int64_t windowMs = 30000;
    int64_t bytesPerSecond = 32768;

    // What must move in every window; 0 turns the floor off.
    int64_t bytesPerWindow() const { return windowMs > 0 && bytesPerSecond > 0 ? bytesPerSecond * windowMs / 1000 : 0; }
};

// Follows one transfer's bytes against the floor and tells the time by which
// more must move. Times are any monotonic milliseconds, the same for every
// call. Pure: no clock, no socket.
//
// Exact up to a granule of windowMs / 64: bytes are counted in the granule
// they moved in as if they moved at its end, which only ever grants a slow
// transfer that much longer. Memory stays at most one entry a granule.
class TransferPace
{
public:
    TransferPace (TransferRateFloor floor, int64_t startMs);

    void moved (int64_t byteCount, int64_t nowMs);

    // The transfer falls under the floor at this time unless more bytes move
    // before it: the first time the last windowMs would hold fewer than
    // bytesPerWindow. Never earlier than windowMs after the start; the
    // largest int64_t when the floor is off.
    int64_t deadlineMs() const;

    // The wait for the next bytes: until the deadline, but never longer than
    // limitMs (a protocol limit of its own); 0 once the deadline has passed.
    int waitMs (int64_t nowMs, int limitMs) const;

    int64_t totalBytes() const { return total; }

private:
    struct Mark
    {
        int64_t atMs = 0;
        int64_t total = 0; // bytes moved up to and including atMs
    };

    const TransferRateFloor floor;
    const int64_t startMs;
    int64_t total = 0;
    std::deque<Mark> marks; // only those that still decide the deadline
};

} // namespace tavro::app
