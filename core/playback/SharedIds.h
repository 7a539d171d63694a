#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavro
{

/**
    A list of ids that its owner can hand out without copying it (share): a long
    journey's history is hundreds of thousands of ids, and the journey's save
    encodes it on a thread of its own. A list that is held is never changed: the
    owner's next change then works on a copy of its own (toChange), or starts a
    new list without copying the old one (assignment).

    The owner uses it on one thread; a holder only reads what it holds.
*/
class SharedIds
{
public:
    using List = std::vector<std::string>;

    SharedIds() = default;
    explicit SharedIds (List ids) : list (std::make_shared<List> (std::move (ids))) {}

    // Always a new list: a save thread that let go of the old one a moment ago may
    // not yet be ordered before a change made in place.
    SharedIds& operator= (List ids)
    {
        list = std::make_shared<List> (std::move (ids));
        return *this;
    }

    /** A new, empty list; a held one is left to its holders. */
    void clear() { *this = List(); }

    /** The list to change; a copy first while another holds it. A holder that let
        go meanwhile at worst costs a copy that was not needed. */
    List& toChange()
    {
        if (isHeldElsewhere (list))
            list = std::make_shared<List> (std::as_const (*list));
        return *list;
    }

    /** Whether another holds the value. A holder on another thread is done reading it
        once it lets go, a releasing change of the count (the last holder's delete rests
        on that), so a change the owner makes after this look cannot overtake its reads. */
    template <typename Value>
    static bool isHeldElsewhere (const std::shared_ptr<Value>& value) noexcept
    {
        const auto probe = value; // acquiring in this library only; ThreadSanitizer, blind to fences, sees it
        const bool held = probe.use_count() > 2;
        // The standard's own guarantee: an acquire fence after reading what a release wrote.
#if defined(__SANITIZE_THREAD__) && ! defined(__clang__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wtsan" // said of every fence, which ThreadSanitizer does not model
#endif
        std::atomic_thread_fence (std::memory_order_acquire);
#if defined(__SANITIZE_THREAD__) && ! defined(__clang__)
 #pragma GCC diagnostic pop
#endif
        return held;
    }

    /** The list as it stands, unchanged for as long as it is held. */
    [[nodiscard]] std::shared_ptr<const List> share() const noexcept { return list; }

    [[nodiscard]] const List& ids() const noexcept { return *list; }
    [[nodiscard]] size_t size() const noexcept { return list->size(); }
    [[nodiscard]] bool empty() const noexcept { return list->empty(); }
    [[nodiscard]] const std::string& operator[] (size_t index) const { return (*list)[index]; }
    [[nodiscard]] const std::string& front() const { return list->front(); }
    [[nodiscard]] List::const_iterator begin() const noexcept { return list->begin(); }
    [[nodiscard]] List::const_iterator end() const noexcept { return list->end(); }

private:
    std::shared_ptr<List> list = std::make_shared<List>();
};

} // namespace tavro
