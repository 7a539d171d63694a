#pragma once

#include <string>

namespace tavro::app
{

/** The audio part of the diagnostics report, filled by its caller from the
    audio engine's device status.
*/
struct AudioSummary
{
    std::string deviceName;   // empty when no device is configured
    double sampleRate = 0.0;  // Hz
    int bufferSize = 0;       // samples
    int underruns = 0;
};

} // namespace tavro::app

/** The build's constants and texts. */
namespace tavro::app::BuildInfo
{

std::string version();

/** The compiler's build date: month abbreviation, day and year, e.g. "Aug 18 2026". */
std::string buildDate();

int algorithmVersion();
int schemaVersion();
int linkProtocolVersion();
std::string cpuArchitecture();

std::string copyrightLine();
std::string contactEmail();
std::string websiteUrl();
std::string tagline();

/** "<version>  ·  algorithm v1  ·  schema v6  ·  link protocol v1". */
std::string versionLine();

/** The multi-line report the About page shows and copies; every line ends in
    a line feed. The "Platform: " line appears only for a non-empty
    platformText. The data and log lines name the folder in use
    (AppPaths::dataSuffixInUse).
*/
std::string diagnosticsReport (const AudioSummary& audio, const std::string& platformText);

} // namespace tavro::app::BuildInfo
