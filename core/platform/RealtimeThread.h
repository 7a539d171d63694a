#pragma once

namespace tavro::app
{

/** Asks that the calling thread be scheduled before every ordinary thread of the system, at a
    real-time priority below the sound server's own, as a thread that must deliver audio on time
    needs on a busy machine: at the ordinary priority it waits its turn behind whatever else is
    runnable, and the device plays silence for the blocks it brings too late.

    True when granted. The system grants it to a process allowed real-time priorities (a limit
    the administrator sets, or the privilege to raise it); elsewhere nothing changes. Takes no
    lock and allocates nothing, so the audio callback may call it. */
bool runThisThreadInRealTime();

} // namespace tavro::app
