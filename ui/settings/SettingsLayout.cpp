/*
 * Works out the settings content's rectangles from a width and a folder count, and builds the
 * strings shown in it. layoutSettings moves a Column cursor down the page, so the order of its
 * calls is the order on screen, and a row added or resized shifts everything below it. The text
 * functions turn stored records, device data and build facts into display strings. No state is
 * kept between calls.
 */
#include "ui/settings/SettingsLayout.h"

#include "core/infra/BuildInfo.h"
#include "ui/library/TrackListLoads.h"
#include "ui/theme/TavroButton.h"
#include "ui/theme/TavroTheme.h"

#include <initializer_list>

namespace tavro::app::ui
{
namespace
{
constexpr int headingHeight = 40;
constexpr int rowHeight = 34;
constexpr int folderRowHeight = 44;
constexpr int controlsGap = 8;     // between a section's controls and its text
constexpr int bottomMargin = 24;

// 18 px a line and 4 px over: 22 for one line, 40 for two, 58 for three.
int textHeight (int lines)
{
    return lines * 18 + 4;
}

// Takes rows off the top of the content, in order.
class Column
{
public:
    explicit Column (int width) : width (juce::jmax (0, width)) {}

    // Moves the cursor down even when the caller drops the rectangle, which is how gaps are made.
    juce::Rectangle<int> take (int height)
    {
        const juce::Rectangle<int> row (0, y, width, height);
        y += height;
        return row;
    }

    void heading (SettingsLayout& layout, const char* text) { layout.headings.push_back ({ text, take (headingHeight) }); }

    // A toggle fills its row less 2 px left and right and 4 px above and below.
    juce::Rectangle<int> toggleRow() { return take (rowHeight).reduced (2, 4); }

    // A combo or editor at the left edge, 4 px below the row's top, 26 px high.
    juce::Rectangle<int> fieldRow (int fieldWidth)
    {
        const auto row = take (rowHeight);
        return { row.getX(), row.getY() + 4, juce::jmin (fieldWidth, row.getWidth()), 26 };
    }

    struct Button
    {
        const char* caption;
        int width;   // at least; wider when the caption needs it
    };

    // Buttons 2 px below the row's top, 30 px high, left to right with 8 px gaps; a
    // button gets what is left of the row when that is less than its width.
    std::vector<juce::Rectangle<int>> buttonRow (std::initializer_list<Button> row)
    {
        const auto area = take (rowHeight);
        std::vector<juce::Rectangle<int>> buttons;
        int x = area.getX();
        for (const auto& button : row)
        {
            const int buttonWidth = juce::jmax (button.width, TavroButton::widthToFit (button.caption));
            // In a row 400 px wide, buttons of 190, 150 and 170 px start at 0, 198 and 356, and
            // the last is cut to 44. The cursor then stops at the right edge, so a further button
            // would get width 0, not a negative one.
            const int w = juce::jlimit (0, buttonWidth, area.getRight() - x);
            buttons.push_back ({ x, area.getY() + 2, w, 30 });
            x = juce::jmin (area.getRight(), x + w + 8);
        }
        return buttons;
    }

