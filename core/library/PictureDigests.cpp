#include "core/library/PictureDigests.h"

#include "core/library/Sha256.h"

#include <algorithm>
#include <cstring>

namespace tavro::app
{

PictureDigests::PictureDigests (std::size_t bytesToKeep) : bytesKept (bytesToKeep) {}

std::uint64_t PictureDigests::keyOf (const std::uint8_t* data, std::size_t size)
{
    // The size and a sample of the bytes spread through the picture: different pictures of one
    // size almost never agree on all of them, so the full comparison is nearly always a match.
    constexpr std::size_t samples = 64;
    std::uint64_t key = 14695981039346656037ull ^ size;
    const auto mix = [&key] (std::uint8_t byte)
    {
        key ^= byte;
        key *= 1099511628211ull;
    };
    if (size == 0)
        return key;
    for (std::size_t i = 0; i < samples; ++i)
        mix (data[i * (size - 1) / (samples - 1)]);
    for (std::size_t i = size - std::min<std::size_t> (size, 32); i < size; ++i)
        mix (data[i]);
    return key;
}

PictureDigests::Found PictureDigests::digestOf (std::vector<std::uint8_t>& bytes)
{
    const auto* data = bytes.data();
    const auto size = bytes.size();
    const auto key = keyOf (data, size);
    const auto sameBytes = [&] (const std::shared_ptr<Picture>& picture)
    {
        return picture->bytes->size() == size && std::memcmp (picture->bytes->data(), data, size) == 0;
    };

    std::shared_ptr<Picture> own;
    {
        std::unique_lock lock (mutex);
        std::uint64_t lookedUpTo = 0;
        for (;;)
        {
            std::vector<std::shared_ptr<Picture>> candidates;
            for (const auto& picture : pictures)
                if (picture->key == key && picture->number >= lookedUpTo)
                    candidates.push_back (picture);
            lookedUpTo = added;
            if (candidates.empty())
                break;

            // Compared without the lock: a picture's bytes never change once it is held.
            lock.unlock();
            const auto equal = std::find_if (candidates.begin(), candidates.end(), sameBytes);
            lock.lock();
            if (equal != candidates.end())
                return { (*equal)->digest, (*equal)->bytes, false };
            if (added == lookedUpTo)
                break;
            // Another thread added a picture meanwhile: it may be this one.
        }

        ++computed;
        if (size <= bytesKept)
        {
            // Held before it is hashed, so that a thread meeting the same picture meanwhile
            // takes this digest rather than computing it too.
            own = std::make_shared<Picture>();
            own->key = key;
            own->bytes = std::make_shared<const std::vector<std::uint8_t>> (std::move (bytes));
            own->number = added++;
            pictures.push_front (own);
            bytesHeld += size;
            while (bytesHeld > bytesKept && pictures.size() > 1)
            {
                bytesHeld -= pictures.back()->bytes->size();
                pictures.pop_back();
            }
        }
    }

    if (own == nullptr)
    {
        std::promise<std::string> digest;
        digest.set_value (sha256Hex (data, size));
        return { digest.get_future().share(), nullptr, true };
    }
    // Set whatever happens: threads that met the same picture wait for it.
    std::string digest;
    try
    {
        digest = sha256Hex (data, size);
    }
    catch (const std::exception&)
    {
    }
    own->computed.set_value (std::move (digest));
    return { own->digest, own->bytes, true };
}

void PictureDigests::clear()
{
    const std::lock_guard lock (mutex);
    pictures.clear();
    bytesHeld = 0;
}

std::size_t PictureDigests::digestsComputed() const
{
    const std::lock_guard lock (mutex);
    return computed;
}

} // namespace tavro::app
