#include "ui/theme/KeyTrace.h"

#include "core/infra/Logger.h"

#include <cxxabi.h>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <typeinfo>

namespace tavro::app::ui
{
namespace
{
juce::String className (juce::Component& component)
{
    const char* mangled = typeid (component).name();
    int status = -1;
    char* readable = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);
    const juce::String name (status == 0 && readable != nullptr ? readable : mangled);
    std::free (readable);
    return name;
}

// "tavro::app::ui::SearchBox "search" in the window "Vaviv Azuzoz"".
juce::String describe (juce::Component* component)
{
    if (component == nullptr)
        return "nothing";

    auto text = className (*component);
    if (component->getName().isNotEmpty())
        text << " \"" << component->getName() << "\"";

    auto* top = component->getTopLevelComponent();
    if (top == component)
        text << " (a window)";
    else
        text << " in the window " << className (*top) << (top->getName().isNotEmpty() ? " \"" + top->getName() + "\"" : "");
    if (component->isCurrentlyBlockedByAnotherModalComponent())
        text << ", behind a modal component";
    return text;
}

void logKeys (const juce::String& message)
{
    Logger::instance().debug ("keys", message.toStdString());
}
} // namespace

KeyTrace::KeyTrace()
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    listenToEveryWindow();
    startTimer (100);
}

KeyTrace::~KeyTrace()
{
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    for (auto& [address, component] : listened)
        if (component != nullptr)
            component->removeKeyListener (this);
}

// Called where a key starts and again at each component it passes on to: logged once, where
// it starts, which is below where it was last seen when the same key is handed up the tree.
bool KeyTrace::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    const bool handedUp = key == lastKey && origin != nullptr && lastOrigin != nullptr && origin->isParentOf (lastOrigin);
    lastKey = key;
    lastOrigin = origin;
    if (! handedUp)
        logKeys ("\"" + key.getTextDescription() + "\" reaches " + describe (origin) + "; the keyboard is with "
                 + describe (juce::Component::getCurrentlyFocusedComponent()));
    return false;
}

void KeyTrace::globalFocusChanged (juce::Component* focused)
{
    if (focused != lastFocused.getComponent())
        logKeys ("the keyboard moves to " + describe (focused));
    lastFocused = focused;
    listenToEveryWindow();
}

void KeyTrace::timerCallback()
{
    listenToEveryWindow();
}

// Every component that can have the keyboard: one that wants it, and each window of the
// program, which has the keys when nothing in it does.
void KeyTrace::listenToEveryWindow()
{
    // A component gone may leave its address to a new one.
    for (auto entry = listened.begin(); entry != listened.end();)
        entry = entry->second == nullptr ? listened.erase (entry) : std::next (entry);

    std::function<void (juce::Component&)> visit = [&] (juce::Component& component)
    {
        if (component.getWantsKeyboardFocus())
            listenTo (component);
        for (auto* child : component.getChildren())
            visit (*child);
    };

    auto& desktop = juce::Desktop::getInstance();
    for (int index = 0; index < desktop.getNumComponents(); ++index)
        if (auto* window = desktop.getComponent (index))
        {
            listenTo (*window);
            visit (*window);
        }
}

void KeyTrace::listenTo (juce::Component& component)
{
    if (listened.emplace (&component, &component).second)
        component.addKeyListener (this);
}

} // namespace tavro::app::ui
