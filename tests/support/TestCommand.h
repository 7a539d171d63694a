#pragma once

// A program run from a test, bounded in time (support/ChildProgram.h); one still running at
// its deadline was killed, and the test fails naming it.

#include "support/ChildProgram.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro::test
{

inline CommandOutput runInTest (const std::vector<std::string>& arguments, const ChildOptions& options = {})
{
    auto output = runChildProgram (arguments, options);
    if (output.timedOut)
        ADD_FAILURE() << output.failure << (output.text.empty() ? "" : "; it wrote: " + output.text);
    return output;
}

inline CommandOutput runInTest (const juce::StringArray& arguments, const ChildOptions& options = {})
{
    std::vector<std::string> texts;
    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());
    return runInTest (texts, options);
}

} // namespace tavro::test
