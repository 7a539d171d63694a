#pragma once

namespace tavro::app
{

/** The name of an SQLite file system that stores exactly what SQLite's default one stores,
    byte for byte and at the same moments as anyone can see them, but gathers the appends to
    a write-ahead log and hands each run of them to the system in one write. SQLite writes
    every page of a commit to the log as two writes (a 24-byte frame header, then the page):
    a scan that stores four megabytes of pictures made some 2,000 system calls of them, a
    quarter of its writer's time. The database file, its journals and every other file go
    to the default file system untouched.

    Registered with SQLite on the first call, which also initialises SQLite: whatever must
    be configured before that (sqlite3_config) is configured first. Empty (nullptr) when it
    cannot be registered; a caller then opens with SQLite's default. Any thread. */
[[nodiscard]] const char* coalescingVfsName();

} // namespace tavro::app
