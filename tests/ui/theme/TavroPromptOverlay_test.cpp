/*
 * Drives prompt overlays inside a plain parent component, without a real window, and checks what
 * they answer, where their parts sit and when they go away. A test opens a prompt through the
 * fixture, whose callbacks append to a shared record, then finds the overlay again by searching
 * the parent's children. Button clicks are queued, so the messages must be pumped before the
 * record or the child list is checked; Return in the text field is handled within the call itself.
 * Pointers to an overlay go stale once it closes, which is why the tests look it up afresh or
 * watch it through a SafePointer.
 */
#include "ui/theme/TavroPromptOverlay.h"

#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace tavro::app::ui;
using tavro::test::pumpMessages;
using tavro::test::pumpUntil;

namespace
{
// Every answer a prompt gave, in order.
struct Answers
{
    // Text answers, kept apart by type so that a prompt calling the wrong kind of callback shows
    // up as an entry in the wrong place.
    std::vector<juce::String> texts;
    std::vector<bool> confirmations;
    int signIns = 0;

    // Lets a test wait for an answer of whatever type, or assert with one check that none came.
    int count() const { return (int) texts.size() + (int) confirmations.size() + signIns; }
};

// Owns the parent that prompts are added to and the record their callbacks write to. The callbacks
// capture the fixture itself, not the parent, so they can still record after a test has destroyed
// the parent.
class PromptTest : public ::testing::Test
{
protected:
    PromptTest()
    {
        // The expected rectangles in the tests are worked out from this size: a 420 by 200 card
        // centred in 1000 by 700 starts at ((1000 - 420) / 2, (700 - 200) / 2) = (290, 250).
        parent->setSize (1000, 700);
        parent->setVisible (true);
    }

    // Prompts in stacking order, the frontmost last, because a component keeps its children from
    // back to front. Other children are skipped by the cast, and a destroyed parent gives an empty
    // list, so tests may call this after resetting it.
    std::vector<TavroPromptOverlay*> overlays() const
    {
        std::vector<TavroPromptOverlay*> found;
        if (parent != nullptr)
            for (auto* child : parent->getChildren())
                if (auto* overlay = dynamic_cast<TavroPromptOverlay*> (child))
                    found.push_back (overlay);
        return found;
    }

    // The frontmost prompt. Call it only while one is open; the reference lasts no longer than
    // that prompt does.
    TavroPromptOverlay& top()
    {
        const auto all = overlays();
        EXPECT_FALSE (all.empty());
        return *all.back();
    }

    // A click as the framework delivers it: posted, then handled.
    static void click (juce::Button& button)
    {
        button.triggerClick();
        pumpMessages();
    }

    // Opens a prompt of the given kind with its callback wired to the record. The text matters for
    // a text entry alone; the other kinds use fixed wording, and a notice has no callback to wire.
    void open (TavroPromptOverlay::Kind kind, const juce::String& text = {})
    {
        switch (kind)
        {
            case TavroPromptOverlay::textEntry:
                TavroPromptOverlay::showTextEntry (*parent, "New playlist", text, [this] (juce::String t) { answers.texts.push_back (t); });
                break;
            case TavroPromptOverlay::destructiveConfirmation:
                TavroPromptOverlay::showDeleteConfirmation (*parent, "Road Trip", [this] (bool yes) { answers.confirmations.push_back (yes); });
                break;
            case TavroPromptOverlay::notice:
                TavroPromptOverlay::showNotice (*parent, "Nothing to send", "Pair a device first.");
                break;
            case TavroPromptOverlay::signInNotice:
                TavroPromptOverlay::showSignInNotice (*parent, "Sign in to share", "Sharing needs an account.", [this] { ++answers.signIns; });
                break;
        }
    }

    std::unique_ptr<juce::Component> parent = std::make_unique<juce::Component>();
    Answers answers;
};
} // namespace

