/*
 * Checks how a music folder is chosen through a desktop program: which program is picked, the
 * command line built for it, how its output becomes a folder, and what happens to its process when
 * the chooser is deleted. The cases that launch something put shell scripts named like the real
 * programs in a scratch folder and hand that folder over as the search path. Since answers come as
 * callbacks, waiting for one means running the message loop until it arrives or a deadline passes.
 * The last case runs itself again in a process-id namespace of its own, where it can choose the
 * next process id.
 */
#include "ui/FolderChooser.h"

#include "ui/FakeChoosers.h"
#include "support/XDisplay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using tavro::app::ui::FolderChooser;

namespace
{
using tavro::test::FakeChoosers;

// Launches the chooser and waits for its answer; none when no answer came.
std::optional<juce::File> chooseWith (FolderChooser& chooser, int timeoutMs = 20000)
{
    std::optional<juce::File> chosen;
    chooser.launch ([&chosen] (const juce::File& folder) { chosen = folder; });

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The message loop runs in 20 ms slices, because the callback could not be delivered while
    // this thread merely slept, and the answer is looked for after each slice.
    while (! chosen.has_value() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // A cancelled program and a timeout look the same here. A case that expects no answer
    // therefore spends its whole timeout, so it passes a short one.
    return chosen;
}
} // namespace

TEST (FolderChooser, PrefersZenityThenKdialogThenItsOwnDialog)
{
    FakeChoosers fakes;
    EXPECT_EQ (FolderChooser::programFor (fakes.searchPath()), FolderChooser::Program::framework);
    fakes.install ("kdialog", "''");
    EXPECT_EQ (FolderChooser::programFor (fakes.searchPath()), FolderChooser::Program::kdialog);
    // Both scripts now stand in the same folder, so this shows a preference for zenity and not an
    // effect of the order of folders in the path.
    fakes.install ("zenity", "''");
    EXPECT_EQ (FolderChooser::programFor (fakes.searchPath()), FolderChooser::Program::zenity);
    // A relative folder in the search path would depend on the working directory.
    EXPECT_EQ (FolderChooser::programFor ("relative/folder:"), FolderChooser::Program::framework);
}

TEST (FolderChooser, PassesTheTitleAndStartFolderAsArguments)
{
    const juce::File program ("/usr/bin/zenity");
    // The space and the "$HOME" show that the path stays one argument and is neither split nor
    // expanded.
    const juce::File start ("/home/listener/My Music $HOME");

    // zenity gets the start folder with a final slash, which makes it open inside the folder
    // instead of selecting it in its parent; kdialog takes the path as it is.
    EXPECT_EQ (FolderChooser::commandFor (FolderChooser::Program::zenity, program, "Choose a folder of music", start),
               (juce::StringArray { "/usr/bin/zenity", "--file-selection", "--directory", "--title=Choose a folder of music",
                                    "--filename=/home/listener/My Music $HOME/" }));
    EXPECT_EQ (FolderChooser::commandFor (FolderChooser::Program::kdialog, juce::File ("/usr/bin/kdialog"), "Choose", start),
               (juce::StringArray { "/usr/bin/kdialog", "--title", "Choose", "--getexistingdirectory",
                                    "/home/listener/My Music $HOME" }));
    EXPECT_TRUE (FolderChooser::commandFor (FolderChooser::Program::framework, {}, "Choose", start).isEmpty());
}

TEST (FolderChooser, TakesTheAnswerAsWrittenLessOnlyItsFinalLineFeed)
{
    struct Case
    {
        std::string output;
        std::optional<juce::String> path;
    };
    // Just one line feed is cut: "/music/two\nlines\n" keeps its inner one, and "/music/Album \n"
    // keeps its space, which a trim would lose.
    const Case cases[] = {
        { "/music/Album\n", "/music/Album" },
        { "/music/Album \n", "/music/Album " },                 // a name ending in a space
        { "/music/\"quoted\" $HOME\n", "/music/\"quoted\" $HOME" },
        { "/music/two\nlines\n", "/music/two\nlines" },          // a line feed in the name
        { "/music/caf\xc3\xa9\n", juce::String (juce::CharPointer_UTF8 ("/music/caf\xc3\xa9")) },
        { "", std::nullopt },                                    // cancelled
        { "\n", std::nullopt },
        { "/music/Album", std::nullopt },                        // unfinished: no final line feed
        { "music/Album\n", std::nullopt },                       // not an absolute path
        { "~/Music\n", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto folder = FolderChooser::folderFromAnswer (c.output);
        // Stops the case on a mismatch, so that c.path surely holds a value where it is read
        // below.
        ASSERT_EQ (folder.has_value(), c.path.has_value()) << c.output;
        if (folder.has_value())
        {
            EXPECT_EQ (folder->getFullPathName(), *c.path) << c.output;
        }
    }
}

TEST (FolderChooser, RunsTheDesktopsChooserAndKeepsANameThatEndsInASpace)
{
    FakeChoosers fakes;
    const auto chosen = fakes.scratch.file ("Album \"live\" $1 ");
    ASSERT_TRUE (chosen.createDirectory());
    // The path is a single-quoted argument of its own and not part of the printf format, so the
    // shell leaves "$1" and the double quotes alone.
    fakes.install ("zenity", "'%s\\n' '" + chosen.getFullPathName() + "'");

    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    const auto windowId = juce::SystemStats::getEnvironmentVariable ("WINDOWID", "unset");
    const auto start = fakes.scratch.file ("start here");

    FolderChooser chooser ("Choose a folder of music", start, fakes.searchPath());
    ASSERT_EQ (chooser.program(), FolderChooser::Program::zenity);
    const auto answer = chooseWith (chooser);

    ASSERT_TRUE (answer.has_value());
    EXPECT_EQ (answer->getFullPathName(), chosen.getFullPathName());
    EXPECT_TRUE (answer->isDirectory());
    // The script writes one argument a line, so a start folder with a space coming back on one
    // line was passed as one argument.
    EXPECT_EQ (fakes.arguments(), (juce::StringArray { "--file-selection", "--directory", "--title=Choose a folder of music",
                                                       "--filename=" + start.getFullPathName() + "/" }));
    // Nothing of the process changed under the other threads.
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), workingDirectory);
    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("WINDOWID", "unset"), windowId);
}

