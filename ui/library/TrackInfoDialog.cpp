#include "ui/library/TrackInfoDialog.h"

#include "core/library/LibraryService.h"
#include "ui/playback/PlaybackTexts.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroTheme.h"

namespace tavro::app::ui
{
namespace
{
// The window's look and feel draws every label in its one label font; the editor's title is
// set in the display font, as the pages' titles are.
class OwnFontLabel final : public juce::Label
{
public:
    using juce::Label::Label;

    void paint (juce::Graphics& g) override
    {
        const auto font = getFont();
        const auto area = getBorderSize().subtractedFrom (getLocalBounds());
        const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));

        g.setColour (findColour (textColourId));
        g.setFont (font);
        // A title of thousands of characters is cut to what the lines can hold before it is laid out.
        g.drawFittedText (textCutForRow (getText(), area.getWidth() * lines), area, getJustificationType(), lines, 1.0f);
    }
};
} // namespace

void TrackInfoDialog::show (juce::Component& parent, LibraryService& library, const LibraryTrack& track,
                            std::function<void()> onSaved)
{
    auto* dialog = new TrackInfoDialog (library, track, std::move (onSaved));
    dialog->shown = true;
    dialog->presentOver (parent, &dialog->editor (artist));
}

TrackInfoDialog::TrackInfoDialog (LibraryService& libraryToUse, LibraryTrack trackToShow, std::function<void()> onSavedToUse)
    : library (libraryToUse),
      track (std::move (trackToShow)),
      onSaved (std::move (onSavedToUse))
{
    title = std::make_unique<OwnFontLabel> ("title", juce::String::fromUTF8 (track.title.data(), (int) track.title.size()));
    title->setFont (makeFont (FontRole::display, 19.0f));
    title->setColour (juce::Label::textColourId, TavroPalette::text);
    title->setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (*title);

    for (auto& editor : editors)
    {
        editor = std::make_unique<juce::TextEditor> (juce::String(), (juce::juce_wchar) 0);
        editor->setMultiLine (false);
        editor->setReturnKeyStartsNewLine (false);
        editor->setColour (juce::TextEditor::backgroundColourId, TavroPalette::raised);
        editor->setColour (juce::TextEditor::textColourId, TavroPalette::text);
        editor->setColour (juce::TextEditor::outlineColourId, TavroPalette::text.withAlpha (0.08f));
        addAndMakeVisible (*editor);
    }

    fileFacts = std::make_unique<juce::TextEditor> ("fileInfo");
    fileFacts->setMultiLine (true, true);
    fileFacts->setReadOnly (true);
    fileFacts->setCaretVisible (false);
    fileFacts->setScrollbarsShown (true);
    fileFacts->setIndents (0, 0);
    fileFacts->setBorder ({});
    fileFacts->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    fileFacts->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    fileFacts->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    fileFacts->setColour (juce::TextEditor::textColourId, secondaryTextColour());
    fileFacts->setFont (makeFont (FontRole::ui, 14.5f));
    fileFacts->setText (trackFileFacts (track), false);
    addAndMakeVisible (*fileFacts);

    save = std::make_unique<TavroButton> ("Save", TavroButton::Style::primary);
    cancel = std::make_unique<TavroButton> ("Cancel", TavroButton::Style::secondary);
    reset = std::make_unique<TavroButton> ("Reset to File Tags", TavroButton::Style::quiet);
    save->onClick = [this] { saveEdits(); };
    cancel->onClick = [this] { close(); };
    reset->onClick = [this] { resetToFileTags(); };
    addAndMakeVisible (*save);
    addAndMakeVisible (*cancel);
    addAndMakeVisible (*reset);

    artwork = library.artworkFor (track.id, 256);
    loadEditors();
}

TrackInfoDialog::~TrackInfoDialog() = default;

TrackInfoFields TrackInfoDialog::fields() const
{
    return { editor (artist).getText(), editor (album).getText(), editor (albumArtist).getText(), editor (genre).getText(),
             editor (year).getText(), editor (discNumber).getText(), editor (trackNumber).getText() };
}

