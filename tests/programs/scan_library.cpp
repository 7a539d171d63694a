// Scans one folder into a library database and exits when the scan ends: a process that
// tests can kill part way through a scan. Usage: tavro_scan_library <database> <folder>.
// Writes "scanning" once the scan has begun, "stored <files>" each time the live status shows
// more files added or updated (as the window would show them), and "scanned <files seen>" when
// it ends.

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/library/LibraryScanner.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace tavro::app;

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    Database database;
    if (! database.open (argv[1]) || ! migrate (database).ok)
        return 1;

    LibraryStore store (database);
    MetadataService metadata;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int filesSeen = 0;
    {
        LibraryScanner scanner (store, metadata);
        scanner.setOnFinished ([&] (const ScanProgress& progress)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            filesSeen = progress.filesSeen;
            done = true;
            ended.notify_all();
        });
        if (! scanner.scanFolder (juce::File (juce::String::fromUTF8 (argv[2]))))
            return 1;
        std::printf ("scanning\n");
        std::fflush (stdout);

        int shown = 0;
        std::unique_lock<std::mutex> lock (mutex);
        while (! ended.wait_for (lock, std::chrono::milliseconds (1), [&] { return done; }))
        {
            const auto now = scanner.progress();
            if (const int stored = now.added + now.updated; stored > shown)
            {
                shown = stored;
                std::printf ("stored %d\n", stored);
                std::fflush (stdout);
            }
        }
    }
    std::printf ("scanned %d\n", filesSeen);
    database.close();
    return 0;
}
