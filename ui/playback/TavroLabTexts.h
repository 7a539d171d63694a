#pragma once

#include "core/playback/AudioDeviceInfo.h"
#include "core/playback/AudioFeatures.h"
#include "core/playback/TavroLabStats.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

// The Zuror Iza page's row texts and colours as pure functions of what the page
// is given: the lab report, the audio device, the snapshot's analyser flag and
// features, the visualiser's figures and the comparison. The page, its tests and
// its benchmark share them.
namespace tavro::app::ui
{

// "clockwise (+1)" above 0, else "counter-clockwise (-1)".
juce::String labDirectionText (int direction);

// Fixed decimals, zeros kept ("8.0"); a value that is not finite reads "-".
juce::String labFixedText (double value, int decimals);

// The value x 100 with one decimal and "%" (0.125 reads "12.5%").
juce::String labPercentText (double fraction);

// Above 0: one decimal; else the text given.
juce::String labAverageDistanceText (double distance, const juce::String& whenNone);

// Above 0: the general format of up to six significant digits, no forced
// decimals (3 reads "3", 2.5 "2.5"); else the text given.
juce::String labGeneralDistanceText (double distance, const juce::String& whenNone);

// 0 "minimal", 1 "reduced", anything else "full".
juce::String labDetailText (int detail);

// The device name, or "none" when it is empty.
juce::String labDeviceNameText (const std::string& name);

// The underruns' value colour: the text colour at 0, brightened red from 1 on.
juce::Colour labUnderrunsColour (int underruns);

// Rows 1 to 36 (algorithm, this session, audio and visual), in table order.
struct LabStatsInput
{
    tavro::TavroLabReport report;
    AudioDeviceInfo device;
    bool analyserRunning = false;
    AudioFeatures features;
    double visualiserFrameMs = 0.0;
    int visualiserDetail = 2;
};
constexpr std::size_t labStatsRowCount = 36;
std::array<juce::String, labStatsRowCount> labStatsRowTexts (const LabStatsInput& input);

// Rows 37 to 43 and their value colours, in table order.
constexpr std::size_t labComparisonRowCount = 7;
std::array<juce::String, labComparisonRowCount> labComparisonRowTexts (const tavro::TavroComparison& comparison);
std::array<juce::Colour, labComparisonRowCount> labComparisonRowColours (const tavro::TavroComparison& comparison);

} // namespace tavro::app::ui
