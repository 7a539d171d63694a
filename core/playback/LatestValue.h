#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

namespace tavro::app
{

/** A small value that one thread publishes now and then and any thread reads whole.

    The writer never waits, so the audio thread may publish; a reader that meets a write
    under way tries again (a write is a few stores, so it seldom has to). Only one thread
    may store at a time; any number may load.
*/
template <typename Value>
class LatestValue
{
    static_assert (std::is_trivially_copyable_v<Value>);
    static constexpr size_t words = (sizeof (Value) + sizeof (uint64_t) - 1) / sizeof (uint64_t);

public:
    LatestValue() { store (Value {}); }
    explicit LatestValue (const Value& initial) { store (initial); }

    LatestValue (const LatestValue&) = delete;
    LatestValue& operator= (const LatestValue&) = delete;

    /** The one writing thread only. */
    void store (const Value& value) noexcept
    {
        std::array<uint64_t, words> packed {};
        std::memcpy (packed.data(), &value, sizeof (Value));
        const auto version = sequence.load (std::memory_order_relaxed);
        // Odd while the words change: a reader that saw it, or sees it change, reads again.
        sequence.store (version + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        for (size_t i = 0; i < words; ++i)
            data[i].store (packed[i], std::memory_order_relaxed);
        sequence.store (version + 2, std::memory_order_release);
    }

    /** Any thread: the last value stored in full. */
    Value load() const noexcept
    {
        for (;;)
        {
            const auto before = sequence.load (std::memory_order_acquire);
            if ((before & 1) == 0)
            {
                std::array<uint64_t, words> packed {};
                for (size_t i = 0; i < words; ++i)
                    packed[i] = data[i].load (std::memory_order_relaxed);
                std::atomic_thread_fence (std::memory_order_acquire);
                if (sequence.load (std::memory_order_relaxed) == before)
                {
                    Value value;
                    std::memcpy (&value, packed.data(), sizeof (Value));
                    return value;
                }
            }
            std::this_thread::yield();
        }
    }

private:
    std::atomic<uint64_t> sequence { 0 };
    std::array<std::atomic<uint64_t>, words> data {};
};

} // namespace tavro::app
