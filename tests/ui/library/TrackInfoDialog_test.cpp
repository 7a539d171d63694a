/*
 * Drives the metadata editor against a library holding one stored track. The fixture adds that
 * track and opens the dialog over a plain parent component. The tests type into the dialog or
 * click its buttons, then read the library back to see what reached storage. A shared counter
 * records how often the dialog reports a change. Button clicks arrive as messages, so the message
 * queue must be pumped before their effects are checked. The last two tests need no dialog and
 * check the conversions between a track, its text fields and its overrides.
 */
#include "ui/library/TrackInfoDialog.h"

#include "ui/library/LibraryPagesFixture.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroLookAndFeel.h"
#include "ui/theme/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::app::ui;
using tavro::test::pumpMessages;

namespace
{
// The separator between the parts of the format line. CharPointer_UTF8 is needed because
// juce::String expects plain char literals to be ASCII.
const juce::String dot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

// Overrides with the fields the edit sets.
TrackMetadataOverrides overrides (const std::function<void (TrackMetadataOverrides&)>& edit)
{
    // Starts with nothing overridden, so a field the edit leaves alone still shows the file's tag.
    TrackMetadataOverrides result;
    edit (result);
    return result;
}

class TrackInfoDialogTest : public tavro::test::LibraryPagesTest
{
protected:
    void SetUp() override
    {
        LibraryPagesTest::SetUp();
        // The expected bounds in the first test follow from this size, so changing it means
        // recomputing them.
        parent->setSize (1180, 720);
        trackId = addTrack ("Song", "Ann", "Blue", "Ann");
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // track.
        ASSERT_FALSE (trackId.empty());
    }

    void TearDown() override
    {
        // The parent goes first, and a dialog still open goes with it, while the library and the
        // counter its callback touches still exist. Pumping then handles the messages left over
        // before the base fixture is torn down.
        parent.reset();
        pumpMessages();
        LibraryPagesTest::TearDown();
    }

    // Opens the editor over the parent for the stored track.
    TrackInfoDialog& open()
    {
        // Read afresh on each call, so overrides stored just before opening are part of the values
        // shown.
        const auto track = library->trackById (trackId);
        EXPECT_TRUE (track.has_value());
        TrackInfoDialog::show (*parent, *library, track.value_or (LibraryTrack {}), [this] { ++saves; });
        auto* dialog = shownDialog();
        EXPECT_NE (dialog, nullptr);
        return *dialog;
    }

    // Finds the dialog by type among the direct children, since the parent may hold other
    // components. Null means that it has closed.
    TrackInfoDialog* shownDialog() const
    {
        for (auto* child : parent->getChildren())
            if (auto* dialog = dynamic_cast<TrackInfoDialog*> (child))
                return dialog;
        return nullptr;
    }

    static void click (juce::Button& button)
    {
        // triggerClick only posts a message, so without the pump the checks after it would run
        // before the button had acted.
        button.triggerClick();
        pumpMessages();
    }

    // A track without stored overrides gives an empty set here. A test that must tell the two
    // apart asks the library for has_value instead.
    TrackMetadataOverrides storedOverrides()
    {
        return library->metadataOverrides (trackId).value_or (TrackMetadataOverrides {});
    }

    TavroLookAndFeel lookAndFeel;
    std::unique_ptr<juce::Component> parent = std::make_unique<juce::Component>();
    std::string trackId;
    // Counts calls of the callback given to show, which both a save and a completed reset make.
    int saves = 0;
};
} // namespace

