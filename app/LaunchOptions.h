#pragma once

#include <juce_core/juce_core.h>

namespace tavro::app
{

// The command line of one run. Built once by the shell and kept by the
// composition root for the whole run.
struct LaunchOptions
{
    juce::String dataSuffix;
    juce::File screenshotFile;      // an empty path means no screenshot run
    int screenshotWidth = 1440;
    int screenshotHeight = 900;
    float screenshotScale = 1.0f;
    bool silent = false;            // also true whenever screenshotFile is set
    juce::File addFolder;
    bool enterTavro = false;
    double seekSeconds = 0.0;
    juce::String view;
    juce::String visualPreview;
    juce::String visualLayers;
    juce::String logLevel;          // "trace", "debug", "info" or "warning"; empty keeps info

    bool isScreenshotRun() const { return screenshotFile != juce::File(); }
};

// The value of an option: the text after the first "=" of the first argument
// that carries it, or else the argument that follows an occurrence of the
// option when that argument does not begin with "-"; empty when neither
// gives one. Options are matched exactly (case matters).
juce::String getOptionValue (const juce::ArgumentList& arguments, const juce::String& option);

// Whether an argument equals the option or is the option followed by "=".
bool hasOption (const juce::ArgumentList& arguments, const juce::String& option);

// A leading decimal integer (white space, an optional '-', digits); 0 without
// digits. Values beyond the int range are clamped to it.
int parseLeadingInt (const juce::String& text);

// A leading decimal number (sign, digits, fraction, exponent); 0 without one.
// A value that overflows to infinity counts as 0, like one that is no number.
double parseLeadingDouble (const juce::String& text);

// Reads the options from already separated arguments (without the program
// name), each taken exactly as given: a value keeps its spaces and quotes.
// Relative paths resolve against workingDirectory.
LaunchOptions parseLaunchOptions (const juce::StringArray& arguments, const juce::File& workingDirectory);

// Splits a command line (white space separates, a double-quoted run stays one
// argument, each argument loses its surrounding white space and quotes) and
// reads the options from it.
LaunchOptions parseLaunchOptions (const juce::String& commandLine, const juce::File& workingDirectory);

} // namespace tavro::app
