#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavro::app::ui
{

// Cover pictures for a list's rows or a grid's album tiles, read and decoded on a thread of
// its own so that a paint never waits for the disk or a decoder.
//
// A paint asks for an item's picture: it gets what the cache holds (a null image means "draw
// the placeholder") and, when the cache has nothing yet, the picture is queued. The one
// loader thread takes the newest request first, decodes it and hands the result to the
// message thread, which caches it and tells the owner, who repaints the items showing it.
// Requests for pictures no longer in sight are dropped (keepOnly).
//
// Pictures are keyed by artwork id, which names the picture's bytes (their hash): a cached
// picture never goes stale, rows of one album share one decode, and a library change costs
// nothing here. An item (a row's track, a tile's album) whose artwork id changed keeps
// showing its previous picture until the new one arrives, so a reload never flashes
// placeholders.
//
// Message thread only, apart from the decoder, which runs on the loader thread and may read
// the store. The destructor stops the thread (waiting for a decode under way) and cancels
// hand-overs not yet delivered, so onLoaded is never called afterwards.
class ThumbnailLoader final : private juce::AsyncUpdater
{
public:
    // The picture for an artwork id, ready to draw; a null image when it is missing or
    // cannot be decoded. Runs on the loader thread.
    using Decoder = std::function<juce::Image (const std::string& artworkId)>;

    // At most this many decoded pictures are kept; the least recently drawn goes first.
    static constexpr size_t cacheLimit = 256;
    // At most this many requests wait; the oldest are dropped first.
    static constexpr size_t queueLimit = 96;

    ThumbnailLoader (Decoder decoder, std::function<void (const std::string& artworkId)> onLoaded);
    ~ThumbnailLoader() override;

    ThumbnailLoader (const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator= (const ThumbnailLoader&) = delete;

    // What to draw for an item now: its cached picture, else the one drawn for the same item
    // before (when that is still cached), else a null image. Queues the picture when it is
    // not cached. An item without artwork gets a null image and queues nothing.
    juce::Image imageFor (const std::string& itemId, const std::optional<std::string>& artworkId);

    // Drops the waiting requests for every picture not in the set (a request being decoded
    // finishes and is cached).
    void keepOnly (const std::unordered_set<std::string>& artworkIdsInSight);

    // Requests waiting or being decoded, for tests.
    size_t pendingCount() const;

private:
    struct CacheEntry
    {
        juce::Image image;
        std::uint64_t lastUse = 0;
    };

    void request (const std::string& artworkId);
    void run();
    void handleAsyncUpdate() override;
    void remember (const std::string& itemId, const std::string& artworkId);

    Decoder decoder;
    std::function<void (const std::string&)> onLoaded;

    // Message thread.
    std::unordered_map<std::string, CacheEntry> cache;
    std::unordered_map<std::string, std::string> lastDrawn;   // item id to artwork id
    std::uint64_t useCounter = 0;

    // Shared with the loader thread.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue;                    // newest first
    std::optional<std::string> decoding;
    std::vector<std::pair<std::string, juce::Image>> delivered;
    bool stopping = false;

    std::thread thread;
};

} // namespace tavro::app::ui