TEST_F (TrackInfoDialogTest, OpensOverTheWholeParentWithTheTracksValues)
{
    // Z-order 0 puts this component at the back, so the check on the last child shows that the
    // dialog lies in front of it.
    parent->addAndMakeVisible (new juce::Component(), 0);   // something already there
    ASSERT_TRUE (library->setMetadataOverrides (trackId, overrides ([] (auto& o) { o.genre = "Jazz"; o.year = 1999; o.trackNumber = 4; })));

    auto& dialog = open();
    EXPECT_EQ (dialog.getBounds(), parent->getLocalBounds());
    EXPECT_EQ (parent->getChildren().getLast(), &dialog);
    EXPECT_EQ (dialog.titleLabel().getText(), "Song");
    // The order is artist, album, album artist, genre, year, disc, track. The disc number was not
    // set, so its field is blank rather than 0.
    EXPECT_EQ (dialog.fields(), (TrackInfoFields { "Ann", "Blue", "Ann", "Jazz", "1999", "", "4" }));
    // A 520 x 560 card is centred in the parent: (1180 - 520) / 2 = 330 and (720 - 560) / 2 = 80.
    // The second number in each sum is the offset inside the card.
    EXPECT_EQ (dialog.editor (TrackInfoDialog::artist).getBounds(), juce::Rectangle<int> (330 + 24, 80 + 152, 472, 28));
    EXPECT_EQ (dialog.saveButton().getBounds(), juce::Rectangle<int> (330 + 288, 80 + 496, 100, 40));
    EXPECT_EQ (dialog.fileFactsText().getName(), "fileInfo");
    EXPECT_TRUE (dialog.fileFactsText().isReadOnly());
    EXPECT_EQ (dialog.resetButton().getName(), "Reset to File Tags");
    EXPECT_TRUE (dialog.fileFactsText().getText().startsWith ("Duration: 3:20\nTavro track ID: " + juce::String (trackId)));

    // It follows its parent's size.
    parent->setSize (1440, 900);
    EXPECT_EQ (dialog.getBounds(), parent->getLocalBounds());
    // The card is centred again: (1440 - 520) / 2 = 460 and (900 - 560) / 2 = 170, with the
    // offsets inside it unchanged.
    EXPECT_EQ (dialog.saveButton().getBounds(), juce::Rectangle<int> (460 + 288, 170 + 496, 100, 40));
    // A JUCE parent does not own its children, so the component made with new above has to be
    // deleted here. The dialog goes too.
    parent->deleteAllChildren();
}

TEST_F (TrackInfoDialogTest, SaveStoresEachFieldAsTypedAndCloses)
{
    // Earlier values for all three numbers let the checks tell a kept number from an overwritten
    // one: the year goes from 1980 to 0, the disc stays 2 and the track goes from 7 to 12.
    ASSERT_TRUE (library->setMetadataOverrides (trackId, overrides ([] (auto& o) { o.year = 1980; o.discNumber = 2; o.trackNumber = 7; })));

    struct Case
    {
        TrackInfoDialog::Field field;
        juce::String typed;
    };
    auto& dialog = open();
    const Case typing[] = {
        { TrackInfoDialog::artist, "  New Artist " },
        { TrackInfoDialog::album, "" },                // an emptied text stores an empty text
        { TrackInfoDialog::albumArtist, "Band" },
        { TrackInfoDialog::genre, "Folk" },
        { TrackInfoDialog::year, "abc" },              // letters without digits: the year 0
        { TrackInfoDialog::discNumber, "   " },        // an emptied number keeps the earlier one
        { TrackInfoDialog::trackNumber, " 12 " },
    };
    for (const auto& c : typing)
        dialog.editor (c.field).setText (c.typed);

    // Turns null when the dialog is deleted, so the deletion can be checked without touching the
    // dangling reference.
    const juce::Component::SafePointer<TrackInfoDialog> watch (&dialog);
    dialog.saveButton().triggerClick();
    // Closed at once, deleted once the click has been handled.
    pumpMessages();
    EXPECT_EQ (watch, nullptr);
    EXPECT_EQ (shownDialog(), nullptr);
    EXPECT_EQ (saves, 1);

    const auto stored = storedOverrides();
    EXPECT_EQ (stored.artist, "New Artist");
    EXPECT_EQ (stored.album, "");
    EXPECT_EQ (stored.albumArtist, "Band");
    EXPECT_EQ (stored.genre, "Folk");
    EXPECT_EQ (stored.year, 0);
    EXPECT_EQ (stored.discNumber, 2);
    EXPECT_EQ (stored.trackNumber, 12);

    const auto track = library->trackById (trackId);
    ASSERT_TRUE (track.has_value());
    EXPECT_EQ (track->artist, "New Artist");
    // The empty override wins over the file's "Blue"; it does not count as missing.
    EXPECT_EQ (track->album, "");
}