TEST_F (PromptTest, eachKindAnswersOnceThroughItsButtonsAndCloses)
{
    using K = TavroPromptOverlay;
    // Cancelling differs by kind: a confirmation reports false, while a text entry or sign-in
    // notice reports nothing. The plain notice has one row because it has no confirm button to
    // press.
    const struct { K::Kind kind; bool confirm; std::vector<juce::String> texts; std::vector<bool> confirmations; int signIns; } cases[] = {
        { K::textEntry, true, { "Road Trip" }, {}, 0 },
        { K::textEntry, false, {}, {}, 0 },
        { K::destructiveConfirmation, true, {}, { true }, 0 },
        { K::destructiveConfirmation, false, {}, { false }, 0 },
        { K::notice, false, {}, {}, 0 },
        { K::signInNotice, true, {}, {}, 1 },
        { K::signInNotice, false, {}, {}, 0 },
    };
    for (const auto& c : cases)
    {
        // The rows share one fixture, so without this reset the answers of earlier rows would be
        // counted again.
        answers = {};
        open (c.kind, "  Road Trip \t");
        auto& overlay = top();
        EXPECT_EQ (overlay.getKind(), c.kind);
        auto& button = c.confirm ? *overlay.getConfirmButton() : overlay.getCancelButton();
        // A double click, and the other button at once: only the first click answers.
        button.triggerClick();
        // All the clicks are queued before any is handled, so the later ones are already waiting
        // when the first closes the prompt.
        button.triggerClick();
        // For a plain notice this is null, and there is no second button to press.
        if (auto* other = c.confirm ? &overlay.getCancelButton() : overlay.getConfirmButton())
            other->triggerClick();
        pumpMessages();
        EXPECT_EQ (answers.texts, c.texts) << c.kind << " " << c.confirm;
        EXPECT_EQ (answers.confirmations, c.confirmations) << c.kind << " " << c.confirm;
        EXPECT_EQ (answers.signIns, c.signIns) << c.kind << " " << c.confirm;
        // Searches the parent again instead of using the reference taken above, since the prompt
        // may be gone by now.
        EXPECT_TRUE (overlays().empty()) << c.kind << " " << c.confirm;
    }
}

TEST_F (PromptTest, eachKindHasItsTextsButtonsAndPlaceOnTheCard)
{
    open (TavroPromptOverlay::destructiveConfirmation);
    auto& deletion = top();
    EXPECT_EQ (deletion.getTitle(), "Delete \"Road Trip\"?");
    EXPECT_EQ (deletion.getMessage(), "This removes the playlist only.\nYour music files will not be deleted.");
    EXPECT_EQ (deletion.getConfirmButton()->getName(), "Delete");
    EXPECT_EQ (deletion.getCancelButton().getName(), "Cancel");
    EXPECT_EQ (deletion.getConfirmButton()->getStyle(), TavroButton::Style::primary);
    EXPECT_EQ (deletion.getCancelButton().getStyle(), TavroButton::Style::secondary);
    EXPECT_EQ (deletion.getBounds(), parent->getLocalBounds());
    // The right edge is 566 + 120 = 686, 24 px inside the card's right edge at 290 + 420 = 710.
    // Cancel ends at 438 + 120 = 558, leaving a gap of 8 px.
    EXPECT_EQ (deletion.getConfirmButton()->getBounds(), juce::Rectangle<int> (566, 418, 120, 32));
    EXPECT_EQ (deletion.getCancelButton().getBounds(), juce::Rectangle<int> (438, 418, 120, 32));
    deletion.close();

    open (TavroPromptOverlay::notice);
    EXPECT_EQ (top().getConfirmButton(), nullptr);
    EXPECT_EQ (top().getCancelButton().getBounds(), juce::Rectangle<int> (440, 418, 120, 32)); // centred
    top().close();

    open (TavroPromptOverlay::signInNotice);
    EXPECT_EQ (top().getConfirmButton()->getName(), "Sign In");
    top().close();

    open (TavroPromptOverlay::textEntry, "Mix");
    auto& entry = top();
    EXPECT_EQ (entry.getConfirmButton()->getName(), "Save");
    ASSERT_NE (entry.getEditor(), nullptr);
    EXPECT_EQ (entry.getEditor()->getText(), "Mix");
    // Inset 24 px from both sides of the card: 290 + 24 = 314, and 420 - 2 * 24 = 372 wide.
    EXPECT_EQ (entry.getEditor()->getBounds(), juce::Rectangle<int> (314, 306, 372, 36));
    EXPECT_EQ (entry.getConfirmButton()->getBounds(), juce::Rectangle<int> (566, 408, 120, 32));
    EXPECT_EQ (TavroPromptOverlay::layoutFor (TavroPromptOverlay::textEntry, { 0, 0, 1000, 700 }).card,
               juce::Rectangle<int> (290, 250, 420, 200));
    // A text entry has its field in place of a message, so the layout gives the message no room.
    EXPECT_TRUE (TavroPromptOverlay::layoutFor (TavroPromptOverlay::textEntry, { 0, 0, 1000, 700 }).message.isEmpty());
    entry.close();
}

