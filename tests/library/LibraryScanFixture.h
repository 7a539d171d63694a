#pragma once

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"
#include "core/library/LibraryStore.h"
#include "core/library/MetadataService.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tavro::app::testing
{

/** A migrated database, its store and a metadata service, with a private temporary folder in
    which tests build real trees of audio files. */
class LibraryScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto scratch = tavro::test::makeScratchFolder ("tavro-scan-test-");
        ASSERT_TRUE (scratch.isDirectory());
        base = scratch.getFullPathName().toStdString();
        ASSERT_TRUE (database.open (base + "/tavro-library.db")) << database.lastError();
        const auto migration = migrate (database);
        ASSERT_TRUE (migration.ok) << migration.error;
        music = base + "/music";
        ASSERT_EQ (::mkdir (music.c_str(), 0755), 0);
    }

    void TearDown() override
    {
        database.close();
        // Folders a test made unreadable must be opened again before they can be deleted.
        std::system (("chmod -R u+rwx '" + base + "' 2>/dev/null; rm -rf '" + base + "'").c_str());
    }

    /** A real 16-bit mono PCM WAV at 8 kHz with `frames` frames whose samples depend on `seed`,
        so that files of equal length still differ in content. Folders on the way are made. */
    std::string writeWav (const std::string& relativePath, int frames = 800, int seed = 1)
    {
        std::string bytes;
        const auto put32 = [&bytes] (std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back (static_cast<char> ((v >> (8 * i)) & 0xff)); };
        const auto put16 = [&bytes] (std::uint16_t v) { for (int i = 0; i < 2; ++i) bytes.push_back (static_cast<char> ((v >> (8 * i)) & 0xff)); };
        const auto dataBytes = static_cast<std::uint32_t> (frames * 2);
        bytes += "RIFF";
        put32 (36 + dataBytes);
        bytes += "WAVEfmt ";
        put32 (16);
        put16 (1);      // PCM
        put16 (1);      // mono
        put32 (8000);
        put32 (16000);
        put16 (2);
        put16 (16);
        bytes += "data";
        put32 (dataBytes);
        std::uint32_t state = static_cast<std::uint32_t> (seed) * 2654435761u + 1;
        for (int i = 0; i < frames; ++i)
        {
            state = state * 1664525u + 1013904223u;
            put16 (static_cast<std::uint16_t> (state >> 16));
        }
        return writeBytes (relativePath, bytes);
    }

    /** "<folder>/<index>.wav". Built through the framework's strings: GCC 12 warns falsely about
        std::to_string joined with a literal. */
    static std::string numberedWav (const juce::String& folder, int index)
    {
        return (folder + "/" + juce::String (index) + ".wav").toStdString();
    }

    /** Any bytes at a path under the music folder (the path itself may hold any bytes). */
    std::string writeBytes (const std::string& relativePath, const std::string& bytes)
    {
        const auto path = music + "/" + relativePath;
        makeFolders (path.substr (0, path.rfind ('/')));
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE (fd, 0) << path;
        if (fd >= 0)
        {
            EXPECT_EQ (::write (fd, bytes.data(), bytes.size()), static_cast<ssize_t> (bytes.size()));
            ::close (fd);
        }
        return path;
    }

    static void makeFolders (const std::string& path)
    {
        for (std::size_t slash = 1; slash != std::string::npos; slash = path.find ('/', slash + 1))
            ::mkdir (path.substr (0, slash).c_str(), 0755);
        ::mkdir (path.c_str(), 0755);
    }

    /** Waits, without a time limit that a slow machine could hit, for `done`; a generous bound
        only keeps a broken build from hanging the suite. */
    static bool waitFor (const std::function<bool()>& done, int boundMs = 120000)
    {
        for (int waited = 0; waited < boundMs; waited += 5)
        {
            if (done())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return done();
    }

    juce::File musicFolder() const { return juce::File (juce::String::fromUTF8 (music.c_str())); }

    std::int64_t count (const std::string& sql) { return database.queryInt64 (sql).value_or (-1); }

    std::string availabilityOf (const std::string& path)
    {
        for (const auto& known : store.knownFiles (std::nullopt))
            if (known.path == path)
                return trackAvailabilityName (known.availability);
        return "(none)";
    }

    std::string base;
    std::string music;
    Database database;
    LibraryStore store { database };
    MetadataService metadata;
};

} // namespace tavro::app::testing