TEST_F (TrackInfoDialogTest, ResetBringsBackTheFileTagsAndStaysOpen)
{
    // A track without edits too: the library has nothing to drop, and the reset is done all the same.
    for (const bool edited : { true, false })
    {
        if (edited)
        {
            // An empty artist is an edit in its own right, so the editor opens blank instead of
            // showing "Ann".
            ASSERT_TRUE (library->setMetadataOverrides (trackId, overrides ([] (auto& o) { o.artist = ""; o.year = 1999; })));
        }
        // Both passes share one fixture, so the count from the first has to be cleared.
        saves = 0;
        auto& dialog = open();
        EXPECT_EQ (dialog.editor (TrackInfoDialog::artist).getText(), edited ? "" : "Ann");
        dialog.editor (TrackInfoDialog::artist).setText ("typed, then reset");
        dialog.editor (TrackInfoDialog::genre).setText ("typed, then reset");

        click (dialog.resetButton());
        EXPECT_EQ (shownDialog(), &dialog);
        EXPECT_EQ (saves, 1) << edited;
        // The stored entry must be gone, not merely hold blank values.
        EXPECT_FALSE (library->metadataOverrides (trackId).has_value());
        EXPECT_EQ (dialog.fields(), (TrackInfoFields { "Ann", "Blue", "Ann", "", "", "", "" })) << edited;

        click (dialog.cancelButton());
        EXPECT_EQ (shownDialog(), nullptr);
        EXPECT_EQ (saves, 1);   // cancel stores nothing and tells no one
    }
}

// The database refuses to drop the stored edits: what was typed stays, and no one is told.
TEST_F (TrackInfoDialogTest, AResetTheDatabaseRefusesKeepsWhatWasTyped)
{
    // The trigger below runs once per deleted row, so without a stored row the delete would
    // succeed and the refusal would not happen.
    ASSERT_TRUE (library->setMetadataOverrides (trackId, overrides ([] (auto& o) { o.genre = "Jazz"; })));
    ASSERT_TRUE (database.exec ("CREATE TRIGGER refuse BEFORE DELETE ON track_metadata_overrides "
                                "BEGIN SELECT RAISE (ABORT, 'refused'); END"));
    auto& dialog = open();
    dialog.editor (TrackInfoDialog::artist).setText ("Typed Artist");
    const auto typed = dialog.fields();

    click (dialog.resetButton());
    EXPECT_EQ (dialog.fields(), typed);
    EXPECT_EQ (saves, 0);
    EXPECT_EQ (storedOverrides().genre, "Jazz");
    click (dialog.cancelButton());
}

TEST_F (TrackInfoDialogTest, WithTheDatabaseClosedSaveAndResetKeepEverythingAsTyped)
{
    auto& dialog = open();
    dialog.editor (TrackInfoDialog::artist).setText ("Typed Artist");
    dialog.editor (TrackInfoDialog::year).setText ("2001");
    const auto typed = dialog.fields();

    // Closed only after the dialog is open, because looking up the track needs the database.
    database.close();

    click (dialog.saveButton());
    // Fatal on failure, because the lines below use the dialog reference, which would dangle if
    // the save had closed it.
    ASSERT_EQ (shownDialog(), &dialog);
    EXPECT_EQ (dialog.fields(), typed);

    click (dialog.resetButton());
    ASSERT_EQ (shownDialog(), &dialog);
    EXPECT_EQ (dialog.fields(), typed);
    EXPECT_EQ (saves, 0);
}

