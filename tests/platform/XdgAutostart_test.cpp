/*
 * Checks how an autostart entry is written, read back, removed and launched, first through
 * XdgAutostart and then through LinuxIntegration, which adds log lines. Each test that touches an
 * entry points XDG_CONFIG_HOME or HOME at a temporary folder before it asks for a path, so the
 * entries land there. Expected Exec values are checked against literal strings and also through
 * parseExec, an independent reader that undoes the escaping in the order a launcher would. The
 * last test takes write permission away from folders, and has to give it back before it judges the
 * results.
 */
#include "core/infra/Logger.h"
#include "core/platform/LinuxIntegration.h"
#include "core/platform/XdgAutostart.h"
#include "support/LogLines.h"
#include "support/ScopedEnvironment.h"
#include "support/TestCommand.h"
#include "support/ScratchFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavro::app;
using tavro::test::ScopedEnvironment;

namespace
{
/** A temporary folder whose own path holds a space, deleted afterwards. */
struct TemporaryFolder : tavro::test::ScratchFolder
{
    TemporaryFolder() : ScratchFolder ("autostart test ") {}
};

/** Reads an Exec value back the way the desktop entry rules say a launcher
    does: the string escapes first, then the quoting, then "%%" to "%".
    Returns the arguments, or nothing for a value those rules reject.
*/
std::optional<std::vector<std::string>> parseExec (const std::string& value)
{
    // First pass, string escapes alone. The value text \\" (two backslashes and a quote) becomes
    // \" here, and the second pass then turns that into a plain quote. Merging the passes would
    // misread a backslash that was escaped twice.
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i)
    {
        if (value[i] != '\\')
        {
            unescaped += value[i];
            continue;
        }
        // The increment moves to the character after the backslash, and the loop's own increment
        // then steps past it. A backslash that ends the value has nothing to escape, so the value
        // is rejected.
        if (++i == value.size())
            return std::nullopt;
        switch (value[i])
        {
            case '\\': unescaped += '\\'; break;
            case 's':  unescaped += ' '; break;
            case 'n':  unescaped += '\n'; break;
            case 't':  unescaped += '\t'; break;
            case 'r':  unescaped += '\r'; break;
            default:   return std::nullopt;
        }
    }

    // Second pass: split at spaces and undo the quoting. inArgument is kept apart from current
    // because an empty pair of quotes is an argument with no characters, while a run of spaces is
    // no argument at all.
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    for (size_t i = 0; i < unescaped.size(); ++i)
    {
        const char c = unescaped[i];
        if (c == ' ')
        {
            if (inArgument)
                arguments.push_back (current);
            current.clear();
            inArgument = false;
            continue;
        }
        if (c == '%')
        {
            if (i + 1 >= unescaped.size() || unescaped[i + 1] != '%')
                return std::nullopt;   // a field code: not expected here
            current += '%';
            ++i;
            inArgument = true;
            continue;
        }
        if (c == '"')
        {
            // A quoted stretch adds to the current argument instead of starting a new one, so a"b
            // c"d reads as the single argument ab cd. The inner loop stops on the closing quote,
            // which the outer loop's increment then skips.
            inArgument = true;
            for (++i; i < unescaped.size() && unescaped[i] != '"'; ++i)
            {
                if (unescaped[i] == '\\')
                {
                    if (++i == unescaped.size())
                        return std::nullopt;
                    const char escaped = unescaped[i];
                    // Inside quotes a backslash may stand before these four characters and no
                    // others. An escape such as \n was already resolved by the first pass, so a
                    // backslash before n at this point is an error.
                    if (escaped != '"' && escaped != '`' && escaped != '$' && escaped != '\\')
                        return std::nullopt;
                    current += escaped;
                }
                else if (unescaped[i] == '%')
                {
                    if (i + 1 >= unescaped.size() || unescaped[i + 1] != '%')
                        return std::nullopt;
                    current += '%';
                    ++i;
                }
                else if (unescaped[i] == '`' || unescaped[i] == '$')
                {
                    return std::nullopt;   // must be escaped inside quotes
                }
                else
                {
                    current += unescaped[i];
                }
            }
            if (i == unescaped.size())
                return std::nullopt;   // unterminated
            continue;
        }
        // Space, percent and double quote were handled above. The backslash is in this list too,
        // so escaping works inside quotes but not outside them.
        if (std::string ("\t\n'\\><~|&;$*?#()`").find (c) != std::string::npos)
            return std::nullopt;   // reserved outside quotes
        current += c;
        inArgument = true;
    }
    // The last argument has no space after it to push it, so it is added here. An empty value
    // gives an empty list, not nullopt.
    if (inArgument)
        arguments.push_back (current);
    return arguments;
}

