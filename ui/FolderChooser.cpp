#include "ui/FolderChooser.h"

#include "ui/SystemOpener.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavro::app::ui
{

FolderChooser::FolderChooser (juce::String titleToUse, juce::File startFolderToUse, const juce::String& searchPath)
    : title (std::move (titleToUse)),
      startFolder (std::move (startFolderToUse)),
      chosenProgram (programFor (searchPath))
{
    if (chosenProgram == Program::zenity)
        programFile = SystemOpener::findProgram ("zenity", searchPath);
    else if (chosenProgram == Program::kdialog)
        programFile = SystemOpener::findProgram ("kdialog", searchPath);
}

FolderChooser::~FolderChooser()
{
    endProgram();
    cancelPendingUpdate();
}

void FolderChooser::endProgram()
{
    if (! reader.joinable())
        return;

    stopping = true;
    {
        // Not yet collected, so the id is still the program's (a zombie at worst).
        const std::lock_guard<std::mutex> lock (programMutex);
        if (programId > 0)
            ::kill (programId, SIGKILL);
    }
    reader.join();

    if (outputPipe >= 0)
        ::close (outputPipe);
    outputPipe = -1;
}

FolderChooser::Program FolderChooser::programFor (const juce::String& searchPath)
{
    if (SystemOpener::findProgram ("zenity", searchPath) != juce::File())
        return Program::zenity;

    if (SystemOpener::findProgram ("kdialog", searchPath) != juce::File())
        return Program::kdialog;

    return Program::framework;
}

juce::StringArray FolderChooser::commandFor (Program program, const juce::File& programFile,
                                             const juce::String& title, const juce::File& startFolder)
{
    const auto path = programFile.getFullPathName();

    switch (program)
    {
        // A trailing separator makes zenity open the folder rather than select it in its parent.
        case Program::zenity:
            return { path, "--file-selection", "--directory", "--title=" + title,
                     "--filename=" + startFolder.getFullPathName() + "/" };
        // The start folder is the option's own argument, so a name beginning with "-" stays a name.
        case Program::kdialog:
            return { path, "--title", title, "--getexistingdirectory", startFolder.getFullPathName() };
        case Program::framework:
            break;
    }

    return {};
}

std::optional<juce::File> FolderChooser::folderFromAnswer (const std::string& output)
{
    // A name may end in spaces or hold line feeds of its own: only the final one is the program's.
    if (output.size() < 2 || output.back() != '\n' || output.front() != '/')
        return std::nullopt;

    const auto path = output.substr (0, output.size() - 1);
    return juce::File (juce::String::fromUTF8 (path.data(), (int) path.size()));
}

void FolderChooser::launch (std::function<void (const juce::File&)> callback)
{
    if (launched)
        return;

    launched = true;
    onChosen = std::move (callback);

    if (chosenProgram != Program::framework && startProgram (commandFor (chosenProgram, programFile, title, startFolder)))
    {
        reader = std::thread ([this] { readAnswer(); });
        return;
    }

    frameworkChooser = std::make_unique<juce::FileChooser> (title, startFolder, juce::String(), false, false, nullptr);
    frameworkChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                   [this] (const juce::FileChooser& chooser)
                                   {
                                       const auto folder = chooser.getResult();

                                       if (folder != juce::File() && onChosen)
                                           onChosen (folder);
                                   });
}

// The program's output goes to a pipe of ours, its input and errors nowhere. Spawned
// without a shell, and without the pipe's other end leaking into it.
bool FolderChooser::startProgram (const juce::StringArray& command)
{
    int pipeEnds[2];
    if (command.isEmpty() || ::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return false;

    std::vector<std::string> arguments;
    for (const auto& argument : command)
        arguments.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t child = -1;
    const int failed = ::posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    if (failed != 0)
    {
        ::close (pipeEnds[0]);
        return false;
    }

    programId = child;
    outputPipe = pipeEnds[0];
    return true;
}

// Reader thread: the output arrives whole when the program ends.
void FolderChooser::readAnswer()
{
    std::string output;

    // Polled, so that a program whose output stays open (a child of its own holding it)
    // cannot keep the chooser's deletion waiting.
    while (! stopping)
    {
        pollfd ready { outputPipe, POLLIN, 0 };
        const int polled = ::poll (&ready, 1, 100);
        if (polled < 0 && errno != EINTR)
            break;
        if (polled <= 0)
            continue;

        char buffer[4096];
        const auto count = ::read (outputPipe, buffer, sizeof (buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        output.append (buffer, (size_t) count);
    }

    // Waits for the program's end without collecting it, so that its id stays its own
    // while endProgram may still signal it; then collects it under the lock.
    siginfo_t ended {};
    while (::waitid (P_PID, (id_t) programId, &ended, WEXITED | WNOWAIT) != 0 && errno == EINTR)
    {
    }
    {
        const std::lock_guard<std::mutex> lock (programMutex);
        while (::waitpid (programId, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        programId = -1;
    }

    if (stopping)
        return;

    {
        const std::lock_guard<std::mutex> lock (answerMutex);
        answer.emplace (std::move (output));
    }

    triggerAsyncUpdate();
}

void FolderChooser::handleAsyncUpdate()
{
    std::optional<std::string> output;
    {
        const std::lock_guard<std::mutex> lock (answerMutex);
        output = answer;
    }

    if (! output.has_value())
        return;

    if (const auto folder = folderFromAnswer (*output); folder.has_value() && onChosen)
        onChosen (*folder);
}

} // namespace tavro::app::ui
