#include "ui/chrome/ScanStatusText.h"

#include <algorithm>
#include <cmath>

namespace tavro::app::ui
{

juce::String scanStatusText (const ScanProgress& progress)
{
    if (progress.running)
    {
        // The scanner reports a share of 0 to 1; a damaged value shows as 0 rather than as "nan%".
        const auto fraction = std::isfinite (progress.fraction) ? juce::jlimit (0.0, 1.0, progress.fraction) : 0.0;
        // Rounded, the last half percent of a large folder would read "100%" while files are
        // still being read: a share not yet whole shows 99% at most.
        auto percent = static_cast<int> (std::nearbyint (fraction * 100.0));
        if (fraction < 1.0)
            percent = std::min (percent, 99);
        return "Indexing: " + juce::String (progress.filesSeen) + " files, " + juce::String (percent) + "%";
    }

    if (progress.filesSeen > 0)
        return juce::String (progress.added) + " added, " + juce::String (progress.filesSeen) + " seen";

    return {};
}

} // namespace tavro::app::ui
