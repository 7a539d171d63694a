/*
 * Pins down where a profile's data, log, cache and database live, and how the folders get made.
 * Each test creates a TempHome first, so the paths resolve inside a home of its own. The expected
 * paths are built from that home and compared with the returned ones. Several tests change the
 * disk or the environment and ask again, so an answer must follow the state at the time of the
 * call.
 */
#include "core/infra/AppPaths.h"
#include "infra/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace AppPaths = tavro::app::AppPaths;
using tavro::test::TempHome;

namespace
{
    // An empty file is enough, because the choice of folder turns on the database being there and
    // not on what it holds.
    void touchDatabase (const juce::File& folder)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("tavro-library.db").create());
    }
}

TEST (AppPaths, choosesTheLocalFolderUnlessOnlyTheRoamingOneHasADatabase)
{
    TempHome home;
    const juce::File local = home.localBase().getChildFile ("RivividEdezi/Tavro");
    const juce::File roaming = home.roamingBase().getChildFile ("RivividEdezi/Tavro");

    EXPECT_EQ (AppPaths::dataDirectory ({}), local);

    touchDatabase (roaming);
    EXPECT_EQ (AppPaths::dataDirectory ({}), roaming);
    EXPECT_EQ (AppPaths::databaseFile ({}), roaming.getChildFile ("tavro-library.db"));

    // With a database in both places the local folder wins again, so the roaming one counts only
    // while it is alone.
    touchDatabase (local);
    EXPECT_EQ (AppPaths::dataDirectory ({}), local);
}

TEST (AppPaths, putsASuffixedProfileBesideTheDefaultOne)
{
    TempHome home;
    const juce::File data = AppPaths::dataDirectory ("test");
    EXPECT_EQ (data, home.localBase().getChildFile ("RivividEdezi/Tavro-test"));
    EXPECT_EQ (AppPaths::logFile ("test"), data.getChildFile ("logs/tavro.log"));
    EXPECT_EQ (AppPaths::cacheDirectory ("test"), data.getChildFile ("cache"));
    EXPECT_EQ (AppPaths::databaseFile ("test"), data.getChildFile ("tavro-library.db"));
}

TEST (AppPaths, fallsBackToTheHomeFolderWithoutUsableXdgVariables)
{
    TempHome home;
    ::unsetenv ("XDG_DATA_HOME");
    // A relative path counts as unusable: the roaming base becomes .config under the home folder,
    // as the last expectation shows.
    TempHome::setVariable ("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ (AppPaths::dataDirectory ({}), home.folder().getChildFile (".local/share/RivividEdezi/Tavro"));

    touchDatabase (home.folder().getChildFile (".config/RivividEdezi/Tavro"));
    EXPECT_EQ (AppPaths::dataDirectory ({}), home.folder().getChildFile (".config/RivividEdezi/Tavro"));
}

TEST (AppPaths, createsEveryFolderPrivatelyAndReportsAFailure)
{
    TempHome home;
    ASSERT_TRUE (AppPaths::ensureDirectories ({}));
    const juce::File data = AppPaths::dataDirectory ({});
    EXPECT_TRUE (data.getChildFile ("logs").isDirectory());
    EXPECT_TRUE (data.getChildFile ("cache/artwork").isDirectory());

    struct stat info {};
    ASSERT_EQ (::stat (data.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: 0700 admits the
    // owner alone.
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A repeated call finds the folders in place and still reports success.
    EXPECT_TRUE (AppPaths::ensureDirectories ({}));

    // A regular file where the logs folder belongs: the other folders are still made.
    const juce::File other = AppPaths::dataDirectory ("blocked");
    ASSERT_TRUE (other.createDirectory());
    ASSERT_TRUE (other.getChildFile ("logs").replaceWithText ("not a folder"));
    EXPECT_FALSE (AppPaths::ensureDirectories ("blocked"));
    EXPECT_TRUE (other.getChildFile ("cache/artwork").isDirectory());
}