TEST (FolderChooser, ACancelledOrFailedChooserAnswersNothing)
{
    FakeChoosers fakes;
    fakes.install ("kdialog", "''", 1);   // cancelled: no output

    FolderChooser chooser ("Choose", fakes.scratch.folder, fakes.searchPath());
    ASSERT_EQ (chooser.program(), FolderChooser::Program::kdialog);
    // No callback is due, so the 1500 ms are spent in full; they also give the script time to
    // write the arguments read next.
    EXPECT_FALSE (chooseWith (chooser, 1500).has_value());
    EXPECT_EQ (fakes.arguments(), (juce::StringArray { "--title", "Choose", "--getexistingdirectory",
                                                       fakes.scratch.folder.getFullPathName() }));
}

TEST (FolderChooser, DeletingTheChooserEndsItsProgram)
{
    FakeChoosers fakes;
    const auto pidFile = fakes.scratch.file ("pid");
    const auto script = fakes.scratch.file ("zenity");
    // "exec" keeps the shell's process id, so the id written is that of the sleeping program
    // itself. Its 600 s outlast the case, so only the deletion can end it.
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\necho $$ > '" + pidFile.getFullPathName() + "'\nexec sleep 600\n", false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    auto chooser = std::make_unique<FolderChooser> ("Choose", fakes.scratch.folder, fakes.searchPath());
    bool answered = false;
    chooser->launch ([&answered] (const juce::File&) { answered = true; });

    // An absent or empty file reads as 0, so this waits until the program has really started.
    ASSERT_TRUE (tavro::test::waitUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }));
    const auto pid = pidFile.loadFileAsString().trim().getIntValue();

    // The poll below sends signal 0, which only asks whether the id exists. A zombie would still
    // answer, so the program must be waited for as well as ended.
    chooser.reset();
    // Ended and collected: no such process, not even a zombie.
    EXPECT_TRUE (tavro::test::waitUntil ([pid] { return ::kill (pid, 0) != 0; }));
    // Gives a callback that was already queued the chance to run and be noticed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (answered);
}

