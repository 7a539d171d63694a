#pragma once

#include "core/infra/Database.h"
#include "core/infra/Migrations.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace tavro::test
{

/** A database file in a temporary folder, removed with the folder. */
class TempDatabase
{
public:
    TempDatabase()
        : folder (juce::File::createTempFile ("tavro-db"))
    {
        folder.createDirectory();
    }

    ~TempDatabase()
    {
        database.close();
        folder.deleteRecursively();
    }

    TempDatabase (const TempDatabase&) = delete;
    TempDatabase& operator= (const TempDatabase&) = delete;

    std::string path() const { return folder.getChildFile ("tavro-library.db").getFullPathName().toStdString(); }

    /** Opens the file; with migrate set, also brings it to the newest schema. */
    app::Database& open (bool migrate = false)
    {
        EXPECT_TRUE (database.open (path())) << database.lastError();
        if (migrate)
        {
            const auto result = app::migrate (database);
            EXPECT_TRUE (result.ok) << result.error;
        }
        return database;
    }

    juce::File folder;
    app::Database database;
};

} // namespace tavro::test
