/*
 * Puts one front on the library: edits and queries go straight to the store, folder scans go to a
 * scanner this service owns, and listeners hear of both through one asynchronous update. Scanner
 * callbacks arrive on background threads, leave the newest status in a mutex-guarded slot and
 * trigger the update, which then calls the listeners on the message thread. A successful edit
 * drops the cached artwork before triggering the same update, so listeners that query again read
 * fresh data. Two separate mutexes guard the progress slot and the artwork cache, and neither is
 * held while the store or a listener is called.
 */
#include "core/library/LibraryService.h"

#include "core/infra/Logger.h"
#include "core/library/LibraryScanner.h"
#include "core/library/PictureImage.h"
#include "core/library/LibraryStore.h"

#include <algorithm>

namespace tavro::app
{

namespace
{

void logLibrary (const std::string& message)
{
    Logger::instance().info ("library", message);
}

std::string quoted (const std::string& text)
{
    return "\"" + text + "\"";
}

// The size comes first, so the first colon always ends it whatever the id contains: 64 and "t1"
// give "64:t1". Zero and negative sizes both mean unscaled and share one entry, so -5 gives
// "0:t1".
std::string artworkKey (const std::string& trackId, int maxSize)
{
    return std::to_string (std::max (0, maxSize)) + ":" + trackId;
}

} // namespace

// The store is kept as a plain pointer for edits and queries and is not owned, so it must outlive
// this service as well as the scanner.
LibraryService::LibraryService (LibraryStore& storeToUse, MetadataService& metadata)
    : store (&storeToUse),
      scanner (std::make_unique<LibraryScanner> (storeToUse, metadata))
{
    scanner->setOnProgress ([this] (const ScanProgress& progress) { takeProgress (progress); });
    // The final status uses the same slot as the running ones, so it replaces any still waiting
    // there. The scanner has cleared its scanning flag by then, so a listener told of the end
    // finds isScanning() false unless another run has begun.
    scanner->setOnFinished ([this] (const ScanProgress& progress) { takeProgress (progress); });
}

LibraryService::~LibraryService()
{
    // The scanner's thread and jobs write into the progress slot and trigger updates: they end
    // before any of that goes.
    scanner.reset();
    // Comes after the scanner's end because a scan thread still running could trigger another
    // update once this one was cancelled.
    cancelPendingUpdate();
}

// Runs on the scan thread. The slot holds one status and pending updates merge, so three statuses
// arriving before the message thread is free lead to one call to each listener, with the third.
// Skipped statuses are lost, which suits a display of the current state but not a count of steps.
void LibraryService::takeProgress (const ScanProgress& progress)
{
    {
        const std::lock_guard<std::mutex> lock (progressMutex);
        pendingProgress = progress;
        progressPending = true;
    }
    triggerAsyncUpdate();
}

// Checking every stored file against the disk takes most of a second over a large library:
// the window must not wait for it. Listeners hear of the library now, and again once the check
// has changed what they show.
void LibraryService::start (bool scanOnLaunch, std::shared_future<void> after)
{
    notifyChanged();
    scanner->startLaunch (scanOnLaunch, [this] (bool anyChanged)
                          {
                              // Runs on the scanner's thread, where notifyChanged() may be called
                              // because it only takes the artwork lock and posts an update. The
                              // captured this stays valid since the destructor waits for that
                              // thread.
                              if (anyChanged)
                                  notifyChanged();
                          },
                          std::move (after));
}

// Null and already registered listeners are ignored, so nobody is called twice per update. The
// list has no lock: change it only on the message thread, where handleAsyncUpdate() walks it.
void LibraryService::addListener (Listener* listener)
{
    if (listener == nullptr || std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
        return;
    listeners.push_back (listener);
}

void LibraryService::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

// The whole cache goes, since callers don't say which tracks changed. It is emptied before the
// update is triggered; the other way round, a listener could be called first and be handed an old
// picture.
void LibraryService::notifyChanged()
{
    {
        const std::lock_guard<std::mutex> lock (artworkMutex);
        artworkCache.clear();
        artworkOrder.clear();
    }
    triggerAsyncUpdate();
}

void LibraryService::handleAsyncUpdate()
{
    ScanProgress progress;
    bool hasProgress = false;
    {
        // Copying the status and clearing the flag under one lock means a status that arrives
        // later sets the flag again and gets its own update. The lock ends before the listeners
        // run, so a slow listener doesn't hold up the scan thread in takeProgress().
        const std::lock_guard<std::mutex> lock (progressMutex);
        progress = pendingProgress;
        hasProgress = progressPending;
        progressPending = false;
    }

    // Over a copy: a listener may add or remove listeners while it is being called; one removed
    // meanwhile is skipped.
    const auto callEach = [this] (auto&& call)
    {
        const auto snapshot = listeners;
        for (auto* listener : snapshot)
            if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
                call (*listener);
    };

    if (hasProgress)
        callEach ([&progress] (Listener& listener) { listener.scanProgressChanged (progress); });
    // Sent on every update, including those caused by progress alone, so views follow the tracks a
    // running scan stores. Progress comes first when both are due.
    callEach ([] (Listener& listener) { listener.libraryChanged(); });
}

// False has several meanings: no directory, a folder that couldn't be registered, or a run already
// under way, in which case the folder is nevertheless watched from now on.
bool LibraryService::addFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
    logLibrary ("adding folder " + redactPath (folder.getFullPathName().toStdString()));
    return scanner->scanFolder (folder);
}

bool LibraryService::rescan()
{
    return scanner->scanAll();
}

bool LibraryService::refreshMetadata()
{
    // Logged before the scanner answers, so the line also appears when a run under way makes this
    // return false.
    logLibrary ("refreshing metadata for watched folders");
    return scanner->refreshMetadata();
}

bool LibraryService::isScanning() const
{
    return scanner->isScanning();
}

void LibraryService::cancelScan()
{
    // Returns without waiting, so isScanning() can stay true for a while afterwards.
    scanner->cancel();
}

ScanProgress LibraryService::scanProgress() const
{
    // Read from the scanner itself, not from the slot, so it may be ahead of what listeners were
    // last told.
    return scanner->progress();
}

// The lock is released while the picture is read and decoded, so other callers can use the cache
// meanwhile. The result is an invalid image when the track, its artwork or a decodable picture is
// absent.
juce::Image LibraryService::artworkFor (const std::string& trackId, int maxSize)
{
    const auto key = artworkKey (trackId, maxSize);
    {
        const std::lock_guard<std::mutex> lock (artworkMutex);
        if (const auto cached = artworkCache.find (key); cached != artworkCache.end())
            return cached->second;
    }

    juce::Image image;
    if (const auto track = store->trackById (trackId); track.has_value() && track->artworkId.has_value())
    {
        const auto bytes = store->artworkData (*track->artworkId);
        if (! bytes.empty())
            image = loadPictureImage (bytes.data(), bytes.size());
        // Pictures are only ever reduced: with maxSize 200, an 800 pixel wide one is rescaled,
        // while a 150 by 150 one stays as it is.
        if (image.isValid() && maxSize > 0 && (image.getWidth() > maxSize || image.getHeight() > maxSize))
            image = image.rescaled (maxSize, maxSize, juce::Graphics::highResamplingQuality);
    }

    const std::lock_guard<std::mutex> lock (artworkMutex);
    // Invalid images are cached too, so a track without artwork doesn't cost a store query each
    // time it is drawn.
    artworkCache[key] = image;
    artworkOrder.push_back (key);
    // Drops the entries stored longest ago; a cache hit doesn't renew its place. With a limit of 2
    // and the order A, A, B, the first A leaves the order but its picture stays, because the
    // second A still stands for it.
    while (artworkOrder.size() > artworkCacheLimit)
    {
        const auto oldest = artworkOrder.front();
        artworkOrder.erase (artworkOrder.begin());
        // Two callers that missed the same picture at once left its key twice in the order.
        if (oldest != key && std::find (artworkOrder.begin(), artworkOrder.end(), oldest) == artworkOrder.end())
            artworkCache.erase (oldest);
    }
    return image;
}

// ---- edits ---------------------------------------------------------------------------------

std::optional<std::string> LibraryService::createPlaylist (const std::string& name)
{
    auto id = store->createPlaylist (name, {});
    // All edits follow this pattern: when the store refuses, its answer goes back with nothing
    // logged and no listener told.
    if (! id.has_value())
        return id;
    logLibrary ("created playlist " + quoted (name));
    notifyChanged();
    return id;
}

bool LibraryService::deletePlaylist (const std::string& playlistId)
{
    if (! store->deletePlaylist (playlistId))
        return false;
    logLibrary ("deleted playlist " + playlistId);
    notifyChanged();
    return true;
}

std::optional<std::string> LibraryService::duplicatePlaylist (const std::string& playlistId)
{
    auto id = store->duplicatePlaylist (playlistId);
    if (! id.has_value())
        return id;
    logLibrary ("duplicated playlist " + playlistId + " as " + *id);
    notifyChanged();
    return id;
}

bool LibraryService::renamePlaylist (const std::string& playlistId, const std::string& name)
{
    if (! store->renamePlaylist (playlistId, name))
        return false;
    logLibrary ("renamed playlist " + playlistId + " to " + quoted (name));
    notifyChanged();
    return true;
}

bool LibraryService::addToPlaylist (const std::string& playlistId, const std::vector<std::string>& trackIds)
{
    if (! store->addToPlaylist (playlistId, trackIds))
        return false;
    // The count is the number of ids asked for, not one reported by the store.
    logLibrary ("added " + std::to_string (trackIds.size()) + " track(s) to playlist " + playlistId);
    notifyChanged();
    return true;
}

bool LibraryService::removeFromPlaylist (const std::string& playlistId, int position)
{
    if (! store->removeFromPlaylist (playlistId, position))
        return false;
    logLibrary ("removed track at position " + std::to_string (position) + " from playlist " + playlistId);
    notifyChanged();
    return true;
}

bool LibraryService::reorderPlaylist (const std::string& playlistId, const std::vector<std::string>& trackIds)
{
    if (! store->reorderPlaylist (playlistId, trackIds))
        return false;
    logLibrary ("reordered playlist " + playlistId + " (" + std::to_string (trackIds.size()) + " tracks)");
    notifyChanged();
    return true;
}

bool LibraryService::setMetadataOverrides (const std::string& trackId, const TrackMetadataOverrides& overrides)
{
    if (! store->setMetadataOverrides (trackId, overrides))
        return false;
    // Names neither the track nor the new values.
    logLibrary ("metadata override saved; album grouping may change");
    notifyChanged();
    return true;
}

bool LibraryService::clearMetadataOverrides (const std::string& trackId)
{
    if (! store->clearMetadataOverrides (trackId))
        return false;
    notifyChanged();
    return true;
}

bool LibraryService::clearMetadataOverrideField (const std::string& trackId, const std::string& field)
{
    if (! store->clearMetadataOverrideField (trackId, field))
        return false;
    notifyChanged();
    return true;
}

bool LibraryService::setResonates (const std::string& trackId, bool resonates)
{
    if (! store->setResonates (trackId, resonates))
        return false;
    notifyChanged();
    return true;
}

bool LibraryService::removeFolder (std::int64_t rootId, bool removeTracks)
{
    if (! store->removeRoot (rootId, removeTracks))
        return false;
    notifyChanged();
    return true;
}

// ---- queries -------------------------------------------------------------------------------

std::optional<LibraryTrack> LibraryService::trackById (const std::string& trackId) { return store->trackById (trackId); }
// These queries keep nothing here: each call asks the store and returns values the caller owns,
// which later edits don't alter. Callers ask again on libraryChanged().
std::vector<std::string> LibraryService::allTrackIds() { return store->allTrackIds(); }
std::vector<std::string> LibraryService::allTrackIdsUnordered (const std::atomic<bool>* stop) { return store->allTrackIdsUnordered (stop); }
bool LibraryService::hasTracks() { return store->hasTracks(); }
std::vector<LibraryTrack> LibraryService::tracks (TrackSort sort) { return store->tracks (sort, 0, 0); }
std::vector<TrackListRow> LibraryService::listRowsWithTotals (TrackSort sort, TrackTotals& totals)
{
    return store->listRowsWithTotals (sort, totals);
}

std::vector<LibraryTrack> LibraryService::tracksForAlbum (const std::string& album, const std::string& albumArtist)
{
    return store->tracksForAlbum (album, albumArtist);
}

std::vector<LibraryTrack> LibraryService::tracksForArtist (const std::string& artist) { return store->tracksForArtist (artist); }
std::vector<LibraryTrack> LibraryService::tracksForPlaylist (const std::string& playlistId) { return store->tracksForPlaylist (playlistId); }
std::vector<LibraryTrack> LibraryService::recentlyAdded (int limit) { return store->recentlyAdded (limit); }
std::vector<LibraryTrack> LibraryService::recentlyPlayed (int limit) { return store->recentlyPlayed (limit); }
std::vector<LibraryTrack> LibraryService::resonatedTracks() { return store->resonatedTracks(); }
std::vector<LibraryTrack> LibraryService::search (const std::string& query, int limit) { return store->search (query, limit); }
std::vector<AlbumSummary> LibraryService::albums() { return store->albums(); }
std::vector<ArtistSummary> LibraryService::artists() { return store->artists(); }
std::vector<PlaylistSummary> LibraryService::playlists() { return store->playlists(); }
LibraryStats LibraryService::stats() { return store->stats(); }
TrackTotals LibraryService::trackTotals() { return store->trackTotals(); }
std::vector<LibraryRoot> LibraryService::watchedFolders() { return store->roots(); }

std::optional<TrackMetadataOverrides> LibraryService::metadataOverrides (const std::string& trackId)
{
    return store->metadataOverrides (trackId);
}

std::vector<std::vector<LibraryTrack>> LibraryService::duplicates() { return store->duplicateGroups(); }

} // namespace tavro::app
