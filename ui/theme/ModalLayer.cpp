#include "ui/theme/ModalLayer.h"

namespace tavro::app::ui
{

ModalLayer::ModalLayer()
{
    setInterceptsMouseClicks (true, true);
    // A layer without a text field holds the keyboard itself. A click on the backdrop leaves
    // the keyboard with the control that has it.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

ModalLayer::~ModalLayer()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void ModalLayer::presentOver (juce::Component& parent, juce::Component* first)
{
    parent.addAndMakeVisible (this);
    setBounds (parent.getLocalBounds());
    toFront (false);
    focusControl (first);
}

void ModalLayer::focusControl (juce::Component* control)
{
    if (control == nullptr || ! control->isShowing())
        control = this;

    lastControl = control;
    control->grabKeyboardFocus();
}

bool ModalLayer::keyPressed (const juce::KeyPress& key)
{
    if (! key.isKeyCode (juce::KeyPress::tabKey))
        return true;

    // From the layer itself the framework would move on to what lies beside it: Tab enters
    // its first control, shift+Tab its last.
    if (hasKeyboardFocus (false))
    {
        if (auto traverser = createKeyboardFocusTraverser())
            if (const auto controls = traverser->getAllComponents (this); ! controls.empty())
                focusControl (key.getModifiers().isShiftDown() ? controls.back() : controls.front());
        return true;
    }

    return false;
}

// Called after every change of focus in the program. A layer that is not the front one of its
// parent leaves the keyboard to the one in front.
void ModalLayer::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr || ! isShowing())
        return;

    if (focused == this || isParentOf (focused))
    {
        lastControl = focused;
        return;
    }

    auto* parent = getParentComponent();
    if (parent == nullptr || getTopLevelComponent() != focused->getTopLevelComponent())
        return;

    for (int index = parent->getNumChildComponents(); --index > parent->getIndexOfChildComponent (this);)
        if (auto* above = dynamic_cast<ModalLayer*> (parent->getChildComponent (index)); above != nullptr && above->isVisible())
            return;

    // Only what lies under the layer hands the keyboard back: a control beside it (another
    // page's, where the layer covers one page) keeps it.
    if (focused == parent || parent->isParentOf (focused) || focused->isParentOf (parent))
        focusControl (lastControl.getComponent());
}

} // namespace tavro::app::ui
