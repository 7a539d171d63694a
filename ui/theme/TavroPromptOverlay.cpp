/*
 * Runs a modal prompt from opening to self-deletion. The static show functions build an overlay of
 * one kind and pass it to present, which gives up the owning pointer, starts listening to the
 * parent and puts the overlay over it. An answer goes through submit, confirm or cancel, which run
 * the matching callback and then close the overlay if it still exists. Losing the parent without
 * an answer goes through parentHierarchyChanged instead. The closing flag is shared by these
 * paths, so that once one of them has begun to take the overlay down the others do nothing.
 */
#include "ui/theme/TavroPromptOverlay.h"

#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{
namespace
{
    // The prompt's text field, answering Return as the key arrives. The framework's own Return
    // handler runs only after the keys already waiting have been handled: a key typed right after
    // Return (space, to play) went into the field that was about to close, and was lost.
    class PromptField final : public juce::TextEditor
    {
    public:
        std::function<void()> onReturn;

        bool keyPressed (const juce::KeyPress& key) override
        {
            // The comparison holds for Return without modifiers; any other key, including Return
            // with a modifier, goes on to the text editor.
            if (key == juce::KeyPress::returnKey && onReturn)
            {
                // Answering usually deletes the overlay and this field with it, onReturn included.
                // Calling a local copy keeps the running function alive, and no member may be
                // touched after the call.
                const auto answer = onReturn;
                answer();
                return true;
            }
            return juce::TextEditor::keyPressed (key);
        }
    };
} // namespace

TavroPromptOverlay::TavroPromptOverlay (Kind promptKind, juce::String promptTitle, juce::String promptMessage, juce::String text,
                                        std::function<void (juce::String)> textCallback, std::function<void (bool)> confirmCallback,
                                        std::function<void()> signInCallback)
    : kind (promptKind),
      title (std::move (promptTitle)),
      message (std::move (promptMessage)),
      onText (std::move (textCallback)),
      onConfirm (std::move (confirmCallback)),
      onSignIn (std::move (signInCallback))
{
    if (kind == textEntry)
    {
        auto field = std::make_unique<PromptField>();
        // Capturing this is sound because the overlay owns the field, so the field cannot outlive
        // it.
        field->onReturn = [this] { submit(); };
        editor = std::move (field);
        editor->setMultiLine (false, true);
        editor->setReturnKeyStartsNewLine (false);
        // The font and the text colour come before setText because the editor applies them to text
        // added later, not to text already there.
        editor->setFont (makeFont (FontRole::ui, 16.0f));
        editor->setColour (juce::TextEditor::backgroundColourId, TavroPalette::raised);
        editor->setColour (juce::TextEditor::textColourId, TavroPalette::text);
        editor->setColour (juce::TextEditor::outlineColourId, TavroPalette::text.withAlpha (0.08f));
        editor->setText (text, true);
        addAndMakeVisible (*editor);
    }

    // A notice has no confirm button and only a text entry has a field, so both pointers must be
    // tested before use. The cancel button exists for every kind.
    if (kind != notice)
    {
        const char* confirmText = kind == textEntry ? "Save" : kind == destructiveConfirmation ? "Delete" : "Sign In";
        confirmButton = std::make_unique<TavroButton> (confirmText, TavroButton::Style::primary);
        confirmButton->onClick = [this] { confirm(); };
        addAndMakeVisible (*confirmButton);
    }

    cancelButton = std::make_unique<TavroButton> ("Cancel", TavroButton::Style::secondary);
    cancelButton->onClick = [this] { cancel(); };
    addAndMakeVisible (*cancelButton);
}

TavroPromptOverlay::~TavroPromptOverlay()
{
    // The pointer is already null if the overlay was closed or the parent has gone. Otherwise the
    // parent would keep a dangling listener.
    if (auto* parent = watchedParent.getComponent())
        parent->removeComponentListener (this);
}

