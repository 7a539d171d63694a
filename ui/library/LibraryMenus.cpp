/*
 * Builds the popup menus for playlists and devices, and turns a chosen item id back into an index
 * of the list the menu showed. Builders and resolvers share one numbering, so a resolver needs the
 * count of the same list, in the same order, that its menu was built from.
 */
#include "ui/library/LibraryMenus.h"

#include "core/library/EmbeddedTags.h"

namespace tavro::app::ui
{
namespace
{
// A menu is as wide as its widest item: a name of thousands of characters would make it
// wider than any screen.
constexpr int longestMenuText = 80;
} // namespace

juce::String menuItemText (const std::string& name)
{
    const auto valid = toValidUtf8 (name);
    const auto text = juce::String::fromUTF8 (valid.data(), (int) valid.size());

    // A text of exactly 80 characters stays whole; one of 81 keeps its first 79, so that the
    // ellipsis brings it back to 80, or fewer when spaces at the cut are trimmed.
    if (text.length() <= longestMenuText)
        return text;

    return text.substring (0, longestMenuText - 1).trimEnd() + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
}

juce::PopupMenu addToPlaylistMenu (const std::vector<PlaylistSummary>& playlists)
{
    juce::PopupMenu menu;
    menu.addItem (AddToPlaylistMenuItem::newPlaylist, "New Playlist...", true, false);

    for (std::size_t index = 0; index < playlists.size(); ++index)
        menu.addItem (AddToPlaylistMenuItem::firstPlaylist + (int) index, menuItemText (playlists[index].name), true, false);

    return menu;
}

juce::PopupMenu playlistMenu()
{
    juce::PopupMenu menu;
    menu.addItem (PlaylistMenuItem::play, "Play", true, false);
    menu.addItem (PlaylistMenuItem::enterTavro, "Enter the Tavro", true, false);
    menu.addSeparator();
    menu.addItem (PlaylistMenuItem::rename, "Rename", true, false);
    menu.addItem (PlaylistMenuItem::duplicate, "Duplicate", true, false);
    menu.addSeparator();
    menu.addItem (PlaylistMenuItem::deletePlaylist, "Delete Playlist", true, false);
    return menu;
}

juce::PopupMenu sendToDeviceMenu (const std::vector<DeviceRecord>& devices)
{
    juce::PopupMenu menu;

    for (std::size_t index = 0; index < devices.size(); ++index)
        menu.addItem (1 + (int) index, menuItemText (devices[index].name), true, false);

    return menu;
}

std::optional<std::size_t> playlistOfItem (int itemId, std::size_t playlistCount)
{
    // Ids 0 and 1 stop here, so the subtraction below cannot go negative. With three playlists,
    // ids 2 to 4 give indexes 0 to 2, and id 5 gives 3, which the count rejects.
    if (itemId < AddToPlaylistMenuItem::firstPlaylist)
        return std::nullopt;

    const auto index = (std::size_t) (itemId - AddToPlaylistMenuItem::firstPlaylist);
    return index < playlistCount ? std::optional<std::size_t> (index) : std::nullopt;
}

std::optional<std::size_t> deviceOfItem (int itemId, std::size_t deviceCount)
{
    // Without the first test, 0 would wrap to a huge index. With two devices, id 2 gives index 1
    // and id 3 gives none.
    if (itemId < 1 || (std::size_t) itemId > deviceCount)
        return std::nullopt;

    return (std::size_t) (itemId - 1);
}

} // namespace tavro::app::ui