// A missing file reads as an empty string, so a comparison with the expected text fails without a
// separate check.
std::string readFile (const std::string& path)
{
    return juce::File (juce::String::fromUTF8 (path.c_str())).loadFileAsString().toStdString();
}

// Creates the parent folder first, since the autostart folder does not exist in a fresh temporary
// folder. The ASSERT needs a void function and leaves just this helper: the calling test runs on
// after a failed write.
void writeFile (const std::string& path, const std::string& text)
{
    const juce::File file (juce::String::fromUTF8 (path.c_str()));
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (juce::String::fromUTF8 (text.c_str()), false, false, "\n"));
}

// Counts exact matches in one category. The log is shared by the whole process and may hold lines
// from earlier tests, so callers compare a count taken before with one taken after.
size_t countLogLines (const std::string& category, const std::string& message)
{
    const auto messages = tavro::test::loggedMessages (category);
    return static_cast<size_t> (std::count (messages.begin(), messages.end(), message));
}
} // namespace

TEST (XdgAutostartExec, quotes_and_escapes_the_path_as_desktop_entries_require)
{
    // Two layers of escaping apply in turn. A quote in the path becomes \" by the quoting rule,
    // and the string rule then doubles the backslash, giving \\". A backslash in the path goes
    // from one to two to four. A percent sign is doubled, and a line break needs the string layer
    // alone, so it appears as \n with one backslash.
    const struct { std::string path; std::string exec; } cases[] = {
        { "/usr/bin/player", R"("/usr/bin/player")" },
        { "/opt/Vaviv Azuzoz/player", R"("/opt/Vaviv Azuzoz/player")" },
        { R"(/a/"q"/b)", R"("/a/\\"q\\"/b")" },
        { "/a/$HOME/b", R"("/a/\\$HOME/b")" },
        { "/a/`cmd`/b", R"("/a/\\`cmd\\`/b")" },
        { R"(/a/back\slash)", R"("/a/back\\\\slash")" },
        { "/a/100%/b", R"("/a/100%%/b")" },
        { "/a/it's/b", R"("/a/it's/b")" },
        { "/a/line\nbreak", R"("/a/line\nbreak")" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto exec = XdgAutostart::execValue (c.path);
        EXPECT_EQ (exec, c.exec);

        // Reading the value back must give exactly one argument, the path itself: a launcher that
        // saw two would run the wrong program.
        const auto arguments = parseExec (exec);
        ASSERT_TRUE (arguments.has_value());
        EXPECT_EQ (*arguments, std::vector<std::string> { c.path });
    }

    // The special characters together in one path, to catch escapes that work alone but disturb
    // each other.
    const std::string everything = "/home/lis tener/\"Mu$ic\" 100%/`x`\\y/&;|<>*?#()~ 'Player'";
    EXPECT_EQ (parseExec (XdgAutostart::execValue (everything)), std::vector<std::string> { everything });
}

TEST (XdgAutostart, writes_reads_and_deletes_its_entry_under_XDG_CONFIG_HOME)
{
    TemporaryFolder config;
    ScopedEnvironment configHome ("XDG_CONFIG_HOME", config.path());
    XdgAutostart autostart ("VavivAzuzoz", "Vaviv Azuzoz");

    const auto entry = config.path() + "/autostart/VavivAzuzoz.desktop";
    EXPECT_EQ (autostart.entryPath(), entry);
    EXPECT_FALSE (autostart.isEnabled());

    // Nothing exists at this path: enable records the program without requiring it to be there.
    const std::string executable = config.path() + "/My \"Player\" $HOME 100%/Vaviv Azuzoz";
    ASSERT_TRUE (autostart.enable (executable)) << autostart.lastError();
    EXPECT_TRUE (autostart.isEnabled());

    // The whole text is compared, so an added, missing or reordered key fails here.
    const auto text = readFile (entry);
    EXPECT_EQ (text, "[Desktop Entry]\nType=Application\nName=Vaviv Azuzoz\nExec=" + XdgAutostart::execValue (executable) + "\n");

    // Enabling again replaces the entry whole.
    ASSERT_TRUE (autostart.enable ("/usr/bin/other"));
    EXPECT_EQ (readFile (entry), "[Desktop Entry]\nType=Application\nName=Vaviv Azuzoz\nExec=\"/usr/bin/other\"\n");
    // One child in the folder means that replacing the entry left no temporary or second file
    // beside it.
    EXPECT_EQ (config.folder.getChildFile ("autostart").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    EXPECT_TRUE (autostart.disable());
    EXPECT_FALSE (juce::File (juce::String::fromUTF8 (entry.c_str())).exists());
    EXPECT_FALSE (autostart.isEnabled());
    // With no entry left to delete, disabling still succeeds.
    EXPECT_TRUE (autostart.disable());
}

TEST (XdgAutostart, falls_back_to_dot_config_in_home_when_XDG_CONFIG_HOME_is_unusable)
{
    TemporaryFolder home;
    ScopedEnvironment homeVariable ("HOME", home.path());
    // Built before XDG_CONFIG_HOME takes its values below, so the path has to be worked out from
    // the environment at each call, not stored at construction.
    XdgAutostart autostart ("VavivAzuzoz", "Vaviv Azuzoz");

    // Unset, empty and relative: the base directory rules treat the first two alike and have a
    // relative path ignored, so all three lead to the same place.
    for (const auto& value : { std::optional<std::string>(), std::optional<std::string> (""),
                                                    std::optional<std::string> ("relative/config") })
    {
        ScopedEnvironment configHome ("XDG_CONFIG_HOME", value);
        EXPECT_EQ (autostart.entryPath(), home.path() + "/.config/autostart/VavivAzuzoz.desktop") << value.value_or ("(unset)");
    }
}

TEST (XdgAutostart, counts_an_entry_as_enabled_only_with_an_exec_and_not_hidden)
{
    TemporaryFolder config;
    ScopedEnvironment configHome ("XDG_CONFIG_HOME", config.path());
    XdgAutostart autostart ("VavivAzuzoz", "Vaviv Azuzoz");

    // An entry counts whoever wrote it and with spaces around the equals sign. Hidden=true wins
    // whether it comes before or after Exec, a blank Exec is as good as none, and an Exec in
    // another group does not belong to the entry.
    const struct { const char* text; bool enabled; } cases[] = {
        { "[Desktop Entry]\nType=Application\nExec=/usr/bin/someone-else\n", true },
        { "# written by hand\n[Desktop Entry]\nExec = \"/opt/x y/p\" \nHidden=false\n", true },
        { "[Desktop Entry]\nExec=/usr/bin/p\nHidden=true\n", false },
        { "[Desktop Entry]\nHidden = true\nExec=/usr/bin/p\n", false },
        { "[Desktop Entry]\nType=Application\nExec=\n", false },
        { "[Desktop Entry]\nType=Application\nExec=   \n", false },
        { "[Desktop Entry]\nType=Application\n", false },
        { "[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/usr/bin/p\n", false },
        { "[Desktop Entry]\r\nExec=/usr/bin/p\r\n", true },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        writeFile (autostart.entryPath(), c.text);
        EXPECT_EQ (autostart.isEnabled(), c.enabled);
    }
}

TEST (XdgAutostart, refuses_a_path_that_an_entry_cannot_carry)
{
    TemporaryFolder config;
    ScopedEnvironment configHome ("XDG_CONFIG_HOME", config.path());
    XdgAutostart autostart ("VavivAzuzoz", "Vaviv Azuzoz");

    // The bell character has no escape among those parseExec knows (backslash, space, line feed,
    // tab, carriage return), so it is refused, while a line break can be carried.
    EXPECT_FALSE (autostart.enable (std::string ("/opt/bell\a/player")));
    EXPECT_FALSE (autostart.lastError().empty());
    EXPECT_FALSE (autostart.enable (""));
    // Neither refusal may leave an entry behind.
    EXPECT_FALSE (autostart.isEnabled());
}

TEST (XdgAutostart, is_launched_by_the_desktop_from_a_path_with_spaces_quotes_and_dollars)
{
    // GLib's launcher is what most desktop sessions start autostart entries
    // with: it must run the very program the entry names.
    TemporaryFolder config;
    ScopedEnvironment configHome ("XDG_CONFIG_HOME", config.path());
    XdgAutostart autostart ("VavivAzuzoz", "Vaviv Azuzoz");

    // The script creates this file when it runs, which is the proof of the launch. Its path holds
    // a space, hence the single quotes around it in the script.
    const auto marker = config.folder.getChildFile ("ran");
    const auto program = config.folder.getChildFile ("odd \"dir\" $HOME `x` \\back").getChildFile ("the player");
    ASSERT_TRUE (program.getParentDirectory().createDirectory());
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\necho ran > '" + marker.getFullPathName() + "'\n", false, false, "\n"));
    // Without the execute bit the launcher could not start the script, however well the entry was
    // written.
    ASSERT_TRUE (program.setExecutePermission (true));

    ASSERT_TRUE (autostart.enable (program.getFullPathName().toStdString())) << autostart.lastError();

    const auto launch = tavro::test::runInTest (juce::StringArray { "gio", "launch", juce::String::fromUTF8 (autostart.entryPath().c_str()) },
                                                { 60000, {}, true });
    EXPECT_EQ (launch.exitCode, 0) << launch.failure << launch.text;

    // The launch command can return before the program it started has done its work, so the marker
    // is awaited for up to 600 times 50 ms, about 30 s.
    for (int i = 0; i < 600 && ! marker.exists(); ++i)
        juce::Thread::sleep (50);
    EXPECT_TRUE (marker.exists());
}

TEST (LinuxIntegrationAutostart, registers_the_running_executable_and_logs_what_it_did)
{
    TemporaryFolder config;
    ScopedEnvironment configHome ("XDG_CONFIG_HOME", config.path());
    LinuxIntegration integration;

    EXPECT_FALSE (integration.isLaunchAtStartupEnabled());

    const auto enabledLines = countLogLines ("startup", "launch at startup enabled");
    integration.setLaunchAtStartup (true);
    EXPECT_TRUE (integration.isLaunchAtStartupEnabled());
    EXPECT_EQ (countLogLines ("startup", "launch at startup enabled"), enabledLines + 1);

    const auto entry = config.path() + "/autostart/" + LinuxIntegration::defaultApplicationId + ".desktop";
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    // The line feeds on both sides tie the match to a complete Exec line, so a longer value that
    // merely contains the path does not pass. The executable is the test program itself.
    EXPECT_NE (readFile (entry).find ("\nExec=" + XdgAutostart::execValue (executable) + "\n"), std::string::npos);

    const auto disabledLines = countLogLines ("startup", "launch at startup disabled");
    integration.setLaunchAtStartup (false);
    EXPECT_FALSE (integration.isLaunchAtStartupEnabled());
    integration.setLaunchAtStartup (false);   // nothing to delete: it is off, as asked
    // Both calls log, the one that deleted the entry and the one that found none: hence two more
    // lines than before.
    EXPECT_EQ (countLogLines ("startup", "launch at startup disabled"), disabledLines + 2);
}

TEST (LinuxIntegrationAutostart, warns_with_the_reason_when_the_entry_cannot_be_written_or_removed)
{
    TemporaryFolder config;
    ASSERT_EQ (::chmod (config.path().c_str(), 0755), 0);   // mkdtemp leaves it to its owner alone
    ScopedEnvironment configHome ("XDG_CONFIG_HOME", config.path());
    LinuxIntegration integration;
    // The entry has to be made while the folder is still writable, as it is what the removal below
    // fails to delete.
    integration.setLaunchAtStartup (true);
    ASSERT_TRUE (integration.isLaunchAtStartupEnabled());
    const auto autostartFolder = config.path() + "/autostart";
    const auto closedConfig = config.path() + "/closed";
    // Mode 0555 lets a process enter and list a folder but not change it. Creating a folder in
    // closed therefore fails, and so does deleting the entry from autostart, because deletion
    // depends on the rights of the containing folder, not of the file.
    ASSERT_EQ (::mkdir (closedConfig.c_str(), 0555), 0);
    ASSERT_EQ (::chmod (autostartFolder.c_str(), 0555), 0);

    struct Outcome
    {
        std::vector<std::string> lines;   // level and message of each line it logged
        bool enabledAfterwards = false;
    };
    // Set when the probe shows that write permission does not bind this process even after the
    // drop. The expected failures could not happen then, and the test is skipped.
    bool canWriteClosed = false;
    // Makes one attempt with the configuration in the given folder and returns what it logged. The
    // ASSERT macros do not fit here, since they return without a value and would also leave the
    // thread with its rights lowered.
    const auto run = [&] (const std::string& folder, bool enable)
    {
        ScopedEnvironment home ("XDG_CONFIG_HOME", folder);
        Logger::instance().clear();
        // The superuser writes into any folder: this thread drops to an ordinary user's file rights.
        const bool rootUser = ::geteuid() == 0;
        // setfsuid changes the file access checks of the calling thread alone, and leaving 0 also
        // drops the capability to override file permissions. The effective user stays 0, which is
        // what allows the switch back below.
        if (rootUser)
            ::setfsuid (65534);
        const auto probe = closedConfig + "/probe";
        if (::mkdir (probe.c_str(), 0755) == 0)
            canWriteClosed = true;
        integration.setLaunchAtStartup (enable);
        Outcome outcome;
        // Read before the rights and the environment are restored, so it describes the same folder
        // under the same conditions as the attempt.
        outcome.enabledAfterwards = integration.isLaunchAtStartupEnabled();
        if (rootUser)
            ::setfsuid (0);
        // Lines of all categories are taken, so an unexpected extra line from anywhere fails the
        // comparisons below.
        for (const auto& entry : Logger::instance().recentEntries (Logger::maximumEntries))
            outcome.lines.push_back (logLevelName (entry.level) + " " + entry.category + ": " + entry.message);
        return outcome;
    };

    // Both attempts run before any check, and the permissions are put back straight after them. A
    // skip or a failed check further down then cannot leave folders that resist deletion.
    const auto removal = run (config.path(), false);
    const auto writing = run (closedConfig, true);
    ::chmod (autostartFolder.c_str(), 0755);
    ::chmod (closedConfig.c_str(), 0755);
    if (canWriteClosed)
        GTEST_SKIP() << "cannot take away this process's right to write into a folder";

    // The entry stays, and the log says why; paths appear redacted, as in every log line.
    EXPECT_TRUE (removal.enabledAfterwards);
    const auto entry = autostartFolder + "/" + LinuxIntegration::defaultApplicationId + ".desktop";
    EXPECT_EQ (removal.lines, (std::vector<std::string> {
        "warning startup: launch at startup could not be disabled: cannot delete " + redactPath (entry) + ": Permission denied" }));

    EXPECT_FALSE (writing.enabledAfterwards);
    // The message names the autostart folder and not the entry, because creating that folder is
    // the first step to fail in a closed configuration folder.
    EXPECT_EQ (writing.lines, (std::vector<std::string> {
        "warning startup: launch at startup could not be enabled: cannot create " + redactPath (closedConfig + "/autostart")
            + ": Permission denied" }));
}