void TavroPromptOverlay::showTextEntry (juce::Component& parent, const juce::String& title, const juce::String& initialText,
                                        std::function<void (juce::String)> onText)
{
    // The constructor is private, which rules out std::make_unique here; the new object goes
    // straight into a unique_ptr.
    present (parent, std::unique_ptr<TavroPromptOverlay> (
                         new TavroPromptOverlay (textEntry, title, {}, initialText, std::move (onText), {}, {})));
}

void TavroPromptOverlay::showDeleteConfirmation (juce::Component& parent, const juce::String& name,
                                                 std::function<void (bool)> onConfirm)
{
    present (parent, std::unique_ptr<TavroPromptOverlay> (new TavroPromptOverlay (
                         destructiveConfirmation, "Delete \"" + name + "\"?",
                         "This removes the playlist only.\nYour music files will not be deleted.", {}, {}, std::move (onConfirm), {})));
}

void TavroPromptOverlay::showNotice (juce::Component& parent, const juce::String& title, const juce::String& message)
{
    present (parent, std::unique_ptr<TavroPromptOverlay> (new TavroPromptOverlay (notice, title, message, {}, {}, {}, {})));
}

void TavroPromptOverlay::showSignInNotice (juce::Component& parent, const juce::String& title, const juce::String& message,
                                           std::function<void()> onSignIn)
{
    present (parent, std::unique_ptr<TavroPromptOverlay> (
                         new TavroPromptOverlay (signInNotice, title, message, {}, {}, {}, std::move (onSignIn))));
}

void TavroPromptOverlay::present (juce::Component& parent, std::unique_ptr<TavroPromptOverlay> overlay)
{
    // From here no smart pointer owns the overlay: close, the posted deletion or the parent's own
    // clean-up deletes it.
    auto* self = overlay.release();
    self->watchedParent = &parent;
    parent.addComponentListener (self);
    self->presentOver (parent, self->editor.get());
    // Selected once: the keyboard can come back to the field after the window got it back
    // from a menu, and what was typed by then stays.
    if (self->editor != nullptr)
        self->editor->selectAll();
}

void TavroPromptOverlay::close()
{
    if (closing)
        return;
    // This must be set before the overlay leaves its parent: removeChildComponent triggers
    // parentHierarchyChanged, which would otherwise post a second deletion.
    closing = true;
    if (auto* parent = watchedParent.getComponent())
        parent->removeComponentListener (this);
    watchedParent = nullptr;
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    // This has to be the last statement, since the members are gone after it. Callers must not use
    // the overlay once close returns.
    delete this;
}

// An overlay left without a parent (the page went away, or dropped its children) can never be
// answered: it stops answering at once and goes later, calling nothing. Not at once, because the
// parent may be deleting its children and delete this one itself right after telling it.
void TavroPromptOverlay::parentHierarchyChanged()
{
    // Nothing happens for an overlay already being closed, for one not yet presented, or when the
    // change was further up and the overlay still has its parent.
    if (closing || watchedParent == nullptr || getParentComponent() != nullptr)
        return;

    closing = true;
    if (auto* parent = watchedParent.getComponent())
        parent->removeComponentListener (this);
    watchedParent = nullptr;

    // The safe pointer turns null if the parent deletes the overlay before the message arrives. An
    // overlay that has been given a parent again by then is left alone.
    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<TavroPromptOverlay> (this)]
    {
        if (auto* orphan = self.getComponent(); orphan != nullptr && orphan->getParentComponent() == nullptr)
            delete orphan;
    });
}

void TavroPromptOverlay::componentMovedOrResized (juce::Component& parent, bool, bool wasResized)
{
    // The overlay's bounds are relative to the parent, so a mere move needs nothing. A new size is
    // passed on to resized, which centres the card again.
    if (wasResized)
        setBounds (parent.getLocalBounds());
}

// Each answer runs once: the callback is copied out first, because it may do anything, even
// delete the parent (and with it this overlay, which is then not touched again).
void TavroPromptOverlay::submit()
{
    if (closing)
        return;
    // The callback may delete the overlay, so the safe pointer is checked before close is called
    // on it.
    const juce::Component::SafePointer<TavroPromptOverlay> self (this);
    const auto callback = onText;
    if (callback)
        callback (editor->getText().trim());
    if (self != nullptr)
        self->close();
}

