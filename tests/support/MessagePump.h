#pragma once

// The test thread is the message thread: a test that waits for something the message loop
// brings runs the loop itself.

#include <juce_events/juce_events.h>

#include <functional>

namespace tavro::test
{

/** Runs the message loop until the condition holds, for at most the time given. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

} // namespace tavro::test
