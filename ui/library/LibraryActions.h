#pragma once

#include "core/library/LibraryRecords.h"
#include "core/link/LinkRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <vector>

namespace tavro::app
{
class LibraryService;
class PlaybackController;
class TavroLinkService;
class VerseGateway;
}

namespace tavro::app::ui
{

// The playlist, sharing and sending actions that the window carries out for
// its pages: the new-playlist prompt, the add-to-playlist, playlist and
// send-to-device menus, and sharing a track into the Verse.
//
// Each action ends when its prompt or menu opens; the answer arrives later on
// the message thread and acts on copies of what was shown (the playlists, the
// devices, the ids), so a library that changed meanwhile cannot redirect it.
// Prompts and notices lie over the window component; menu and prompt answers
// check that the window still exists. What the actions ask of the window
// (refreshing the playlists page, switching pages) leaves through the
// callbacks below, which the window installs once; an empty one does nothing.
//
// The services and the window must outlive the actions. Message thread only.
class LibraryActions
{
public:
    struct Services
    {
        LibraryService& library;
        PlaybackController& playback;
        VerseGateway& verse;
        TavroLinkService& link;
    };

    // The playlists changed: the playlists page reloads.
    std::function<void()> onPlaylistsChanged;
    // The id of the playlist on show (empty when none).
    std::function<std::string()> openPlaylistId;
    // The playlist on show was renamed: show it again under the new name.
    std::function<void (const std::string& playlistId, const juce::String& name)> onReopenPlaylist;
    // The playlist on show was deleted: forget it and show the playlists page.
    std::function<void()> onOpenPlaylistDeleted;
    // Sending cannot start (no link, no paired device): the link page shows.
    std::function<void()> onShowLink;
    // A share was stored: the Verse page shows it.
    std::function<void()> onShared;
    // The sign-in notice's button.
    std::function<void()> onSignIn;

    LibraryActions (Services services, juce::Component& window);

    LibraryActions (const LibraryActions&) = delete;
    LibraryActions& operator= (const LibraryActions&) = delete;

    // Asks for a name; a name that is not blank creates the playlist, then
    // `then` runs with its id (may be empty) and the playlists page reloads.
    void promptNewPlaylist (std::function<void (std::string)> then);

    // The add-to-playlist menu over the target component; nothing for no ids.
    void showAddToPlaylistPicker (const std::vector<std::string>& trackIds, juce::Component& target);
    // The same menu asked for from another menu's item: inside the window, at the pointer.
    void showAddToPlaylistPickerFromMenu (const std::vector<std::string>& trackIds);
    // The playlist's menu at a point of the screen.
    void showPlaylistContextMenu (const std::string& playlistId, const juce::String& name, juce::Point<int> where);
    // The paired devices' menu (asked for from a track's menu: inside the window, at the
    // pointer), or the link page when none can be sent to.
    void showSendToDevicePicker (const std::vector<std::string>& trackIds);

    // Where a share was asked for: Now Playing offers to sign in when the
    // Verse asks for it; the track list only says why it cannot share.
    enum class ShareFrom
    {
        nowPlaying,
        trackList
    };
    void shareToVerse (const std::string& trackId, ShareFrom from);

    // The menus' answers, with what the menus showed.
    void addToPlaylistChosen (int itemId, const std::vector<PlaylistSummary>& shown, const std::vector<std::string>& trackIds);
    void playlistMenuChosen (int itemId, const std::string& playlistId, const juce::String& name);
    void sendToDeviceChosen (int itemId, const std::vector<DeviceRecord>& shown, const std::vector<std::string>& trackIds);

private:
    // Where a menu asked for from another menu's item opens.
    juce::PopupMenu::Options insideWindowAtPointer() const;
    void showAddToPlaylistMenu (const std::vector<std::string>& trackIds, const juce::PopupMenu::Options& where);
    void renamePlaylist (const std::string& playlistId, const juce::String& name);
    void deletePlaylist (const std::string& playlistId, const juce::String& name);
    void playlistsChanged();

    Services services;
    juce::Component& window;
};

} // namespace tavro::app::ui