TEST_F (TrackInfoDialogTest, GoesWithAParentThatGoesAndIgnoresClicksOnItsBackdrop)
{
    auto& dialog = open();
    bool clicksOnItself = false, clicksOnChildren = false;
    dialog.getInterceptsMouseClicks (clicksOnItself, clicksOnChildren);
    EXPECT_TRUE (clicksOnItself && clicksOnChildren);
    // The point lies outside the card, which starts at 330, 80. Getting the dialog itself back
    // means a click there does not reach what lies behind it.
    EXPECT_EQ (dialog.getComponentAt (5, 5), &dialog);   // the backdrop catches the click itself

    const juce::Component::SafePointer<TrackInfoDialog> watch (&dialog);
    parent.reset();
    pumpMessages();
    EXPECT_EQ (watch, nullptr);
    EXPECT_EQ (saves, 0);
}

TEST (TrackInfoModel, FileFactsLineByLine)
{
    LibraryTrack track;
    track.id = "0a1b";
    track.path = "/music/a b.flac";
    track.codec = "flac";
    track.sampleRate = 44100.0;
    track.channels = 2;

    struct Case
    {
        double durationSeconds;
        std::int64_t size;
        std::optional<int> bitDepth;
        std::vector<juce::String> middle;   // the lines between the format and the size
        juce::String size_line;
    };
    // The bitrate is bytes * 8 / seconds / 1000: 4000000 * 8 / 200 / 1000 = 160. With a zero size
    // or duration its line is left out. Sizes use steps of 1024, so 4000000 / 1048576 gives 3.8
    // MB, while 1000 stays in bytes.
    const Case cases[] = {
        { 200.0, 4000000, std::nullopt, { "Approx. bitrate: 160 kbps" }, "Size: 3.8 MB" },
        { 200.0, 4000000, 24, { "Bit depth: 24 bit", "Approx. bitrate: 160 kbps" }, "Size: 3.8 MB" },
        { 200.0, 0, 16, { "Bit depth: 16 bit" }, "Size: 0 bytes" },
        { 0.0, 4000000, std::nullopt, {}, "Size: 3.8 MB" },
        { 3.0, 1000, std::nullopt, { "Approx. bitrate: 2 kbps" }, "Size: 1000 bytes" },   // 2.67 is cut, not rounded
    };

    // One track serves all the cases, so every field that varies is set again on each pass.
    for (const auto& c : cases)
    {
        track.durationSeconds = c.durationSeconds;
        track.fileSizeBytes = c.size;
        track.bitDepth = c.bitDepth;

        juce::StringArray expected { "Duration: " + formatClockTime (c.durationSeconds), "Tavro track ID: 0a1b",
                                     "File: /music/a b.flac", "Format: flac" + dot + "44100 Hz" + dot + "2 ch" };
        for (const auto& line : c.middle)
            expected.add (line);
        expected.add (c.size_line);
        expected.add ("Edits are stored in Tavro's database only; audio files on disk are never rewritten.");

        EXPECT_EQ (trackFileFacts (track), expected.joinIntoString ("\n")) << c.durationSeconds << " s, " << c.size;
    }
}

TEST (TrackInfoModel, OverridesFromTheTypedFields)
{
    const auto overrides = overridesFromFields ({ " A ", "", "B", "  ", " 1999 ", "", "3x" });
    EXPECT_EQ (overrides.artist, "A");
    // An empty optional does not equal "", so this also proves that the override is present. Blank
    // numbers below give no override instead.
    EXPECT_EQ (overrides.album, "");
    EXPECT_EQ (overrides.albumArtist, "B");
    EXPECT_EQ (overrides.genre, "");
    EXPECT_EQ (overrides.year, 1999);
    EXPECT_EQ (overrides.discNumber, std::nullopt);
    EXPECT_EQ (overrides.trackNumber, 3);   // leading digits
    // The form has no artwork field, so the result must not claim an edit to it.
    EXPECT_EQ (overrides.artworkId, std::nullopt);

    LibraryTrack track;
    track.discNumber = 2;
    EXPECT_EQ (trackInfoFieldsOf (track), (TrackInfoFields { "", "", "", "", "", "2", "" }));
}