// Once collected, a program's id is free for the system to hand on. The chooser has
// collected its program by the time the answer arrives: deleting it afterwards (the next
// "Add Music Folder", the window closing) must not signal whatever holds that id now.
//
// The test hands the id on itself by setting the next process id, which is the whole
// machine's counter unless the test has a process-id namespace of its own: it runs this
// case again, alone, as the first process of a new namespace.
TEST (FolderChooser, NeverSignalsAProgramItHasAlreadyCollected)
{
    constexpr const char* inOwnNamespace = "TAVRO_TEST_OWN_PID_NAMESPACE";
    // The variable tells the two runs apart: the outer one starts the inner one and returns, the
    // inner one goes on below. Without it each run would start another.
    if (std::getenv (inOwnNamespace) == nullptr)
    {
        if (std::system ("unshare --pid --fork true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "cannot make a process-id namespace here";

        // readlink writes no final zero, so the buffer starts zeroed and its last byte is held
        // back.
        char self[4096] = {};
        ASSERT_GT (::readlink ("/proc/self/exe", self, sizeof (self) - 1), 0);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        auto filter = std::string ("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        std::vector<std::string> texts { "unshare", "--pid", "--fork", "--kill-child", "--", self, filter };
        // These pointers lead into the strings of `texts`, which must not grow or change until the
        // process has been started.
        std::vector<char*> arguments;
        for (auto& text : texts)
            arguments.push_back (text.data());
        arguments.push_back (nullptr);

        std::vector<std::string> environment { std::string (inOwnNamespace) + "=1" };
        for (auto** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back (*entry);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        pid_t child = -1;
        ASSERT_EQ (::posix_spawnp (&child, "unshare", nullptr, nullptr, arguments.data(), envp.data()), 0);
        int status = 0;
        if (! tavro::test::reapChild (child, 180000, &status))
        {
            // With --kill-child, killing unshare also ends the case running inside the namespace.
            tavro::test::endChild (child, SIGKILL, 0);
            FAIL() << "the case in its own namespace was still running after 180 s and was killed";
        }
        // A skipped test exits with 0 too, so a skip in the inner run counts as a pass here.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the case failed in its own namespace (its output is above)";
        return;
    }

    // Keeps a run that merely has the variable set from going on to write the counter of the whole
    // machine.
    ASSERT_EQ (::getpid(), 1) << "not the first process of a namespace of its own";
    const char* nextIdFile = "/proc/sys/kernel/ns_last_pid";
    if (::access (nextIdFile, W_OK) != 0)
        GTEST_SKIP() << "cannot choose the next process id here";

    FakeChoosers fakes;
    const auto pidFile = fakes.scratch.file ("pid");
    const auto script = fakes.scratch.file ("zenity");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\necho $$ > '" + pidFile.getFullPathName() + "'\nprintf '/\\n'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    auto chooser = std::make_unique<FolderChooser> ("Choose", fakes.scratch.folder, fakes.searchPath());
    ASSERT_TRUE (chooseWith (*chooser).has_value());
    const pid_t former = pidFile.loadFileAsString().trim().getIntValue();
    // Id 1 is this process, and former - 1 is written as the last id used, so it has to be at
    // least 1.
    ASSERT_GT (former, 1);

    // Another program of the listener's takes the id (other processes of the machine may
    // take it first: then again).
    pid_t other = -1;
    for (int attempt = 0; attempt < 100 && other != former; ++attempt)
    {
        if (other > 0)
        {
            ::kill (other, SIGKILL);
            ::waitpid (other, nullptr, 0);
        }
        // The kernel hands out the id after the last one used: for a former id of 7, writing 6
        // makes the next process 7.
        const auto previous = std::to_string (former - 1);
        const int file = ::open (nextIdFile, O_WRONLY);
        ASSERT_GE (file, 0);
        ASSERT_EQ (::write (file, previous.data(), previous.size()), (ssize_t) previous.size());
        ::close (file);

        char sleepName[] = "sleep", seconds[] = "60";
        char* arguments[] = { sleepName, seconds, nullptr };
        ASSERT_EQ (::posix_spawnp (&other, "sleep", nullptr, nullptr, arguments, environ), 0);
    }
    ASSERT_EQ (other, former) << "the id did not come round again";

    // The deletion happens while `other` is running under the collected program's former id, which
    // is the situation under test.
    chooser.reset();

    // A signal already sent decides how it ends, whatever comes after it.
    ::kill (other, SIGTERM);
    int status = 0;
    ASSERT_EQ (::waitpid (other, &status, 0), other);
    // WTERMSIG means something only for a process that a signal ended, so this has to hold first.
    ASSERT_TRUE (WIFSIGNALED (status));
    EXPECT_EQ (WTERMSIG (status), SIGTERM) << "the chooser signalled another program";
}
