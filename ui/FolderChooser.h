#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <sys/types.h>

namespace tavro::app::ui
{

// Asks the listener for one folder: through the desktop's own chooser, zenity
// or else kdialog, when one is installed, otherwise through the framework's
// dialog.
//
// The framework runs zenity and kdialog itself, but changes the process's
// working directory to the start folder, sets WINDOWID in the environment
// while other threads run, and trims the answer, so a folder whose name ends
// in a space comes back as a path that does not exist. Here the program runs
// from an argument list (no shell) with the start folder as an argument; the
// working directory and the environment stay as they are, and the answer is
// taken as written, less its final line feed.
//
// One chooser asks once. Deleting it (a new chooser replacing it, or the
// window closing) ends the program it started, and its answer is dropped.
// The program is collected by the chooser itself, and never signalled once it
// has been: its id may by then belong to another of the listener's programs.
// Message thread only; the program's answer is read on a thread of its own.
class FolderChooser final : private juce::AsyncUpdater
{
public:
    enum class Program
    {
        zenity,
        kdialog,
        framework
    };

    // The chooser is looked for in the folders of searchPath (PATH's form).
    FolderChooser (juce::String title, juce::File startFolder, const juce::String& searchPath);
    ~FolderChooser() override;

    FolderChooser (const FolderChooser&) = delete;
    FolderChooser& operator= (const FolderChooser&) = delete;

    // Opens the chooser. onChosen runs later on the message thread with the
    // path the listener chose, which may name no folder; it does not run when
    // the listener cancels, the program fails or the answer names no path.
    // A second launch does nothing.
    void launch (std::function<void (const juce::File&)> onChosen);

    Program program() const noexcept { return chosenProgram; }

    // The chooser this search path offers: zenity first, then kdialog.
    static Program programFor (const juce::String& searchPath);

    // The argument list that runs the program at its full path.
    static juce::StringArray commandFor (Program program, const juce::File& programFile,
                                         const juce::String& title, const juce::File& startFolder);

    // The path in a desktop chooser's output (UTF-8): the text as written up
    // to its final line feed, which must be there. None for an empty or
    // unfinished answer, or one that is not an absolute path.
    static std::optional<juce::File> folderFromAnswer (const std::string& output);

private:
    void handleAsyncUpdate() override;
    bool startProgram (const juce::StringArray& command);
    void readAnswer();
    void endProgram();

    const juce::String title;
    const juce::File startFolder;
    Program chosenProgram = Program::framework;
    juce::File programFile;
    std::function<void (const juce::File&)> onChosen;
    bool launched = false;

    std::unique_ptr<juce::FileChooser> frameworkChooser;

    // The program and the pipe of its output. Its id is collected (and then
    // forgotten) and signalled only under programMutex, so a signal never
    // reaches an id that the system may have handed on.
    std::mutex programMutex;
    pid_t programId = -1;
    int outputPipe = -1;
    std::atomic<bool> stopping { false };

    std::thread reader;
    std::mutex answerMutex;
    std::optional<std::string> answer;   // the program's whole output, once it has ended
};

} // namespace tavro::app::ui
