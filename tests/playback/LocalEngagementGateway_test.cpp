/*
 * Drives a gateway built on a real library store and looks at what it leaves behind: play calls
 * become entries in recordedEvents, while resonance marks go to the store and add no entry. The
 * tests run without a connection and read the list back after each series of calls. They depend on
 * call order, because a session id spans the events of one play.
 */
#include "core/playback/LocalEngagementGateway.h"

#include "core/infra/Logger.h"
#include "library/LibraryStoreFixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace tavro::app;

namespace
{
// The base part is built before the gateway, so the store exists when the gateway takes it.
// googletest makes a new fixture object for each test, so the event list starts empty and the
// tests can index it from 0.
class LocalEngagementGatewayTest : public tavro::app::testing::LibraryStoreTest
{
protected:
    LocalEngagementGateway gateway { store };
};
} // namespace

TEST (EngagementEventName, NamesEveryKindAndReadsUnknownKindsAsAPlayStart)
{
    struct Case { int32_t kind; const char* name; };
    // Kinds 4 and -1 lie just outside the range 0 to 3, one on each side, and take the fallback
    // name.
    for (const auto& c : { Case { 0, "play_started" }, Case { 1, "play_qualified" }, Case { 2, "track_completed" },
                           Case { 3, "track_skipped" }, Case { 4, "play_started" }, Case { -1, "play_started" } })
        EXPECT_EQ (engagementEventName (c.kind), c.name) << c.kind;
}

TEST_F (LocalEngagementGatewayTest, EventsOfOnePlayShareASessionAndEveryStartOpensANewOne)
{
    const auto before = Logger::nowMs();
    gateway.playStarted ("A", "ordered");
    gateway.playQualified ("A");
    gateway.trackCompleted ("A");
    gateway.trackSkipped ("B");    // another track without a start: a session of its own
    gateway.playStarted ("B", "tavro");
    gateway.playStarted ("B", "tavro"); // the same track started again: a new session
    gateway.trackSkipped ("B");
    const auto after = Logger::nowMs();

    const auto& events = gateway.recordedEvents();
    ASSERT_EQ (events.size(), 7u);

    // The last number says which session the event belongs to, counted by first appearance: the
    // lone skip of B is 1, the two starts are 2 and 3, and the final skip stays in 3.
    struct Expected { int32_t kind; const char* key; const char* detail; int session; };
    const Expected expected[] = { { 0, "A", "my_tavro", 0 }, { 1, "A", "", 0 }, { 2, "A", "", 0 }, { 3, "B", "", 1 },
                                  { 0, "B", "enter_the_tavro", 2 }, { 0, "B", "enter_the_tavro", 3 }, { 3, "B", "", 3 } };
    std::vector<std::string> sessions;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        EXPECT_EQ (e.kind, expected[i].kind) << i;
        EXPECT_EQ (e.key, expected[i].key) << i;
        EXPECT_EQ (e.detail, expected[i].detail) << i;
        EXPECT_GE (e.timeMs, before);
        EXPECT_LE (e.timeMs, after);
        EXPECT_TRUE (juce::Uuid (e.sessionId).toDashedString().toStdString() == e.sessionId) << e.sessionId;
        // An index equal to the number of ids seen so far marks a session's first event, whose id
        // is noted here; later events must repeat it.
        if (static_cast<size_t> (expected[i].session) == sessions.size())
            sessions.push_back (e.sessionId);
        EXPECT_EQ (e.sessionId, sessions[static_cast<size_t> (expected[i].session)]) << i;
    }
    // Without this count, four sessions sharing one id would pass the loop.
    EXPECT_EQ (std::set<std::string> (sessions.begin(), sessions.end()).size(), 4u);
}

TEST_F (LocalEngagementGatewayTest, OnlyTheExactTavroModeNameEntersTheTavro)
{
    struct Case { const char* mode; const char* detail; };
    for (const auto& c : { Case { "tavro", "enter_the_tavro" }, Case { "Tavro", "my_tavro" }, Case { "tavro ", "my_tavro" },
                           Case { "ordered", "my_tavro" }, Case { "single", "my_tavro" }, Case { "", "my_tavro" } })
    {
        gateway.playStarted ("track", c.mode);
        EXPECT_EQ (gateway.recordedEvents().back().detail, c.detail) << "'" << c.mode << "'";
    }
}

TEST_F (LocalEngagementGatewayTest, KeepsTheNewest200Events)
{
    // One event over the limit pushes out track-0 and leaves the rest oldest first.
    for (int i = 0; i < 201; ++i)
        gateway.playQualified ("track-" + std::to_string (i));

    const auto& events = gateway.recordedEvents();
    ASSERT_EQ (events.size(), 200u);
    EXPECT_EQ (events.front().key, "track-1");
    EXPECT_EQ (events.back().key, "track-200");
}

TEST_F (LocalEngagementGatewayTest, StoresResonanceMarksInTheLibraryAndIsNeverConnected)
{
    EXPECT_FALSE (gateway.isConnected());
    const auto id = addTrack (tags ("Song"));

    EXPECT_TRUE (gateway.setResonates (id, true));
    EXPECT_TRUE (store.isResonated (id));
    EXPECT_TRUE (gateway.setResonates (id, false));
    EXPECT_FALSE (store.isResonated (id));
    EXPECT_TRUE (gateway.recordedEvents().empty());

    // A failed write is reported.
    database.close();
    EXPECT_FALSE (gateway.setResonates (id, true));

    gateway.playStarted (id, "single");
    EXPECT_FALSE (gateway.isConnected());
}
