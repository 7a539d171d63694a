/*
 * Works out where the program keeps its per-user files and creates those folders. Each product
 * path goes through dataDirectory, which chooses between two candidate folders by looking for the
 * database on disk, so the log and cache follow the database. The path functions use the suffix
 * they are given and do not consult the recorded one, which is separate process-wide state behind
 * a mutex.
 */
#include "core/infra/AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include <sys/stat.h>

namespace tavro::app::AppPaths
{

namespace
{
    const char* const databaseFileName = "tavro-library.db";

    juce::File homeDirectory()
    {
        // The null test must come before the first character is read. An empty or relative HOME
        // fails the '/' test and falls through to JUCE's own lookup.
        if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] == '/')
            return juce::File (juce::String::fromUTF8 (home));
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    // Relative values of the XDG variables are invalid and ignored, as the
    // base-directory rules require.
    juce::File xdgBase (const char* variable, const char* fallbackUnderHome)
    {
        // For example, XDG_DATA_HOME=data is ignored and the result is .local/share under the home
        // folder, while /srv/data is used as it stands.
        if (const char* value = std::getenv (variable); value != nullptr && value[0] == '/')
            return juce::File (juce::String::fromUTF8 (value));
        return homeDirectory().getChildFile (fallbackUnderHome);
    }

    juce::File productFolderUnder (const juce::File& base, const juce::String& dataSuffix)
    {
        const juce::String name = dataSuffix.isEmpty() ? juce::String ("Tavro") : "Tavro-" + dataSuffix;
        return base.getChildFile ("RivividEdezi").getChildFile (name);
    }

    // mkdir -p with mode 0700 for every folder it creates: the data folder
    // holds the link's private key.
    bool createPrivateDirectory (const juce::File& folder)
    {
        // An existing folder is accepted as it is, and its permissions are left alone.
        if (folder.isDirectory())
            return true;

        // Parents are made first, since mkdir creates one level only. The root is its own parent,
        // which ends the recursion.
        const juce::File parent = folder.getParentDirectory();
        if (parent != folder && ! createPrivateDirectory (parent))
            return false;

        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0)
            return true;
        // Another process may create the folder between the check above and mkdir, and that counts
        // as success. A plain file of the same name does not. errno is tested first, before
        // another call can change it.
        return errno == EEXIST && folder.isDirectory();
    }
}

juce::File dataDirectory (const juce::String& dataSuffix)
{
    const juce::File local = productFolderUnder (xdgBase ("XDG_DATA_HOME", ".local/share"), dataSuffix);
    // Tests for the database and not the folder, so an empty local folder does not hide a roaming
    // one in use.
    if (local.getChildFile (databaseFileName).existsAsFile())
        return local;

    const juce::File roaming = productFolderUnder (xdgBase ("XDG_CONFIG_HOME", ".config"), dataSuffix);
    if (roaming.getChildFile (databaseFileName).existsAsFile())
        return roaming;

    return local;
}

juce::File databaseFile (const juce::String& dataSuffix)
{
    return dataDirectory (dataSuffix).getChildFile (databaseFileName);
}

juce::File logFile (const juce::String& dataSuffix)
{
    return dataDirectory (dataSuffix).getChildFile ("logs").getChildFile ("tavro.log");
}

juce::File cacheDirectory (const juce::String& dataSuffix)
{
    return dataDirectory (dataSuffix).getChildFile ("cache");
}

bool ensureDirectories (const juce::String& dataSuffix)
{
    const juce::File data = dataDirectory (dataSuffix);
    const juce::File cache = cacheDirectory (dataSuffix);

    bool ok = true;
    // The call stands to the left of &&, so a failure does not stop the remaining folders from
    // being tried.
    for (const juce::File& folder : { data, data.getChildFile ("logs"), cache, cache.getChildFile ("artwork") })
        ok = createPrivateDirectory (folder) && ok;
    return ok;
}

namespace
{
    std::mutex suffixLock;

    juce::String& suffixInUse()
    {
        // Constructed on first use, so it is ready even if called during static initialisation.
        // Callers must hold suffixLock.
        static juce::String suffix;
        return suffix;
    }
}

void setDataSuffixInUse (const juce::String& dataSuffix)
{
    const std::lock_guard<std::mutex> lock (suffixLock);
    suffixInUse() = dataSuffix;
}

juce::String dataSuffixInUse()
{
    const std::lock_guard<std::mutex> lock (suffixLock);
    // The copy is made before the lock is released, so no caller keeps a reference to the shared
    // string.
    return suffixInUse();
}

juce::File userMusicDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

} // namespace tavro::app::AppPaths
