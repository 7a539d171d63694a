/*
 * Checks an index that maps keys to positions in a list the caller owns. The index is given a hash
 * and a predicate that tells whether the key at a stored position is the one sought, so it never
 * sees a key itself. The first test runs it beside a std::unordered_map under good and poor
 * hashes; the second counts how often the predicate is asked.
 */
#include "core/infra/PositionIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using tavro::PositionIndex;

namespace
{
    // Hashes of a few bits only, so that many keys share a slot's hash and even all of its
    // bits: the index must still tell them apart by the keys themselves.
    std::uint64_t narrowHash (const std::string& key, int bits)
    {
        // Keeps the lowest bits: 6 gives 64 different hashes, and 0 gives the same hash for all
        // keys. It must not be called with 64, since shifting by the full width is undefined;
        // callers use the plain hash then.
        return std::hash<std::string> {} (key) & ((std::uint64_t { 1 } << bits) - 1);
    }
} // namespace

TEST (PositionIndex, findsInsertsAndReassignsAsAMapOfKeysWould)
{
    for (const int hashBits : { 64, 6, 0 })
    {
        SCOPED_TRACE (hashBits);
        std::mt19937 random (7);
        std::vector<std::string> keys;             // grows at its end, so it moves as it grows
        PositionIndex firstSeen, lastSeen;
        std::unordered_map<std::string, size_t> firstTruth, lastTruth;

        // With no hash bits all keys collide and a lookup may have to compare many of them, hence
        // fewer rounds.
        for (int i = 0; i < (hashBits == 0 ? 300 : 3000); ++i)
        {
            // 700 possible ids over 3000 rounds make repeats certain.
            keys.push_back ("id-" + std::to_string (random() % 700));
            const auto& key = keys.back();
            const auto position = keys.size() - 1;
            const auto hash = hashBits == 64 ? std::hash<std::string> {} (key) : narrowHash (key, hashBits);
            const auto isKeyAt = [&] (size_t at) { return keys[at] == key; };

            const auto first = firstTruth.find (key);
            // insert keeps the first position of a key and assign the last; both return the
            // position held before the call, or npos for a new key.
            EXPECT_EQ (firstSeen.insert (hash, position, isKeyAt), first != firstTruth.end() ? first->second : PositionIndex::npos);
            firstTruth.try_emplace (key, position);

            const auto last = lastTruth.find (key);
            EXPECT_EQ (lastSeen.assign (hash, position, isKeyAt), last != lastTruth.end() ? last->second : PositionIndex::npos);
            lastTruth[key] = position;
        }

        EXPECT_EQ (firstSeen.size(), firstTruth.size());
        EXPECT_EQ (lastSeen.size(), lastTruth.size());
        // Ids from 700 to 799 were never added, so these lookups also cover misses.
        for (int k = 0; k < 800; ++k)
        {
            const auto key = "id-" + std::to_string (k);
            const auto hash = hashBits == 64 ? std::hash<std::string> {} (key) : narrowHash (key, hashBits);
            const auto isKeyAt = [&] (size_t at) { return keys[at] == key; };
            const auto first = firstTruth.find (key);
            const auto last = lastTruth.find (key);
            EXPECT_EQ (firstSeen.find (hash, isKeyAt), first != firstTruth.end() ? first->second : PositionIndex::npos) << key;
            EXPECT_EQ (lastSeen.find (hash, isKeyAt), last != lastTruth.end() ? last->second : PositionIndex::npos) << key;
        }

        lastSeen.clear();
        EXPECT_TRUE (lastSeen.empty());
        // The predicate accepts any position, so a slot left over from before clear would be
        // found.
        EXPECT_EQ (lastSeen.find (0, [] (size_t) { return true; }), PositionIndex::npos);
    }
}

TEST (PositionIndex, keepsKeysItWasToldAreNewAndAsksOnlyWhereTheHashMatches)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i)
        keys.push_back (std::to_string (i * 7919));

    PositionIndex index (keys.size());
    // insertNew takes no predicate and can't notice a duplicate; the multiples of 7919 are all
    // different.
    for (size_t i = 0; i < keys.size(); ++i)
        index.insertNew (std::hash<std::string> {} (keys[i]), i);
    EXPECT_EQ (index.size(), keys.size());

    // Finding 5000 keys takes at least 5000 questions, so the limit below of 5050 leaves fewer
    // than 50 for chance matches.
    size_t asked = 0;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const auto isKeyAt = [&] (size_t at) { ++asked; return keys[at] == keys[i]; };
        EXPECT_EQ (index.find (std::hash<std::string> {} (keys[i]), isKeyAt), i);
        EXPECT_EQ (index.find (std::hash<std::string> {} (keys[i] + "x"), isKeyAt), PositionIndex::npos);
    }
    // One comparison for each key found, and next to none for the keys missed.
    EXPECT_LT (asked, keys.size() + keys.size() / 100);
}
