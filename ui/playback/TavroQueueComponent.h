#pragma once

#include "core/library/LibraryRecords.h"
#include "core/playback/PlaybackSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tavro::app
{
class LibraryService;
}

namespace tavro::app::ui
{

// The Zezaz Avada: the right column's card of what plays now, what comes next and,
// under a section label, what already played, as 68 px rows in a scrolling list.
// Fed only by playback snapshots; the lists are shown as the controller made them
// (in Tavro playback the rows after the next track are the cycle's remaining pool in
// pool order, not in playing order). Message thread only. The library service must
// outlive the card; it is asked for each painted row's artwork.
class TavroQueueComponent final : public juce::Component
{
public:
    static constexpr int headerHeight = 44;
    static constexpr int rowHeight = 68;
    static constexpr int sectionLabelHeight = 44;

    // A double-click on an upcoming row (its index in the upcoming list) or on a recent
    // row (its index in the recent list); left empty they do nothing.
    std::function<void (std::size_t)> onPlayUpcoming;
    std::function<void (std::size_t)> onPlayRecent;

    // The list inside the card's viewport.
    class Rows final : public juce::Component
    {
    public:
        explicit Rows (LibraryService& library);
        ~Rows() override;

        std::function<void (std::size_t)> onUpcomingDoubleClick;
        std::function<void (std::size_t)> onRecentDoubleClick;

        // Takes the snapshot's lists and sizes the list's height to them (width kept).
        void setPlaybackState (const PlaybackSnapshot& snapshot);

        // The list's height for these rows: 68 px a row, 44 px for the section label
        // when anything already played, and never below one row.
        static int heightFor (bool hasCurrent, std::size_t upcomingCount, std::size_t recentCount);

        // The row index at a y in the list (x plays no part): the current row is 0 when
        // there is one and the upcoming rows follow; after them one index belongs to the
        // section label, which no y returns, and the recent rows come next. -1 outside
        // every row.
        static int rowIndexAt (int y, bool hasCurrent, std::size_t upcomingCount, std::size_t recentCount);
        int rowAt (juce::Point<int> point) const;

        // What the list draws, top to bottom.
        struct Entry
        {
            enum class Kind { current, upcoming, sectionLabel, recent };

            Kind kind = Kind::upcoming;
            juce::Rectangle<int> bounds;
            juce::String label;        // the number column's text ("-" for recent rows); the section's title
            int rowIndex = -1;         // as rowIndexAt counts; -1 for the section label
            std::size_t listIndex = 0; // index into upcoming or recent
        };
        std::vector<Entry> entries() const;

        const std::optional<LibraryTrack>& currentTrack() const { return current; }
        const std::vector<LibraryTrack>& upcomingTracks() const { return upcoming; }
        const std::vector<LibraryTrack>& recentTracks() const { return recent; }
        int hoveredRowIndex() const { return hoveredRow; }

        void mouseMove (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;
        void mouseDoubleClick (const juce::MouseEvent& event) override;
        void paint (juce::Graphics& g) override;

    private:
        void paintRow (juce::Graphics& g, juce::Rectangle<int> r, const LibraryTrack& track, const juce::String& label,
                       bool isCurrent, bool isHovered, bool isRecent);

        LibraryService& library;
        std::optional<LibraryTrack> current;
        std::vector<LibraryTrack> upcoming;
        std::vector<LibraryTrack> recent;
        int direction = 1;
        bool tavroMode = false;
        int hoveredRow = -1;

        JUCE_DECLARE_NON_COPYABLE (Rows)
    };

    explicit TavroQueueComponent (LibraryService& library);
    ~TavroQueueComponent() override;

    // Called for every snapshot.
    void setPlaybackState (const PlaybackSnapshot& snapshot);

    // "1 track", else the number and " tracks" (also for 0).
    static juce::String trackCountText (int count);

    int getTrackCount() const { return trackCount; }
    Rows& getRows() { return *rows; }
    juce::Viewport& getViewport() { return *viewport; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    LibraryService& library;
    std::unique_ptr<Rows> rows;
    std::unique_ptr<juce::Viewport> viewport;
    int trackCount = 0;   // upcoming rows plus the current one

    JUCE_DECLARE_NON_COPYABLE (TavroQueueComponent)
};

} // namespace tavro::app::ui
