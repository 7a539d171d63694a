/*
 * Checks a store that hashes each distinct picture once and hands later equal pictures the digest
 * and bytes it kept. A caller passes its vector by reference: a new picture that fits is moved out
 * of it, while a known or oversized one is left in place. That is why the tests hand over copies
 * and compare against an untouched original. The count of digests computed shows whether a call
 * hashed or reused.
 */
#include "core/library/PictureDigests.h"

#include "core/library/Sha256.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

namespace tavro::app
{
namespace
{

// Bytes depend only on seed and index, so a longer picture begins with the shorter one of the same
// seed. The i >> 8 term keeps 256-byte blocks from repeating: with seed 1, byte 0 is 1 and byte
// 256 is 2.
std::vector<std::uint8_t> picture (std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> bytes (size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t> (seed + i * 7 + (i >> 8));
    return bytes;
}

std::string digestOf (const std::vector<std::uint8_t>& bytes)
{
    return sha256Hex (bytes.data(), bytes.size());
}

TEST (PictureDigests, AnEqualPictureTakesTheKeptDigestAndBytesAndLeavesTheCallersCopyAlone)
{
    PictureDigests digests;
    const auto cover = picture (130 * 1024, 1);

    auto first = cover;
    const auto met = digests.digestOf (first);
    EXPECT_EQ (met.digest.get(), digestOf (cover));
    EXPECT_TRUE (met.metFirst);
    ASSERT_NE (met.bytes, nullptr);
    EXPECT_EQ (*met.bytes, cover);
    EXPECT_TRUE (first.empty()) << "a picture new to the digests is taken, not copied";

    auto again = cover;
    const auto found = digests.digestOf (again);
    EXPECT_EQ (found.digest.get(), met.digest.get());
    EXPECT_FALSE (found.metFirst);
    EXPECT_EQ (found.bytes, met.bytes);
    EXPECT_EQ (again, cover);
    EXPECT_EQ (digests.digestsComputed(), 1u);
}

TEST (PictureDigests, PicturesThatDifferAnywhereHaveDigestsOfTheirOwn)
{
    // The same size and the same first, last and sampled bytes: only the full comparison tells.
    const auto cover = picture (4096, 9);
    std::vector<std::vector<std::uint8_t>> others { cover, cover, picture (4097, 9), {} };
    others[0][1] ^= 0x01;
    others[1][2048 + 13] ^= 0x80;
    // Cover without its last byte; together with the 4097-byte picture this tests a length one off
    // in both directions.
    others[3] = std::vector<std::uint8_t> (cover.begin(), cover.end() - 1);

    PictureDigests digests;
    auto held = cover;
    (void) digests.digestOf (held);
    for (auto& other : others)
    {
        // Hashed directly with sha256Hex, so the expected value does not come from the store under
        // test.
        const auto expected = digestOf (other);
        auto bytes = other;
        const auto found = digests.digestOf (bytes);
        EXPECT_EQ (found.digest.get(), expected);
        EXPECT_TRUE (found.metFirst);
    }
    EXPECT_EQ (digests.digestsComputed(), 1u + others.size());
}

TEST (PictureDigests, ThreadsMeetingOnePictureAtOnceHashItOnceAndAllHaveItsDigest)
{
    constexpr int threads = 8;
    const auto cover = picture (600 * 1024, 3);
    PictureDigests digests;
    std::barrier start (threads);
    std::vector<std::string> found (threads);
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t)
        readers.emplace_back ([&, t]
        {
            auto bytes = cover;
            // Copies are made before the barrier, so that the threads reach digestOf as close
            // together as possible. Each thread writes only its own slot of found, which is read
            // after the joins, so no lock is needed.
            start.arrive_and_wait();
            found[static_cast<std::size_t> (t)] = digests.digestOf (bytes).digest.get();
        });
    for (auto& reader : readers)
        reader.join();

    for (const auto& digest : found)
        EXPECT_EQ (digest, digestOf (cover));
    EXPECT_EQ (digests.digestsComputed(), 1u);
}

TEST (PictureDigests, KeepsTheLatestPicturesWithinItsBytesAndNoneLargerThanThem)
{
    // Three pictures of 1000 bytes fill the limit exactly, so the fourth forces one out.
    PictureDigests digests (3000);
    const auto a = picture (1000, 1), b = picture (1000, 2), c = picture (1000, 3), d = picture (1000, 4);
    for (const auto* p : { &a, &b, &c, &d })
    {
        auto bytes = *p;
        (void) digests.digestOf (bytes);
    }
    ASSERT_EQ (digests.digestsComputed(), 4u);

    auto latest = d;
    EXPECT_FALSE (digests.digestOf (latest).metFirst);
    // Asked for after d, because meeting a again takes up room and could push out another picture.
    auto oldest = a;
    EXPECT_TRUE (digests.digestOf (oldest).metFirst) << "the oldest went to make room";

    const auto large = picture (3001, 5);
    auto bytes = large;
    const auto found = digests.digestOf (bytes);
    EXPECT_EQ (found.digest.get(), digestOf (large));
    EXPECT_EQ (found.bytes, nullptr);
    EXPECT_EQ (bytes, large) << "a picture too large to keep stays with its caller";

    digests.clear();
    // d was found without hashing above; being new again shows that clear forgot it.
    auto afterClear = d;
    EXPECT_TRUE (digests.digestOf (afterClear).metFirst);
}

} // namespace
} // namespace tavro::app
