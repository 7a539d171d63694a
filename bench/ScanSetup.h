#pragma once

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/library/LibraryScanner.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tavro::bench
{
    /** A fresh database in the given file, its store and a scanner, with a way to run a scan
        to its end. */
    struct ScanSetup
    {
        explicit ScanSetup (const juce::File& databaseFile)
        {
            databaseFile.deleteFile();
            juce::File (databaseFile.getFullPathName() + "-wal").deleteFile();
            juce::File (databaseFile.getFullPathName() + "-shm").deleteFile();
            opened = database.open (databaseFile.getFullPathName().toStdString()) && tavro::app::migrate (database).ok;
            scanner.setOnFinished ([this] (const tavro::app::ScanProgress& progress)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                finished = progress;
                done = true;
                ended.notify_all();
            });
        }

        // The scanner goes first and the database last, as declared: a run may still be
        // building an index after telling its end.

        /** Wall-clock seconds of one run started by `start`. */
        double timeRun (const std::function<bool()>& start)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                done = false;
            }
            const auto began = std::chrono::steady_clock::now();
            if (! start())
                return -1.0;
            std::unique_lock<std::mutex> lock (mutex);
            ended.wait (lock, [this] { return done; });
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
        }

        double scanAll() { return timeRun ([this] { return scanner.scanAll(); }); }

        tavro::app::Database database;
        bool opened = false;
        tavro::app::LibraryStore store { database };
        tavro::app::MetadataService metadata;
        tavro::app::LibraryScanner scanner { store, metadata };
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        tavro::app::ScanProgress finished;
    };
}