TEST_F (PromptTest, returnInTheFieldSavesTheTrimmedTextAndAnEmptyFieldSavesNothingButTheEmptyText)
{
    for (const auto& [typed, expected] : { std::pair<const char*, const char*> { "  Road Trip  ", "Road Trip" }, { "   ", "" }, { "", "" } })
    {
        answers = {};
        open (TavroPromptOverlay::textEntry, typed);
        auto* editor = top().getEditor();
        ASSERT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        ASSERT_TRUE (pumpUntil ([this] { return answers.count() > 0; }));
        pumpMessages();
        // Spaces alone still count as an answer: the vector must hold one empty string, which is
        // not the same as holding nothing.
        EXPECT_EQ (answers.texts, std::vector<juce::String> { expected });
        EXPECT_TRUE (overlays().empty());
    }
}

// The window handles keys that arrive together one after another, with no message between
// them: Return answers and closes at once, so the key behind it finds the prompt gone.
TEST_F (PromptTest, returnAnswersAndClosesBeforeTheNextKeyIsHandled)
{
    open (TavroPromptOverlay::textEntry, "Road Trip");
    ASSERT_TRUE (top().getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // No messages are pumped before these checks, so they fail if the answer or the closing is
    // ever deferred.
    EXPECT_EQ (answers.texts, std::vector<juce::String> { "Road Trip" });
    EXPECT_TRUE (overlays().empty());
}

TEST_F (PromptTest, aHundredThousandCharacterPasteStaysUsableAndArrivesWhole)
{
    // Ten characters repeated 10,000 times make 100,000; trimming the final space leaves 99,999,
    // and the x restores the round number while ending the text in a character that trimming
    // keeps.
    const auto pasted = juce::String::repeatedString ("Road Trip ", 10000).trimEnd() + "x";
    ASSERT_EQ (pasted.length(), 100'000);

    open (TavroPromptOverlay::textEntry);
    auto& overlay = top();
    auto* editor = overlay.getEditor();
    // The whitespace around the text must be trimmed from the answer, while the spaces within it
    // stay.
    editor->insertTextAtCaret ("\t " + pasted + "  \n");
    (void) tavro::test::pictureOf (*parent); // the field draws it
    // Home followed by shift and End selects across the long text, and confirming with that
    // selection in place must still deliver all of it.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress::createFromDescription ("shift + end")));
    click (*overlay.getConfirmButton());
    ASSERT_EQ (answers.texts.size(), 1u);
    EXPECT_EQ (answers.texts[0], pasted);
}

TEST_F (PromptTest, twoPromptsStackAndEachClosesItself)
{
    open (TavroPromptOverlay::notice);
    open (TavroPromptOverlay::destructiveConfirmation);
    auto all = overlays();
    ASSERT_EQ (all.size(), 2u);
    EXPECT_EQ (all[0]->getKind(), TavroPromptOverlay::notice);
    EXPECT_EQ (all[1]->getKind(), TavroPromptOverlay::destructiveConfirmation);
    // The second covers the first: a click anywhere lands on it.
    EXPECT_EQ (parent->getComponentAt (10, 10), all[1]);

    click (all[1]->getCancelButton());
    EXPECT_EQ (answers.confirmations, std::vector<bool> { false });
    // Fetched again because the old list still holds a pointer to the prompt that has just closed.
    all = overlays();
    ASSERT_EQ (all.size(), 1u);
    EXPECT_EQ (all[0]->getKind(), TavroPromptOverlay::notice);
    click (all[0]->getCancelButton());
    EXPECT_TRUE (overlays().empty());
}

TEST_F (PromptTest, theBackdropSwallowsClicksAndKeysAndAnswersNothing)
{
    juce::TextButton underneath ("Play");
    int clicked = 0;
    underneath.onClick = [&] { ++clicked; };
    parent->addAndMakeVisible (underneath);
    // Covers the point (20, 20) used below, so the button would be the component found there if
    // the prompt were not in front.
    underneath.setBounds (10, 10, 100, 30);

    open (TavroPromptOverlay::destructiveConfirmation);
    auto& overlay = top();
    EXPECT_EQ (parent->getComponentAt (20, 20), &overlay);
    overlay.mouseDown (tavro::test::mouseEventAt (overlay, { 20.0f, 20.0f }));
    overlay.mouseUp (tavro::test::mouseEventAt (overlay, { 20.0f, 20.0f }));
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // Tab is left unhandled so that the framework can use it to move the keyboard focus; Escape
    // and space are consumed, yet neither closes the prompt.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    pumpMessages();
    EXPECT_EQ (clicked, 0);
    EXPECT_EQ (answers.count(), 0);
    EXPECT_EQ (overlays().size(), 1u);
    overlay.close();
}

TEST_F (PromptTest, promptsWithoutCallbacksStillClose)
{
    // The plain notice is left out because it takes no callback.
    for (auto kind : { TavroPromptOverlay::textEntry, TavroPromptOverlay::destructiveConfirmation, TavroPromptOverlay::signInNotice })
        for (const bool confirm : { true, false })
        {
            if (kind == TavroPromptOverlay::textEntry)
                TavroPromptOverlay::showTextEntry (*parent, "Name", "x", {});
            else if (kind == TavroPromptOverlay::destructiveConfirmation)
                TavroPromptOverlay::showDeleteConfirmation (*parent, "x", {});
            else
                TavroPromptOverlay::showSignInNotice (*parent, "Sign in", "", {});
            auto& overlay = top();
            click (confirm ? *overlay.getConfirmButton() : overlay.getCancelButton());
            EXPECT_TRUE (overlays().empty()) << kind << " " << confirm;
        }

    TavroPromptOverlay::showTextEntry (*parent, "Name", "x", {});
    // Return takes a different route from the buttons, so it needs its own check with an empty
    // callback.
    top().getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (pumpUntil ([this] { return overlays().empty(); }));
}

TEST_F (PromptTest, followsItsParentsSizeAndGoesWithItsParentWithoutAnswering)
{
    open (TavroPromptOverlay::textEntry, "Kept");
    parent->setSize (1400, 900);
    EXPECT_EQ (top().getBounds(), juce::Rectangle<int> (0, 0, 1400, 900));
    // The card is centred anew at (490, 350), and the button keeps its offset of (276, 158) within
    // it: 490 + 276 = 766 and 350 + 158 = 508.
    EXPECT_EQ (top().getConfirmButton()->getBounds(), juce::Rectangle<int> (766, 508, 120, 32));

    // Left without its page, it goes once the messages run; a page that deletes its children
    // deletes it once, as any child.
    const juce::Component::SafePointer<TavroPromptOverlay> overlay (&top());
    // Destroying a component detaches its children without deleting them, so the prompt has to
    // delete itself here, as it does after removeAllChildren below.
    parent.reset();
    EXPECT_TRUE (pumpUntil ([&] { return overlay == nullptr; }));

    parent = std::make_unique<juce::Component>();
    open (TavroPromptOverlay::notice);
    const juce::Component::SafePointer<TavroPromptOverlay> dropped (&top());
    parent->removeAllChildren();
    EXPECT_TRUE (pumpUntil ([&] { return dropped == nullptr; }));

    open (TavroPromptOverlay::textEntry, "Deleted");
    const juce::Component::SafePointer<TavroPromptOverlay> deleted (&top());
    parent->deleteAllChildren();
    EXPECT_TRUE (pumpUntil ([&] { return deleted == nullptr; }));
    // The record was not reset along the way, so this covers all three ways of losing the parent.
    EXPECT_EQ (answers.count(), 0);
}

TEST_F (PromptTest, anAnswerThatDeletesThePageUnderThePromptEndsCleanly)
{
    // The parent goes while the prompt's own click is still being handled, so the prompt must not
    // rely on the parent, or on still being its child, once the callback returns.
    TavroPromptOverlay::showTextEntry (*parent, "Name", "Gone", [this] (juce::String text) {
        answers.texts.push_back (text);
        parent.reset();
    });
    click (*top().getConfirmButton());
    EXPECT_EQ (answers.texts, std::vector<juce::String> { "Gone" });
    EXPECT_EQ (parent, nullptr);
}
