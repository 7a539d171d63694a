#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavro::app
{

/** The SHA-256 digests of the pictures met lately, with their bytes.

    An album's cover stands in every one of its files, and its digest is the artwork's id: a
    picture equal byte for byte to one met lately takes that one's digest, found by comparing
    the bytes (many times faster than hashing them), so a scan hashes each cover once rather
    than once a file. Files of one album are read at once by several threads: a thread that
    meets a picture whose digest another thread is still computing waits for that digest
    rather than computing it too.

    Any thread. Keeps at most about bytesKept bytes of pictures, the latest first. */
class PictureDigests
{
public:
    explicit PictureDigests (std::size_t bytesKept = 16u << 20);

    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    struct Found
    {
        /** The SHA-256 as 64 lower-case hexadecimal digits, ready once the thread that met the
            picture first has computed it; empty should that have failed. */
        std::shared_future<std::string> digest;
        Bytes bytes;           // the bytes as kept, unless the picture was too large to keep
        bool metFirst = false; // no equal picture was held: this call computed the digest
    };

    /** The digest of the bytes, and the bytes as kept, which the caller uses from then on: a
        picture new here is taken from the caller (its vector left empty) and hashed on the
        calling thread, one held already leaves the caller's vector as it was, for the caller
        to let go. A picture too large to keep stays with the caller, and no bytes are
        returned. */
    Found digestOf (std::vector<std::uint8_t>& bytes);

    /** Lets go of every picture kept. */
    void clear();

    /** How many digests were computed rather than found: for tests. */
    std::size_t digestsComputed() const;

private:
    struct Picture
    {
        std::uint64_t key = 0;
        std::uint64_t number = 0; // its place among the pictures ever added
        Bytes bytes;
        std::promise<std::string> computed;
        std::shared_future<std::string> digest = computed.get_future().share();
    };

    static std::uint64_t keyOf (const std::uint8_t* data, std::size_t size);

    const std::size_t bytesKept;
    mutable std::mutex mutex;
    // Latest first. A picture's bytes never change once it is here.
    std::deque<std::shared_ptr<Picture>> pictures;
    std::size_t bytesHeld = 0;
    std::uint64_t added = 0; // pictures ever added: a search tells what came since it looked
    std::size_t computed = 0;
};

} // namespace tavro::app
