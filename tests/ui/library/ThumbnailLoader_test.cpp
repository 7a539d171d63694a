/*
 * Checks a loader that fetches pictures by artwork id on a thread of its own, with a decoder the
 * tests can hold back instead of real decoding. Asking for an image returns at once with what is
 * already there; the decode runs elsewhere, and the finished id reaches `arrived` while the test
 * pumps messages. The decoder's record and its hold flag are shared between threads under a mutex,
 * whereas `arrived` has no lock and relies on being filled from the message thread. Tests that
 * depend on order hold the decoder first, wait until a request has reached it, and only then queue
 * more.
 */
#include "ui/library/ThumbnailLoader.h"

#include "ui/theme/WidgetTestSupport.h"
#include "support/Awaited.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include <unistd.h>

using tavro::app::ui::ThumbnailLoader;

namespace
{

using tavro::test::pumpUntil;

juce::Image solid (juce::Colour colour)
{
    // The last argument leaves the pixels uncleared, so the fill must cover the whole image before
    // any pixel is read.
    juce::Image image (juce::Image::RGB, 4, 4, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// A decoder that records what it was asked, on which thread, and can be held back.
struct Decoder
{
    std::mutex mutex;
    std::condition_variable released;
    bool holding = false;
    std::vector<std::string> asked;
    // Atomic because it is written before the mutex is taken and read by the tests without it.
    std::atomic<bool> ranOnMessageThread { false };

    juce::Image operator() (const std::string& artworkId)
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ranOnMessageThread = true;
        std::unique_lock<std::mutex> lock (mutex);
        // Recorded before the wait, so a held request already shows in askedSoFar(): that is how a
        // test knows the decoder is occupied.
        asked.push_back (artworkId);
        (void) tavro::test::awaited (released, lock, [this] { return ! holding; }, "the test to release the held decoder");
        if (artworkId == "damaged")
            return {};
        // Every id but "red" and "damaged" comes out blue.
        return solid (artworkId == "red" ? juce::Colours::red : juce::Colours::blue);
    }

    void hold() { const std::lock_guard<std::mutex> lock (mutex); holding = true; }
    void release() { { const std::lock_guard<std::mutex> lock (mutex); holding = false; } released.notify_all(); }
    std::vector<std::string> askedSoFar() { const std::lock_guard<std::mutex> lock (mutex); return asked; }
};

// Whether a thread of this process is asleep (blocked on a lock or a join), from its state in /proc.
bool isWaiting (pid_t thread)
{
    std::ifstream stat ("/proc/self/task/" + std::to_string (thread) + "/stat");
    std::string line;
    std::getline (stat, line);
    // The thread's name stands in parentheses and may itself contain one, so the last is sought:
    // in "42 (a) b) S" it is at index 8 and the state at 10. A stat file that cannot be read
    // leaves the line empty and counts as not waiting.
    const auto nameEnd = line.rfind (')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S';
}

struct ThumbnailLoaderTest : ::testing::Test
{
    // Declared before the loader, as `arrived` is, so that both outlive it: its callbacks use
    // them.
    Decoder decoder;
    std::vector<std::string> arrived;
    std::unique_ptr<ThumbnailLoader> loader = std::make_unique<ThumbnailLoader> (
        [this] (const std::string& id) { return decoder (id); },
        [this] (const std::string& id) { arrived.push_back (id); });

    void TearDown() override
    {
        // Released first, since destroying the loader waits for a decode under way, which a held
        // decoder would stall.
        decoder.release();
        loader.reset();
    }
};

TEST_F (ThumbnailLoaderTest, DecodesOffTheMessageThreadAndCachesWhatArrives)
{
    EXPECT_FALSE (loader->imageFor ("track-1", std::string ("red")).isValid()) << "nothing drawn before it arrives";
    EXPECT_FALSE (loader->imageFor ("track-2", std::nullopt).isValid());
    ASSERT_TRUE (pumpUntil ([this] { return arrived.size() == 1; }));
    EXPECT_EQ (arrived.front(), "red");
    EXPECT_FALSE (decoder.ranOnMessageThread);

    // A different track with the same artwork id: the picture is found by artwork, not by track.
    const auto image = loader->imageFor ("track-3", std::string ("red"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colours::red);
    EXPECT_EQ (decoder.askedSoFar().size(), 1u) << "rows of one picture share one decode";

    // A picture that cannot be decoded is remembered as none: the placeholder, and no retry.
    loader->imageFor ("track-4", std::string ("damaged"));
    // A failed decode is reported as an arrival too, so this waits for the second.
    ASSERT_TRUE (pumpUntil ([this] { return arrived.size() == 2; }));
    EXPECT_FALSE (loader->imageFor ("track-4", std::string ("damaged")).isValid());
    EXPECT_EQ (loader->pendingCount(), 0u);
    EXPECT_EQ (decoder.askedSoFar().size(), 2u);
}

TEST_F (ThumbnailLoaderTest, TakesTheNewestRequestFirstAndDropsThoseOutOfSight)
{
    decoder.hold();
    loader->imageFor ("t0", std::string ("first"));
    // Without this wait a newer request could be taken before "first", and the order checked below
    // would change.
    ASSERT_TRUE (pumpUntil ([this] { return decoder.askedSoFar().size() == 1; }));

    for (const auto* id : { "a", "b", "c", "d" })
        loader->imageFor (std::string ("track-") + id, std::string (id));
    // Drops "b" alone; "first" is not listed either, but its decode has begun, so 1 + 3 remain.
    loader->keepOnly ({ "a", "c", "d" });
    EXPECT_EQ (loader->pendingCount(), 4u) << "the one being decoded and three waiting";

    decoder.release();
    ASSERT_TRUE (pumpUntil ([this] { return arrived.size() == 4; }));
    EXPECT_EQ (decoder.askedSoFar(), (std::vector<std::string> { "first", "d", "c", "a" }));
}

TEST_F (ThumbnailLoaderTest, KeepsAPreviousPictureUntilTheNewOneArrives)
{
    loader->imageFor ("track", std::string ("red"));
    ASSERT_TRUE (pumpUntil ([this] { return ! arrived.empty(); }));
    ASSERT_TRUE (loader->imageFor ("track", std::string ("red")).isValid());

    // The track's artwork was edited: its new picture is not decoded yet.
    decoder.hold();
    // Nothing is cached for "blue" yet, so the red picture can only be found through the track's
    // id.
    const auto meanwhile = loader->imageFor ("track", std::string ("blue"));
    ASSERT_TRUE (meanwhile.isValid()) << "no placeholder flashes while the new picture loads";
    EXPECT_EQ (meanwhile.getPixelAt (0, 0), juce::Colours::red);

    decoder.release();
    ASSERT_TRUE (pumpUntil ([this] { return arrived.size() == 2; }));
    EXPECT_EQ (loader->imageFor ("track", std::string ("blue")).getPixelAt (0, 0), juce::Colours::blue);
}

TEST_F (ThumbnailLoaderTest, StopsCleanlyWithRequestsWaitingAndOneBeingDecoded)
{
    decoder.hold();
    for (int i = 0; i < 20; ++i)
        loader->imageFor ("track-" + std::to_string (i), "art-" + std::to_string (i));
    ASSERT_TRUE (pumpUntil ([this] { return ! decoder.askedSoFar().empty(); }));

    // Released once this thread waits in the loader's destructor: released sooner (a fixed
    // pause outlasted by a busy machine), the loader would go on to the next request.
    std::thread releaser ([this, waiter = ::gettid()]
    {
        // `waiter` was captured on the test's thread, so the loop watches that thread and not this
        // one.
        const auto giveUp = std::chrono::steady_clock::now() + tavro::test::awaitLimit;
        while (! isWaiting (waiter) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        if (! isWaiting (waiter))
            ADD_FAILURE() << "the test thread was never seen waiting in the loader's destructor";
        // Reached even after the failure above, or the destructor would stay blocked on the held
        // decoder.
        decoder.release();
    });
    loader.reset();   // waits for the decode under way, drops the rest
    releaser.join();

    // Gives a delivery left in the message queue the chance to show itself before the check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (arrived.empty()) << "nothing is handed over after the loader went";
    EXPECT_EQ (decoder.askedSoFar().size(), 1u);
}

} // namespace
