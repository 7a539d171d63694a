#pragma once

#include "core/library/LibraryRecords.h"
#include "ui/library/LibraryReadLoader.h"

namespace tavro::app::ui
{

// The settings page's statistics, read off the message thread.
using LibraryStatsLoader = LibraryReadLoader<LibraryStats>;

} // namespace tavro::app::ui
