#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{

/** Log levels. There is no error level: failures are logged as warnings. */
struct LogLevel
{
    static constexpr int trace = 0;
    static constexpr int debug = 1;
    static constexpr int info = 2;
    static constexpr int warning = 3;
};

/** One in-memory log entry. */
struct LogEntry
{
    int64_t timeMs = 0;          // wall-clock time of the call, milliseconds since 1970 UTC
    int level = LogLevel::info;
    std::string category;
    std::string message;
};

/** The one process-wide log.

    Keeps the newest 2000 accepted entries in memory and appends each accepted
    line to the log file once a path is set. Entries logged before that stay in
    memory only. Writing never fails from the caller's view.

    Any thread may call any member. The mutex is held only while filtering,
    storing and composing a line; the file is written after it is released, so
    disk access never blocks other threads' logging, and nothing outside the
    logger is called while the mutex is held.
*/
class Logger
{
public:
    static constexpr size_t maximumEntries = 2000;

    /** The one logger. It is never destroyed, so threads that still log while
        the process exits find it intact.
    */
    static Logger& instance();

    void write (int level, const std::string& category, const std::string& message);

    void trace (const std::string& category, const std::string& message)   { write (LogLevel::trace, category, message); }
    void debug (const std::string& category, const std::string& message)   { write (LogLevel::debug, category, message); }
    void info (const std::string& category, const std::string& message)    { write (LogLevel::info, category, message); }
    void warning (const std::string& category, const std::string& message) { write (LogLevel::warning, category, message); }

    /** The file each accepted line is appended to (UTF-8 path); empty turns file output off. */
    void setLogFile (const std::string& path);

    /** Entries below this level are dropped; info at start. */
    void setMinimumLevel (int level);
    int minimumLevel() const;

    /** Drops every in-memory entry. */
    void clear();

    /** Copies of the newest min(limit, count) entries, oldest first. */
    std::vector<LogEntry> recentEntries (size_t limit) const;

    /** The system clock in milliseconds since 1970-01-01 UTC. */
    static int64_t nowMs();

    /** "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC. */
    static std::string formatTimestamp (int64_t ms);

    Logger (const Logger&) = delete;
    Logger& operator= (const Logger&) = delete;

private:
    Logger() = default;

    mutable std::mutex mutex;
    int minimumLevelValue = LogLevel::info;
    std::string logFilePath;
    std::vector<LogEntry> entries;
};

/** "trace", "debug", "warning", and "info" for every other value. */
std::string logLevelName (int level);

/** The level logLevelName gives that name; nothing for any other text. */
std::optional<int> parseLogLevel (const std::string& name);

/** A file path as it may appear in a log line: "<N dirs>/name", where N counts
    every '/' and '\' in the path and name is the text after the last of them;
    "<empty>" for an empty path.
*/
std::string redactPath (const std::string& path);

} // namespace tavro::app
