/*
 * Supplies the program's version numbers and fixed texts, and assembles them into a one-line
 * summary and a multi-line diagnostics report. Both read the same small functions, so a changed
 * number shows up in each. The report also asks AppPaths for the recorded data suffix, so start-up
 * must record it before a report is made.
 */
#include "core/infra/BuildInfo.h"

#include "core/infra/AppPaths.h"
#include "core/infra/Migrations.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <sstream>

namespace tavro::app::BuildInfo
{

namespace
{
    const char* const separator = "  \xc2\xb7  "; // two spaces, U+00B7, two spaces
}

std::string version()             { return "0.1.0-alpha.1"; }
int algorithmVersion()            { return 1; }
// Taken from the migrations, so adding one needs no edit here.
int schemaVersion()               { return latestSchemaVersion(); }
int linkProtocolVersion()         { return 1; }
std::string cpuArchitecture()     { return "x64"; }

// __DATE__ is the day this source file was compiled, so the date moves only when this file is
// rebuilt.
std::string buildDate()
{
    // __DATE__ pads a one-digit day with a space ("Aug  8 2026"); keep single spaces.
    std::istringstream words (__DATE__);
    std::string month, day, year;
    // Extraction skips any run of spaces, so "Aug  8 2026" splits into "Aug", "8" and "2026".
    words >> month >> day >> year;
    return month + " " + day + " " + year;
}

// The space after \xa9 is needed: a hex escape takes in every hex digit that follows, so "2026"
// directly after it would become part of the escape.
std::string copyrightLine()       { return "\xc2\xa9 2026 RivividEdezi. All rights reserved."; }
std::string contactEmail()        { return "hello@rivividedezi.example"; }
std::string websiteUrl()          { return "https://rivividedezi.example"; }
std::string tagline()             { return "Your own music, walked in a new order every time."; }

std::string versionLine()
{
    // version() returns a std::string, which makes the whole chain string concatenation; two bare
    // literals could not be joined with +.
    return version() + separator + "algorithm v" + std::to_string (algorithmVersion())
         + separator + "schema v" + std::to_string (schemaVersion())
         + separator + "link protocol v" + std::to_string (linkProtocolVersion());
}

std::string diagnosticsReport (const AudioSummary& audio, const std::string& platformText)
{
    std::string report;
    const auto line = [&report] (const std::string& text) { report += text; report += '\n'; };

    line ("Vaviv Azuzoz " + version());
    line (copyrightLine());
    line ("Build: " + buildDate());
    line ("Algorithm v" + std::to_string (algorithmVersion())
          + separator + "Schema v" + std::to_string (schemaVersion())
          + separator + "Link protocol v" + std::to_string (linkProtocolVersion()));
    line ("OS: " + juce::SystemStats::getOperatingSystemName().toStdString());
    line ("Architecture: " + cpuArchitecture());
    line ("JUCE: " + juce::SystemStats::getJUCEVersion().toStdString());
    if (! platformText.empty())
        line ("Platform: " + platformText);

    // An empty device name means no audio device, and the other audio fields are then ignored.
    if (! audio.deviceName.empty())
    {
        // A garbage rate must not turn the conversion into undefined behaviour.
        const long long wholeHz = std::isfinite (audio.sampleRate) && std::fabs (audio.sampleRate) < 1.0e15
                                      ? static_cast<long long> (audio.sampleRate) : 0;
        // The rate is cut to whole hertz: 44100.0 prints as 44100, while NaN, an infinity or
        // 1.0e15 prints as 0.
        line ("Audio: " + audio.deviceName + " at " + std::to_string (wholeHz)
              + " Hz, buffer " + std::to_string (audio.bufferSize) + ", underruns " + std::to_string (audio.underruns));
    }
    else
        line ("Audio: (not configured)");

    // The folder of this run: a run with a data suffix must not send the
    // listener looking in the default profile's folder.
    const auto suffix = AppPaths::dataSuffixInUse();
    // The suffix was read once above, so this line and the next use the same one even if it is
    // changed meanwhile.
    line ("Data: " + AppPaths::dataDirectory (suffix).getFullPathName().toStdString());
    line ("Log: " + AppPaths::logFile (suffix).getFullPathName().toStdString());
    return report;
}

} // namespace tavro::app::BuildInfo
