#include "ui/SystemOpener.h"

#include <memory>
#include <vector>

namespace tavro::app::ui
{
namespace
{
// Started openers stay here until they have finished, so each is reaped
// rather than left behind as a zombie for the rest of the run.
std::vector<std::unique_ptr<juce::ChildProcess>>& runningOpeners()
{
    static std::vector<std::unique_ptr<juce::ChildProcess>> processes;
    return processes;
}
} // namespace

juce::File SystemOpener::findProgram (const juce::String& program, const juce::String& searchPath)
{
    if (program.isEmpty() || program.containsChar ('/'))
        return {};

    juce::StringArray folders;
    folders.addTokens (searchPath, ":", "");

    // A relative folder in the search path would depend on the working directory.
    for (const auto& folder : folders)
        if (folder.startsWithChar ('/'))
            if (const auto file = juce::File (folder).getChildFile (program); file.existsAsFile())
                return file;

    return {};
}

juce::String SystemOpener::searchPath()
{
    return juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");
}

juce::StringArray SystemOpener::commandFor (const juce::File& target)
{
    // A full path always begins with "/", so xdg-open never mistakes it for an option.
    if (target == juce::File() || ! target.exists())
        return {};

    return { "xdg-open", target.getFullPathName() };
}

juce::StringArray SystemOpener::commandForLink (const juce::String& link)
{
    const auto trimmed = link.trim();
    const auto scheme = trimmed.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if (! trimmed.containsChar (':') || ! (scheme == "http" || scheme == "https" || scheme == "mailto"))
        return {};

    if (trimmed.length() <= scheme.length() + 1)
        return {};

    return { "xdg-open", trimmed };
}

bool SystemOpener::open (const juce::File& target)
{
    return start (commandFor (target));
}

bool SystemOpener::reveal (const juce::File& target)
{
    return start (commandFor (target.isDirectory() ? target : target.getParentDirectory()));
}

bool SystemOpener::openLink (const juce::String& link)
{
    return start (commandForLink (link));
}

bool SystemOpener::start (const juce::StringArray& command)
{
    // A failed exec only shows in the child, so look for the program first.
    if (command.isEmpty() || findProgram (command[0], searchPath()) == juce::File())
        return false;

    auto& processes = runningOpeners();
    processes.erase (std::remove_if (processes.begin(), processes.end(),
                                     [] (const auto& process) { return ! process->isRunning(); }),
                     processes.end());

    auto process = std::make_unique<juce::ChildProcess>();

    if (! process->start (command, 0))
        return false;

    processes.push_back (std::move (process));
    return true;
}

} // namespace tavro::app::ui
