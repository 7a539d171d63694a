/*
 * Carries out the library commands of the menus, asking through menus, prompts and notices where
 * an answer is needed. A menu command has two halves: one builds the menu and hands over a
 * callback, the other acts on the item id that the callback receives. The callbacks given to
 * TavroPromptOverlay and showMenuKeepingKeys hold a SafePointer to the window and do nothing once
 * it is gone. Changes to playlists are announced through playlistsChanged; other follow-ups, such
 * as reopening a renamed playlist or showing the link page, leave through callbacks that may be
 * unset.
 */
#include "ui/library/LibraryActions.h"

#include "core/library/LibraryService.h"
#include "core/link/TavroLinkService.h"
#include "core/playback/PlaybackController.h"
#include "core/verse/VerseGateway.h"
#include "ui/library/LibraryMenus.h"
#include "ui/theme/MenuKeys.h"
#include "ui/theme/TavroPromptOverlay.h"

namespace tavro::app::ui
{
namespace
{
// Keeps the order of the tracks and drops no repeats: a track listed twice gives its id twice.
std::vector<std::string> idsOf (const std::vector<LibraryTrack>& tracks)
{
    std::vector<std::string> ids;
    ids.reserve (tracks.size());
    for (const auto& track : tracks)
        ids.push_back (track.id);
    return ids;
}

// Decodes explicitly as UTF-8, because the plain char constructor of juce::String expects ASCII.
juce::String messageText (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}
} // namespace

// The window is kept by reference, and its deletion is what tells a late callback to stop. The
// callbacks also capture this object, so it has to live at least as long as the window does.
LibraryActions::LibraryActions (Services servicesToUse, juce::Component& windowToUse)
    : services (servicesToUse),
      window (windowToUse)
{
}

void LibraryActions::playlistsChanged()
{
    if (onPlaylistsChanged)
        onPlaylistsChanged();
}

// Asks for a name, creates the playlist, hands its id to then and calls playlistsChanged last.
// That order lets addToPlaylistChosen put its tracks in before the final announcement. When the
// library returns no id, neither of the two runs.
void LibraryActions::promptNewPlaylist (std::function<void (std::string)> then)
{
    const juce::Component::SafePointer<juce::Component> alive (&window);

    TavroPromptOverlay::showTextEntry (window, "New Playlist", "My Playlist",
                                       [this, alive, then = std::move (then)] (juce::String name)
                                       {
                                           // The prompt trims: a name of spaces only creates nothing.
                                           if (alive == nullptr || name.isEmpty())
                                               return;

                                           const auto id = services.library.createPlaylist (name.toStdString());
                                           if (! id.has_value())
                                               return;

                                           if (then)
                                               then (*id);

                                           // Checked a second time because then is the caller's
                                           // code and may have closed the window.
                                           if (alive != nullptr)
                                               playlistsChanged();
                                       });
}

// ---- menus opened from a menu ----------------------------------------------------------

// Inside the window, not in a pop-up window of its own. Opened from another menu's item, a menu
// opens while the window manager is still bringing the window forward as that menu closes; on a
// loaded machine the manager's word that the window moved comes once the new menu is up, and the
// framework dismisses a pop-up window that the pointer is not over whenever the window it belongs
// to is moved, resized or restacked. At the pointer, where the item that asked for it was: a point the
// framework's own "mouse position" option leaves empty, and an empty place inside a parent puts
// the menu in the parent's corner.
juce::PopupMenu::Options LibraryActions::insideWindowAtPointer() const
{
    const auto pointer = juce::Desktop::getMousePosition();
    return juce::PopupMenu::Options()
        .withTargetComponent (&window)
        .withTargetScreenArea ({ pointer.x, pointer.y, 1, 1 })
        .withParentComponent (&window);
}

// ---- add to playlist --------------------------------------------------------------------

void LibraryActions::showAddToPlaylistPicker (const std::vector<std::string>& trackIds, juce::Component& target)
{
    showAddToPlaylistMenu (trackIds, juce::PopupMenu::Options().withTargetComponent (&target));
}

void LibraryActions::showAddToPlaylistPickerFromMenu (const std::vector<std::string>& trackIds)
{
    showAddToPlaylistMenu (trackIds, insideWindowAtPointer());
}

// Both pickers end here and differ only in where the menu opens. With no tracks there is nothing
// to add, so no menu appears.
void LibraryActions::showAddToPlaylistMenu (const std::vector<std::string>& trackIds, const juce::PopupMenu::Options& where)
{
    if (trackIds.empty())
        return;

    auto playlists = services.library.playlists();
    auto menu = addToPlaylistMenu (playlists);
    const juce::Component::SafePointer<juce::Component> alive (&window);

    // The callback takes the very list the menu was built from. An item id stands for a position
    // in that list, so a playlist created or deleted while the menu is open cannot shift the
    // choice to another one.
    showMenuKeepingKeys (menu, where, window,
                         [this, alive, playlists = std::move (playlists), trackIds] (int itemId)
                         {
                             if (alive != nullptr)
                                 addToPlaylistChosen (itemId, playlists, trackIds);
                         });
}

void LibraryActions::addToPlaylistChosen (int itemId, const std::vector<PlaylistSummary>& shown,
                                          const std::vector<std::string>& trackIds)
{
    if (itemId == AddToPlaylistMenuItem::newPlaylist)
    {
        // The track ids are copied into the callback, since the reference may be gone by the time
        // a name is entered. The window needs no check of its own here: promptNewPlaylist makes it
        // before calling this.
        promptNewPlaylist ([this, trackIds] (std::string playlistId)
                           {
                               (void) services.library.addToPlaylist (playlistId, trackIds);
                               playlistsChanged();
                           });
        return;
    }

    // Turns the item id back into a position in shown; an id that stands for no playlist gives no
    // index, and nothing is added.
    if (const auto index = playlistOfItem (itemId, shown.size()))
    {
        // The grid shows the counts whether or not the library took the tracks.
        (void) services.library.addToPlaylist (shown[*index].id, trackIds);
        playlistsChanged();
    }
}

// ---- a playlist's menu ------------------------------------------------------------------

void LibraryActions::showPlaylistContextMenu (const std::string& playlistId, const juce::String& name, juce::Point<int> where)
{
    const juce::Component::SafePointer<juce::Component> alive (&window);

    // The point is in screen coordinates, and the one pixel square makes it a target the menu can
    // open beside. The id and name are copied for the callback.
    showMenuKeepingKeys (playlistMenu(), juce::PopupMenu::Options().withTargetScreenArea ({ where.x, where.y, 1, 1 }), window,
                         [this, alive, playlistId, name] (int itemId)
                         {
                             if (alive != nullptr)
                                 playlistMenuChosen (itemId, playlistId, name);
                         });
}

void LibraryActions::playlistMenuChosen (int itemId, const std::string& playlistId, const juce::String& name)
{
    // Names the playlist as the source for both ways of starting it: the id "42" gives
    // "playlist:42".
    const auto sourceKey = "playlist:" + playlistId;

    switch (itemId)
    {
        case PlaylistMenuItem::play:
            // Tracks are read when the item is chosen, not when the menu opened, so the current
            // contents play. An empty playlist leaves playback as it was.
            if (const auto ids = idsOf (services.library.tracksForPlaylist (playlistId)); ! ids.empty())
                services.playback.playOrdered (ids, std::nullopt, sourceKey);
            break;

        case PlaylistMenuItem::enterTavro:
            // Needs at least two tracks: a playlist of one can be played above but does nothing
            // here.
            if (const auto ids = idsOf (services.library.tracksForPlaylist (playlistId)); ids.size() >= 2)
                (void) services.playback.enterTavro (ids, sourceKey, std::nullopt);
            break;

        case PlaylistMenuItem::rename:
            renamePlaylist (playlistId, name);
            break;

        case PlaylistMenuItem::duplicate:
            // Announced only when a copy was made, whereas a rename is announced either way.
            if (services.library.duplicatePlaylist (playlistId).has_value())
                playlistsChanged();
            break;

        case PlaylistMenuItem::deletePlaylist:
            deletePlaylist (playlistId, name);
            break;

        default:
            break;
    }
}

void LibraryActions::renamePlaylist (const std::string& playlistId, const juce::String& name)
{
    const juce::Component::SafePointer<juce::Component> alive (&window);

    // The id is captured by value because the prompt is answered after this method may have
    // returned.
    TavroPromptOverlay::showTextEntry (window, "Rename Playlist", name,
                                       [this, alive, playlistId] (juce::String newName)
                                       {
                                           if (alive == nullptr || newName.isEmpty())
                                               return;

                                           const auto renamed = services.library.renamePlaylist (playlistId, newName.toStdString());
                                           playlistsChanged();

                                           // A refused rename leaves the open playlist under the name it has.
                                           if (renamed && openPlaylistId && openPlaylistId() == playlistId && onReopenPlaylist)
                                               onReopenPlaylist (playlistId, newName);
                                       });
}

void LibraryActions::deletePlaylist (const std::string& playlistId, const juce::String& name)
{
    const juce::Component::SafePointer<juce::Component> alive (&window);

    TavroPromptOverlay::showDeleteConfirmation (window, name,
                                                [this, alive, playlistId] (bool confirmed)
                                                {
                                                    // The order of the tests matters: the library is
                                                    // asked to delete only when the window still exists
                                                    // and the listener has confirmed. A refused deletion
                                                    // also returns here, with nothing announced.
                                                    if (alive == nullptr || ! confirmed
                                                        || ! services.library.deletePlaylist (playlistId))
                                                        return;

                                                    // Which playlist is open is asked now, after the
                                                    // answer, since it may have changed while the prompt
                                                    // was up. The owner hears that its open playlist is
                                                    // gone before the lists are announced as changed.
                                                    if (openPlaylistId && openPlaylistId() == playlistId && onOpenPlaylistDeleted)
                                                        onOpenPlaylistDeleted();

                                                    playlistsChanged();
                                                });
}

// ---- send to a device -------------------------------------------------------------------

void LibraryActions::showSendToDevicePicker (const std::vector<std::string>& trackIds)
{
    // The condition covers both tests before the question mark, so paired devices are read only
    // when there are tracks to send and the link is available. No tracks, no link and no paired
    // device all end in an empty list, which leads to onShowLink instead of a menu.
    auto devices = trackIds.empty() || ! services.link.isAvailable() ? std::vector<DeviceRecord>()
                                                                     : services.link.pairedDevices();
    if (devices.empty())
    {
        if (onShowLink)
            onShowLink();
        return;
    }

    auto menu = sendToDeviceMenu (devices);
    const juce::Component::SafePointer<juce::Component> alive (&window);

    // As with playlists, the callback owns the list the menu was made from, so the chosen position
    // still finds the same device if the pairings change meanwhile.
    showMenuKeepingKeys (menu, insideWindowAtPointer(), window,
                         [this, alive, devices = std::move (devices), trackIds] (int itemId)
                         {
                             if (alive != nullptr)
                                 sendToDeviceChosen (itemId, devices, trackIds);
                         });
}

void LibraryActions::sendToDeviceChosen (int itemId, const std::vector<DeviceRecord>& shown,
                                         const std::vector<std::string>& trackIds)
{
    // The link page lists the transfers and how they end.
    if (const auto index = deviceOfItem (itemId, shown.size()))
        (void) services.link.sendTracks (shown[*index].id, trackIds);
}

// ---- share to the Verse -----------------------------------------------------------------

void LibraryActions::shareToVerse (const std::string& trackId, ShareFrom from)
{
    const auto check = services.verse.checkShare (trackId);
    const auto message = messageText (check.message);

    switch (check.status)
    {
        case VerseShareCheck::canShare:
            // onShared runs only if the share was accepted; a refusal at this point shows nothing.
            if (services.verse.share (trackId, std::nullopt) && onShared)
                onShared();
            return;

        case VerseShareCheck::signInRequired:
            // Only a share from nowPlaying gets a notice that can lead on to onSignIn. From
            // elsewhere the same status gives a plain notice.
            if (from == ShareFrom::nowPlaying)
            {
                const juce::Component::SafePointer<juce::Component> alive (&window);
                TavroPromptOverlay::showSignInNotice (window, "Share to Verse", message, [this, alive]
                                                      {
                                                          if (alive != nullptr && onSignIn)
                                                              onSignIn();
                                                      });
                return;
            }
            TavroPromptOverlay::showNotice (window, "Cannot Share to Verse", message);
            return;

        // These three differ only in the message the check supplies.
        case VerseShareCheck::localTrack:
        case VerseShareCheck::noCloudReference:
        case VerseShareCheck::trackGone:
            TavroPromptOverlay::showNotice (window, "Cannot Share to Verse", message);
            return;

        default:
            return;
    }
}

} // namespace tavro::app::ui