void TavroPromptOverlay::confirm()
{
    if (closing)
        return;
    if (kind == textEntry)
    {
        // The Save button takes the same path as Return in the field, so both give the same
        // trimmed text.
        submit();
        return;
    }

    const juce::Component::SafePointer<TavroPromptOverlay> self (this);
    if (kind == destructiveConfirmation)
    {
        if (const auto callback = onConfirm)
            callback (true);
    }
    else if (kind == signInNotice)
    {
        if (const auto callback = onSignIn)
            callback();
    }
    if (self != nullptr)
        self->close();
}

void TavroPromptOverlay::cancel()
{
    if (closing)
        return;
    const juce::Component::SafePointer<TavroPromptOverlay> self (this);
    // Only the delete confirmation reports a cancel; the other kinds close without calling back.
    if (kind == destructiveConfirmation)
        if (const auto callback = onConfirm)
            callback (false);
    if (self != nullptr)
        self->close();
}

TavroPromptOverlay::Layout TavroPromptOverlay::layoutFor (Kind promptKind, juce::Rectangle<int> bounds)
{
    // All positions are offsets from the card's corner. For a text entry over 1000 by 700, the
    // card is at 290, 250 and the buttons are at y 408, ending 10 px above the card's bottom at
    // 450. Bounds smaller than the card give a negative offset, and the card sticks out evenly on
    // both sides.
    const int cardHeight = promptKind == textEntry ? 200 : 220;
    const int cx = bounds.getX() + (bounds.getWidth() - 420) / 2;
    const int cy = bounds.getY() + (bounds.getHeight() - cardHeight) / 2;
    const int rowTop = cy + cardHeight - 42;

    Layout layout;
    layout.card = { cx, cy, 420, cardHeight };
    layout.title = { cx + 24, cy + 20, 372, juce::jmin (cardHeight - 40, 28) };
    // A text entry gets a message area of zero height, which paint takes as a sign to draw no
    // message.
    layout.message = { cx + 24, cy + 48, 372, juce::jmin (cardHeight - 68, promptKind == textEntry ? 0 : 56) };
    if (promptKind == textEntry)
        layout.editor = { cx + 24, cy + 56, 372, 36 };
    if (promptKind == notice)
    {
        // The single button is centred: 150 + 120 + 150 makes the 420 px of the card.
        layout.cancelButton = { cx + 150, rowTop, 120, 32 };
    }
    else
    {
        layout.confirmButton = { cx + 276, rowTop, 120, 32 };
        layout.cancelButton = { cx + 148, rowTop, 120, 32 };
    }
    return layout;
}

void TavroPromptOverlay::resized()
{
    // paint calls layoutFor with the same arguments, which keeps the child components aligned with
    // the card and the text painted behind them.
    const auto layout = layoutFor (kind, getLocalBounds());
    if (editor != nullptr)
        editor->setBounds (layout.editor);
    if (confirmButton != nullptr)
        confirmButton->setBounds (layout.confirmButton);
    cancelButton->setBounds (layout.cancelButton);
}

void TavroPromptOverlay::paint (juce::Graphics& g)
{
    const auto layout = layoutFor (kind, getLocalBounds());

    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    const auto card = layout.card.toFloat();
    g.setColour (TavroPalette::surface);
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (TavroPalette::gold.withAlpha (0.35f));
    g.drawRoundedRectangle (card.reduced (0.5f), 6.0f, 1.0f);

    g.setFont (makeFont (FontRole::display, 19.0f));
    g.setColour (TavroPalette::text);
    g.drawText (title, layout.title, juce::Justification::topLeft, true);

    if (message.isNotEmpty() && ! layout.message.isEmpty())
    {
        g.setFont (makeFont (FontRole::ui, 16.0f));
        g.setColour (TavroPalette::muted.brighter (0.1f));
        g.drawFittedText (message, layout.message, juce::Justification::topLeft, 4);
    }
}

} // namespace tavro::app::ui
