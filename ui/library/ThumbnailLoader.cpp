/*
 * Decodes cover pictures on one worker thread and caches them on the message thread. A missing
 * picture's id moves from the queue to `decoding`, then with its image to `delivered`, and the
 * async update puts it in the cache. The mutex guards those three and the stopping flag; the cache
 * and the last-drawn map need no lock because the worker never touches them.
 */
#include "ui/library/ThumbnailLoader.h"

#include <algorithm>

namespace tavro::app::ui
{

ThumbnailLoader::ThumbnailLoader (Decoder decoderToUse, std::function<void (const std::string&)> onLoadedToUse)
    : decoder (std::move (decoderToUse)),
      onLoaded (std::move (onLoadedToUse))
{
    // Started in the body, once every member is built, because run() uses the mutex, the queue and
    // the decoder at once.
    thread = std::thread ([this] { run(); });
}

ThumbnailLoader::~ThumbnailLoader()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Set under the mutex, so the worker cannot miss it between testing its wait condition and
        // falling asleep.
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    thread.join();
    // Comes after the join: until the worker has ended it could still trigger another update.
    cancelPendingUpdate();
}

juce::Image ThumbnailLoader::imageFor (const std::string& itemId, const std::optional<std::string>& artworkId)
{
    if (! artworkId.has_value() || artworkId->empty())
        return {};

    if (const auto found = cache.find (*artworkId); found != cache.end())
    {
        found->second.lastUse = ++useCounter;
        remember (itemId, *artworkId);
        return found->second.image;
    }

    request (*artworkId);

    // The map changes only on a cache hit, so here it still names the picture drawn before this
    // one.
    if (const auto before = lastDrawn.find (itemId); before != lastDrawn.end())
        if (const auto found = cache.find (before->second); found != cache.end())
            return found->second.image;

    return {};
}

void ThumbnailLoader::remember (const std::string& itemId, const std::string& artworkId)
{
    // Only the rows drawn lately need their previous picture; a long scroll must not
    // grow the map without end.
    if (lastDrawn.size() >= cacheLimit * 4 && lastDrawn.find (itemId) == lastDrawn.end())
        lastDrawn.clear();
    lastDrawn[itemId] = artworkId;
}

void ThumbnailLoader::request (const std::string& artworkId)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // A picture decoded but not yet cached is still missing to imageFor; without this test a
        // repaint in that gap would decode it again.
        const auto handedOver = std::any_of (delivered.begin(), delivered.end(),
                                             [&artworkId] (const auto& arrival) { return arrival.first == artworkId; });
        if (decoding == artworkId || handedOver)
            return;

        if (const auto queued = std::find (queue.begin(), queue.end(), artworkId); queued != queue.end())
        {
            // Already next in line. Any other waiting id is taken out and put back at the front,
            // so an id is queued once at most.
            if (queued == queue.begin())
                return;
            queue.erase (queued);
        }

        queue.push_front (artworkId);
        // Each call adds at most one id, so dropping one from the back is enough to hold the
        // limit.
        if (queue.size() > queueLimit)
            queue.pop_back();
    }
    wake.notify_one();
}

void ThumbnailLoader::keepOnly (const std::unordered_set<std::string>& artworkIdsInSight)
{
    const std::lock_guard<std::mutex> lock (mutex);
    queue.erase (std::remove_if (queue.begin(), queue.end(),
                                 [&artworkIdsInSight] (const std::string& id) { return artworkIdsInSight.count (id) == 0; }),
                 queue.end());
}

size_t ThumbnailLoader::pendingCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return queue.size() + (decoding.has_value() ? 1 : 0);
}

void ThumbnailLoader::run()
{
    juce::Thread::setCurrentThreadName ("Tavro thumbnail");

    for (;;)
    {
        std::string artworkId;
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [this] { return stopping || ! queue.empty(); });
            if (stopping)
                return;
            artworkId = queue.front();
            queue.pop_front();
            decoding = artworkId;
        }

        // Runs without the lock, so a paint asking for pictures does not wait for the decode. A
        // null image is delivered and cached like any other, which keeps a missing picture from
        // being decoded at every paint.
        auto image = decoder ? decoder (artworkId) : juce::Image();

        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Cleared under the same lock that fills `delivered`, so request() finds the id in one
            // or the other.
            decoding.reset();
            if (stopping)
                return;
            delivered.emplace_back (std::move (artworkId), std::move (image));
        }
        // Triggers that come before the callback runs are merged into one, which is why the
        // callback takes the whole list.
        triggerAsyncUpdate();
    }
}

void ThumbnailLoader::handleAsyncUpdate()
{
    std::vector<std::pair<std::string, juce::Image>> arrived;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        arrived.swap (delivered);
    }

    for (auto& [artworkId, image] : arrived)
    {
        // Only a new id makes the cache grow, so replacing an entry evicts nothing.
        if (cache.size() >= cacheLimit && cache.find (artworkId) == cache.end())
        {
            const auto oldest = std::min_element (cache.begin(), cache.end(), [] (const auto& a, const auto& b)
                                                  { return a.second.lastUse < b.second.lastUse; });
            cache.erase (oldest);
        }
        cache[artworkId] = { std::move (image), ++useCounter };
    }

    // Told after the whole batch is cached, so a callback that asks for pictures finds the new
    // ones.
    for (const auto& arrival : arrived)
        if (onLoaded)
            onLoaded (arrival.first);
}

} // namespace tavro::app::ui
