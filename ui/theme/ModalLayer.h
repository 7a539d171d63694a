#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavro::app::ui
{

// A layer over the whole of a parent component that holds the keyboard while it is open: the
// prompts and the track information editor. Keys that none of its controls use stop at it, so
// no shortcut of the window acts behind it; Tab and shift+Tab go round its own controls only;
// a click on its backdrop changes nothing; and when the keyboard lands outside it while it
// shows (the window, given the focus back by the system after a menu, hands it to the control
// it last had), the layer takes it back to its own last control. Message thread only.
class ModalLayer : public juce::Component, private juce::FocusChangeListener
{
public:
    ModalLayer();
    ~ModalLayer() override;

    bool keyPressed (const juce::KeyPress&) override;

    // For the window's own key handling, before its shortcuts: a key that reached the window
    // while a layer shows over what has the keyboard belongs to that layer. The system, giving
    // the window its focus back after a menu, restores the control that had the keyboard before
    // the layer opened, and focus changes are announced later, so the layer takes the keyboard
    // back only after a key or two have gone behind it. True when a layer took the key.
    static bool takeStrayKey (const juce::KeyPress& key);

    // Deletes every layer over the component or anything inside it. A layer owns itself, and
    // one whose parent goes is deleted on a later message; an owner about to go when no message
    // loop will run again (the window's content at quit) deletes them with it instead.
    static void deleteAllWithin (juce::Component& root);

protected:
    // Lays the layer over the parent's whole bounds, in front, and gives the keyboard to
    // `first` (to the layer itself when null).
    void presentOver (juce::Component& parent, juce::Component* first);

private:
    void globalFocusChanged (juce::Component* focused) override;
    void focusControl (juce::Component* control);
    bool isFrontLayer() const;
    bool laysOver (juce::Component* focused) const;

    juce::Component::SafePointer<juce::Component> lastControl;
};

} // namespace tavro::app::ui
