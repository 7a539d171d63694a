#pragma once

#include <juce_core/juce_core.h>

namespace tavro::app::ui
{

// Hands folders, files and web or mail links to the desktop's default
// application through "xdg-open". The target travels as one argument of an
// argument list, never through a shell, so no path or link text can run a
// command. Message thread only.
class SystemOpener
{
public:
    // Opens an existing folder or file; false when it does not exist or
    // xdg-open cannot be started.
    static bool open (const juce::File& target);

    // Shows a file by opening the folder that holds it (xdg-open cannot
    // select a file); a folder is opened itself.
    static bool reveal (const juce::File& target);

    // Opens an "http:", "https:" or "mailto:" link; any other scheme is
    // refused, so a stored text cannot start an arbitrary handler.
    static bool openLink (const juce::String& link);

    // The argument list that open, reveal and openLink start (empty when refused).
    static juce::StringArray commandFor (const juce::File& target);
    static juce::StringArray commandForLink (const juce::String& link);

    // The program's file in the first folder of the search path (folders
    // separated by ":", as in PATH) that holds it; File() when none does.
    static juce::File findProgram (const juce::String& program, const juce::String& searchPath);

    // The process's PATH, or the usual folders when it has none.
    static juce::String searchPath();

private:
    static bool start (const juce::StringArray& command);
};

} // namespace tavro::app::ui
