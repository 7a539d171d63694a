#pragma once

#include "core/infra/JsonValue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavro::app
{

// One TCP connection of the device link, read and written under deadlines.
//
// Everything on it may come from a stranger, so no call blocks without a
// limit: every wait is a slice of at most pollSliceMs, and between slices the
// stop check is asked, so a connection never holds its thread longer than one
// slice after the thread is asked to exit. Writes use MSG_NOSIGNAL (a peer
// that closed raises no SIGPIPE) and loop until the whole buffer went out.
//
// Used by one thread at a time. Knows nothing of any framework: it works on a
// plain socket descriptor, so a socket pair serves as well as a TCP socket.
class LinkConnection
{
public:
    using StopCheck = std::function<bool()>;

    static constexpr int pollSliceMs = 50;

    // Works on an open socket descriptor; closes it on destruction only when
    // it owns it. An empty stop check never stops.
    LinkConnection (int socketHandle, bool ownsHandle, StopCheck shouldStop = {});
    ~LinkConnection();

    LinkConnection (const LinkConnection&) = delete;
    LinkConnection& operator= (const LinkConnection&) = delete;

    // A new connection to an IPv4 address text and port, or null when it was
    // refused, did not complete within timeoutMs, or the stop check said so;
    // timedOut (when given) tells the second case from the others.
    static std::unique_ptr<LinkConnection> connect (const std::string& address, int port, int timeoutMs,
                                                    StopCheck shouldStop = {}, bool* timedOut = nullptr);

    // One frame's payload, all of it within timeoutMs of the call; nothing
    // when the time passes, the peer closes or fails, the stop check says so,
    // or the header gives a length of 0 or above the protocol's limit (the
    // payload is then not read).
    std::optional<std::string> readMessage (int timeoutMs);

    // Frames and writes the text; true only when the whole frame went out.
    // Fails when no byte can be written for writeStallMs.
    [[nodiscard]] bool sendMessage (const std::string& json);

    // Writes all the bytes; false when the peer closed or failed, the stop
    // check said so, or no byte could be written for stallLimitMs.
    [[nodiscard]] bool writeAll (const void* data, size_t size, int stallLimitMs);

    // Writes as many of the bytes as the connection takes, waiting at most
    // timeoutMs for room for the first of them: the count written (at least 1
    // when size is), or -1 when the peer closed or failed, the time ran out or
    // the stop check said so.
    int64_t writeSome (const void* data, size_t size, int timeoutMs);

    // Reads up to size bytes, waiting at most timeoutMs for the first of
    // them: the count read (at least 1), 0 when the peer closed, or -1 on
    // failure, time-out or stop.
    int64_t readSome (void* data, size_t size, int timeoutMs);

    // Reads exactly size bytes before the deadline: false on anything less.
    [[nodiscard]] bool readExactly (void* data, size_t size, int64_t deadlineMs);

    // True when the last read or write failed because its time ran out (its
    // deadline passed, or a write made no progress for its stall limit), not
    // because the peer closed or failed or the stop check said so. A peer that
    // is slow or silent looks like this; one that goes away does not.
    bool timedOut() const { return lastWait == Wait::timedOut; }

    // Bounds what the kernel holds of this side's written bytes that have not
    // gone out to the peer: the connection turns writable again as soon as
    // fewer than about half of `bytes` wait, so a wait for room measures what
    // the peer takes. Without it the kernel grows the send buffer to
    // megabytes and wakes a writer only once a third of it has drained, which
    // a peer that reads steadily but slowly can take longer than any stall
    // limit to do. Does not bound the bytes in flight, so a fast peer is not
    // slowed. False when the system refuses.
    bool limitUnsentBytes (int bytes);

    // Closes now (when owned); later calls fail.
    void close();

    int socketHandle() const { return handle; }

    // The monotonic clock the deadlines use, in milliseconds.
    static int64_t monotonicMs();

private:
    enum class Wait { ready, timedOut, stopped, failed };
    Wait waitFor (short events, int64_t deadlineMs) const;
    bool stopRequested() const { return shouldStop && shouldStop(); }

    int handle = -1;
    bool ownsHandle = false;
    StopCheck shouldStop;
    mutable Wait lastWait = Wait::ready;
};

// One frame read within timeoutMs that parses as a link message (see
// parseLinkMessage); nothing when no frame came (see timedOut) or it is not
// such a message.
std::optional<JsonValue> readLinkObject (LinkConnection& connection, int timeoutMs);

} // namespace tavro::app
