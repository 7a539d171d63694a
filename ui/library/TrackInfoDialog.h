#pragma once

#include "core/library/LibraryRecords.h"
#include "ui/library/TrackInfoModel.h"
#include "ui/theme/ModalLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace tavro::app
{
class LibraryService;
}

namespace tavro::app::ui
{

class TavroButton;

// One track's facts and its editable tags (artist, album, album artist,
// genre, year, disc and track number), stored as overrides in the library's
// database; the audio file is never written. A dimmed layer over the whole
// parent with a centred card; nothing under it can be clicked while it is
// open, it holds the keyboard as every ModalLayer does (the artist field has
// it when it opens), and it follows the parent's size.
//
// Opened with show; it then owns itself. "Save" stores and closes (a save the
// library refuses keeps it open as typed), "Reset to File Tags" drops the
// overrides and stays, "Cancel" closes. Closing removes it from its parent at
// once and deletes it once the click that closed it has been handled. A
// parent that drops it (or is deleted) has it deleted soon after. The library must
// outlive it. Message thread only.
class TrackInfoDialog final : public ModalLayer
{
public:
    // Opens the editor over the parent's whole area, in front. onSaved runs
    // after a save and after a reset (may be empty).
    static void show (juce::Component& parent, LibraryService& library, const LibraryTrack& track,
                      std::function<void()> onSaved);

    ~TrackInfoDialog() override;

    enum Field
    {
        artist,
        album,
        albumArtist,
        genre,
        year,
        discNumber,
        trackNumber,
        fieldCount
    };

    juce::TextEditor& editor (Field field) const { return *editors[(size_t) field]; }
    juce::Label& titleLabel() const { return *title; }
    juce::TextEditor& fileFactsText() const { return *fileFacts; }
    TavroButton& saveButton() const { return *save; }
    TavroButton& cancelButton() const { return *cancel; }
    TavroButton& resetButton() const { return *reset; }
    const LibraryTrack& shownTrack() const noexcept { return track; }
    // The texts as typed.
    TrackInfoFields fields() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void parentSizeChanged() override;

private:
    TrackInfoDialog (LibraryService& library, LibraryTrack track, std::function<void()> onSaved);

    void loadEditors();
    void saveEdits();
    void resetToFileTags();
    void close();

    LibraryService& library;
    LibraryTrack track;
    std::function<void()> onSaved;
    juce::Image artwork;
    std::unique_ptr<juce::Label> title;
    std::array<std::unique_ptr<juce::TextEditor>, fieldCount> editors;
    // Read-only and scrolling: the facts of a file with a long path take more lines than fit.
    std::unique_ptr<juce::TextEditor> fileFacts;
    std::unique_ptr<TavroButton> save, cancel, reset;
    bool shown = false;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackInfoDialog)
};

} // namespace tavro::app::ui
