#include "ui/theme/MenuKeys.h"

namespace tavro::app::ui
{
namespace
{
void giveKeysBack (juce::Component* window, juce::Component* before)
{
    if (window == nullptr || ! window->isShowing())
        return;

    auto* top = window->getTopLevelComponent();
    const auto inWindow = [top] (juce::Component* component)
    {
        return component != nullptr && component->isShowing() && (component == top || top->isParentOf (component));
    };

    if (auto* peer = top->getPeer(); peer != nullptr && ! peer->isFocused())
        peer->grabFocus();

    if (! inWindow (juce::Component::getCurrentlyFocusedComponent()))
        (inWindow (before) ? before : top)->grabKeyboardFocus();
}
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
}

} // namespace tavro::app::ui
