#pragma once

#include "core/infra/MemoryAdvice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavro
{

/** A hash index over keys that the caller keeps, by their positions: the ids of a list of
    tracks, the members of an object being read, the entries of a journey's history.

    One flat array probed in line, where a node-based map makes an allocation per key and a
    scattered memory access per look-up, which dominate over the 100,000-id lists of a large
    library or a long journey. A slot holds a key's position and 32 bits of its hash, nothing
    of the key: the keys stay where the caller has them, and may even move between calls (a
    stack that grows), since the index reaches them only through the caller.

    The caller hashes each key, with the function its keys need (a keyed one where strangers
    choose them), and answers through isKeyAt (position) whether the key at a recorded
    position is the one sought; isKeyAt is asked only where the hash bits match. Positions
    are below 2^32 - 1. Nothing is allocated until the first position is recorded.

    Linear probing, at most half full. Not thread-safe. */
class PositionIndex
{
public:
    static constexpr size_t npos = ~static_cast<size_t> (0);

    explicit PositionIndex (size_t expectedCount = 0)
    {
        if (expectedCount > 0)
            resize (capacityFor (expectedCount));
    }

    /** The position recorded for the key, or npos. */
    template <typename IsKeyAt>
    size_t find (std::uint64_t hash, IsKeyAt&& isKeyAt) const
    {
        if (slots.empty())
            return npos;
        const auto bits = hashBits (hash);
        for (size_t i = bits & mask;; i = (i + 1) & mask)
        {
            const Slot& slot = slots[i];
            if (slot.positionPlusOne == 0)
                return npos;
            if (slot.hash == bits && isKeyAt (static_cast<size_t> (slot.positionPlusOne - 1)))
                return slot.positionPlusOne - 1;
        }
    }

    /** The first position recorded under the hash's bits, without asking whose key it is, or
        npos: with prefetch, for look-ups of many keys at once, which ask for each key's memory
        before they compare the first (find() still decides where the bits match another key). */
    size_t firstCandidate (std::uint64_t hash) const noexcept
    {
        return find (hash, [] (size_t) { return true; });
    }

    /** Asks the processor to fetch the slot where a look-up of the hash begins. Over a table
        of megabytes nearly every look-up waits for memory; many keys looked up at once wait
        once, together, when each key's slot is asked for before the first is looked at. */
    void prefetch (std::uint64_t hash) const noexcept
    {
        if (! slots.empty())
            __builtin_prefetch (&slots[hashBits (hash) & mask]);
    }

    /** Records the position of a key that the index does not hold yet (a key the caller
        knows to be new: a primary key, or one that find() just missed). */
    void insertNew (std::uint64_t hash, size_t position)
    {
        makeRoomForOneMore();
        const auto bits = hashBits (hash);
        size_t i = bits & mask;
        while (slots[i].positionPlusOne != 0)
            i = (i + 1) & mask;
        slots[i] = { bits, static_cast<std::uint32_t> (position + 1) };
        ++count;
    }

    /** Records the position unless a position of the key is recorded already: the earlier
        position then, which stays; npos when this one was recorded. */
    template <typename IsKeyAt>
    size_t insert (std::uint64_t hash, size_t position, IsKeyAt&& isKeyAt)
    {
        return record (hash, position, isKeyAt, false);
    }

    /** Records the position in place of any position recorded for the key: the earlier
        position, or npos when the key was new. */
    template <typename IsKeyAt>
    size_t assign (std::uint64_t hash, size_t position, IsKeyAt&& isKeyAt)
    {
        return record (hash, position, isKeyAt, true);
    }

    /** The number of keys recorded. */
    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    /** Forgets every key and gives the table's memory back. */
    void clear() noexcept
    {
        slots = {};
        mask = 0;
        count = 0;
    }

private:
    struct Slot
    {
        std::uint32_t hash = 0;
        std::uint32_t positionPlusOne = 0; // 0: the slot is free
    };

    static std::uint32_t hashBits (std::uint64_t hash) noexcept
    {
        return static_cast<std::uint32_t> (hash ^ (hash >> 32));
    }

    static size_t capacityFor (size_t keyCount) noexcept
    {
        size_t capacity = 16;
        while (capacity < keyCount * 2)
            capacity *= 2;
        return capacity;
    }

    template <typename IsKeyAt>
    size_t record (std::uint64_t hash, size_t position, IsKeyAt& isKeyAt, bool replace)
    {
        makeRoomForOneMore();
        const auto bits = hashBits (hash);
        for (size_t i = bits & mask;; i = (i + 1) & mask)
        {
            Slot& slot = slots[i];
            if (slot.positionPlusOne == 0)
            {
                slot = { bits, static_cast<std::uint32_t> (position + 1) };
                ++count;
                return npos;
            }
            const size_t earlier = slot.positionPlusOne - 1;
            if (slot.hash == bits && isKeyAt (earlier))
            {
                if (replace)
                    slot.positionPlusOne = static_cast<std::uint32_t> (position + 1);
                return earlier;
            }
        }
    }

    void makeRoomForOneMore()
    {
        if ((count + 1) * 2 > slots.size())
            resize (capacityFor (count + 1));
    }

    /** Moves every slot into a table of the given capacity, by the hash bits it keeps. */
    void resize (size_t capacity)
    {
        std::vector<Slot> old;
        app::reserveToFill (old, capacity);
        old.resize (capacity);
        old.swap (slots);
        mask = capacity - 1;
        for (const auto& slot : old)
        {
            if (slot.positionPlusOne == 0)
                continue;
            size_t i = slot.hash & mask;
            while (slots[i].positionPlusOne != 0)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
    }

    std::vector<Slot> slots;
    size_t mask = 0;
    size_t count = 0;
};

} // namespace tavro
