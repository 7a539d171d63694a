#pragma once

#include "ui/theme/ModalLayer.h"
#include "ui/theme/TavroButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tavro::app::ui
{

// The program's only modal prompt: a dimmed backdrop over a whole parent component with a
// centred card holding a title, an optional message, an optional one-line text field and one or
// two buttons. Opened through the static functions; the answer arrives through the callback
// passed, after which the overlay removes and deletes itself. A callback left empty does nothing.
//
// Ownership: the parent holds a plain child pointer and the overlay owns itself. It is deleted
// when it is answered, or, unanswered and without a callback, when its parent is deleted or
// drops it; keep no pointer to it. It follows the parent's size while open and holds the keyboard
// as every ModalLayer does (no shortcut acts under it); nothing but its buttons and the field's
// Return answers it. Message thread only.
class TavroPromptOverlay final : public ModalLayer, private juce::ComponentListener
{
public:
    enum Kind
    {
        textEntry = 0,
        destructiveConfirmation = 1,
        notice = 2,
        signInNotice = 3,
    };

    // Asks for a name: "Save" passes the field's text trimmed of white space (possibly empty)
    // to onText; "Cancel" calls nothing.
    static void showTextEntry (juce::Component& parent, const juce::String& title, const juce::String& initialText,
                               std::function<void (juce::String)> onText);

    // Asks to delete the named playlist: onConfirm (true) for "Delete", (false) for "Cancel".
    static void showDeleteConfirmation (juce::Component& parent, const juce::String& name, std::function<void (bool)> onConfirm);

    // Tells something; its only button, "Cancel", closes it.
    static void showNotice (juce::Component& parent, const juce::String& title, const juce::String& message);

    // Tells something and offers to sign in: onSignIn for "Sign In"; "Cancel" calls nothing.
    static void showSignInNotice (juce::Component& parent, const juce::String& title, const juce::String& message,
                                  std::function<void()> onSignIn);

    // Adds the overlay to the parent over its whole bounds, on top, with the keyboard (a text
    // entry's field has it with its whole text selected, so typing replaces it).
    static void present (juce::Component& parent, std::unique_ptr<TavroPromptOverlay> overlay);

    // Removes the overlay from its parent and deletes it; nothing may touch it afterwards.
    void close();

    // The card's parts for an overlay of the kind over the bounds.
    struct Layout
    {
        juce::Rectangle<int> card, title, message, editor, confirmButton, cancelButton;
    };
    static Layout layoutFor (Kind kind, juce::Rectangle<int> bounds);

    Kind getKind() const noexcept { return kind; }
    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getMessage() const noexcept { return message; }
    juce::TextEditor* getEditor() const noexcept { return editor.get(); }
    TavroButton* getConfirmButton() const noexcept { return confirmButton.get(); }
    TavroButton& getCancelButton() const noexcept { return *cancelButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    ~TavroPromptOverlay() override;

private:
    TavroPromptOverlay (Kind, juce::String title, juce::String message, juce::String text,
                        std::function<void (juce::String)> onText, std::function<void (bool)> onConfirm,
                        std::function<void()> onSignIn);

    void submit();
    void confirm();
    void cancel();
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    const Kind kind;
    const juce::String title;
    const juce::String message;
    std::unique_ptr<juce::TextEditor> editor;
    std::unique_ptr<TavroButton> confirmButton;
    std::unique_ptr<TavroButton> cancelButton;
    std::function<void (juce::String)> onText;
    std::function<void (bool)> onConfirm;
    std::function<void()> onSignIn;

    // The parent whose size the overlay follows, once presented; null once closing.
    juce::Component::SafePointer<juce::Component> watchedParent;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavroPromptOverlay)
};

} // namespace tavro::app::ui
