#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace tavro::app::ui
{

// Logs, at the debug level, each key where the framework hands it to the program (the
// component that has the keyboard, the modal one over it, or a window of the program when
// nothing has it) and each move of the keyboard focus, with the component by class and name.
// A key that a person pressed and that left no line never reached the program's windows; one
// with a line reached them and went where the line says. Listens to every window of the
// program and every component in them that takes the keyboard, looked for as the focus moves
// and ten times a second. Message thread only.
class KeyTrace final : private juce::KeyListener, private juce::FocusChangeListener, private juce::Timer
{
public:
    KeyTrace();
    ~KeyTrace() override;

    KeyTrace (const KeyTrace&) = delete;
    KeyTrace& operator= (const KeyTrace&) = delete;

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void globalFocusChanged (juce::Component* focused) override;
    void timerCallback() override;

    void listenToEveryWindow();
    void listenTo (juce::Component& component);

    std::map<juce::Component*, juce::Component::SafePointer<juce::Component>> listened;
    juce::Component::SafePointer<juce::Component> lastFocused, lastOrigin;
    juce::KeyPress lastKey;
};

} // namespace tavro::app::ui
