/*
 * Keeps a login autostart entry as a small desktop file: enable writes it, isEnabled parses it
 * back and disable removes it, each at the path entryPath derives afresh from the environment. The
 * text comes from entryText, whose Exec value execValue escapes in two passes. Between calls only
 * the last error text is kept; enable and disable clear it first and fill it when they fail.
 */
#include "core/platform/XdgAutostart.h"

#include "core/infra/Logger.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace tavro::app
{

namespace
{
namespace fs = std::filesystem;

std::string environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? std::string (value) : std::string();
}

std::string homeFolder()
{
    auto home = environment ("HOME");
    if (! home.empty())
        return home;

    // pw_dir points into storage that a later lookup may overwrite; returning a std::string copies
    // it.
    if (const passwd* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

// The base-directory rules ignore a relative value as if it were unset.
std::string configFolder()
{
    auto config = environment ("XDG_CONFIG_HOME");
    if (! config.empty() && config.front() == '/')
        return config;

    const auto home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string trim (const std::string& text)
{
    // The carriage return matters for files with CRLF line ends, since getline strips only the
    // line feed.
    const auto first = text.find_first_not_of (" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of (" \t\r");
    return text.substr (first, last - first + 1);
}
} // namespace

XdgAutostart::XdgAutostart (std::string id, std::string name)
    : applicationId (std::move (id)), displayName (std::move (name))
{
}

std::string XdgAutostart::entryPath() const
{
    const auto config = configFolder();
    return config.empty() ? std::string() : config + "/autostart/" + applicationId + ".desktop";
}

bool XdgAutostart::isEnabled() const
{
    const auto path = entryPath();
    if (path.empty())
        return false;

    std::ifstream file (path, std::ios::binary);
    if (! file)
        return false;

    bool inMainGroup = false, hasExec = false, hidden = false;
    std::string line;

    while (std::getline (file, line))
    {
        const auto text = trim (line);
        if (text.empty() || text.front() == '#')
            continue;

        // Each header opens or closes the main group, so an Exec under another group, such as an
        // action's, does not count.
        if (text.front() == '[')
        {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }

        // Splits at the first '=' only, so "Exec=/opt/p --x=1" keeps "/opt/p --x=1" as its value.
        const auto equals = text.find ('=');
        if (! inMainGroup || equals == std::string::npos)
            continue;

        const auto key = trim (text.substr (0, equals));
        const auto value = trim (text.substr (equals + 1));

        // A repeated key overwrites the earlier result, so the last one decides. Hidden must read
        // exactly "true", in lower case.
        if (key == "Exec")
            hasExec = ! value.empty();
        else if (key == "Hidden")
            hidden = value == "true";
    }

    return hasExec && ! hidden;
}

// The order of the two passes matters, as the second must also escape the backslashes the first
// one adds: /a$b becomes "/a\$b" and then "/a\\$b", and a single backslash in the path ends up as
// four.
std::string XdgAutostart::execValue (const std::string& executablePath)
{
    std::string quoted = "\"";
    for (const char c : executablePath)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';

    // Field codes start with '%', also inside quotes; then the string escapes,
    // which readers undo before anything else.
    std::string value;
    for (const char c : quoted)
    {
        switch (c)
        {
            case '%':  value += "%%"; break;
            case '\\': value += "\\\\"; break;
            case '\t': value += "\\t"; break;
            case '\n': value += "\\n"; break;
            case '\r': value += "\\r"; break;
            default:   value += c; break;
        }
    }
    return value;
}

std::string XdgAutostart::entryText (const std::string& executablePath) const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + displayName + "\n"
           "Exec=" + execValue (executablePath) + "\n";
}

bool XdgAutostart::enable (const std::string& executablePath)
{
    lastErrorText.clear();

    for (const char c : executablePath)
    {
        // Where char is signed, the bytes of a UTF-8 name are negative and would pass for control
        // characters without this cast. The three exempted characters are those execValue has an
        // escape for.
        const auto byte = static_cast<unsigned char> (c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F)
        {
            lastErrorText = "the executable's path holds a control character that an autostart entry cannot carry";
            return false;
        }
    }

    const auto path = entryPath();
    if (path.empty() || executablePath.empty())
    {
        lastErrorText = path.empty() ? "no home folder for the autostart entry" : "no executable path";
        return false;
    }

    std::error_code error;
    const fs::path entry (path);
    // The error code is tested rather than the result, which is also false when the folder already
    // exists.
    fs::create_directories (entry.parent_path(), error);
    if (error)
    {
        lastErrorText = "cannot create " + redactPath (entry.parent_path().string()) + ": " + error.message();
        return false;
    }

    // Written beside the entry and renamed over it, so that a session starting
    // meanwhile never reads half an entry.
    const fs::path temporary = entry.string() + ".tmp-" + std::to_string (static_cast<long> (::getpid()));
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << entryText (executablePath);
        // Closing flushes what is still buffered, so a full disk shows in the stream's state
        // before it is tested; a failed open shows there too.
        out.close();
        if (! out)
        {
            fs::remove (temporary, error);
            lastErrorText = "cannot write " + redactPath (temporary.string());
            return false;
        }
    }

    // Both names lie in one folder, hence on one file system, where a rename replaces the old
    // entry in a single step.
    fs::rename (temporary, entry, error);
    if (error)
    {
        lastErrorText = "cannot replace " + redactPath (path) + ": " + error.message();
        std::error_code ignored;
        fs::remove (temporary, ignored);
        return false;
    }
    return true;
}

bool XdgAutostart::disable()
{
    lastErrorText.clear();

    const auto path = entryPath();
    if (path.empty())
        return true;

    std::error_code error;
    // Removing a file that does not exist sets no error, so disabling twice succeeds.
    fs::remove (path, error);
    if (error)
    {
        lastErrorText = "cannot delete " + redactPath (path) + ": " + error.message();
        return false;
    }
    return true;
}

} // namespace tavro::app
