/*
 * A batch lookup is compared with single lookups over 100,000 generated ids and 300,001 questions:
 * ids from the set, random ones, ids cut short or lengthened, and an empty one. The fixed seed
 * makes each run ask the same.
 */
#include "core/playback/IdSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tavro
{
namespace
{

TEST (IdSet, lookingUpABatchAgreesWithLookingUpEachId)
{
    // Enough ids that some hashes share the bits the index keeps, so that a batch meets a
    // first candidate that is another id.
    std::mt19937 random (29);
    std::vector<std::string> known;
    for (int i = 0; i < 100000; ++i)
        known.push_back ("track-" + std::to_string (random()));
    const auto set = makeIdSet (known);

    std::vector<std::string> asked;
    for (int i = 0; i < 300000; ++i)
    {
        const auto& id = known[random() % known.size()];
        switch (i % 4)
        {
            case 0: asked.push_back (id); break;
            case 1: asked.push_back ("track-" + std::to_string (random())); break;
            case 2: asked.push_back (id.substr (0, id.size() - 1)); break;
            default: asked.push_back (id + "x"); break;
        }
    }
    asked.emplace_back();

    // A plain array is used because a vector of bool packs its values and has no bool pointer to
    // hand out.
    const auto found = std::make_unique<bool[]> (asked.size());
    set.containsEach (asked.data(), asked.size(), found.get());
    size_t agreeing = 0, present = 0;
    for (size_t i = 0; i < asked.size(); ++i)
    {
        agreeing += found[i] == set.contains (asked[i]) ? 1 : 0;
        present += found[i] ? 1 : 0;
    }
    EXPECT_EQ (agreeing, asked.size());
    // Agreement alone would also hold if both lookups answered no throughout. A quarter of the
    // questions, 75,000, are ids from the set and must be found.
    EXPECT_GE (present, asked.size() / 4);

    set.containsEach (asked.data(), 0, found.get());
    const IdSet empty;
    // found[0] is still true from the first batch, so the empty set has to write false itself.
    empty.containsEach (asked.data(), 5, found.get());
    for (size_t i = 0; i < 5; ++i)
        EXPECT_FALSE (found[i]);
}

} // namespace
} // namespace tavro
