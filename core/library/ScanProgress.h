#pragma once

#include <string>

namespace tavro::app
{

/** The status of one scan run. The counters add up over every watched folder of the run;
    only a new run resets them. */
struct ScanProgress
{
    bool running = false;
    std::string currentFolder;   // full path of the watched folder being walked
    int filesSeen = 0;           // unchanged files and every finished file, failed ones included
    int added = 0;
    int updated = 0;
    int unchanged = 0;
    int missing = 0;
    int failed = 0;
    double fraction = 0.0;       // share of the current folder's files dealt with; 1.0 when the run ends
};

} // namespace tavro::app
