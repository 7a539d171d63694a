#include "ui/theme/MenuKeys.h"

#include "core/infra/Logger.h"

#include <utility>

namespace tavro::app::ui
{
namespace
{
void logKeys (const char* message)
{
    Logger::instance().debug ("keys", message);
}

// Gives the window the keyboard again; returns what in the window should take the keys now: what
// has the keyboard, else what had it before the menu, else the component the menu came from.
// The framework moves its own focus only once the window server reports the window focused, so
// right after the grab nothing may have it yet.
juce::Component* giveKeysBack (juce::Component* window, juce::Component* before)
{
    if (window == nullptr || ! window->isShowing())
        return nullptr;

    auto* top = window->getTopLevelComponent();
    const auto inWindow = [top] (juce::Component* component)
    {
        return component != nullptr && component->isShowing() && (component == top || top->isParentOf (component));
    };

    if (auto* peer = top->getPeer(); peer != nullptr && ! peer->isFocused())
        peer->grabFocus();

    if (! inWindow (juce::Component::getCurrentlyFocusedComponent()))
        (inWindow (before) ? before : top)->grabKeyboardFocus();

    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); inWindow (focused))
        return focused;
    return inWindow (before) ? before : window;
}

// A press on a menu gives the keyboard to the menu's own window (the framework focuses a window
// on every press), which the framework deletes only some time after the choice, throwing away
// the keys that reached it and were not yet read: a key pressed as an item is clicked was lost.
// While the menu is open the window takes the keyboard back as soon as a press on the menu has
// taken it, so that keys keep reaching the window (which hands them to the menu while it is
// modal). A key that still lands on the menu's window once the menu is no longer modal is handed
// to the window, and the window has the keyboard again before the menu's window goes.
//
// The menu hides its window as an item is chosen, before any callback of its own runs, and deletes
// it a moment later. A window that holds the keyboard as it is hidden leaves the server's focus with
// nothing (the root or, under a window manager, the manager's own window until it picks a window to
// focus, a tenth of a second later on a busy machine), and the keys the server sent to the menu's
// window and the program had not read yet go with it. So the window takes the keyboard back whenever
// the menu's window is found holding it while open (whatever gave it: a press the framework handled
// without telling the listeners, the window manager), and as the menu's window is being hidden.
class KeysFromMenuWindow final : public juce::KeyListener,
                                 public juce::MouseListener,
                                 public juce::ComponentListener,
                                 public juce::ModalComponentManager::Callback,
                                 private juce::Timer
{
public:
    KeysFromMenuWindow (juce::Component& menuWindow, juce::Component* window, juce::Component* before)
        : menu (&menuWindow), owner (window), focusedBefore (before)
    {
        menuWindow.addKeyListener (this);
        menuWindow.addComponentListener (this);
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        startTimer (20);
    }

    ~KeysFromMenuWindow() override { stopListening(); }

    void mouseDown (const juce::MouseEvent& event) override
    {
        auto* menuWindow = menu.getComponent();
        auto* window = owner.getComponent();
        if (menuWindow == nullptr || window == nullptr || event.eventComponent == nullptr
            || event.eventComponent->getTopLevelComponent() != menuWindow)
            return;

        if (auto* peer = window->getTopLevelComponent()->getPeer(); peer != nullptr && ! peer->isFocused())
        {
            peer->grabFocus();
            logKeys ("a press on the menu took the keyboard; the window takes it back");
        }
    }

    // Called as the component's visibility flag changes, before its window is unmapped.
    void componentVisibilityChanged (juce::Component& component) override
    {
        if (! component.isVisible() && takeKeysFromMenu())
            logKeys ("the menu closes holding the keyboard; the window takes it first");
    }

    void timerCallback() override
    {
        if (takeKeysFromMenu())
            logKeys ("the menu's window has the keyboard; the window takes it back");
    }

    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
    {
        if (origin == nullptr || origin->isCurrentlyModal())
            return false;

        // As the framework hands a key on: up from the component that has it until one uses it.
        for (auto* target = giveKeysBack (owner.getComponent(), focusedBefore.getComponent()); target != nullptr;
             target = target->getParentComponent())
        {
            const juce::Component::SafePointer<juce::Component> alive (target);
            if (target->keyPressed (key) || alive == nullptr)
                break;
        }
        return true;
    }

    // Called before the framework deletes the menu's window.
    void modalStateFinished (int) override
    {
        stopListening();
        giveKeysBack (owner.getComponent(), focusedBefore.getComponent());
    }

private:
    // True when the menu's window had the keyboard and the window has asked for it.
    bool takeKeysFromMenu()
    {
        auto* menuWindow = menu.getComponent();
        auto* window = owner.getComponent();
        auto* menuPeer = menuWindow != nullptr ? menuWindow->getPeer() : nullptr;
        auto* peer = window != nullptr ? window->getTopLevelComponent()->getPeer() : nullptr;
        if (menuPeer == nullptr || peer == nullptr || ! menuPeer->isFocused())
            return false;

        peer->grabFocus();
        return true;
    }

    void stopListening()
    {
        if (! std::exchange (listening, false))
            return;

        stopTimer();
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        if (auto* window = menu.getComponent())
        {
            window->removeKeyListener (this);
            window->removeComponentListener (this);
        }
    }

    juce::Component::SafePointer<juce::Component> menu, owner, focusedBefore;
    bool listening = true;
};
} // namespace

void showMenuKeepingKeys (juce::PopupMenu menu, const juce::PopupMenu::Options& options, juce::Component& window,
                          std::function<void (int)> answer)
{
    const juce::Component::SafePointer<juce::Component> before (juce::Component::getCurrentlyFocusedComponent());
    const juce::Component::SafePointer<juce::Component> owner (&window);

    menu.showMenuAsync (options, [answer = std::move (answer), before, owner] (int itemId)
                        {
                            if (answer)
                                answer (itemId);
                            giveKeysBack (owner.getComponent(), before.getComponent());
                        });

    // The menu's window is the modal component the call above has just made; a callback attached
    // after the framework's own runs before that one deletes the window.
    auto* menuWindow = juce::Component::getCurrentlyModalComponent();
    if (menuWindow != nullptr && menuWindow->isOnDesktop() && menuWindow->getTopLevelComponent() != window.getTopLevelComponent())
        juce::ModalComponentManager::getInstance()->attachCallback (
            menuWindow, new KeysFromMenuWindow (*menuWindow, owner.getComponent(), before.getComponent()));
}

} // namespace tavro::app::ui