void TrackInfoDialog::loadEditors()
{
    const auto values = trackInfoFieldsOf (track);
    editor (artist).setText (values.artist, true);
    editor (album).setText (values.album, true);
    editor (albumArtist).setText (values.albumArtist, true);
    editor (genre).setText (values.genre, true);
    editor (year).setText (values.year, true);
    editor (discNumber).setText (values.discNumber, true);
    editor (trackNumber).setText (values.trackNumber, true);
}

void TrackInfoDialog::saveEdits()
{
    if (closing)
        return;

    // Refused (the database gone, the track removed): everything stays as typed.
    if (! library.setMetadataOverrides (track.id, overridesFromFields (fields())))
        return;

    if (auto stored = library.trackById (track.id))
        track = std::move (*stored);

    const juce::Component::SafePointer<TrackInfoDialog> self (this);
    if (const auto callback = onSaved)
        callback();

    if (self != nullptr)
        self->close();
}

void TrackInfoDialog::resetToFileTags()
{
    if (closing)
        return;

    // The library answers false also for a track that has no overrides to drop, which is a
    // reset done. Only a database that cannot be read, or that still holds the overrides,
    // refused it: putting back the tags read when the editor opened would then lose what the
    // listener typed and store nothing, so the fields stay as they are.
    const bool cleared = library.clearMetadataOverrides (track.id);
    auto stored = library.trackById (track.id);
    if (! cleared && (! stored.has_value() || library.metadataOverrides (track.id).has_value()))
        return;

    if (stored.has_value())
        track = std::move (*stored);

    loadEditors();

    if (const auto callback = onSaved)
        callback();
}

void TrackInfoDialog::close()
{
    if (closing)
        return;

    closing = true;
    setVisible (false);

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // The click that closes the editor is still being handled by one of its buttons: the
    // editor goes once that has returned. The message owns it until then, and deletes it
    // also when it is dropped undelivered at shutdown.
    juce::MessageManager::callAsync ([doomed = std::shared_ptr<TrackInfoDialog> (this)] {});
}

// Dropped by its parent (the parent went away, or removed its children): nothing can
// reach the editor any more. Deleted later, and only when no one else has deleted it by
// then (a parent's deleteAllChildren drops each child before deleting it).
void TrackInfoDialog::parentHierarchyChanged()
{
    if (shown && ! closing && getParentComponent() == nullptr)
    {
        closing = true;
        juce::MessageManager::callAsync ([self = juce::Component::SafePointer<TrackInfoDialog> (this)]
                                         { delete self.getComponent(); });
    }
}

void TrackInfoDialog::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void TrackInfoDialog::paint (juce::Graphics& g)
{
    const auto layout = layoutTrackInfo (getLocalBounds());
    const auto card = layout.card.toFloat();

    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    g.setColour (TavroPalette::surface);
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (TavroPalette::gold.withAlpha (0.35f));
    g.drawRoundedRectangle (card, 6.0f, 1.0f);

    drawArtwork (g, artwork, layout.artwork.toFloat(), false, 1.0f);

    g.setColour (TavroPalette::muted);
    g.setFont (makeFont (FontRole::ui, 14.5f));
    g.drawText ("Track Information", layout.heading, juce::Justification::topLeft, true);

    const auto caption = [&g] (const juce::String& text, juce::Rectangle<int> control)
    {
        g.drawText (text, captionAbove (control), juce::Justification::centredLeft, true);
    };
    caption ("Artist", layout.artist);
    caption ("Album", layout.album);
    caption ("Album Artist", layout.albumArtist);
    caption ("Genre", layout.genre);
    caption ("Year", layout.year);
    caption ("Disc", layout.discNumber);
    caption ("Track #", layout.trackNumber);
    caption ("File", layout.fileFacts);
}

void TrackInfoDialog::resized()
{
    const auto layout = layoutTrackInfo (getLocalBounds());

    title->setBounds (layout.title);
    editor (artist).setBounds (layout.artist);
    editor (album).setBounds (layout.album);
    editor (albumArtist).setBounds (layout.albumArtist);
    editor (year).setBounds (layout.year);
    editor (discNumber).setBounds (layout.discNumber);
    editor (trackNumber).setBounds (layout.trackNumber);
    editor (genre).setBounds (layout.genre);
    fileFacts->setBounds (layout.fileFacts);
    reset->setBounds (layout.resetButton);
    save->setBounds (layout.saveButton);
    cancel->setBounds (layout.cancelButton);
}

} // namespace tavro::app::ui
