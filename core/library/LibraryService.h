#pragma once

#include "core/library/LibraryRecords.h"
#include "core/library/ScanProgress.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavro::app
{

class LibraryScanner;
class LibraryStore;
class MetadataService;

/** The door through which the views and the playback controller reach the music library: owns
    the scanner, forwards queries and edits to the store, logs the listener's edits, keeps a small
    cache of decoded artwork and tells its listeners, on the message thread, when the library
    changed and how a scan is doing.

    The store and the metadata service must outlive the service. Listeners are not owned; they
    remove themselves before the service is deleted.

    Threads: every public operation is meant for the message thread; notifyChanged may be called
    from any thread. Listeners are called only on the message thread, from handleAsyncUpdate.
    Scan progress crosses from the scan thread through one slot that keeps only the newest status.
    The destructor stops the scanner (its run, thread and jobs) before anything else goes. */
class LibraryService : public juce::AsyncUpdater
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void libraryChanged() {}
        virtual void scanProgressChanged (const ScanProgress&) {}
    };

    LibraryService (LibraryStore& store, MetadataService& metadata);
    ~LibraryService() override;

    LibraryService (const LibraryService&) = delete;
    LibraryService& operator= (const LibraryService&) = delete;

    /** Called once at start-up: notifies, then refreshes availability on a thread of the
        scanner's (notifying again when that changed anything), and when scanOnLaunch is set
        scans every enabled watched folder after it. With scanOnLaunch, isScanning is true from
        this call until that scan has ended. When after is given, the check (and the scan)
        begins once it is ready: the listener's journey, read at launch, goes first. */
    void start (bool scanOnLaunch, std::shared_future<void> after = {});

    /** The store itself, for writes the service does not wrap (marking a file unreadable,
        recording plays); call notifyChanged afterwards where views must refresh. */
    LibraryStore& libraryStore() { return *store; }

    // ---- listeners ---------------------------------------------------------------------
    /** Called in the order added; a null pointer or one already added is ignored. */
    void addListener (Listener* listener);
    /** A listener removed while listeners are being called is not called afterwards. */
    void removeListener (Listener* listener);
    /** Empties the artwork cache and makes every listener hear libraryChanged soon; any thread. */
    void notifyChanged();

    // ---- scanning ----------------------------------------------------------------------
    /** False, silently, when the folder is no directory; otherwise logs and registers it, and
        false when a scan is already running (the folder is walked by the next full scan). */
    bool addFolder (const juce::File& folder);
    /** False when a scan is already running. */
    bool rescan();
    /** A scan that reads every file again; false when a scan is already running. */
    bool refreshMetadata();
    bool isScanning() const;
    void cancelScan();
    /** The scanner's live status. */
    ScanProgress scanProgress() const;

    // ---- artwork -----------------------------------------------------------------------
    /** The track's picture, scaled (and stretched to a square) to maxSize by maxSize when it is
        larger and maxSize > 0; a null image when the track, its artwork or a decodable picture is
        missing. Cached per track and size until notifyChanged. */
    juce::Image artworkFor (const std::string& trackId, int maxSize);

    // ---- edits: on success each logs (where it has a line) and notifies ------------------
    std::optional<std::string> createPlaylist (const std::string& name);
    bool deletePlaylist (const std::string& playlistId);
    std::optional<std::string> duplicatePlaylist (const std::string& playlistId);
    bool renamePlaylist (const std::string& playlistId, const std::string& name);
    bool addToPlaylist (const std::string& playlistId, const std::vector<std::string>& trackIds);
    bool removeFromPlaylist (const std::string& playlistId, int position);
    bool reorderPlaylist (const std::string& playlistId, const std::vector<std::string>& trackIds);
    bool setMetadataOverrides (const std::string& trackId, const TrackMetadataOverrides& overrides);
    bool clearMetadataOverrides (const std::string& trackId);
    bool clearMetadataOverrideField (const std::string& trackId, const std::string& field);
    bool setResonates (const std::string& trackId, bool resonates);
    bool removeFolder (std::int64_t rootId, bool removeTracks);

    // ---- queries: the store's results, unchanged ----------------------------------------
    std::optional<LibraryTrack> trackById (const std::string& trackId);
    std::vector<std::string> allTrackIds();
    std::vector<std::string> allTrackIdsUnordered (const std::atomic<bool>* stop = nullptr);
    bool hasTracks();
    std::vector<LibraryTrack> tracks (TrackSort sort);
    /** The rows of tracks (sort) with trackTotals() read alongside, in one pass where the store can. */
    std::vector<TrackListRow> listRowsWithTotals (TrackSort sort, TrackTotals& totals);
    std::vector<LibraryTrack> tracksForAlbum (const std::string& album, const std::string& albumArtist);
    std::vector<LibraryTrack> tracksForArtist (const std::string& artist);
    std::vector<LibraryTrack> tracksForPlaylist (const std::string& playlistId);
    std::vector<LibraryTrack> recentlyAdded (int limit);
    std::vector<LibraryTrack> recentlyPlayed (int limit);
    std::vector<LibraryTrack> resonatedTracks();
    std::vector<LibraryTrack> search (const std::string& query, int limit);
    std::vector<AlbumSummary> albums();
    std::vector<ArtistSummary> artists();
    std::vector<PlaylistSummary> playlists();
    LibraryStats stats();
    TrackTotals trackTotals();
    std::vector<LibraryRoot> watchedFolders();
    std::optional<TrackMetadataOverrides> metadataOverrides (const std::string& trackId);
    /** Groups of files that share a content hash. */
    std::vector<std::vector<LibraryTrack>> duplicates();

    /** At most this many decoded pictures stay cached. */
    static constexpr std::size_t artworkCacheLimit = 96;

    /** Message thread: hands the newest scan status (when there is one) and then libraryChanged to
        every listener. */
    void handleAsyncUpdate() override;

private:
    void takeProgress (const ScanProgress& progress);

    LibraryStore* store;
    std::unique_ptr<LibraryScanner> scanner;
    std::vector<Listener*> listeners;

    std::mutex artworkMutex;
    // Keyed by track id and size: the list's small picture must not be handed to a large view.
    std::unordered_map<std::string, juce::Image> artworkCache;
    std::vector<std::string> artworkOrder;   // keys of artworkCache, oldest first

    std::mutex progressMutex;
    ScanProgress pendingProgress;
    bool progressPending = false;
};

} // namespace tavro::app
