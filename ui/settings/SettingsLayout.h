#pragma once

#include "core/library/LibraryRecords.h"
#include "core/playback/AudioDeviceInfo.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

// The settings page's geometry and texts as plain functions of its width and
// data: the page paints, places its controls and is clicked by the tests from
// the same rectangles. No window, no service.
namespace tavro::app::ui
{

// Where everything of the settings page's scrolled content goes, top to
// bottom: each section's 40 px heading, then its controls, then its
// explanatory text.
struct SettingsLayout
{
    struct Heading
    {
        juce::String text;
        juce::Rectangle<int> bounds;   // the whole 40 px row
    };

    std::vector<Heading> headings;   // General, Library, Audio, Tavro, Revir Oduv, Appearance, Privacy, Diagnostics, About

    // General
    juce::Rectangle<int> restoreToggle, scanToggle, launchToggle, startViewCombo;
    // Library
    juce::Rectangle<int> addFolderButton, rescanButton, refreshMetadataButton;
    std::vector<juce::Rectangle<int>> folderRows;   // 44 px each
    juce::Rectangle<int> noFoldersText;             // empty while there are folders
    juce::Rectangle<int> summary;
    // Audio
    juce::Rectangle<int> outputDeviceCombo, sampleRateCombo, bufferSizeCombo, audioText;
    // Tavro
    juce::Rectangle<int> labToggle, tavroText;
    // Revir Oduv
    juce::Rectangle<int> deviceNameEditor, discoverableToggle, linkText;
    // Appearance
    juce::Rectangle<int> reducedMotionToggle, qualityCombo, appearanceText;
    // Privacy
    juce::Rectangle<int> clearHistoryButton, openDataFolderButton, privacyText;
    // Diagnostics
    juce::Rectangle<int> diagnostics;
    // About
    juce::Rectangle<int> aboutButton, aboutLine;

    int height = 0;   // of the whole content
};

// The content of this width with this many watched folders. Each folder takes a
// 44 px row; with none, a one-line text of 22 px stands in their place.
SettingsLayout layoutSettings (int width, int folderCount);

// Inside a folder's row: the path above, the file count and last scan below.
struct FolderRowLayout
{
    juce::Rectangle<int> background;   // the rounded rectangle
    juce::Rectangle<int> path, detail;
};
FolderRowLayout layoutFolderRow (juce::Rectangle<int> row);

// ---- the start view and the Ruredo Vizaror quality, as stored -----------------------------
// The start-view combo's ids: 1 "Now Playing", 2 "Library", 3 "Playlists".
int startViewIdForKey (const std::string& storedKey);          // "tracks" 2, "playlists" 3, anything else 1
std::string startViewKeyForId (int id);                         // 2 "tracks", 3 "playlists", anything else "now-playing"
// 1 "Full", 2 "Reduced", 3 "Minimal"; a stored value outside them shows 1.
int qualityIdForStoredValue (std::int64_t storedValue);

// ---- texts -------------------------------------------------------------------------------
// "1200 tracks  ·  90 albums  ·  40 artists  ·  3 days 2 hours", then "  ·  N unavailable"
// when one file or more is unavailable.
juce::String librarySummaryText (const LibraryStats& stats);

// "312 files  ·  " and the last finished scan's local time (date, time with seconds,
// 12-hour clock), or "not scanned yet" when it never finished.
juce::String folderDetailText (const LibraryRoot& folder);

// The folder's path as its row shows it in that width: whole, or cut short with an
// ellipsis.
juce::String folderPathText (const std::string& path, int width);

// The three lines of the Diagnostics block: the version line, the audio device ("none"
// without one) and the desktop integration's status.
juce::String diagnosticsText (const AudioDeviceInfo& audio, const std::string& platformStatus);

// "Vaviv Azuzoz <version>  ·  <tagline>".
juce::String aboutLineText();

// The Privacy section's text, which changes once the history has been cleared.
juce::String privacyText (bool historyCleared);

// The fonts the content paints with (the tests measure with them).
juce::Font folderPathFont();

} // namespace tavro::app::ui
