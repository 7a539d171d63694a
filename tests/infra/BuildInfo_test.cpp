/*
 * Checks the build constants and the diagnostics report assembled from them, the audio summary,
 * the platform text and the data folder. The report is one string, so the tests cut it into lines
 * and compare by position. An optional line that is left out moves the later ones up. The folder
 * it names depends on the data suffix in use, which is state outside the report's arguments.
 */
#include "core/infra/AppPaths.h"
#include "core/infra/BuildInfo.h"
#include "infra/TempHome.h"

#include <gtest/gtest.h>

#include <regex>

namespace BuildInfo = tavro::app::BuildInfo;
using tavro::app::AudioSummary;

namespace
{
    // Cuts at each line feed and moves start past it: "a\nb\n" gives "a" and "b" and leaves start
    // at 4, the text's size. Text after the last line feed is not returned, but fails the check on
    // start.
    std::vector<std::string> splitLines (const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find ('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back (text.substr (start, end - start));
        EXPECT_EQ (start, text.size()) << "the last line must end in a line feed";
        return lines;
    }
}

TEST (BuildInfo, givesTheBuildConstants)
{
    EXPECT_EQ (BuildInfo::version(), "0.1.0-alpha.1");
    EXPECT_EQ (BuildInfo::algorithmVersion(), 1);
    EXPECT_EQ (BuildInfo::schemaVersion(), 6);
    EXPECT_EQ (BuildInfo::linkProtocolVersion(), 1);
    EXPECT_EQ (BuildInfo::cpuArchitecture(), "x64");
    // The day has neither a leading zero nor padding: "Jan 5 2025" matches, while "Jan 05 2025"
    // and a double space do not.
    EXPECT_TRUE (std::regex_match (BuildInfo::buildDate(), std::regex ("[A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}"))) << BuildInfo::buildDate();
    EXPECT_EQ (BuildInfo::versionLine(),
               "0.1.0-alpha.1  \xc2\xb7  algorithm v1  \xc2\xb7  schema v6  \xc2\xb7  link protocol v1");
}

TEST (BuildInfo, writesTheDiagnosticsReportLineByLine)
{
    tavro::test::TempHome home;
    const std::string os = juce::SystemStats::getOperatingSystemName().toStdString();
    const std::string framework = juce::SystemStats::getJUCEVersion().toStdString();
    const std::string data = tavro::app::AppPaths::dataDirectory ({}).getFullPathName().toStdString();

    // The rate of 44100.9 must appear as 44100, so the fraction is cut off and not rounded.
    const auto lines = splitLines (BuildInfo::diagnosticsReport ({ "Speakers", 44100.9, 512, 3 }, "MPRIS connected"));
    const std::vector<std::string> expected {
        "Vaviv Azuzoz 0.1.0-alpha.1",
        BuildInfo::copyrightLine(),
        "Build: " + BuildInfo::buildDate(),
        "Algorithm v1  \xc2\xb7  Schema v6  \xc2\xb7  Link protocol v1",
        "OS: " + os,
        "Architecture: x64",
        "JUCE: " + framework,
        "Platform: MPRIS connected",
        "Audio: Speakers at 44100 Hz, buffer 512, underruns 3",
        "Data: " + data,
        "Log: " + data + "/logs/tavro.log",
    };
    EXPECT_EQ (lines, expected);
}

TEST (BuildInfo, leavesOutAnEmptyPlatformAndAnUnconfiguredDevice)
{
    tavro::test::TempHome home;
    // The empty device name alone makes the audio unconfigured, whatever the other numbers say.
    // Without the platform line the report has ten lines instead of eleven, and the audio line
    // moves from index 8 to 7.
    const auto lines = splitLines (BuildInfo::diagnosticsReport ({ "", 48000.0, 256, 9 }, ""));
    ASSERT_EQ (lines.size(), 10u);
    EXPECT_EQ (lines[7], "Audio: (not configured)");
    EXPECT_EQ (lines[8].rfind ("Data: ", 0), 0u);
}

TEST (BuildInfo, namesTheDataFolderOfTheRunningProfile)
{
    tavro::test::TempHome home;
    tavro::app::AppPaths::setDataSuffixInUse ("test");
    const auto lines = splitLines (BuildInfo::diagnosticsReport ({}, ""));
    // Put back before the assertions, since a failed ASSERT leaves the test at once and the suffix
    // would carry over into later tests.
    tavro::app::AppPaths::setDataSuffixInUse ({});

    const auto folder = tavro::app::AppPaths::dataDirectory ("test").getFullPathName().toStdString();
    ASSERT_EQ (lines.size(), 10u);
    EXPECT_EQ (lines[8], "Data: " + folder);
    EXPECT_EQ (lines[9], "Log: " + folder + "/logs/tavro.log");
    EXPECT_NE (folder.find ("Tavro-test"), std::string::npos);
}
