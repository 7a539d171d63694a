#pragma once

namespace tavro::app
{

/** What an output device that queues sound ahead of the ear offers the engine, so that a
    pause, a play and a skip are heard at once rather than once the queue has played out.

    A device that queues no more than a block or so has no need of it: the engine asks the
    current device for it (dynamic_cast) and, on a device without it, acts by rendering
    alone, as it always did.

    Threads: the message thread, while the device is open; none of them waits for the sound.
*/
class OutputStreamControl
{
public:
    virtual ~OutputStreamControl() = default;

    /** Holds (true) or releases (false) what the listener hears: held, the device stops at
        once and keeps what it queued, and the callback renders nothing more until released.
        A device opens released.
    */
    virtual void holdOutput (bool shouldHold) = 0;

    /** Drops what the device queued and has not played yet, so that the next block the
        callback renders is the next one heard; while held, once released. Call it once the
        callback renders what should be heard next.
    */
    virtual void dropQueuedOutput() = 0;
};

} // namespace tavro::app
