#include "core/playback/SessionStore.h"

#include "core/infra/Database.h"
#include "core/infra/Logger.h"

#include <chrono>
#include <mutex>

namespace tavro::app
{

namespace
{
    int64_t systemTimeMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
    }

    const char* const clearCurrentSql = "UPDATE tavro_sessions SET is_current = 0 WHERE is_current = 1";
}

SessionStore::SessionStore (Database& databaseToUse)
    : database (databaseToUse)
{
}

bool SessionStore::save (const tavro::PersistedSession& session)
{
    const std::string payload = tavro::persistedSessionText (session);
    const int64_t now = systemTimeMs();

    const std::lock_guard<std::mutex> lock (database.mutex());
    return database.transaction ([&]
    {
        Statement select = database.prepare ("SELECT id FROM tavro_sessions WHERE source_key = ?1");
        if (! select.isValid())
            return false;
        select.bindText (1, session.sourceKey);

        // A failed step is not "no row": inserting then would leave two rows for one key.
        const bool found = select.step();
        if (! found && ! select.error().empty())
            return false;
        const int64_t rowId = found ? select.columnInt64 (0) : 0;

        // Every other journey stops being the current one. Flagging this one's row off too,
        // only to flag it on again below, would pass its whole text through SQLite once more:
        // megabytes for a long journey, some 25 ms of a quit.
        Statement clear = database.prepare ("UPDATE tavro_sessions SET is_current = 0 WHERE is_current = 1 AND id IS NOT ?1");
        if (! clear.isValid())
            return false;
        if (found)
            clear.bindInt64 (1, rowId);
        else
            clear.bindNull (1);
        if (! clear.execute())
            return false;

        Statement write;
        if (found)
        {
            write = database.prepare ("UPDATE tavro_sessions SET schema_version = ?2, algorithm_version = ?3, payload = ?4, "
                                      "is_current = 1, updated_at = ?5 WHERE id = ?1");
            write.bindInt64 (1, rowId);
        }
        else
        {
            write = database.prepare ("INSERT INTO tavro_sessions(source_key, schema_version, algorithm_version, payload, "
                                      "is_current, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?5)");
            write.bindText (1, session.sourceKey);
        }

        if (! write.isValid())
            return false;
        write.bindInt64 (2, session.schemaVersion);
        write.bindInt64 (3, session.algorithmVersion);
        write.bindText (4, payload);
        write.bindInt64 (5, now);
        return write.execute();
    });
}

std::optional<tavro::PersistedSession> SessionStore::loadCurrent (const std::vector<std::string>& knownIds) const
{
    const auto payload = currentPayload();
    if (! payload)
        return std::nullopt;

    std::optional<std::string> parseError;
    auto journey = decodePayload (*payload, knownIds, parseError);
    if (parseError)
        reportUnreadable (*parseError);
    return journey;
}

std::optional<std::string> SessionStore::currentPayload() const
{
    Statement select = database.prepare ("SELECT payload FROM tavro_sessions WHERE is_current = 1 "
                                         "ORDER BY updated_at DESC LIMIT 1");
    if (! select.step())
        return std::nullopt;
    return select.columnText (0);
}

std::optional<tavro::PersistedSession> SessionStore::decodePayload (const std::string& payload,
                                                                    const std::vector<std::string>& knownIds,
                                                                    std::optional<std::string>& parseError)
{
    std::string error;
    const auto value = parseJson (payload, &error);
    if (! value)
    {
        parseError = std::move (error);
        return std::nullopt;
    }
    return tavro::decodePersistedSession (*value, knownIds);
}

void SessionStore::reportUnreadable (const std::string& parseError)
{
    Logger::instance().warning ("session", "stored journey could not be read and was ignored: " + parseError);
}

bool SessionStore::hasCurrent() const
{
    Statement select = database.prepare ("SELECT 1 FROM tavro_sessions WHERE is_current = 1 LIMIT 1");
    return select.step();
}

std::vector<tavro::PersistedSession> SessionStore::recent (const std::vector<std::string>& knownIds, int limit) const
{
    std::vector<tavro::PersistedSession> sessions;
    Statement select = database.prepare ("SELECT payload FROM tavro_sessions ORDER BY updated_at DESC LIMIT ?1");
    if (! select.isValid())
        return sessions;

    select.bindInt64 (1, limit < 2 ? 1 : limit);
    while (select.step())
        if (const auto value = parseJson (select.columnText (0)))
            if (auto session = tavro::decodePersistedSession (*value, knownIds))
                sessions.push_back (std::move (*session));
    return sessions;
}

bool SessionStore::clearAll()
{
    const std::lock_guard<std::mutex> lock (database.mutex());
    return database.exec ("DELETE FROM tavro_sessions");
}

bool SessionStore::clearCurrent()
{
    const std::lock_guard<std::mutex> lock (database.mutex());
    return database.exec (clearCurrentSql);
}

} // namespace tavro::app
