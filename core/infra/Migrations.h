#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavro::app
{

class Database;

/** One schema step: its SQL (several statements) and the new user_version
    commit together or not at all.
*/
struct MigrationStep
{
    int version = 0;
    const char* description = "";
    const char* sql = "";
};

struct MigrationResult
{
    bool ok = false;
    int fromVersion = 0;               // user_version before any step ran
    int toVersion = 0;                 // user_version reached
    std::vector<std::string> applied;  // "<version> <description>" per step applied in this run
    std::string error;                 // empty on success
};

/** The steps, ascending and contiguous from 1. */
const std::vector<MigrationStep>& migrationSteps();

/** The version of the last step; 0 for an empty list. */
int latestSchemaVersion();

/** PRAGMA user_version, or 0 when it cannot be read. */
int userVersion (Database& database);

/** Runs the step's SQL, then sets user_version to its version; true when both succeeded. */
bool applyMigration (Database& database, const MigrationStep& step);

/** Brings an open database to the newest schema, one transaction per step.
    Refuses (and leaves untouched) a file whose version is newer than this
    build knows. Runs during start-up before any store exists; takes no lock.
*/
MigrationResult migrate (Database& database);

/** An index that a scan bringing many new files may drop while it writes and build again
    once it ends: every file it stores lands on a random page of it. */
struct SetAsideIndex
{
    const char* name = "";
    const char* sql = "";   // CREATE INDEX IF NOT EXISTS ...
};

const std::vector<SetAsideIndex>& indexesScansSetAside();

enum class IndexRestore { done, stopped, failed };

/** Builds every such index that is missing: a scan left it out until it ends, or was killed
    first. A build that `stopWhen` asks to stop is abandoned (it rolls back); done when all of
    them exist. migrate builds them without stopping, after its steps. */
IndexRestore restoreSetAsideIndexes (Database& database, const std::function<bool()>& stopWhen = {});

} // namespace tavro::app
