/*
 * Turns the figures of the lab report, the audio device, the analyser and the comparison into the
 * strings and colours of the lab page's table. The small formatters settle how one kind of value
 * reads, including when there is no usable number, and the two row functions line their results up
 * by position. No state is kept, so a result depends on the arguments alone. Position is the
 * contract: the page pairs entry i with its own label i, so an entry moved here must be moved
 * there too.
 */
#include "ui/playback/TavroLabTexts.h"

#include "ui/theme/TavroTheme.h"

#include <cmath>

namespace tavro::app::ui
{

juce::String labDirectionText (int direction)
{
    return direction > 0 ? "clockwise (+1)" : "counter-clockwise (-1)";
}

juce::String labFixedText (double value, int decimals)
{
    // Without this test NaN or infinity would reach the table as the number formatter's own
    // spelling of them.
    if (! std::isfinite (value))
        return "-";

    // A stream's fixed format, zeros kept: 8 reads "8.0" with one decimal.
    return juce::String (value, decimals);
}

juce::String labPercentText (double fraction)
{
    return labFixedText (fraction * 100.0, 1) + "%";
}

juce::String labAverageDistanceText (double distance, const juce::String& whenNone)
{
    // NaN fails the comparison and gives whenNone, while positive infinity passes it and reads "-"
    // through labFixedText. A distance of exactly 0 counts as none.
    return distance > 0.0 ? labFixedText (distance, 1) : whenNone;
}

// Infinity gives whenNone here, unlike in labAverageDistanceText, because finiteness is part of
// the condition.
juce::String labGeneralDistanceText (double distance, const juce::String& whenNone)
{
    // The stream's general format with its default six significant digits.
    return distance > 0.0 && std::isfinite (distance) ? juce::String (distance) : whenNone;
}

juce::String labDetailText (int detail)
{
    // Negative values fall into the default branch as well and read "full".
    switch (detail)
    {
        case 0:  return "minimal";
        case 1:  return "reduced";
        default: return "full";
    }
}

juce::String labDeviceNameText (const std::string& name)
{
    // The length is passed in bytes and the bytes are decoded as UTF-8, so a name with accented
    // letters keeps them.
    return name.empty() ? juce::String ("none") : juce::String::fromUTF8 (name.data(), (int) name.size());
}

juce::Colour labUnderrunsColour (int underruns)
{
    return underruns >= 1 ? TavroPalette::red.brighter (0.3f) : TavroPalette::text;
}

// The initialiser's order is the table's order, and TavroLabView relies on it: the underruns must
// stay at index 27, where the page colours them. A surplus entry would not compile, but a missing
// one would compile and leave the last row empty.
std::array<juce::String, labStatsRowCount> labStatsRowTexts (const LabStatsInput& input)
{
    const auto& r = input.report;
    const auto& d = input.device;
    const auto& f = input.features;
    const auto whole = [] (int64_t value) { return juce::String (value); };
    // The result of llround is unspecified for NaN and infinity, so such a rate becomes 0 and
    // reads "0 Hz"; 44099.6 reads "44100 Hz".
    const auto sampleRate = std::isfinite (d.sampleRate) ? (juce::int64) std::llround (d.sampleRate) : (juce::int64) 0;

    return {
        "v" + juce::String (r.algorithmVersion),
        juce::String ((juce::uint64) r.seed),                 // unsigned: 4294967295, never -1
        juce::String ((juce::uint64) r.generatorState),
        whole (r.cycle),
        whole (r.fibA) + " / " + whole (r.fibB),
        labDirectionText (r.direction),
        whole (r.bendRemaining),
        labFixedText (r.multiplier, 4),
        labFixedText (r.displacement, 6),
        labFixedText (r.turbulence, 8),
        labFixedText (r.phase, 8),
        whole (r.poolSize),
        whole (r.sourceSize),
        whole (r.cooldownSize),

        whole (r.tracksPlayed),
        whole (r.uniqueTracks),
        whole (r.skips),
        labPercentText (r.skipRate),
        labAverageDistanceText (r.averageRepeatDistance, "no repeats"),
        labGeneralDistanceText (r.minimumRepeatDistance, "no repeats"),
        labAverageDistanceText (r.averageArtistRepeatDistance, "-"),
        labPercentText (r.cycleCompletionRate),
        formatClockTime (r.sessionDurationSeconds),

        labDeviceNameText (d.deviceName),
        juce::String (sampleRate) + " Hz",
        juce::String (d.bufferSize) + " samples",
        labPercentText (d.cpuUsage),
        juce::String (d.underruns),
        input.analyserRunning ? "yes" : "no",
        labFixedText (f.momentum, 3),
        labFixedText (f.bass, 3),
        labFixedText (f.mid, 3),
        labFixedText (f.high, 3),
        labFixedText (f.spectralFlux, 3),
        labFixedText (input.visualiserFrameMs, 2) + " ms",
        labDetailText (input.visualiserDetail),
    };
}

std::array<juce::String, labComparisonRowCount> labComparisonRowTexts (const tavro::TavroComparison& c)
{
    // The same figure reads differently by row: 8 is "8.0" as an average return and "8" as a
    // closest return. A closest return that is not above 0 reads "0".
    return {
        juce::String (c.selectionsCompared),
        juce::String (c.tavroRepeatsInCycle),
        juce::String (c.shuffleRepeatsInCycle),
        labFixedText (c.tavroAverageReturn, 1),
        labFixedText (c.shuffleAverageReturn, 1),
        labGeneralDistanceText (c.tavroClosestReturn, "0"),
        labGeneralDistanceText (c.shuffleClosestReturn, "0"),
    };
}

std::array<juce::Colour, labComparisonRowCount> labComparisonRowColours (const tavro::TavroComparison& c)
{
    const auto text = TavroPalette::text;
    const auto gold = TavroPalette::gold;
    // Entries 1, 3 and 5 are the Tavro's rows. Only the repeats row earns its gold, by a count of
    // 0; the average and closest returns are gold whatever their values.
    return { text, c.tavroRepeatsInCycle == 0 ? gold : text, text, gold, text, gold, text };
}

} // namespace tavro::app::ui
