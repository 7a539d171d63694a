#pragma once

#include "core/library/ScanProgress.h"

#include <juce_core/juce_core.h>

namespace tavro::app::ui
{

// The sidebar's status line for a scan report: "Indexing: 120 files, 45%"
// while it runs (halves round to the even percentage, and a share short of
// whole shows 99% at most), "12 added, 120 seen"
// once a scan that saw files has ended, else empty.
juce::String scanStatusText (const ScanProgress& progress);

} // namespace tavro::app::ui
