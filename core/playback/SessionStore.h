#pragma once

#include "core/playback/PersistedSession.h"

#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

class Database;

/** The stored journeys in the table tavro_sessions: one row per source key
    holding the journey's JSON, and at most one row flagged as the journey to
    resume at the next start.

    Used on the message thread. Writes hold `Database::mutex()` (so the caller
    must not hold it); reads take no lock. The database must outlive the store.
*/
class SessionStore
{
public:
    explicit SessionStore (Database& database);

    SessionStore (const SessionStore&) = delete;
    SessionStore& operator= (const SessionStore&) = delete;

    /** Stores the journey over any earlier one of its source key (keeping that
        row's id and creation time) and makes it the current one. On failure
        nothing changes, the earlier current journey included.
    */
    bool save (const tavro::PersistedSession& session);

    /** The current journey decoded against the ids the library knows; none when
        there is none, it cannot be read (logged), or nothing of it is left.
    */
    std::optional<tavro::PersistedSession> loadCurrent (const std::vector<std::string>& knownIds) const;

    /** loadCurrent in two steps, for a reader on a thread of its own: the current
        journey's text as stored (none when there is none or the query fails)... */
    std::optional<std::string> currentPayload() const;

    /** ...and that text decoded against the library's ids, touching neither the
        database nor the log: a text that does not parse gives none and puts the
        parser's error in parseError, for reportUnreadable. */
    static std::optional<tavro::PersistedSession> decodePayload (const std::string& payload,
                                                                 const std::vector<std::string>& knownIds,
                                                                 std::optional<std::string>& parseError);

    /** Logs that the current journey's text could not be parsed. */
    static void reportUnreadable (const std::string& parseError);

    /** Whether a journey is marked to resume, without reading it: loadCurrent may
        still find nothing of it left. */
    bool hasCurrent() const;

    /** The most recently saved journeys, newest first; a limit below 2 reads
        one row. Rows that cannot be read or decoded are passed over.
    */
    std::vector<tavro::PersistedSession> recent (const std::vector<std::string>& knownIds, int limit) const;

    /** Deletes every stored journey. */
    bool clearAll();

    /** Keeps the journeys but marks none as current. */
    bool clearCurrent();

private:
    Database& database;
};

} // namespace tavro::app
