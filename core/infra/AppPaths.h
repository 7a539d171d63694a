#pragma once

#include <juce_core/juce_core.h>

/** The per-user file layout. Nothing is cached: every call looks at the disk
    afresh, so a database created in the local folder wins from then on.

    The local data folder lives under $XDG_DATA_HOME (default ~/.local/share),
    the roaming one under $XDG_CONFIG_HOME (default ~/.config); both end in
    "RivividEdezi/Tavro", or "RivividEdezi/Tavro-<suffix>" for a non-empty data
    suffix. The roaming folder is chosen only when it holds the database and the
    local one does not.
*/
namespace tavro::app::AppPaths
{

juce::File dataDirectory (const juce::String& dataSuffix);

/** "tavro-library.db" in the data folder. */
juce::File databaseFile (const juce::String& dataSuffix);

/** "logs/tavro.log" in the data folder. */
juce::File logFile (const juce::String& dataSuffix);

/** "cache" in the data folder. */
juce::File cacheDirectory (const juce::String& dataSuffix);

/** Creates the data folder, its "logs", the cache folder and its "artwork"
    (with missing parents; new folders are private to the user). All four are
    attempted; true only when all four exist afterwards.
*/
bool ensureDirectories (const juce::String& dataSuffix);

/** The data suffix of the running program, recorded once by start-up so that
    pages and reports name the folder in use rather than the default one.
    Empty until recorded. Any thread.
*/
void setDataSuffixInUse (const juce::String& dataSuffix);
juce::String dataSuffixInUse();

/** The user's Music folder. */
juce::File userMusicDirectory();

} // namespace tavro::app::AppPaths
