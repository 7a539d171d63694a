#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro
{

/** A set of ids that it does not own, for the membership tests that
    would otherwise scan a list once per id. Open addressing in one flat
    array: node-based sets cost a scattered memory access per lookup,
    which dominates with 100,000-id journeys. */
class IdSet
{
public:
    explicit IdSet (size_t expectedCount = 0)
    {
        size_t capacity = 16;
        while (capacity < expectedCount * 2)
            capacity *= 2;
        slots.resize (capacity);
    }

    /** The text must outlive the set. */
    void insert (std::string_view id)
    {
        if ((count + 1) * 2 > slots.size())
            grow();
        const uint64_t hash = hashOf (id);
        Slot* slot = slotFor (id, hash);
        if (slot->data == nullptr)
        {
            *slot = { hash, id.data() != nullptr ? id.data() : "", id.size() };
            ++count;
        }
    }

    bool contains (std::string_view id) const
    {
        return slotFor (id, hashOf (id))->data != nullptr;
    }

private:
    struct Slot
    {
        uint64_t hash = 0;
        const char* data = nullptr; // null: the slot is free
        size_t size = 0;
    };

    static uint64_t hashOf (std::string_view id) { return std::hash<std::string_view> {} (id); }

    Slot* slotFor (std::string_view id, uint64_t hash) const
    {
        const size_t mask = slots.size() - 1;
        for (size_t i = (size_t) hash & mask;; i = (i + 1) & mask)
        {
            const Slot& slot = slots[i];
            if (slot.data == nullptr
                || (slot.hash == hash && slot.size == id.size() && std::memcmp (slot.data, id.data(), id.size()) == 0))
                return const_cast<Slot*> (&slot);
        }
    }

    void grow()
    {
        std::vector<Slot> old (slots.size() * 2);
        old.swap (slots);
        const size_t mask = slots.size() - 1;
        for (const auto& slot : old)
        {
            if (slot.data == nullptr)
                continue;
            size_t i = (size_t) slot.hash & mask;
            while (slots[i].data != nullptr)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
    }

    std::vector<Slot> slots;
    size_t count = 0;
};

inline IdSet makeIdSet (const std::vector<std::string>& ids)
{
    IdSet set (ids.size());
    for (const auto& id : ids)
        set.insert (id);
    return set;
}

} // namespace tavro
