#include "core/playback/SessionStore.h"

#include "core/infra/Database.h"
#include "core/infra/Logger.h"
#include "core/infra/MemoryAdvice.h"

#include <juce_core/juce_core.h>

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

SessionStore::SessionStore (Database& databaseToUse, JourneyEncoder encoder)
    : database (databaseToUse),
      encode (encoder ? std::move (encoder) : JourneyEncoder ([] (const tavro::HeldJourney& journey) {
          return tavro::encodePersistedSession (journey);
      }))
{
}

SessionStore::~SessionStore()
{
    {
        const std::lock_guard<std::mutex> lock (saveMutex);
        stopping = true;
    }
    saveChanged.notify_all();
    if (saveThread.joinable())
        saveThread.join(); // it writes what was handed over before it ends
}

bool SessionStore::save (const tavro::PersistedSession& session)
{
    return write (session, tavro::encodePersistedSession (session), [] { return true; });
}

void SessionStore::saveInBackground (tavro::HeldJourney journey)
{
    {
        const std::lock_guard<std::mutex> lock (saveMutex);
        waitingSave = std::move (journey);
        if (! saveThread.joinable())
            saveThread = std::thread ([this] { runSaves(); });
    }
    saveChanged.notify_all();
}

void SessionStore::finishSaves() const
{
    std::unique_lock<std::mutex> lock (saveMutex);
    saveChanged.wait (lock, [this] { return ! waitingSave && ! saving; });
}

void SessionStore::runSaves()
{
    juce::Thread::setCurrentThreadName ("Tavro journeys");

    for (;;)
    {
        std::optional<tavro::HeldJourney> journey;
        uint64_t clearsAtStart = 0;
        {
            std::unique_lock<std::mutex> lock (saveMutex);
            saveChanged.wait (lock, [this] { return waitingSave || stopping; });
            if (! waitingSave)
                return;
            journey = std::move (waitingSave);
            waitingSave.reset();
            saving = true;
            clearsAtStart = clears;
        }

        const std::string payload = encode (*journey);
        const auto fields = journey->fields;
        // The lists may be the last hold on a journey the session has moved on from:
        // hundreds of thousands of blocks, left to the system when the process is ending.
        releaseUnlessProcessEnds (std::move (journey));

        const bool written = write (fields, payload, [this, clearsAtStart] {
            const std::lock_guard<std::mutex> lock (saveMutex);
            return clears == clearsAtStart;
        });

        {
            const std::lock_guard<std::mutex> lock (saveMutex);
            saving = false;
            if (! written)
                backgroundFailed = true;
        }
        saveChanged.notify_all();
    }
}

bool SessionStore::write (const tavro::PersistedSession& session, const std::string& payload,
                          const std::function<bool()>& stillWanted)
{
    const int64_t now = systemTimeMs();

    const std::lock_guard<std::mutex> lock (database.mutex());
    // Checked under the database's mutex, which a clear holds too: a clear either
    // comes after this write, or this write is dropped.
    if (! stillWanted())
        return true;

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
    finishSaves();
    Statement select = database.prepare ("SELECT payload FROM tavro_sessions WHERE is_current = 1 "
                                         "ORDER BY updated_at DESC LIMIT 1");
    if (! select.step())
        return std::nullopt;
    return select.columnText (0);
}

std::optional<tavro::PersistedSession> SessionStore::decodePayload (const std::string& payload,
                                                                    const std::vector<std::string>& knownIds,
                                                                    std::optional<std::string>& parseError,
                                                                    const std::function<bool()>& shouldStop)
{
    return tavro::readPersistedSession (payload, knownIds, parseError, shouldStop);
}

void SessionStore::reportUnreadable (const std::string& parseError)
{
    Logger::instance().warning ("session", "stored journey could not be read and was ignored: " + parseError);
}

bool SessionStore::hasCurrent() const
{
    finishSaves();
    Statement select = database.prepare ("SELECT 1 FROM tavro_sessions WHERE is_current = 1 LIMIT 1");
    return select.step();
}

std::vector<tavro::PersistedSession> SessionStore::recent (const std::vector<std::string>& knownIds, int limit) const
{
    finishSaves();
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
    dropWaitingSaves();
    return database.exec ("DELETE FROM tavro_sessions");
}

bool SessionStore::clearCurrent()
{
    const std::lock_guard<std::mutex> lock (database.mutex());
    dropWaitingSaves();
    return database.exec (clearCurrentSql);
}

void SessionStore::dropWaitingSaves()
{
    {
        const std::lock_guard<std::mutex> lock (saveMutex);
        waitingSave.reset();
        ++clears;
    }
    saveChanged.notify_all();
}

} // namespace tavro::app
