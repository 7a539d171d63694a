/*
 * Turns log calls into stored entries and, when a path is set, into lines appended to a file.
 * Logger::write filters, formats and stores under the mutex, then writes the file from local
 * copies after unlocking, so lines from two threads can reach the file in another order than their
 * entries in memory. The setters and readers take the same mutex. The free functions at the end
 * name levels and shorten paths without touching shared state.
 */
#include "core/infra/Logger.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace tavro::app
{

namespace
{
    // One open-append-write-close per line, so the file may be moved, truncated
    // or deleted between lines and is recreated by the next one. Failures are
    // silent: the entry is already in memory.
    void appendLineToFile (const std::string& path, const std::string& line)
    {
        // O_APPEND puts each write at the file's current end, so threads with their own
        // descriptors do not overwrite one another's lines. O_CLOEXEC keeps the descriptor out of
        // programs the process starts.
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;

        const char* data = line.data();
        size_t remaining = line.size();
        while (remaining > 0)
        {
            // write may accept only part of the data: 40 of 100 bytes taken leaves 60 for the next
            // round. An interrupted call consumed nothing and is simply repeated.
            const ssize_t written = ::write (fd, data, remaining);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            data += written;
            remaining -= static_cast<size_t> (written);
        }
        ::close (fd);
    }
}

Logger& Logger::instance()
{
    // Deliberately never deleted: worker threads may still log while static
    // destructors run at exit.
    static Logger* const logger = new Logger();
    return *logger;
}

void Logger::write (int level, const std::string& category, const std::string& message)
{
    // The time is taken before waiting for the mutex, so entries stored one after another can have
    // slightly decreasing times.
    LogEntry entry { nowMs(), level, category, message };

    std::string path;
    std::string line;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (level < minimumLevelValue)
            return;

        line.reserve (32 + category.size() + message.size());
        line += formatTimestamp (entry.timeMs);
        line += " [";
        line += logLevelName (level);
        line += "] ";
        line += category;
        line += ": ";
        line += message;
        line += '\n';

        entries.push_back (std::move (entry));
        // Each call adds one entry, so at most one is dropped: 2001 stored removes the oldest.
        if (entries.size() > maximumEntries)
            entries.erase (entries.begin(), entries.begin() + static_cast<std::ptrdiff_t> (entries.size() - maximumEntries));

        path = logFilePath;
    }

    if (! path.empty())
        appendLineToFile (path, line);
}

void Logger::setLogFile (const std::string& path)
{
    const std::lock_guard<std::mutex> lock (mutex);
    logFilePath = path;
}

void Logger::setMinimumLevel (int level)
{
    const std::lock_guard<std::mutex> lock (mutex);
    minimumLevelValue = level;
}

int Logger::minimumLevel() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return minimumLevelValue;
}

void Logger::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    entries.clear();
}

std::vector<LogEntry> Logger::recentEntries (size_t limit) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Asking for 5 with 3 stored gives 3; without the cap, end() - count would point before the
    // first entry.
    const size_t count = std::min (limit, entries.size());
    return { entries.end() - static_cast<std::ptrdiff_t> (count), entries.end() };
}

int64_t Logger::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (system_clock::now().time_since_epoch()).count();
}

std::string Logger::formatTimestamp (int64_t ms)
{
    // Floor division keeps times before 1970 well-formed (…:59.999Z rather than a negative fraction).
    int64_t seconds = ms / 1000;
    int64_t millis = ms % 1000;
    // For ms = -1 the division gives 0 and -1, which become second -1 and 999 ms:
    // 1969-12-31T23:59:59.999Z.
    if (millis < 0)
    {
        millis += 1000;
        --seconds;
    }

    const auto time = static_cast<std::time_t> (seconds);
    std::tm utc {};
    // gmtime_r returns null when the year does not fit its int field.
    if (gmtime_r (&time, &utc) == nullptr)
        return "0000-00-00T00:00:00.000Z";

    char date[64];
    const size_t length = std::strftime (date, sizeof (date), "%Y-%m-%dT%H:%M:%S", &utc);
    char result[96];
    std::snprintf (result, sizeof (result), "%.*s.%03dZ", static_cast<int> (length), date, static_cast<int> (millis));
    return result;
}

std::string logLevelName (int level)
{
    switch (level)
    {
        case LogLevel::trace:   return "trace";
        case LogLevel::debug:   return "debug";
        case LogLevel::warning: return "warning";
        default:                return "info";
    }
}

// Compares against logLevelName itself, so the two cannot drift apart. The match is
// case-sensitive: "Info" gives nothing.
std::optional<int> parseLogLevel (const std::string& name)
{
    for (const int level : { LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warning })
        if (logLevelName (level) == name)
            return level;
    return std::nullopt;
}

std::string redactPath (const std::string& path)
{
    if (path.empty())
        return "<empty>";

    size_t separators = 0;
    size_t nameStart = 0;
    for (size_t i = 0; i < path.size(); ++i)
    {
        // "/music/a/song.mp3" has 3 separators and nameStart 9, giving "<3 dirs>/song.mp3". A path
        // ending in a separator gives an empty name.
        if (path[i] == '/' || path[i] == '\\')
        {
            ++separators;
            nameStart = i + 1;
        }
    }
    std::string result ("<");
    result += std::to_string (separators);
    result += " dirs>/";
    result.append (path, nameStart, std::string::npos);
    return result;
}

} // namespace tavro::app
