#pragma once

// Fake desktop folder choosers for the tests of the folder chooser and of the
// window's add-folder: shell scripts named like the real programs in a
// scratch folder, to put first on a search path.

#include "support/ScratchFolder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace tavro::test
{

// A folder of fake choosers: each is a shell script that writes its arguments, one a
// line, to "arguments" beside it and prints what the test gives it.
struct FakeChoosers
{
    tavro::test::ScratchFolder scratch { "tavro chooser " };

    juce::String searchPath() const { return scratch.folder.getFullPathName() + ":/nonexistent"; }
    juce::File argumentsFile() const { return scratch.file ("arguments"); }

    // The script prints the printf format's output (with the arguments given to printf).
    void install (const juce::String& program, const juce::String& printfArguments, int exitCode = 0)
    {
        const auto script = scratch.file (program);
        ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\n"
                                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                             + argumentsFile().getFullPathName() + "'\n"
                                             "printf " + printfArguments + "\n"
                                             "exit " + juce::String (exitCode) + "\n",
                                             false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));
    }

    juce::StringArray arguments() const
    {
        juce::StringArray lines;
        lines.addLines (argumentsFile().loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
};

} // namespace tavro::test