    int bottom() const { return y; }

private:
    int width;
    int y = 0;
};
} // namespace

SettingsLayout layoutSettings (int width, int folderCount)
{
    SettingsLayout layout;
    Column column (width);

    column.heading (layout, "General");
    layout.restoreToggle = column.toggleRow();
    layout.scanToggle = column.toggleRow();
    layout.launchToggle = column.toggleRow();
    layout.startViewCombo = column.fieldRow (260);

    column.heading (layout, "Library");
    const auto libraryButtons = column.buttonRow ({ { "Add Music Folder", 190 }, { "Rescan Now", 150 }, { "Refresh Metadata", 170 } });
    // The indexes follow the order of the captions above; reordering one means reordering the
    // other.
    layout.addFolderButton = libraryButtons[0];
    layout.rescanButton = libraryButtons[1];
    layout.refreshMetadataButton = libraryButtons[2];

    // A negative count is treated as no folders: the text takes its row and the loop below does
    // not run.
    if (folderCount <= 0)
        layout.noFoldersText = column.take (textHeight (1));
    for (int i = 0; i < folderCount; ++i)
        layout.folderRows.push_back (column.take (folderRowHeight));
    layout.summary = column.take (42);
    // The rectangle is dropped on purpose of spacing: 34 px stay empty between the summary and the
    // Audio heading.
    column.take (34);

    column.heading (layout, "Audio");
    layout.outputDeviceCombo = column.fieldRow (360);
    layout.sampleRateCombo = column.fieldRow (180);
    layout.bufferSizeCombo = column.fieldRow (180);
    column.take (controlsGap);
    layout.audioText = column.take (textHeight (2));

    column.heading (layout, "Tavro");
    layout.labToggle = column.toggleRow();
    layout.tavroText = column.take (textHeight (2));

    column.heading (layout, "Revir Oduv");
    layout.deviceNameEditor = column.fieldRow (360);
    layout.discoverableToggle = column.toggleRow();
    column.take (controlsGap);
    layout.linkText = column.take (textHeight (2));

    column.heading (layout, "Appearance");
    layout.reducedMotionToggle = column.toggleRow();
    layout.qualityCombo = column.fieldRow (180);
    column.take (controlsGap);
    layout.appearanceText = column.take (textHeight (1));

    column.heading (layout, "Privacy");
    const auto privacyButtons = column.buttonRow ({ { "Clear listening history", 200 }, { "Open Tavro's data folder", 200 } });
    layout.clearHistoryButton = privacyButtons[0];
    layout.openDataFolderButton = privacyButtons[1];
    column.take (controlsGap);
    layout.privacyText = column.take (textHeight (3));

    column.heading (layout, "Diagnostics");
    layout.diagnostics = column.take (102);

    column.heading (layout, "About");
    layout.aboutButton = column.buttonRow ({ { "About Vaviv Azuzoz", 200 } })[0];
    layout.aboutLine = column.take (42);

    // With no folders the rows add up to 1344 px, so the height is 1368. The first folder replaces
    // the 22 px text with a 44 px row, giving 1390, and each further one adds 44.
    layout.height = column.bottom() + bottomMargin;
    return layout;
}

FolderRowLayout layoutFolderRow (juce::Rectangle<int> row)
{
    FolderRowLayout layout;
    layout.background = row.reduced (0, 4);
    auto inner = row.reduced (12, 0).withTrimmedTop (6);
    // The height less 6 px at the top and bottom is split in two. A 44 px row starting at y = 0
    // gives the path 6 to 22 and the detail 22 to 38, inside a background from 4 to 40. With an
    // odd height the spare pixel goes to the detail.
    const int upper = juce::jmax (0, row.getHeight() - 12) / 2;
    layout.path = inner.removeFromTop (upper);
    layout.detail = inner.withHeight (juce::jmax (0, row.getBottom() - 6 - inner.getY()));
    return layout;
}

int startViewIdForKey (const std::string& storedKey)
{
    if (storedKey == "playlists")
        return 3;
    if (storedKey == "tracks")
        return 2;
    return 1;
}

// The way back from startViewIdForKey, so the two must change together. "now-playing" is not
// tested for there; it returns to 1 through the fallback.
std::string startViewKeyForId (int id)
{
    switch (id)
    {
        case 2:  return "tracks";
        case 3:  return "playlists";
        default: return "now-playing";
    }
}

int qualityIdForStoredValue (std::int64_t storedValue)
{
    // The range is tested on the 64-bit value, before the cast. Cast first, 4294967298 could turn
    // into 2 and pass; here it gives 1.
    return storedValue >= 1 && storedValue <= 3 ? (int) storedValue : 1;
}

juce::String librarySummaryText (const LibraryStats& stats)
{
    const auto separator = subtitleSeparator();
    auto text = juce::String (stats.trackCount) + " tracks" + separator
              + juce::String (stats.albumCount) + " albums" + separator
              + juce::String (stats.artistCount) + " artists" + separator
              + formatTotalDuration (stats.totalDurationSeconds);

    if (stats.unavailableFileCount >= 1)
        text << separator << stats.unavailableFileCount << " unavailable";

    return text;
}

juce::String folderDetailText (const LibraryRoot& folder)
{
    // The value goes straight into juce::Time, so it has to be in milliseconds since 1970. Zero or
    // less counts as never finished.
    const auto lastScan = folder.lastScanFinished > 0
                            ? juce::Time (folder.lastScanFinished).toString (true, true, true, false)
                            : juce::String ("not scanned yet");
    return juce::String (folder.fileCount) + " files" + subtitleSeparator() + lastScan;
}

juce::Font folderPathFont()
{
    return makeFont (FontRole::ui, 16.0f);
}

juce::String folderPathText (const std::string& path, int width)
{
    // Measures with folderPathFont, so the path must also be painted in that font for the cut to
    // fit. The bytes are decoded as UTF-8, which keeps accented folder names intact.
    return fitTrackedText (folderPathFont(), juce::String::fromUTF8 (path.data(), (int) path.size()), (float) width, 0.0f);
}

juce::String diagnosticsText (const AudioDeviceInfo& audio, const std::string& platformStatus)
{
    // Only the name is replaced when there is no device; the rate, buffer and underruns are still
    // printed as given.
    const auto device = audio.deviceName.empty() ? juce::String ("none")
                                                 : juce::String::fromUTF8 (audio.deviceName.data(), (int) audio.deviceName.size());
    return juce::String (BuildInfo::versionLine()) + "\n"
         + "audio: " + device + " at " + juce::String (juce::roundToInt (audio.sampleRate)) + " Hz, buffer "
         + juce::String (audio.bufferSize) + ", underruns " + juce::String (audio.underruns) + "\n"
         + "platform: " + juce::String::fromUTF8 (platformStatus.data(), (int) platformStatus.size());
}

juce::String aboutLineText()
{
    return "Vaviv Azuzoz " + juce::String (BuildInfo::version()) + subtitleSeparator() + juce::String (BuildInfo::tagline());
}

juce::String privacyText (bool historyCleared)
{
    if (historyCleared)
        return "Listening history and saved journeys have been cleared. Your music files were not touched.";

    // Goes through fromUTF8 because the escaped bytes are a UTF-8 dash, while juce::String's plain
    // constructor expects ASCII.
    return juce::String::fromUTF8 ("My Tavro is private. Nothing about your library or your listening leaves this machine. "
                                   "Sharing to the Verse sends catalogue references only \xe2\x80\x94 never your local audio files.");
}

} // namespace tavro::app::ui
