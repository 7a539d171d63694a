#include "ui/theme/ModalLayer.h"

#include <algorithm>
#include <vector>

namespace tavro::app::ui
{
namespace
{
    // Every layer that exists, for the window's keys; message thread only.
    std::vector<ModalLayer*>& liveLayers()
    {
        static std::vector<ModalLayer*> layers;
        return layers;
    }
} // namespace

ModalLayer::ModalLayer()
{
    liveLayers().push_back (this);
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
    auto& layers = liveLayers();
    layers.erase (std::remove (layers.begin(), layers.end(), this), layers.end());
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

void ModalLayer::deleteAllWithin (juce::Component& root)
{
    // A copy: each deletion takes its layer off the list.
    const auto layers = liveLayers();
    std::vector<juce::Component::SafePointer<ModalLayer>> within;
    for (auto* layer : layers)
        if (root.isParentOf (layer))
            within.emplace_back (layer);
    // A layer inside another goes with it.
    for (auto& layer : within)
        delete layer.getComponent();
}

bool ModalLayer::takeStrayKey (const juce::KeyPress& key)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    for (auto* layer : liveLayers())
    {
        if (! layer->isShowing() || ! layer->isFrontLayer() || focused == layer || layer->isParentOf (focused)
            || ! layer->laysOver (focused))
            continue;

        const juce::Component::SafePointer<ModalLayer> alive (layer);
        layer->focusControl (layer->lastControl.getComponent());
        if (alive == nullptr)
            return true;

        auto* control = layer->lastControl.getComponent();
        if (control != nullptr && control != layer && control->keyPressed (key))
            return true;
        if (alive != nullptr)
            layer->keyPressed (key);
        return true;
    }

    return false;
}

// A layer that is not the front one of its parent leaves the keyboard to the one in front.
bool ModalLayer::isFrontLayer() const
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return false;

    for (int index = parent->getNumChildComponents(); --index > parent->getIndexOfChildComponent (this);)
        if (auto* above = dynamic_cast<ModalLayer*> (parent->getChildComponent (index)); above != nullptr && above->isVisible())
            return false;
    return true;
}

// Only what lies under the layer hands the keyboard back: a control beside it (another page's,
// where the layer covers one page) keeps it.
bool ModalLayer::laysOver (juce::Component* focused) const
{
    auto* parent = getParentComponent();
    return parent != nullptr && focused != nullptr && getTopLevelComponent() == focused->getTopLevelComponent()
           && (focused == parent || parent->isParentOf (focused) || focused->isParentOf (parent));
}

// Called after every change of focus in the program.
void ModalLayer::globalFocusChanged (juce::Component* focused)
{
    if (focused == nullptr || ! isShowing())
        return;

    if (focused == this || isParentOf (focused))
    {
        lastControl = focused;
        return;
    }

    if (isFrontLayer() && laysOver (focused))
        focusControl (lastControl.getComponent());
}

} // namespace tavro::app::ui
