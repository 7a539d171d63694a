#pragma once

#include "core/library/LibraryRecords.h"
#include "ui/library/ThumbnailLoader.h"
#include "ui/library/TrackListHeader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::app
{
class LibraryService;
}

namespace tavro::app::ui
{

class TavroButton;

// The page that shows a list of tracks as a table and plays from it: all tracks, recently
// added, resonated, an album, an artist, a playlist or search results, one at a time.
//
// It decides nothing about playback, playlists or the library: every action leaves through
// one of the callbacks below, which its owner installs once; an empty one does nothing. The
// view itself only reads the library: the cover pictures of the rows in sight (on a thread of
// its own, see ThumbnailLoader) and one track again for refreshTrack.
//
// The library must outlive the view. Message thread only.
class TrackListView final : public juce::Component,
                            public juce::TableListBoxModel
{
public:
    std::function<void (std::vector<std::string> trackIds, std::optional<std::string> startTrackId, std::string sourceKey)> onPlayOrdered;
    std::function<void (std::vector<std::string> trackIds, std::string sourceKey)> onEnterTavro;
    std::function<void (std::string trackId, bool resonates)> onResonate;
    // Positions are the rows' places in the playlist as loaded, whatever the table's sort.
    std::function<void (int position)> onRemoveFromPlaylist;
    std::function<void (int from, int to)> onMoveInPlaylist;
    std::function<void (std::vector<std::string> trackIds)> onSendToDevice;
    // Asked while a row's menu is built.
    std::function<bool()> canSendToDevice;
    std::function<void (const LibraryTrack&)> onShowInformation;
    std::function<void (const LibraryTrack&)> onShareToVerse;
    std::function<void (const LibraryTrack&)> onAddToPlaylist;
    std::function<void (const LibraryTrack&)> onPlayNext;
    std::function<void (const LibraryTrack&)> onShowInExplorer;

    explicit TrackListView (LibraryService& library);
    ~TrackListView() override;

    TrackListView (const TrackListView&) = delete;
    TrackListView& operator= (const TrackListView&) = delete;

    // Replaces the list. Rows keep the order given; in a playlist, row i is the playlist's
    // position i. The sort indicator stays as it is; the selection stays on a reload of the
    // same list (the same source key), follows a track the view has just moved, and is
    // cleared for another list.
    void setTracks (std::vector<TrackListRow> rows, TrackListHeader header);

    // Marks every row of the track (or none); repaints only on a change.
    void setPlayingTrackId (std::optional<std::string> trackId);

    // Reads the first row of the track again; a track the library no longer knows keeps its
    // old row. Its playlist position stays.
    void refreshTrack (const std::string& trackId);

    // What a row's context menu acts on: the row's track as the library held it when the menu
    // opened (the row itself when the library no longer knows it).
    struct MenuTarget
    {
        int row = -1;
        LibraryTrack track;
        int position = -1;
    };

    // The menu for a row as it would open now, and what it acts on; none outside the list.
    std::optional<MenuTarget> menuTargetFor (int row) const;
    juce::PopupMenu contextMenu() const;
    // Acts on a chosen item (0: dismissed, nothing). The playlist items act only while the
    // target's row still holds the same track at the same position.
    void menuItemChosen (int itemId, const MenuTarget& target);

    const std::vector<TrackListRow>& shownRows() const noexcept { return rows; }
    const std::vector<int>& shownPositions() const noexcept { return positions; }
    const TrackListHeader& shownHeader() const noexcept { return header; }
    const std::optional<std::string>& playingTrack() const noexcept { return playingTrackId; }
    bool isPlaylist() const;

    juce::TableListBox& getTable() noexcept { return *table; }
    TavroButton& getEnterButton() noexcept { return *enterButton; }
    TavroButton& getPlayInOrderButton() noexcept { return *playInOrderButton; }
    TavroButton& getMoveUpButton() noexcept { return *moveUpButton; }
    TavroButton& getMoveDownButton() noexcept { return *moveDownButton; }
    TavroButton& getRemoveButton() noexcept { return *removeButton; }
    const ThumbnailLoader& getThumbnails() const noexcept { return *thumbnails; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // The table's model.
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void listWasScrolled() override;

private:
    std::vector<std::string> allIds() const;
    int firstSelectedRow() const;
    bool holdsRow (int row) const noexcept { return row >= 0 && row < static_cast<int> (rows.size()); }
    bool isPlaying (int row) const;
    void moveSelected (int step);
    void movePosition (int from, int to, const std::string& trackId);
    void removeSelected();
    void openContextMenu (int row);
    // Rows at least partly inside the table's visible area.
    juce::Range<int> rowsInSight() const;
    void requestCoversInSight();
    void thumbnailArrived (const std::string& artworkId);

    LibraryService& library;
    std::unique_ptr<juce::TableListBox> table;
    std::unique_ptr<TavroButton> enterButton;
    std::unique_ptr<TavroButton> playInOrderButton;
    std::unique_ptr<TavroButton> moveUpButton;
    std::unique_ptr<TavroButton> moveDownButton;
    std::unique_ptr<TavroButton> removeButton;
    std::vector<TrackListRow> rows;
    std::vector<int> positions;   // each row's place in the list as loaded
    TrackListHeader header;
    std::optional<std::string> playingTrackId;
    // A move asked for and not yet seen in a reload: where the track should stand.
    struct FollowedMove
    {
        int position = -1;
        std::string trackId;
    };
    std::optional<FollowedMove> followedMove;
    // Declared last, so destroyed first: its thread stops before anything it reads goes.
    std::unique_ptr<ThumbnailLoader> thumbnails;
};

} // namespace tavro::app::ui
