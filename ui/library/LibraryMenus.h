#pragma once

#include "core/library/LibraryRecords.h"
#include "core/link/LinkRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>
#include <vector>

// The menus of the library's actions, built as plain values: a test reads
// their items without a display, and the result handlers (LibraryActions)
// take the menu's list as it was shown. Every item is enabled and unticked;
// 0 is a dismissed menu.
namespace tavro::app::ui
{

struct AddToPlaylistMenuItem
{
    static constexpr int newPlaylist = 1;
    static constexpr int firstPlaylist = 2;   // + the playlist's index
};

struct PlaylistMenuItem
{
    static constexpr int play = 1;
    static constexpr int enterTavro = 2;
    static constexpr int rename = 3;
    static constexpr int duplicate = 4;
    static constexpr int deletePlaylist = 5;
};

// "New Playlist...", then each playlist by name in the order given, without a separator.
juce::PopupMenu addToPlaylistMenu (const std::vector<PlaylistSummary>& playlists);

// "Play", "Enter the Tavro", separator, "Rename", "Duplicate", separator, "Delete Playlist".
juce::PopupMenu playlistMenu();

// The devices' names, ids 1 to n in the order given.
juce::PopupMenu sendToDeviceMenu (const std::vector<DeviceRecord>& devices);

// The shown list's entry that an item id names; none for 0 or an id outside it.
std::optional<std::size_t> playlistOfItem (int itemId, std::size_t playlistCount);
std::optional<std::size_t> deviceOfItem (int itemId, std::size_t deviceCount);

// A name from the library or a device as a menu shows it: bytes that are not
// UTF-8 replaced, and a name too long for any menu cut short with an ellipsis.
juce::String menuItemText (const std::string& name);

} // namespace tavro::app::ui
