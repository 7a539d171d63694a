#include "ui/FolderChooser.h"

#include "ui/SystemOpener.h"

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
    // The program's end closes its output, which lets the reader finish.
    if (reader.joinable())
    {
        process.kill();
        reader.join();
    }

    cancelPendingUpdate();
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

    if (chosenProgram != Program::framework
        && process.start (commandFor (chosenProgram, programFile, title, startFolder), juce::ChildProcess::wantStdOut))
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

// Reader thread: the output arrives whole when the program ends.
void FolderChooser::readAnswer()
{
    juce::MemoryOutputStream output;

    for (;;)
    {
        char buffer[4096];
        const auto count = process.readProcessOutput (buffer, (int) sizeof (buffer));

        if (count <= 0)
            break;

        output.write (buffer, (size_t) count);
    }

    // Collects the ended program, so that it is not left behind as a zombie.
    (void) process.waitForProcessToFinish (5000);

    {
        const std::lock_guard<std::mutex> lock (answerMutex);
        answer.emplace (static_cast<const char*> (output.getData()), output.getDataSize());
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
